#include "checada.h"

#include <QPointer>

#include "almacen.h"
#include "api.h"
#include "cola.h"
#include "credencial.h"
#include "plantilla.h"
#include "recientes.h"
#include "servicios.h"
#include "tareas.h"
#include "tarvelo/registro.h"
#include "texto_externo.h"

namespace tarvelo {
namespace {

// A logo is a small picture as a data URI; a text beyond this is no logo, and the stored one stays.
constexpr size_t kLargoLogo = 2 * 1024 * 1024;
// The logo's text as sent may be somewhat longer than the text it holds (escaped slashes); beyond
// this it is not even decoded.
constexpr size_t kLargoLogoEnviado = kLargoLogo + kLargoLogo / 8;

// A JSON value used as text; absent and null count as none.
std::optional<QString> textoOpcional(const Json& valor, int maximo) {
  if (valor.is_null()) return std::nullopt;
  return textoMostrable(valor, maximo);
}

// The members of the configuration's "data" the kiosk uses, read from the answer's text: only these
// are decoded, so a huge logo (or any other huge member) is never built as a value. A logo too large
// to be one is left out, and the log says so.
Json leerConfiguracion(const std::string& texto) {
  const auto raiz = miembrosDeObjeto(texto);
  if (!raiz) throw RespuestaInvalida("La configuración no es un objeto JSON.");
  std::optional<std::string_view> data;
  for (const auto& [nombre, valor] : *raiz)
    if (nombre == "data") data = valor;
  const auto miembros = data ? miembrosDeObjeto(*data) : std::nullopt;
  if (!miembros) throw RespuestaInvalida("La configuración no trae \"data\".");
  Json datos = Json::object();
  for (const auto& [nombre, valor] : *miembros) {
    if (nombre != "horaServidor" && nombre != "empresa" && nombre != "comidaModo" && nombre != "logo") continue;
    if (nombre == "logo" && valor.size() > kLargoLogoEnviado) {
      registrar(NivelRegistro::aviso,
                "Configuración del kiosko: el logo (%zu bytes) pasa de %zu; se conserva el anterior", valor.size(),
                kLargoLogo);
      datos.erase("logo");
      continue;
    }
    auto leido = decodificarJson(valor);
    if (!leido) throw RespuestaInvalida("La configuración trae \"" + nombre + "\" mal formado.");
    datos[nombre] = std::move(*leido);
  }
  return datos;
}

}  // namespace

FlujoChecada::FlujoChecada(Servicios& servicios, PreguntaAcuerdo preguntarAcuerdo, DuracionesChecada duraciones,
                           QObject* padre)
    : QObject(padre), _s(servicios), _preguntarAcuerdo(std::move(preguntarAcuerdo)), _duraciones(duraciones) {
  // Children, so that tests can find them by name; they stop with the flow.
  const std::pair<QObject*, const char*> temporizadores[] = {{&_temporizadorConfig, "TemporizadorConfig"},
                                                             {&_temporizadorResultado, "TemporizadorResultado"},
                                                             {&_temporizadorError, "TemporizadorError"},
                                                             {&_temporizadorInactividad, "TemporizadorInactividad"}};
  for (const auto& [t, nombre] : temporizadores) {
    t->setParent(this);
    t->setObjectName(QLatin1String(nombre));
  }
  connect(&_temporizadorConfig, &QTimer::timeout, this, [this] { lanzar(cargarConfig(), "Configuración del kiosko"); });
  connect(&_temporizadorResultado, &PlazoDeMarcha::vencido, this, [this] { _reiniciar(); });
  connect(&_temporizadorError, &PlazoDeMarcha::vencido, this, [this] {
    if (!_error) return;
    _error.reset();
    emit cambio();
  });
  connect(&_temporizadorInactividad, &PlazoDeMarcha::vencido, this, [this] {
    if (_ocupado || _registrando || _fase == Fase::id || _fase == Fase::resultado) return;
    _reiniciar();
  });
}

FlujoChecada::~FlujoChecada() {
  // Anything that finishes later finds the round over.
  ++_ronda;
}

void FlujoChecada::iniciar() {
  lanzar(cargarConfig(), "Configuración del kiosko");
  _temporizadorConfig.start(_duraciones.config);
}

bool FlujoChecada::_sinComidas() const { return _s.almacen.comidaModo == QLatin1String("no"); }

// ---- configuration -------------------------------------------------------------------------------

QCoro::Task<> FlujoChecada::cargarConfig() {
  QPointer<FlujoChecada> yo(this);
  Servicios* s = &_s;
  try {
    auto tarea = s->api.getTexto(QStringLiteral("/kiosko/config"), kMaximoConfiguracion);
    const Json datos = leerConfiguracion(co_await std::move(tarea));
    if (!yo) co_return;
    // An absurd server clock (year 1, year 9999) is no clock: the offset stays as it was.
    if (const auto hora = leerIso(qtextoDe(miembro(datos, "horaServidor"))))
      if (const auto desfase = desfaseConServidor(*hora, s->reloj.ahora())) s->cola.desfase = *desfase;
    // Cleared before the company data is stored, so that a revocation noticed meanwhile stands.
    s->cola.marcarRevocado(false);
    // A value the server left out keeps what is stored.
    const QString modo = textoOpcional(miembro(datos, "comidaModo"), kLargoDato).value_or(s->almacen.comidaModo);
    const QString empresa =
        textoOpcional(miembro(datos, "empresa"), kLargoNombre).value_or(s->almacen.empresaNombre.value_or(QString()));
    std::optional<QString> logo;
    if (const Json& l = miembro(datos, "logo"); l.is_string()) {
      if (l.get_ref<const std::string&>().size() <= kLargoLogo)
        logo = qtextoDe(l);
      else
        registrar(NivelRegistro::aviso, "Configuración del kiosko: el logo pasa de %zu bytes; se conserva el anterior",
                  kLargoLogo);
    }
    auto guardar = s->almacen.guardarConfig(modo, empresa, std::move(logo));
    co_await std::move(guardar);
  } catch (...) {
    // Silent like every configuration failure: the next load tries again. A 401 says the link was
    // revoked.
    const Fallo f = falloActual("Configuración del kiosko");
    if (yo && f.status == 401) s->cola.marcarRevocado(true);
  }
  if (yo) emit configuracionCambiada();
}

// ---- the number ----------------------------------------------------------------------------------

QCoro::Task<> FlujoChecada::continuar(QString texto) {
  if (_ocupado || _fase != Fase::id) co_return;
  QPointer<FlujoChecada> yo(this);
  Servicios* s = &_s;
  const quint64 ronda = _ronda;
  const QString identificador = identificadorDeCredencial(texto.left(kLargoNumero));
  _nombrePlantilla.clear();
  if (identificador.isEmpty()) {
    _mostrarError(kNumeroVacio);
    co_return;
  }
  _ocupado = true;
  _error.reset();
  emit cambio();

  std::optional<Fallo> fallo;
  try {
    Json cuerpo{{"identificador", identificador.toStdString()}};
    auto tarea = s->api.post(QStringLiteral("/kiosko/verificar"), std::move(cuerpo));
    co_await std::move(tarea);
  } catch (...) {
    fallo = falloActual("Verificación del número");
  }
  // Nothing is touched once the flow is gone: its services may be going too.
  if (!yo) co_return;
  std::optional<QString> mensaje;
  QString nombrePlantilla;
  if (!fallo) {
    s->cola.marcarRevocado(false);
  } else if (!fallo->sinConexion()) {
    if (fallo->tipo == TipoFallo::revocado) s->cola.marcarRevocado(true);
    mensaje = textoMostrable(fallo->mensaje, kLargoMensaje);
  } else if (s->plantilla.cargada() && !identificador.contains(QLatin1Char('@'))) {
    // Without the server, the roster says whether the number can go on to the PIN.
    const Json* empleado = s->plantilla.buscar(identificador);
    if (!empleado) {
      mensaje = kNoEncontrado;
    } else if (miembro(*empleado, "conPin") == true) {
      nombrePlantilla = textoMostrable(miembro(*empleado, "nombre"), kLargoNombre);
    } else {
      mensaje = kSinPin;
    }
  }
  if (ronda != _ronda) co_return;
  if (mensaje) {
    _mostrarError(*mensaje);
    emit numeroRechazado();
    co_return;
  }
  _nombrePlantilla = nombrePlantilla;
  _identificador = identificador;
  _fase = Fase::pin;
  _pin.clear();
  _error.reset();
  _ocupado = false;
  _armarInactividad();
  emit cambio();
}

// ---- the PIN -------------------------------------------------------------------------------------

void FlujoChecada::digito(int d) {
  if (_ocupado || _fase != Fase::pin || _pin.size() >= kDigitosPin || d < 0 || d > 9) return;
  _pin += QChar(u'0' + d);
  _error.reset();
  emit cambio();
  if (_pin.size() == kDigitosPin) lanzar(_enviarPin(), "PIN");
}

void FlujoChecada::borrar() {
  if (_ocupado || _fase != Fase::pin || _pin.isEmpty()) return;
  _pin.chop(1);
  emit cambio();
}

QCoro::Task<> FlujoChecada::_enviarPin() {
  if (_ocupado) co_return;
  QPointer<FlujoChecada> yo(this);
  Servicios* s = &_s;
  const quint64 ronda = _ronda;
  _ocupado = true;
  _error.reset();
  emit cambio();
  const QString identificador = _identificador;
  const QString pin = _pin;

  std::optional<Fallo> fallo;
  QString token, siguiente;
  bool pausaPosible = false;
  try {
    Json cuerpo{{"identificador", identificador.toStdString()}, {"pin", pin.toStdString()}};
    auto identificar = s->api.post(QStringLiteral("/kiosko/identificar"), std::move(cuerpo));
    const Json empleado = co_await std::move(identificar);
    if (!yo || ronda != _ronda) co_return;
    // The token goes out as header text: a header-safe one or none.
    const Json& tokenLeido = miembro(empleado, "token");
    if (!tokenLeido.is_string() || !tokenValido(qtextoDe(tokenLeido)))
      throw RespuestaInvalida("La identificación no trae un \"token\" válido.");
    token = qtextoDe(tokenLeido);
    _nombreEmpleado = textoMostrable(miembro(empleado, "nombre"), kLargoNombre);

    auto estadoTarea = s->api.get(QStringLiteral("/reloj/estado"), token);
    const Json estado = co_await std::move(estadoTarea);
    if (!yo || ronda != _ronda) co_return;
    const Json& datos = miembro(estado, "data");
    if (!datos.is_object()) throw RespuestaInvalida("El estado del empleado no trae \"data\".");
    siguiente = textoMostrable(miembro(datos, "siguiente"), kLargoDato);
    if (siguiente.isEmpty()) throw RespuestaInvalida("El estado no dice qué sigue.");
    pausaPosible = miembro(datos, "puedeIniciarPausa") == true && !_sinComidas();

    if (miembro(datos, "acuerdoAceptado") != true) {
      auto pregunta = _preguntarAcuerdo(textoMostrable(miembro(datos, "textoAcuerdo"), kLargoAcuerdo, true));
      const bool acepto = co_await std::move(pregunta);
      if (!yo || ronda != _ronda) co_return;
      if (!acepto) {
        _reiniciar();
        co_return;
      }
      Json si{{"acepto", true}};
      auto acuerdo = s->api.post(QStringLiteral("/reloj/acuerdo"), std::move(si), token);
      co_await std::move(acuerdo);
      if (!yo || ronda != _ronda) co_return;
    }
  } catch (...) {
    fallo = falloActual("Identificación");
  }
  if (!yo) co_return;
  if (fallo && fallo->tipo == TipoFallo::revocado) s->cola.marcarRevocado(true);
  if (ronda != _ronda) co_return;
  if (fallo && fallo->sinConexion()) {
    // The server is out of reach: the employee picks the action and it waits on this PC.
    _idSinConexion = identificador;
    _pinSinConexion = pin;
    _fase = Fase::sinConexion;
    _ocupado = false;
    _prepararOpciones();
    _armarInactividad();
    emit cambio();
    co_return;
  }
  if (fallo) {
    _pin.clear();
    _mostrarError(textoMostrable(fallo->mensaje, kLargoMensaje));
    s->sonidos.sonar(Sonido::rechazado);
    co_return;
  }
  if (siguiente == codigoDe(Accion::salida) && pausaPosible) {
    _tokenEmpleado = token;
    _fase = Fase::eleccion;
    _ocupado = false;
    _armarInactividad();
    emit cambio();
    co_return;
  }
  co_await _checar(token, siguiente);
}

// ---- the record ----------------------------------------------------------------------------------

QCoro::Task<> FlujoChecada::elegir(Accion accion) {
  if (_ocupado || _fase != Fase::eleccion) co_return;
  if (accion != Accion::pausaInicio && accion != Accion::salida) co_return;
  co_await _checar(_tokenEmpleado, codigoDe(accion));
}

QCoro::Task<> FlujoChecada::_checar(QString token, QString accion) {
  QPointer<FlujoChecada> yo(this);
  Servicios* s = &_s;
  const QString identificador = _identificador;
  const QString nombre = _nombreEmpleado;
  // From here on the record cannot be cancelled: its result always shows.
  _ocupado = true;
  _registrando = true;
  emit cambio();

  std::optional<Fallo> fallo;
  Json datos;
  try {
    Json cuerpo{{"accion", accion.toStdString()}};
    auto tarea = s->api.post(QStringLiteral("/reloj/checar"), std::move(cuerpo), std::move(token));
    const Json respuesta = co_await std::move(tarea);
    datos = miembro(respuesta, "data");
  } catch (...) {
    fallo = falloActual("Registro");
  }
  if (!yo) co_return;
  _registrando = false;
  // A successful status whose body cannot be used still means the server took the record.
  if (!fallo || fallo->hecha) {
    lanzar(s->recientes.marcar(identificador, accion), "Última acción");
    _mostrarResultado({nombre, etiquetaRegistrada(accion), textoMostrable(miembro(datos, "mensaje"), kLargoMensaje),
                       textoMostrable(miembro(datos, "hora"), kLargoDato), false});
    s->sonidos.sonar(Sonido::registrado);
    co_return;
  }
  // Not confirmed is not recorded, as far as the employee can tell: the same sound as a refusal.
  s->sonidos.sonar(Sonido::rechazado);
  if (fallo->tipo == TipoFallo::invalida) {
    // Said once, back at the number: another try could record the same action twice.
    _reiniciar();
    _mostrarError(kRegistroSinConfirmar);
    co_return;
  }
  _pin.clear();
  _tokenEmpleado.clear();
  _fase = Fase::pin;
  _armarInactividad();
  if (fallo->sinConexion()) {
    _mostrarError(fallo->enviada ? kSinConfirmar : kConexionPerdida);
  } else {
    _mostrarError(textoMostrable(fallo->mensaje, kLargoMensaje));
  }
}

void FlujoChecada::_prepararOpciones() {
  // The suggestion first, then the day's actions in order; no meal breaks when the kiosk records none.
  const Accion sugerida = _s.recientes.sugerida(_idSinConexion);
  _opciones.clear();
  _opciones.push_back({sugerida, true});
  for (const Accion a : kAcciones)
    if (a != sugerida) _opciones.push_back({a, false});
  if (_sinComidas())
    std::erase_if(_opciones, [](const OpcionSinConexion& o) {
      return o.accion == Accion::pausaInicio || o.accion == Accion::pausaFin;
    });
}

QCoro::Task<> FlujoChecada::guardarSinConexion(Accion accion) {
  // The buttons stay enabled while the record is stored; a second tap must not store it twice.
  if (_registrando || _fase != Fase::sinConexion) co_return;
  QPointer<FlujoChecada> yo(this);
  Servicios* s = &_s;
  const QString identificador = _idSinConexion;
  const QString pin = _pinSinConexion;
  const QString nombre = _nombrePlantilla;
  _registrando = true;
  emit cambio();
  bool guardado = true;
  try {
    auto tarea = s->cola.agregar(identificador, pin, codigoDe(accion));
    co_await std::move(tarea);
  } catch (...) {
    // The queue keeps the record in memory and stores it with its next save that succeeds.
    falloActual("Registro sin conexión");
    guardado = false;
  }
  if (!yo) co_return;
  co_await sinDetenerse(s->recientes.marcar(identificador, codigoDe(accion)), "Última acción");
  if (!yo) co_return;
  _registrando = false;
  _idSinConexion.clear();
  _pinSinConexion.clear();
  _mostrarResultado(
      {nombre, etiquetaSinConexion(accion), guardado ? kGuardadoSinConexion : kPendienteSinGuardar, QString(), true});
  s->sonidos.sonar(Sonido::guardadoSinConexion);
}

// ---- results, errors, timers ---------------------------------------------------------------------

void FlujoChecada::_mostrarResultado(ResultadoChecada resultado) {
  lanzar(_s.recientes.agregar(resultado.etiqueta, _s.cola.ahora(),
                              resultado.nombre.isEmpty() ? kSinNombre : resultado.nombre, resultado.sinConexion),
         "Registros recientes");
  _temporizadorResultado.detener();
  _temporizadorInactividad.detener();
  _fase = Fase::resultado;
  _resultado = std::move(resultado);
  _ocupado = false;
  _pin.clear();
  _tokenEmpleado.clear();
  _error.reset();
  emit cambio();
  _temporizadorResultado.iniciar(_duraciones.resultado);
}

void FlujoChecada::_mostrarError(const QString& texto) {
  _temporizadorError.detener();
  _error = texto;
  _ocupado = false;
  emit cambio();
  _temporizadorError.iniciar(_duraciones.error);
}

void FlujoChecada::actividad() { _armarInactividad(); }

void FlujoChecada::_armarInactividad() {
  _temporizadorInactividad.detener();
  if (_fase == Fase::id || _fase == Fase::resultado) return;
  _temporizadorInactividad.iniciar(_fase == Fase::pin ? _duraciones.inactividadPin : _duraciones.inactividadEleccion);
}

void FlujoChecada::cancelar() {
  if (_registrando || _fase == Fase::id || _fase == Fase::resultado) return;
  _reiniciar();
}

void FlujoChecada::_reiniciar() {
  ++_ronda;
  _temporizadorInactividad.detener();
  _temporizadorResultado.detener();
  _fase = Fase::id;
  _pin.clear();
  _identificador.clear();
  _ocupado = false;
  _registrando = false;
  _error.reset();
  _tokenEmpleado.clear();
  _nombreEmpleado.clear();
  _nombrePlantilla.clear();
  _idSinConexion.clear();
  _pinSinConexion.clear();
  _opciones.clear();
  emit reiniciado();
  emit cambio();
}

}  // namespace tarvelo
