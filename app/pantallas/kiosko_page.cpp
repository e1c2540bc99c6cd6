#include "kiosko_page.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "admin_page.h"
#include "ayuda.h"
#include "primer_cuadro.h"
#include "core/almacen.h"
#include "core/cola.h"
#include "core/servicios.h"
#include "core/tareas.h"
#include "core/tema.h"
#include "core/texto_externo.h"
#include "core/textos.h"
#include "dialogo_acuerdo.h"
#include "dialogo_recientes.h"
#include "puntos_pin.h"
#include "teclado_numerico.h"
#include "reloj_kiosko.h"
#include "revincular.h"
#include "texto_recortado.h"

namespace tarvelo {
namespace {

QLabel* etiqueta(const QString& texto, const char* rol, QWidget* padre) {
  auto* e = new QLabel(texto, padre);
  e->setProperty("rol", rol);
  e->setAlignment(Qt::AlignCenter);
  e->setWordWrap(true);
  // Names and messages come from the server: never read as markup.
  e->setTextFormat(Qt::PlainText);
  return e;
}

QCoro::Task<bool> sinRespuesta() { co_return false; }

// The letters an employee number may hold on the screen's keys (a badge or a keyboard may type others).
const QString kLetrasNumero = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");

}  // namespace

// ---- EncabezadoKiosko ----------------------------------------------------------------------------

void EncabezadoKiosko::mousePressEvent(QMouseEvent* evento) {
  // Presses on the two buttons never get here: the buttons take them.
  if (evento->button() == Qt::LeftButton) emit tocado();
  evento->accept();
}

// ---- KioskoPage ----------------------------------------------------------------------------------

KioskoPage::KioskoPage(Servicios& servicios, std::function<void()> alDesvincular, QWidget* padre,
                       DuracionesKiosko duraciones)
    : QWidget(padre), _s(servicios), _alDesvincular(std::move(alDesvincular)), _duraciones(duraciones) {
  setObjectName(QStringLiteral("KioskoPage"));
  setAttribute(Qt::WA_StyledBackground);
  QPointer<KioskoPage> yo(this);
  _flujo = new FlujoChecada(
      _s, [yo](QString texto) { return yo ? yo->_pedirAcuerdo(std::move(texto)) : sinRespuesta(); },
      _duraciones.checada, this);
  _flujo->setObjectName(QStringLiteral("FlujoChecada"));
  _construir();
  _registrarAjuste();

  _temporizadorReloj.setParent(this);
  _temporizadorReloj.setObjectName(QStringLiteral("TemporizadorReloj"));
  connect(&_temporizadorReloj, &QTimer::timeout, this, &KioskoPage::_tic);
  connect(_flujo, &FlujoChecada::cambio, this, &KioskoPage::_reconstruir);
  connect(_flujo, &FlujoChecada::reiniciado, this, [this] {
    _campoNumero->editor()->clear();
    _tecladoNumero->mostrarLetras(false);  // the next employee starts on the digits
  });
  connect(_flujo, &FlujoChecada::numeroRechazado, this, [this] {
    _campoNumero->editor()->setFocus(Qt::OtherFocusReason);
    _campoNumero->editor()->selectAll();
  });
  connect(_flujo, &FlujoChecada::configuracionCambiada, this, [this] {
    _tic();
    _reconstruirEncabezado();
  });
  connect(&_s.cola, &Cola::cambio, this, &KioskoPage::_reconstruirCola);
  // The administrator gesture: the code, then the administration screen over this one; the
  // configuration is read again once it closes.
  connect(this, &KioskoPage::gestoAdministrador, this, [this, yo] {
    lanzar(abrirAdministracion(this, _s, _alDesvincular,
                               [yo] {
                                 if (yo) lanzar(yo->_flujo->cargarConfig(), "Configuración del kiosko");
                               }),
           "Administración");
  });
  // Every pointer press on this window re-arms the inactivity timer, without taking the press.
  qApp->installEventFilter(this);

  _temporizadorReloj.start(_duraciones.reloj);
  // The screen shows what the store holds; the configuration is asked for, and the pages of the
  // phases after the number entry are built, once it is on view.
  trasPrimerCuadro(this, [yo] {
    if (!yo) return;
    yo->_flujo->iniciar();
    yo->_construirFases();
  });
  _reconstruir();
  _reconstruirEncabezado();
  _reconstruirCola();
  _enfocar();
}

KioskoPage::~KioskoPage() { qApp->removeEventFilter(this); }

// ---- construction --------------------------------------------------------------------------------

void KioskoPage::_construir() {
  auto* raiz = new QVBoxLayout(this);
  raiz->setContentsMargins(0, 0, 0, 0);
  raiz->setSpacing(0);
  _encabezado = _construirEncabezado();
  raiz->addWidget(_encabezado);

  _banner = new QFrame(this);
  _banner->setObjectName(QStringLiteral("BannerRevocado"));
  auto* capaBanner = new QHBoxLayout(_banner);
  capaBanner->setContentsMargins(16, 6, 16, 6);
  capaBanner->setSpacing(16);
  capaBanner->addStretch(1);
  auto* textoBanner = new QLabel(kKioskoDesactivado, _banner);
  textoBanner->setObjectName(QStringLiteral("TextoRevocado"));
  textoBanner->setWordWrap(true);
  textoBanner->setAlignment(Qt::AlignCenter);
  capaBanner->addWidget(textoBanner, 0);
  auto* revincular = new QPushButton(QStringLiteral("Vincular con código nuevo"), _banner);
  revincular->setObjectName(QStringLiteral("BotonRevincular"));
  revincular->setAccessibleName(revincular->text());
  revincular->setCursor(Qt::PointingHandCursor);
  revincular->setAutoDefault(false);
  capaBanner->addWidget(revincular, 0);
  capaBanner->addStretch(1);
  raiz->addWidget(_banner);
  QPointer<KioskoPage> yo(this);
  connect(revincular, &QPushButton::clicked, this, [yo] {
    if (yo) lanzar(yo->_revincular(), "Vincular de nuevo");
  });

  _hueco = new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Fixed);
  raiz->addItem(_hueco);
  _relojVista = new RelojKiosko(this);
  _relojVista->fijar(_s.cola.ahora());  // from the first frame, not only after the first second
  raiz->addWidget(_relojVista);
  raiz->addSpacing(10);

