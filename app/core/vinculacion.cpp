#include "vinculacion.h"

#include <QPointer>
#include <QRegularExpression>
#include <exception>

#include "api.h"
#include "cola.h"
#include "fallo.h"
#include "plantilla.h"
#include "recientes.h"
#include "servicios.h"
#include "tareas.h"
#include "texto_externo.h"

#include <qcoro/qcorosignal.h>

namespace tarvelo {

QString normalizarCodigo(const QString& codigo) { return codigo.trimmed().toUpper(); }

std::optional<QString> revisarCodigos(const QString& codigo, const QString& admin, const QString& repetido) {
  static const QRegularExpression patronCodigo(QStringLiteral("^[A-Z0-9]{%1}$").arg(kLargoCodigoVinculacion));
  static const QRegularExpression patronAdmin(QStringLiteral("^[0-9]{%1}$").arg(kDigitosCodigoAdmin));
  if (!patronCodigo.match(normalizarCodigo(codigo)).hasMatch())
    return QStringLiteral("El código tiene 8 letras y números.");
  if (!patronAdmin.match(admin).hasMatch()) return QStringLiteral("El código de administrador son 6 números.");
  if (repetido != admin) return QStringLiteral("Los códigos de administrador no coinciden.");
  return std::nullopt;
}

QString mensajeDeVinculacion(const Fallo& fallo, const QString& sinConexion) {
  switch (fallo.tipo) {
    case TipoFallo::sinConexion: return sinConexion;
    case TipoFallo::almacen: return kNoSeGuardo;
    default: return textoMostrable(fallo.mensaje, kLargoMensaje);
  }
}

std::optional<Vinculo> vinculoDeRespuesta(const Json& respuesta) {
  const Json& empresa = miembro(respuesta, "empresa");
  const Json& dispositivo = miembro(respuesta, "dispositivo");
  if (!empresa.is_object() || !dispositivo.is_object()) return std::nullopt;
  Vinculo v;
  v.token = qtextoDe(miembro(respuesta, "token"));
  v.empresaId = qtextoDe(miembro(empresa, "id"));
  v.empresaNombre = qtextoDe(miembro(empresa, "nombre"));
  const Json& logo = miembro(empresa, "logo");
  if (!logo.is_null()) v.empresaLogo = qtextoDe(logo);
  v.dispositivo = qtextoDe(miembro(dispositivo, "nombre"));
  return v;
}

FlujoVinculacion::FlujoVinculacion(Servicios& servicios, TipoVinculacion tipo, QObject* padre)
    : QObject(padre), _servicios(servicios), _tipo(tipo) {}

void FlujoVinculacion::_fijar(bool ocupado, Resultado resultado, std::optional<QString> aviso) {
  _ocupado = ocupado;
  _resultado = resultado;
  _aviso = std::move(aviso);
  emit cambio();
}

QCoro::Task<> FlujoVinculacion::vincular(QString codigo, QString admin, QString repetido) {
  if (_ocupado) co_return;
  if (auto aviso = revisarCodigos(codigo, admin, repetido)) {
    _fijar(false, Resultado::revision, std::move(aviso));
    co_return;
  }
  QPointer<FlujoVinculacion> yo(this);
  _fijar(true, Resultado::ninguno, std::nullopt);
  const bool primera = _tipo == TipoVinculacion::primera;
  std::optional<Fallo> fallo;
  try {
    co_await vincularEquipo(_servicios, codigo, admin, _tipo);
  } catch (...) {
    fallo = falloActual(primera ? "Vinculación" : "Vinculación con código nuevo");
  }
  if (!yo) co_return;
  if (fallo) {
    _tipoFallo = fallo->tipo;
    // The linking screen is the PC's only way forward, so its message says what to check.
    _fijar(false, Resultado::fallo, mensajeDeVinculacion(*fallo, primera ? kNoHayConexionInternet : kNoHayConexion));
    co_return;
  }
  _fijar(true, Resultado::vinculado, std::nullopt);
  emit vinculado();
}

QCoro::Task<> vincularEquipo(Servicios& servicios, QString codigo, QString admin, TipoVinculacion tipo) {
  Servicios* s = &servicios;
  Json cuerpo;
  cuerpo["codigo"] = normalizarCodigo(codigo).toStdString();
  cuerpo["plataforma"] = kPlataforma;
  cuerpo["version"] = versionActual;
  cuerpo["equipo"] = s->equipo ? s->equipo->nombreHost() : std::string();
  cuerpo["sistema"] = s->equipo ? s->equipo->descripcionSistema() : std::string();
  const Json respuesta = co_await s->api.post(QStringLiteral("/kiosko/vincular"), std::move(cuerpo));

  auto vinculo = vinculoDeRespuesta(respuesta);
  // A missing token would be stored as the text "null", and an empty one leaves a PC that believes
  // itself unlinked: neither is a link. Nor is one that is not header-safe: it goes out as header
  // text with every request.
  if (!vinculo || miembro(respuesta, "token").is_null() || !tokenValido(vinculo->token))
    throw RespuestaInvalida("La respuesta de vinculación no trae la empresa, el kiosko o un token válido.");

  std::exception_ptr sinGuardar;
  try {
    co_await s->almacen.guardarVinculacion(std::move(*vinculo), admin);
  } catch (const ErrorAlmacen&) {
    sinGuardar = std::current_exception();
  }
  if (sinGuardar) {
    // A kiosk linked before keeps working with what it has; a new one stays unlinked.
    if (tipo == TipoVinculacion::primera) co_await s->almacen.olvidarVinculo();
    std::rethrow_exception(sinGuardar);
  }
  s->api.token = s->almacen.token;
  if (tipo == TipoVinculacion::primera) {
    co_await iniciarServiciosDelVinculo(*s);
  } else {
    // The records that piled up while the kiosk was deactivated go out at once with the new token,
    // and the queue's and the roster's timers run again whatever stopped them.
    s->cola.marcarRevocado(false);
    arrancarServiciosDelVinculo(*s);
  }
}

QCoro::Task<> cargarServiciosDelVinculo(Servicios& servicios) {
  Servicios* s = &servicios;
  co_await sinDetenerse(s->cola.cargar(), "Inicio: leer la cola");
  co_await sinDetenerse(s->plantilla.cargar(), "Inicio: leer la plantilla");
}

void arrancarServiciosDelVinculo(Servicios& servicios) {
  servicios.cola.arrancar();
  servicios.plantilla.arrancar();
}

QCoro::Task<> iniciarServiciosDelVinculo(Servicios& servicios) {
  co_await cargarServiciosDelVinculo(servicios);
  arrancarServiciosDelVinculo(servicios);
}

namespace {

// Until the queue's send and the roster's downloads under way have ended, or the time is up.
QCoro::Task<> esperarEnvios(Servicios* s, std::chrono::milliseconds espera) {
  using namespace std::chrono;
  const auto fin = steady_clock::now() + espera;
  auto resta = [fin] { return duration_cast<milliseconds>(fin - steady_clock::now()); };
  while (s->cola.enviando() && resta().count() > 0) co_await qCoro(&s->cola, &Cola::envioTerminado, resta());
  while (s->plantilla.descargando() && resta().count() > 0)
    co_await qCoro(&s->plantilla, &Plantilla::descargaTerminada, resta());
}

}  // namespace

QCoro::Task<bool> desvincularEquipo(Servicios& servicios, std::chrono::milliseconds espera) {
  Servicios* s = &servicios;
  struct EnCurso {
    Servicios* s;
    ~EnCurso() { s->desvinculando = false; }
  } enCurso{s};
  s->desvinculando = true;
  s->cola.detener();
  co_await esperarEnvios(s, espera);
  try {
    co_await s->almacen.borrarToken();
  } catch (...) {
    falloActual("Desvincular: borrar el token");
    // Nothing was erased: the kiosk goes on linked, sending as before.
    s->cola.arrancar();
    co_return false;
  }
  s->plantilla.borrar();
  co_await sinDetenerse(s->recientes.borrar(), "Desvincular: borrar los registros recientes");
  co_await sinDetenerse(s->almacen.desvincular(), "Desvincular: borrar el almacén");
  co_await sinDetenerse(s->cola.vaciar(), "Desvincular: vaciar la cola");
  s->api.token.reset();  // no later request carries the old device token
  co_return true;
}

}  // namespace tarvelo