  _desplazable = new QScrollArea(this);
  _desplazable->setObjectName(QStringLiteral("DesplazableTarjeta"));
  _desplazable->setWidgetResizable(true);
  _desplazable->setFrameShape(QFrame::NoFrame);
  _desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  desplazarConElDedo(_desplazable);
  auto* lienzo = new QWidget;
  lienzo->setObjectName(QStringLiteral("LienzoTarjeta"));
  auto* vertical = new QVBoxLayout(lienzo);
  vertical->setContentsMargins(16, 0, 16, 16);
  vertical->addStretch(1);
  auto* horizontal = new QHBoxLayout;
  horizontal->addStretch(1);
  horizontal->addWidget(_construirTarjeta(), 100);
  horizontal->addStretch(1);
  vertical->addLayout(horizontal);
  vertical->addStretch(1);
  _desplazable->setWidget(lienzo);
  raiz->addWidget(_desplazable, 1);
}

QWidget* KioskoPage::_construirEncabezado() {
  auto* encabezado = new EncabezadoKiosko(this);
  encabezado->setObjectName(QStringLiteral("Encabezado"));
  auto* capa = new QHBoxLayout(encabezado);
  capa->setContentsMargins(24, 14, 16, 14);
  capa->setSpacing(12);

  _logo = new QFrame(encabezado);
  _logo->setObjectName(QStringLiteral("LogoEmpresa"));
  _logo->setFixedSize(64, 64);
  auto* capaLogo = new QVBoxLayout(_logo);
  capaLogo->setContentsMargins(6, 6, 6, 6);
  _logoImagen = new QLabel(_logo);
  _logoImagen->setAlignment(Qt::AlignCenter);
  _logoImagen->setAccessibleName(QStringLiteral("Logotipo de la empresa"));
  capaLogo->addWidget(_logoImagen);
  capa->addWidget(_logo);

  _nombreEmpresa = new TextoRecortado(2, encabezado);
  _nombreEmpresa->setObjectName(QStringLiteral("NombreEmpresa"));
  _nombreEmpresa->setMinimumHeight(64);
  capa->addWidget(_nombreEmpresa, 1);

  auto iconoBoton = [&](char16_t icono, const QString& nombre, const char* objeto) {
    auto* b = new QPushButton(textoIcono(icono), encabezado);
    b->setObjectName(QLatin1String(objeto));
    b->setProperty("tipo", "iconoEncabezado");
    b->setToolTip(nombre);
    b->setAccessibleName(nombre);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);  // a touch control: the keyboard stays with the card
    b->setAutoDefault(false);
    capa->addWidget(b);
    return b;
  };
  auto* recientes = iconoBoton(iconos::historial, QStringLiteral("Últimos registros"), "BotonRecientes");
  auto* ayuda = iconoBoton(iconos::ayuda, QStringLiteral("Ayuda"), "BotonAyuda");

  _insignia = new QLabel(encabezado);
  _insignia->setObjectName(QStringLiteral("InsigniaPendientes"));
  _insignia->setAlignment(Qt::AlignCenter);
  capa->addWidget(_insignia);

  QPointer<KioskoPage> yo(this);
  connect(encabezado, &EncabezadoKiosko::tocado, this, [yo] {
    if (yo) yo->_toqueAdmin();
  });
  connect(recientes, &QPushButton::clicked, this, [yo] {
    if (yo) lanzar(yo->_verRecientes(), "Últimos registros");
  });
  connect(ayuda, &QPushButton::clicked, this, [yo] {
    if (yo) lanzar(yo->_ayuda(), "Ayuda");
  });
  return encabezado;
}

QWidget* KioskoPage::_construirTarjeta() {
  _tarjeta = new QFrame;
  _tarjeta->setObjectName(QStringLiteral("Tarjeta"));
  _tarjeta->setMaximumWidth(560);
  // Never held to the height of its size hint: that is measured at a wider width than the card gets,
  // and a long wrapped text would be cut. The stretches around it keep it no taller than its content.
  _tarjeta->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The focus area of the PIN phase: physical keys reach the keypad through it.
  _tarjeta->setFocusPolicy(Qt::TabFocus);
  _capaTarjeta = new QVBoxLayout(_tarjeta);
  _capaTarjeta->setContentsMargins(28, 22, 28, 22);
  _capaTarjeta->setSpacing(0);

  // id
  {
    auto* c = _pagina(Fase::id, "PaginaId");
    c->setSpacing(14);
    _tituloNumero = etiqueta(QStringLiteral("Registra tu entrada o salida"), "tituloTarjeta", _tarjeta);
    c->addWidget(_tituloNumero);
    _campoNumero = new CampoTexto(QStringLiteral("Número de empleado"), _tarjeta);
    _campoNumero->setObjectName(QStringLiteral("CampoNumero"));
    _campoNumero->editor()->setObjectName(QStringLiteral("EditorNumero"));
    _campoNumero->editor()->setAlignment(Qt::AlignCenter);
    _campoNumero->editor()->setAccessibleName(QStringLiteral("Número de empleado"));
    _campoNumero->editor()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    _campoNumero->editor()->setMinimumHeight(48);
    // A badge's text is far shorter; a key held down or a stuck scanner must not fill it without end.
    _campoNumero->editor()->setMaxLength(kLargoNumero);
    c->addWidget(_campoNumero);
    // A touch screen alone types the number on the kiosk's own keys, never on the system's keyboard.
    sinTecladoDelSistema(_campoNumero->editor());
    _errorId = etiqueta(QString(), "error", _tarjeta);
    _errorId->setObjectName(QStringLiteral("ErrorNumero"));
    c->addWidget(_errorId);
    _tecladoNumero = new TecladoAlfanumerico(kLetrasNumero, QStringLiteral("TeclaNumero"), _tarjeta);
    _tecladoNumero->escribirEn(_campoNumero->editor());
    c->addWidget(_tecladoNumero, 0, Qt::AlignHCenter);
    _continuarBoton = crearBoton(TipoBoton::Relleno, QStringLiteral("Continuar"), _tarjeta);
    _continuarBoton->setObjectName(QStringLiteral("BotonContinuar"));
    c->addWidget(_continuarBoton);
    QPointer<KioskoPage> yo(this);
    const auto continuar = [yo] {
      if (yo) lanzar(yo->_flujo->continuar(yo->_campoNumero->texto()), "Número de empleado");
    };
    connect(_campoNumero->editor(), &QLineEdit::returnPressed, this, continuar);
    connect(_continuarBoton, &QPushButton::clicked, this, continuar);
  }
  return _tarjeta;
}

QVBoxLayout* KioskoPage::_pagina(Fase fase, const char* nombre) {
  auto* p = new QWidget(_tarjeta);
  p->setObjectName(QLatin1String(nombre));
  // Shown only by the drawing of its phase, also when it is added to a card already on view.
  p->hide();
  auto* c = new QVBoxLayout(p);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(10);
  _capaTarjeta->addWidget(p);
  _paginas[int(fase)] = p;
  return c;
}

void KioskoPage::_construirFases() {
  if (_paginas[int(Fase::pin)]) return;
  FlujoChecada* flujo = _flujo;
  auto cancelar = [&](const char* nombre) {
    auto* b = crearBoton(TipoBoton::Texto, QStringLiteral("Cancelar"), _tarjeta);
    b->setObjectName(QLatin1String(nombre));
    b->setAccessibleName(QStringLiteral("Cancelar"));
    connect(b, &QPushButton::clicked, flujo, &FlujoChecada::cancelar);
    return b;
  };

  // pin
  {
    auto* c = _pagina(Fase::pin, "PaginaPin");
    c->setSpacing(8);
    _textoNumero = etiqueta(QString(), "textoTarjeta", _tarjeta);
    _textoNumero->setObjectName(QStringLiteral("TextoNumero"));
    c->addWidget(_textoNumero);
    c->addWidget(etiqueta(QStringLiteral("Escribe tu PIN de 6 números"), "tituloTarjeta", _tarjeta));
    c->addSpacing(4);
    _puntos = new PuntosPin(_tarjeta);
    c->addWidget(_puntos, 0, Qt::AlignHCenter);
    _errorPin = etiqueta(QString(), "error", _tarjeta);
    _errorPin->setObjectName(QStringLiteral("ErrorPin"));
    c->addWidget(_errorPin);
    _teclado = new TecladoNumerico(true, _tarjeta);
    connect(_teclado, &TecladoNumerico::digito, flujo, &FlujoChecada::digito);
    connect(_teclado, &TecladoNumerico::borrar, flujo, &FlujoChecada::borrar);
    connect(_teclado, &TecladoNumerico::cerrar, flujo, &FlujoChecada::cancelar);
    c->addWidget(_teclado, 0, Qt::AlignHCenter);
    _cancelarPin = cancelar("BotonCancelarPin");
    c->addWidget(_cancelarPin, 0, Qt::AlignHCenter);
  }
  // eleccion
  {
    auto* c = _pagina(Fase::eleccion, "PaginaEleccion");
    c->setSpacing(14);
    _saludo = etiqueta(QString(), "tituloTarjeta", _tarjeta);
    _saludo->setObjectName(QStringLiteral("Saludo"));
    c->addWidget(_saludo);
    c->addWidget(etiqueta(QStringLiteral("¿Qué vas a registrar?"), "textoTarjeta", _tarjeta));
    _comida = crearBoton(TipoBoton::Relleno, QStringLiteral("Salida a comida"), _tarjeta, iconos::comida);
    _comida->setObjectName(QStringLiteral("BotonComida"));
    c->addWidget(_comida);
    _salida = crearBoton(TipoBoton::Relleno, QStringLiteral("Registrar salida"), _tarjeta, iconos::salir);
    _salida->setObjectName(QStringLiteral("BotonSalida"));
    c->addWidget(_salida);
    _cancelarEleccion = cancelar("BotonCancelarEleccion");
    c->addWidget(_cancelarEleccion, 0, Qt::AlignHCenter);
    connect(_comida, &QPushButton::clicked, this, [flujo] { lanzar(flujo->elegir(Accion::pausaInicio), "Registro"); });
    connect(_salida, &QPushButton::clicked, this, [flujo] { lanzar(flujo->elegir(Accion::salida), "Registro"); });
  }
  // sinConexion
  {
    auto* c = _pagina(Fase::sinConexion, "PaginaSinConexion");
    _iconoSinConexion = crearIcono(iconos::nubeApagada, "sinConexion", _tarjeta);
    c->addWidget(_iconoSinConexion);
    c->addWidget(etiqueta(QStringLiteral("Sin conexión con el servidor"), "tituloTarjeta", _tarjeta));
    c->addWidget(etiqueta(QStringLiteral("Tu registro se guardará y se enviará solo cuando haya internet. "
                                         "¿Qué vas a registrar?"),
                          "textoTarjeta", _tarjeta));
    _opciones = new QWidget(_tarjeta);
    _opciones->setObjectName(QStringLiteral("OpcionesSinConexion"));
    _capaOpciones = new QGridLayout(_opciones);
    _capaOpciones->setContentsMargins(0, 4, 0, 0);
    _capaOpciones->setSpacing(10);
    c->addWidget(_opciones);
    _cancelarSinConexion = cancelar("BotonCancelarSinConexion");
    c->addWidget(_cancelarSinConexion, 0, Qt::AlignHCenter);
  }
  // resultado
  {
    auto* c = _pagina(Fase::resultado, "PaginaResultado");
    c->setSpacing(8);
    _iconoResultado = crearIcono(iconos::correcto, "resultado", _tarjeta);
    _iconoResultado->setObjectName(QStringLiteral("IconoResultado"));
    c->addWidget(_iconoResultado);
    _resNombre = etiqueta(QString(), "", _tarjeta);
    _resNombre->setObjectName(QStringLiteral("ResultadoNombre"));
    c->addWidget(_resNombre);
    _resEtiqueta = etiqueta(QString(), "", _tarjeta);
    _resEtiqueta->setObjectName(QStringLiteral("ResultadoEtiqueta"));
    c->addWidget(_resEtiqueta);
    _resHora = etiqueta(QString(), "", _tarjeta);
    _resHora->setObjectName(QStringLiteral("ResultadoHora"));
    c->addWidget(_resHora);
    _resMensaje = etiqueta(QString(), "", _tarjeta);
    _resMensaje->setObjectName(QStringLiteral("ResultadoMensaje"));
    c->addWidget(_resMensaje);
  }
  // Fitted and drawn from now on with the rest of the card.
  _registrarAjuste();
  _ajustarAltura();
  _reconstruir();
}

// ---- drawing -------------------------------------------------------------------------------------

void KioskoPage::_reconstruir() {
  const FlujoChecada& f = *_flujo;
  const Fase fase = f.fase();
  // A phase reached before its page was built after the first frame builds it now (which draws).
  if (fase != Fase::id && !_paginas[int(fase)]) return _construirFases();
  const bool cambioDeFase = fase != _faseMostrada;
  _faseMostrada = fase;
  // The options go in while their page is still hidden: it shows them with itself.
  if (cambioDeFase && fase == Fase::sinConexion) _opcionesSinConexion();
  for (int k = 0; k < 5; ++k)
    if (_paginas[k]) _paginas[k]->setVisible(k == int(fase));

  const bool cambioDeError = f.error() != _errorDibujado;
  _errorDibujado = f.error();
  const QString error = partibleEnCualquierPunto(f.error().value_or(QString()));
  _errorId->setText(error);
  _errorId->setVisible(f.error().has_value() && fase == Fase::id);

  const bool ocupado = f.ocupado();
  _continuarBoton->setText(ocupado ? QStringLiteral("Verificando…") : QStringLiteral("Continuar"));
  _continuarBoton->setAccessibleName(_continuarBoton->text());
  _continuarBoton->setEnabled(!ocupado);
  // While the number is verified, what is typed must not land in the field: the employee may already
  // be typing the PIN.
  _campoNumero->editor()->setReadOnly(ocupado);
  for (auto* t : _tecladoNumero->teclas()) t->setEnabled(!ocupado);
  if (_paginas[int(Fase::pin)]) _reconstruirFases();
  if (cambioDeFase || cambioDeError) _ajustarAltura();
  if (cambioDeFase) _enfocar();
}

void KioskoPage::_reconstruirFases() {
  const FlujoChecada& f = *_flujo;
  const bool ocupado = f.ocupado();
  _errorPin->setText(partibleEnCualquierPunto(f.error().value_or(QString())));
  _errorPin->setVisible(f.error().has_value() && f.fase() == Fase::pin);
  _textoNumero->setText(QStringLiteral("Número: ") + f.identificador());
  _puntos->fijar(f.digitos());
  for (auto* t : _teclado->teclas()) t->setEnabled(!ocupado);
  _cancelarPin->setEnabled(!ocupado && !f.registrando());

  _saludo->setText(partibleEnCualquierPunto(QStringLiteral("Hola, ") + f.nombreEmpleado()));
  _comida->setEnabled(!ocupado);
  _salida->setEnabled(!ocupado);
  _cancelarEleccion->setEnabled(!ocupado);
  _cancelarSinConexion->setEnabled(!f.registrando());

  if (f.fase() == Fase::resultado) {
    const ResultadoChecada& r = f.resultado();
    _iconoResultado->setText(textoIcono(r.sinConexion ? iconos::nubeApagada : iconos::correcto));
    cambiarRolIcono(_iconoResultado, r.sinConexion ? "resultadoSinConexion" : "resultado");
    _resNombre->setText(partibleEnCualquierPunto(r.nombre));
    _resNombre->setVisible(!r.nombre.isEmpty());
    _resEtiqueta->setText(r.etiqueta);
    _resHora->setText(r.hora);
    _resHora->setVisible(!r.hora.isEmpty());
    _resMensaje->setText(partibleEnCualquierPunto(r.mensaje));
    _resMensaje->setVisible(!r.mensaje.isEmpty());
  }
}

void KioskoPage::_reconstruirEncabezado() {
  _ajustarAltura();  // the company name's lines may have changed
  const std::optional<QString>& nombre = _s.almacen.empresaNombre;
  const QString mostrable = nombre ? textoMostrable(*nombre, kLargoNombre) : QString();
  _nombreEmpresa->setText(mostrable.trimmed().isEmpty() ? QStringLiteral("Tarvelo") : mostrable);
  const std::optional<QString>& logo = _s.almacen.empresaLogo;
  if (_logoMostrado && *_logoMostrado == logo) return;
  _logoMostrado = logo;
  QPixmap imagen;
  if (const auto bytes = logoDe(logo)) imagen.loadFromData(*bytes);
  _logo->setVisible(!imagen.isNull());
  if (imagen.isNull()) return;
  const qreal escala = devicePixelRatioF();
  QPixmap ajustada = imagen.scaled(QSize(52, 52) * escala, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  ajustada.setDevicePixelRatio(escala);
  _logoImagen->setPixmap(ajustada);
}

void KioskoPage::_reconstruirCola() {
  const size_t pendientes = _s.cola.pendientes().size();
  _insignia->setVisible(pendientes > 0);
  _insignia->setText(QStringLiteral("%1 por enviar").arg(pendientes));
  _insignia->setAccessibleName(_insignia->text());
  const bool revocado = _s.cola.revocado;
  if (_banner->isVisibleTo(this) != revocado) {
    _banner->setVisible(revocado);
    _ajustarAltura();
  }
}

void KioskoPage::_opcionesSinConexion() {
  while (QLayoutItem* item = _capaOpciones->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  _botonesOpciones.clear();
  FlujoChecada* flujo = _flujo;
  for (const OpcionSinConexion& opcion : _flujo->opcionesSinConexion()) {
    const Accion accion = opcion.accion;
    auto* b = crearBoton(opcion.principal ? TipoBoton::Relleno : TipoBoton::Contorno, etiquetaDe(accion), _opciones,
                         iconoDe(accion));
    b->setObjectName(QStringLiteral("Opcion_") + codigoDe(accion));
    b->setProperty("opcion", opcion.principal ? "principal" : "secundaria");
    b->ensurePolished();  // before its height is fixed: a later polish would undo it
    _botonesOpciones << b;
    connect(b, &QPushButton::clicked, this,
            [flujo, accion] { lanzar(flujo->guardarSinConexion(accion), "Registro sin conexión"); });
  }
  _colocarOpciones();
}

void KioskoPage::_colocarOpciones() {
  // One under the other; on a low window the others share rows two by two under the suggested one.
  while (QLayoutItem* item = _capaOpciones->takeAt(0)) delete item;  // the buttons stay
  int fila = 0;
  for (int k = 0; k < _botonesOpciones.size(); ++k) {
    QPushButton* b = _botonesOpciones[k];
    const bool principal = b->property("opcion").toString() == QLatin1String("principal");
    b->setFixedHeight(principal ? _altoOpcionPrincipal : _altoOpcion);
    if (principal || !_opcionesEnColumnas) {
      _capaOpciones->addWidget(b, fila++, 0, 1, 2);
    } else {
      const int segunda = (k - 1) % 2;  // the suggested one comes first
      _capaOpciones->addWidget(b, fila, segunda);
      if (segunda == 1 || k + 1 == _botonesOpciones.size()) ++fila;
    }
  }
}

void KioskoPage::_enfocar() {
  if (!isVisible()) return;
  if (_flujo->fase() == Fase::id) {
    _campoNumero->editor()->setFocus(Qt::OtherFocusReason);
  } else {
    _tarjeta->setFocus(Qt::OtherFocusReason);
  }
}

void KioskoPage::resizeEvent(QResizeEvent* evento) {
  QWidget::resizeEvent(evento);
  // The banner's text on one line when the window has room for it beside the button (a wrapped label
  // asks for little width, and three short lines would take the card's room).
  if (auto* texto = _banner->findChild<QLabel*>(QStringLiteral("TextoRevocado"))) {
    texto->ensurePolished();
    const int linea = texto->fontMetrics().horizontalAdvance(texto->text()) + 4;
    const int libre = width() - 48 - _banner->findChild<QPushButton*>()->sizeHint().width();
    texto->setMinimumWidth(qBound(0, libre, linea));
  }
  _ajustarAltura();
}

void KioskoPage::_registrarAjuste() {
  // Full heights of the choices' buttons.
  constexpr int kAltoEleccion = 72;
  constexpr int kAltoOpcionPrincipal = 70;
  constexpr int kAltoOpcion = 58;
  _ajuste.registrar(Cede::hueco,
                    {.completo = [this] { return qBound(12, height() * 4 / 100, 44); },
                     .fijar = [this](int v) { _hueco->changeSize(0, v, QSizePolicy::Minimum, QSizePolicy::Fixed); }});
  _ajuste.registrar(Cede::reloj, {.completo = [this] { return qBound(72, width() * 15 / 100, 150); },
                                  .fijar = [this](int v) { _relojVista->fijarTamano(v); }});
  _ajuste.registrar(Cede::fecha,
                    {.completo = [] { return 1; }, .fijar = [this](int v) { _relojVista->mostrarFecha(v); }});
  _ajuste.registrar(Cede::relojEntero,
                    {.completo = [] { return 1; }, .fijar = [this](int v) { _relojVista->setVisible(v); }});
  _ajuste.registrar(Cede::espacios, {.completo = [] { return 14; },
                                     .fijar = [this](int v) { _paginas[int(Fase::id)]->layout()->setSpacing(v); },
                                     .veces = [] { return 4; },
                                     .enJuego = [this] { return _paginas[int(Fase::id)]->isVisible(); }});
  _ajuste.registrar(Cede::margenes, {.completo = [] { return 22; },
                                     .fijar = [this](int v) { _capaTarjeta->setContentsMargins(28, v, 28, v); },
                                     .veces = [] { return 2; }});
  _ajuste.registrar(Cede::titulo, {.completo = [] { return 1; },
                                   .fijar = [this](int v) { _tituloNumero->setVisible(v); },
                                   .enJuego = [this] { return _paginas[int(Fase::id)]->isVisible(); }});
  // The number's keys and, once the phases' pages exist, the PIN's.
  _ajuste.registrar(Cede::teclas,
                    {.completo = [] { return TecladoNumerico::kAltoTecla; },
                     .fijar =
                         [this](int v) {
                           _tecladoNumero->fijarAltoTecla(v);
                           if (_teclado) _teclado->fijarAltoTecla(v);
                         },
                     .veces = [] { return 4; },
                     .enJuego = [this] { return _tecladoNumero->isVisible() || (_teclado && _teclado->isVisible()); }});
  if (!_paginas[int(Fase::pin)]) return;  // the rest once the phases' pages exist
  _ajuste.registrar(Cede::eleccion, {.completo = [] { return kAltoEleccion; },
                                     .fijar =
                                         [this](int v) {
                                           // Polished first: a later polish would put back the theme's
                                           // least height over the screen's.
                                           _comida->ensurePolished();
                                           _salida->ensurePolished();
                                           _comida->setFixedHeight(v);
                                           _salida->setFixedHeight(v);
                                         },
                                     .veces = [] { return 2; },
                                     .enJuego = [this] { return _comida->isVisible(); }});
  const auto opciones = [this](int* alto) {
    return [this, alto](int v) {
      if (v == *alto) return;
      *alto = v;
      _colocarOpciones();
    };
  };
  const auto enSinConexion = [this] { return _opciones->isVisible(); };
  _ajuste.registrar(Cede::opcionPrincipal, {.completo = [] { return kAltoOpcionPrincipal; },
                                            .fijar = opciones(&_altoOpcionPrincipal),
                                            .enJuego = enSinConexion});
  _ajuste.registrar(Cede::opciones, {.completo = [] { return kAltoOpcion; },
                                     .fijar = opciones(&_altoOpcion),
                                     .veces = [this] { return int(_botonesOpciones.size()) - 1; },
                                     .enJuego = enSinConexion});
  _ajuste.registrar(Cede::iconoSinConexion, {.completo = [] { return 1; },
                                             .fijar = [this](int v) { _iconoSinConexion->setVisible(v); },
                                             .enJuego = enSinConexion});
  _ajuste.registrar(Cede::opcionesEnFilas, {.completo = [] { return 1; },
                                            .fijar =
                                                [this](int v) {
                                                  const bool columnas = v == 0 && _botonesOpciones.size() > 2;
                                                  if (columnas == _opcionesEnColumnas) return;
                                                  _opcionesEnColumnas = columnas;
                                                  _colocarOpciones();
                                                },
                                            .enJuego = enSinConexion});
}

void KioskoPage::_ajustarAltura() {
  // Once the rebuilt card has been laid out, so what is measured is what is drawn.
  if (_ajustePendiente) return;
  _ajustePendiente = true;
  QPointer<KioskoPage> yo(this);
  QTimer::singleShot(0, this, [yo] {
    if (!yo) return;
    yo->_ajustePendiente = false;
    // The gap, the clock and the card's controls take their full sizes when the card fits under them;
    // on a lower window they give up height in the order of the table (ajuste_altura.h) before the
    // card has to scroll.
    const bool visible = yo->isVisible();
    yo->_ajuste.ajustar(
        [yo, visible] {
          if (!visible) return 0;  // measured once on view
          QWidget* lienzo = yo->_desplazable->widget();
          const int ancho = yo->_desplazable->viewport()->width();
          const int necesita =
              lienzo->hasHeightForWidth() ? lienzo->heightForWidth(ancho) : lienzo->sizeHint().height();
          return necesita - yo->_desplazable->viewport()->height();
        },
        [yo] {
          // Every layout under the screen settles first (a page just shown may still hold old sizes),
          // and every layout from a control that changed up to the screen forgets the sizes it kept,
          // so the card is measured at the controls' new heights at once.
          QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
          const bool fases = yo->_paginas[int(Fase::pin)] != nullptr;
          const std::initializer_list<QWidget*> cambiados{yo->_tecladoNumero, yo->_teclado,
                                                          fases ? yo->_comida->parentWidget() : nullptr, yo->_opciones,
                                                          yo->_iconoSinConexion};
          for (QWidget* cambiado : cambiados)
            for (QWidget* w = cambiado; w && w != yo; w = w->parentWidget()) {
              w->updateGeometry();
              if (w->layout()) w->layout()->invalidate();
            }
          yo->layout()->invalidate();
          yo->layout()->activate();
        });
  });
}

void KioskoPage::showEvent(QShowEvent* evento) {
  QWidget::showEvent(evento);
  _ajustarAltura();  // measured only once on view
  _enfocar();
}

void KioskoPage::_tic() { _relojVista->fijar(_s.cola.ahora()); }

// ---- input ---------------------------------------------------------------------------------------

bool KioskoPage::eventFilter(QObject* objeto, QEvent* evento) {
  const auto tipo = evento->type();
  if ((tipo == QEvent::MouseButtonPress || tipo == QEvent::TouchBegin) && objeto->isWidgetType()) {
    auto* w = static_cast<QWidget*>(objeto);
    if (w->window() == window()) _flujo->actividad();
  }
  return QWidget::eventFilter(objeto, evento);
}

void KioskoPage::keyPressEvent(QKeyEvent* evento) {
  if (_teclas(evento)) {
    evento->accept();
    return;
  }
  QWidget::keyPressEvent(evento);
}

bool KioskoPage::_teclas(QKeyEvent* evento) {
  if (evento->type() != QEvent::KeyPress || _flujo->fase() != Fase::pin) return false;
  if (evento->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const int k = evento->key();
  const bool propia = (k >= Qt::Key_0 && k <= Qt::Key_9) || k == Qt::Key_Backspace || k == Qt::Key_Escape;
  if (!propia) return false;
  // A key held down repeats: only the press itself counts, or one held digit would fill the PIN.
  if (evento->isAutoRepeat()) return true;
  if (k == Qt::Key_Backspace) {
    _flujo->borrar();
  } else if (k == Qt::Key_Escape) {
    _flujo->cancelar();  // also while identification runs; never once the record is on its way
  } else {
    _flujo->digito(k - Qt::Key_0);
  }
  return true;
}

// ---- header, dialogs -----------------------------------------------------------------------------

void KioskoPage::_toqueAdmin() {
  const Instante ahora = _s.reloj.ahora();
  if ((ahora - _ultimoToque) / kMicrosPorSegundo <= 3 && ahora >= _ultimoToque) {
    ++_toques;
  } else {
    _toques = 1;
  }
  _ultimoToque = ahora;
  if (_toques >= 5) {
    _toques = 0;
    // The administration screen hooks in here: code prompt, then its page over this one.
    emit gestoAdministrador();
  }
}

QCoro::Task<bool> KioskoPage::_pedirAcuerdo(QString texto) {
  auto espera = abrirDialogo(std::make_unique<DialogoAcuerdo>(this, texto));
  const std::optional<bool> respuesta = co_await std::move(espera);
  co_return respuesta == true;
}

QCoro::Task<> KioskoPage::_verRecientes() {
  QPointer<KioskoPage> yo(this);
  auto espera = abrirDialogo(std::make_unique<DialogoRecientes>(this, _s));
  co_await std::move(espera);
  if (yo) _enfocar();
}

QCoro::Task<> KioskoPage::_ayuda() {
  QPointer<KioskoPage> yo(this);
  co_await mostrarAyuda(this, true);
  if (yo) _enfocar();
}

QCoro::Task<> KioskoPage::_revincular() {
  QPointer<KioskoPage> yo(this);
  const bool vinculado = co_await revincularConCodigo(this, _s);
  if (!yo) co_return;
  if (vinculado) lanzar(_flujo->cargarConfig(), "Configuración del kiosko");
  _reconstruirCola();
  _enfocar();
}

}  // namespace tarvelo
