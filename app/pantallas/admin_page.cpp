/*
 * Builds the kiosk's administration screen and the guarded path that opens it. The constructor
 * lays out the cards once. After that the state lives in a few fields and in the shared services,
 * and the rebuild methods copy it into the widgets, so a handler changes a field first and
 * rebuilds afterwards. Change signals from the queue and the updater start the same rebuilds. The
 * slow actions are coroutines: each keeps a QPointer to the page and tests it after a wait before
 * touching the page again, because the page can be destroyed while the coroutine is suspended.
 */
#include "admin_page.h"

#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <exception>
#include <qcoro/qcorosignal.h>

#include "codigo_admin.h"
#include "core/actualizacion_fallida.h"
#include "componentes.h"
#include "core/actualizador.h"
#include "core/almacen.h"
#include "core/api.h"
#include "core/fallo.h"
#include "core/cola.h"
#include "core/plantilla.h"
#include "core/recientes.h"
#include "core/servicios.h"
#include "core/tareas.h"
#include "core/tema.h"
#include "core/texto_externo.h"
#include "core/textos.h"
#include "core/vinculacion.h"
#include "navegador.h"
#include "tarvelo/registro.h"

namespace tarvelo {

QString textoVersion(const VersionAplicacion& v) {
  const QString version = QString::fromStdString(v.version);
  if (v.build.empty()) return version;
  return QStringLiteral("%1 (%2)").arg(version, QString::fromStdString(v.build));
}

QString nombreSistema() {
  // Only the exact value "windows" gives "Windows"; every other platform value is shown as
  // "Linux".
  return QString::fromLatin1(kPlataforma) == QStringLiteral("windows") ? QStringLiteral("Windows")
                                                                       : QStringLiteral("Linux");
}

namespace {

// Release notes: a few paragraphs at most.
constexpr int kLargoNotas = 2000;

// Shown when a manual send ends with records still waiting and none counted as sent.
const QString kSinEnvio = QStringLiteral("No se pudo enviar. Revisa el internet.");

QLabel* texto(const QString& contenido, const char* rol, QWidget* padre, const QString& nombre) {
  auto* etiqueta = crearTexto(contenido, rol, padre);
  etiqueta->setObjectName(nombre);
  return etiqueta;
}

// A card: an icon on the left, a title and a subtitle beside it, room on the right for an action.
struct Fila {
  // These pointers own nothing. The widgets belong to the card through Qt's parent chain, and the
  // struct only hands them back so that the constructor can keep the ones it rewrites later.
  QFrame* tarjeta;
  QHBoxLayout* capa;
  QVBoxLayout* textos;
  QLabel* titulo;
  QLabel* subtitulo;
};

// Title and subtitle start empty and the caller fills them, either at once for fixed texts or from
// `_reconstruir` for texts that change. The caller also has to add `tarjeta` to a layout of its
// own.
Fila crearFila(QWidget* padre, const QString& nombre, const char* estilo, char16_t icono, const char* rolIcono) {
  Fila f;
  f.tarjeta = new QFrame(padre);
  f.tarjeta->setObjectName(nombre);
  f.tarjeta->setProperty("tarjeta", estilo);
  f.capa = new QHBoxLayout(f.tarjeta);
  f.capa->setContentsMargins(16, 14, 16, 14);
  f.capa->setSpacing(16);
  f.capa->addWidget(crearIcono(icono, rolIcono, f.tarjeta), 0, Qt::AlignTop);
  auto* textos = new QVBoxLayout();
  f.textos = textos;
  textos->setSpacing(4);
  // The label names derive from the card's name: "TarjetaVinculo" gives "TituloTarjetaVinculo"
  // here and "DetalleTarjetaVinculo" on the next line. Renaming a card therefore renames its
  // labels too.
  f.titulo = texto(QString(), "tituloFila", f.tarjeta, QStringLiteral("Titulo") + nombre);
  f.subtitulo = texto(QString(), "detalleFila", f.tarjeta, QStringLiteral("Detalle") + nombre);
  textos->addWidget(f.titulo);
  textos->addWidget(f.subtitulo);
  // The texts take the stretch, so a widget added to `capa` afterwards, such as the send button,
  // ends up at the right edge.
  f.capa->addLayout(textos, 1);
  return f;
}

// A value the server sent, as plain bounded text; a missing or null value is empty.
QString textoDeCampo(const Json& registro, const char* clave, int maximo = kLargoMensaje, bool variasLineas = false) {
  return textoMostrable(miembro(registro, clave), maximo, variasLineas);
}

// Empties a layout for a rebuild but keeps the layout itself. takeAt passes ownership of each item
// to the caller, hence the delete at the end of the loop. Deleting an item does not delete its
// widget, which is why the widget is dealt with separately, and takeAt returns null once nothing
// is left.
void vaciar(QLayout* capa) {
  while (QLayoutItem* item = capa->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);  // out of the page at once; its lookups find only what is shown
      w->deleteLater();  // later: the tap that asked for the change may come from inside it
    }
    // A nested layout is its own layout item, so it must be emptied before the delete below frees
    // it. Otherwise its widgets would stay on the card with no layout placing them.
    if (QLayout* hija = item->layout()) vaciar(hija);
    delete item;
  }
}

// Widgets added to a shown layout appear only after the next turn of the event loop; what a rebuild
// adds is there at once.
void mostrar(QLayout* capa) {
  // Nested layouts are walked as well, because the heading row of the update card is one. Deeper
  // widgets need no visit: Qt shows children together with their parent unless they were hidden
  // explicitly.
  for (int k = 0; k < capa->count(); ++k) {
    QLayoutItem* item = capa->itemAt(k);
    if (QWidget* w = item->widget()) w->show();
    if (QLayout* hija = item->layout()) mostrar(hija);
  }
}

}  // namespace

// `servicios` is kept by reference and must outlive the page. The version starts as the built-in
// one, so the link card has something to show before the platform's version is read.
AdminPage::AdminPage(Servicios& servicios, std::function<void()> alDesvincular, QWidget* padre)
    : QWidget(padre),
      _servicios(servicios),
      _alDesvincular(std::move(alDesvincular)),
      _version(QString::fromLatin1(versionActual)) {
  setObjectName(QStringLiteral("AdminPage"));
  // A QWidget subclass does not paint a style sheet background by itself; this attribute makes it
  // do so.
  setAttribute(Qt::WA_StyledBackground);

  auto* exterior = new QVBoxLayout(this);
  exterior->setContentsMargins(0, 0, 0, 0);
  exterior->setSpacing(0);

  // Title bar with the back control.
  auto* barra = new QFrame(this);
  barra->setObjectName(QStringLiteral("BarraTitulo"));
  auto* capaBarra = new QHBoxLayout(barra);
  capaBarra->setContentsMargins(8, 8, 16, 8);
  capaBarra->setSpacing(8);
  auto* atras = _atras = new QPushButton(barra);
  atras->setObjectName(QStringLiteral("BotonAtras"));
  atras->setAccessibleName(QStringLiteral("Volver"));
  atras->setToolTip(QStringLiteral("Volver"));
  atras->setCursor(Qt::PointingHandCursor);
  atras->setAutoDefault(false);
  auto* capaAtras = new QHBoxLayout(atras);
  capaAtras->setContentsMargins(0, 0, 0, 0);
  auto* flecha = crearIcono(iconos::atras, "atras", atras);
  // The icon is a child widget lying over the button. Without this it would be the one to receive
  // the press, and the button's clicked signal could be missed.
  flecha->setAttribute(Qt::WA_TransparentForMouseEvents);
  capaAtras->addWidget(flecha);
  capaBarra->addWidget(atras);
  capaBarra->addWidget(
      texto(QStringLiteral("Administración del kiosko"), "tituloPagina", barra, QStringLiteral("TituloPagina")), 1);
  exterior->addWidget(barra);

  auto* desplazable = new QScrollArea(this);
  desplazable->setObjectName(QStringLiteral("CuerpoAdmin"));
  desplazable->setWidgetResizable(true);
  desplazable->setFrameShape(QFrame::NoFrame);
  desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  desplazarConElDedo(desplazable);
  exterior->addWidget(desplazable, 1);
  // Created without a parent because setWidget, further down, hands it to the scroll area.
  auto* lienzo = new QWidget;
  lienzo->setObjectName(QStringLiteral("LienzoAdmin"));
  auto* centro = new QHBoxLayout(lienzo);
  centro->setContentsMargins(16, 16, 16, 16);
  auto* columna = new QWidget(lienzo);
  columna->setMaximumWidth(760);
  columna->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The stretches 1, 100 and 1 give the column nearly the whole width until it reaches its maximum
  // of 760; beyond that the two sides share the rest and keep it centred. With a canvas 1000 wide,
  // the margins leave 968, the column takes 760 and each side gets 104.
  centro->addStretch(1);
  centro->addWidget(columna, 100);
  centro->addStretch(1);
  desplazable->setWidget(lienzo);
  auto* c = new QVBoxLayout(columna);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(12);

  // 1. The link.
  Fila vinculo = crearFila(columna, QStringLiteral("TarjetaVinculo"), "normal", iconos::empresa, "fila");
  _empresa = vinculo.titulo;
  _detalleVinculo = vinculo.subtitulo;
  // Under the version: an update that did not install.
  _actualizacionFallida = texto(QString(), "errorFila", vinculo.tarjeta, QStringLiteral("ActualizacionFallida"));
  _actualizacionFallida->setWordWrap(true);
  _actualizacionFallida->hide();
  vinculo.textos->addWidget(_actualizacionFallida);
  c->addWidget(vinculo.tarjeta);

  // 2. The update on offer; built by _reconstruirActualizacion.
  _actualizacion = new QFrame(columna);
  _actualizacion->setObjectName(QStringLiteral("TarjetaActualizacion"));
  _actualizacion->setProperty("tarjeta", "oferta");
  // This has to stay a QVBoxLayout: `_reconstruirActualizacion` gets it back as a plain QLayout
  // and casts it to that type. The rebuild replaces the contents, never the layout.
  auto* capaActualizacion = new QVBoxLayout(_actualizacion);
  capaActualizacion->setContentsMargins(16, 14, 16, 14);
  capaActualizacion->setSpacing(10);
  c->addWidget(_actualizacion);

  // 3. Deactivated from the company's panel.
  Fila desactivado =
      crearFila(columna, QStringLiteral("TarjetaDesactivado"), "alerta", iconos::bloqueado, "filaAlerta");
  // Both texts of this card are fixed; `_reconstruir` only shows or hides the card.
  desactivado.titulo->setText(kKioskoDesactivado);
  desactivado.subtitulo->setText(QStringLiteral(
      "Pide un código nuevo en Configuración → Cómo checan, y desvincula y vincula de nuevo este equipo."));
  _desactivado = desactivado.tarjeta;
  c->addWidget(_desactivado);

  // 4. The employee list kept on this PC.
  Fila plantilla = crearFila(columna, QStringLiteral("TarjetaPlantilla"), "normal", iconos::grupo, "fila");
  _tituloPlantilla = plantilla.titulo;
  _detallePlantilla = plantilla.subtitulo;
  c->addWidget(plantilla.tarjeta);

  // 5. Records waiting to be sent.
  Fila pendientes = crearFila(columna, QStringLiteral("TarjetaPendientes"), "normal", iconos::subir, "fila");
  _tituloPendientes = pendientes.titulo;
  _detallePendientes = pendientes.subtitulo;
  _enviar = crearBoton(TipoBoton::Relleno, QStringLiteral("Enviar ahora"), pendientes.tarjeta);
  _enviar->setObjectName(QStringLiteral("BotonEnviar"));
  pendientes.capa->addWidget(_enviar, 0, Qt::AlignVCenter);
  c->addWidget(pendientes.tarjeta);

  // 6. Records the server refused: a header that opens and closes the list below it.
  _rechazados = new QFrame(columna);
  _rechazados->setObjectName(QStringLiteral("TarjetaRechazados"));
  _rechazados->setProperty("tarjeta", "normal");
  auto* capaRechazados = new QVBoxLayout(_rechazados);
  capaRechazados->setContentsMargins(16, 8, 16, 8);
  capaRechazados->setSpacing(4);
  _cabeceraRechazados = new QPushButton(_rechazados);
  _cabeceraRechazados->setObjectName(QStringLiteral("CabeceraTarjeta"));
  _cabeceraRechazados->setCursor(Qt::PointingHandCursor);
  _cabeceraRechazados->setAutoDefault(false);
  _cabeceraRechazados->setCheckable(true);
  // As tall as its texts: a push button would otherwise keep the height of a one-line label.
  _cabeceraRechazados->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  auto* capaCabecera = new QHBoxLayout(_cabeceraRechazados);
  capaCabecera->setContentsMargins(0, 6, 0, 6);
  capaCabecera->setSpacing(16);
  auto* aviso = crearIcono(iconos::advertencia, "filaAviso", _cabeceraRechazados);
  capaCabecera->addWidget(aviso, 0, Qt::AlignTop);
  auto* textosCabecera = new QVBoxLayout();
  textosCabecera->setSpacing(4);
  _tituloRechazados = texto(QString(), "tituloFila", _cabeceraRechazados, QStringLiteral("TituloRechazados"));
  const QString explicacion = QStringLiteral("Avisa a RH: pueden ser PIN incorrectos o personas sin acuerdo aceptado.");
  textosCabecera->addWidget(_tituloRechazados);
  textosCabecera->addWidget(
      texto(explicacion, "detalleFila", _cabeceraRechazados, QStringLiteral("DetalleRechazados")));
  capaCabecera->addLayout(textosCabecera, 1);
  _flechaRechazados = crearIcono(iconos::abrirLista, "lista", _cabeceraRechazados);
  capaCabecera->addWidget(_flechaRechazados, 0, Qt::AlignVCenter);
  // Runs after the header's labels have been created, because findChildren sees only those that
  // exist by now. A label added to the header later would need the attribute set separately, or
  // taps on it might not reach the button.
  for (auto* hijo : _cabeceraRechazados->findChildren<QLabel*>()) hijo->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The visible texts are child labels and not the button's own text, so a screen reader gets them
  // through the accessible name and description. The name carries the count and is set on each
  // rebuild.
  _cabeceraRechazados->setAccessibleDescription(explicacion);
  capaRechazados->addWidget(_cabeceraRechazados);
  _listaRechazados = new QWidget(_rechazados);
  _listaRechazados->setObjectName(QStringLiteral("ListaRechazados"));
  auto* capaLista = new QVBoxLayout(_listaRechazados);
  capaLista->setContentsMargins(46, 0, 0, 4);
  capaLista->setSpacing(6);
  capaRechazados->addWidget(_listaRechazados);
  c->addWidget(_rechazados);

  // 7. The check-in's sounds: the whole card is the switch, a large target for a finger; one line, so
  // that the screen still fits a low window without scrolling.
  _interruptorSonidos = new QPushButton(columna);
  _interruptorSonidos->setObjectName(QStringLiteral("InterruptorSonidos"));
  _interruptorSonidos->setCheckable(true);
  _interruptorSonidos->setCursor(Qt::PointingHandCursor);
  _interruptorSonidos->setAutoDefault(false);
  // Focus comes by the Tab key only, so tapping the card does not move the keyboard focus to it.
  _interruptorSonidos->setFocusPolicy(Qt::TabFocus);
  _interruptorSonidos->setAccessibleName(QStringLiteral("Sonidos al registrar"));
  _interruptorSonidos->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);  // as tall as its texts
  auto* capaSonidos = new QHBoxLayout(_interruptorSonidos);
  capaSonidos->setContentsMargins(16, 8, 16, 8);
  capaSonidos->setSpacing(16);
  _iconoSonidos = crearIcono(iconos::sonido, "fila", _interruptorSonidos);
  _iconoSonidos->setObjectName(QStringLiteral("IconoSonidos"));
  capaSonidos->addWidget(_iconoSonidos, 0, Qt::AlignVCenter);
  auto* textosSonidos = new QVBoxLayout();
  textosSonidos->setSpacing(2);
  textosSonidos->addWidget(texto(QStringLiteral("Sonidos al registrar"), "tituloFila", _interruptorSonidos,
                                 QStringLiteral("TituloSonidos")));
  _errorSonidos = texto(QStringLiteral("No se pudo guardar el cambio; sigue como estaba. Inténtalo de nuevo."),
                        "errorFila", _interruptorSonidos, QStringLiteral("ErrorSonidos"));
  _errorSonidos->hide();
  textosSonidos->addWidget(_errorSonidos);
  capaSonidos->addLayout(textosSonidos, 1);
  capaSonidos->addWidget(new DibujoInterruptor(_interruptorSonidos), 0, Qt::AlignVCenter);
  for (auto* hijo : _interruptorSonidos->findChildren<QLabel*>()) hijo->setAttribute(Qt::WA_TransparentForMouseEvents);
  c->addWidget(_interruptorSonidos);

  // 8-10. The actions; the two that end something side by side, so the screen fits a low window.
  auto* filaAcciones = new QHBoxLayout();
  filaAcciones->setSpacing(12);
  _desvincularBoton =
      crearBoton(TipoBoton::Contorno, QStringLiteral("Desvincular este equipo"), columna, iconos::desvincular);
  _desvincularBoton->setObjectName(QStringLiteral("BotonDesvincular"));
  filaAcciones->addWidget(_desvincularBoton, 1);
  auto* cerrarApp = _cerrarApp =
      crearBoton(TipoBoton::Contorno, QStringLiteral("Cerrar la aplicación"), columna, iconos::apagar);
  cerrarApp->setObjectName(QStringLiteral("BotonCerrarAplicacion"));
  filaAcciones->addWidget(cerrarApp, 1);
  c->addLayout(filaAcciones);
  _errorDesvincular = texto(QString(), "errorFila", columna, QStringLiteral("ErrorDesvincular"));
  c->addWidget(_errorDesvincular);
  auto* volver = _volver = crearBoton(TipoBoton::Relleno, QStringLiteral("Volver al kiosko"), columna);
  volver->setObjectName(QStringLiteral("BotonVolverKiosko"));
  c->addWidget(volver);
  c->addStretch(1);

  QPointer<AdminPage> yo(this);
  // The page is the context object of these connections, so Qt drops them when it is destroyed;
  // `yo` turns null at that moment too.
  connect(atras, &QPushButton::clicked, this, [yo] {
    if (yo) yo->_cerrar();
  });
  connect(volver, &QPushButton::clicked, this, [yo] {
    if (yo) yo->_cerrar();
  });
  connect(_enviar, &QPushButton::clicked, this, [yo] {
    if (yo) lanzar(yo->_sincronizar(), "Envío manual");
  });
  connect(_desvincularBoton, &QPushButton::clicked, this, [yo] {
    if (yo) lanzar(yo->_desvincular(), "Desvincular");
  });
  connect(cerrarApp, &QPushButton::clicked, this, [yo] {
    // At once, with no confirmation: the administrator code was the confirmation. What the store was
    // asked to write (a record stored a moment ago) reaches the disk first.
    if (yo && !yo->_servicios.desvinculando) yo->_servicios.salir(0);
  });
  connect(_interruptorSonidos, &QPushButton::clicked, this, [yo](bool marcado) {
    if (!yo) return;
    // A second tap while the first change is being kept changes nothing.
    if (yo->_sonidosPedidos) {
      // A checkable button has already flipped itself when clicked arrives, so the requested state
      // must be put back. If "on" is being saved, a second tap unchecks the switch and this line
      // checks it again. setChecked emits toggled but not clicked, so the handler does not run
      // again.
      yo->_interruptorSonidos->setChecked(*yo->_sonidosPedidos);
      return;
    }
    // `marcado` is the state after the tap, which is the value to store.
    lanzar(yo->_guardarSonidos(marcado), "Sonidos");
  });
  connect(_cabeceraRechazados, &QPushButton::clicked, this, [yo] {
    if (!yo) return;
    // The field decides, not the button's own checked state: the rebuild sets the button, the
    // arrow and the list from it, so the three cannot drift apart.
    yo->_rechazadosAbiertos = !yo->_rechazadosAbiertos;
    yo->_reconstruir();
  });
  // The lambda may hold a bare `this` because the page is also the connection's context, and Qt
  // cuts the connection when the page goes.
  connect(&_servicios.cola, &Cola::cambio, this, [this] { _reconstruir(); });
  connect(&_servicios.actualizador, &Actualizador::cambio, this, [this] { _reconstruirActualizacion(); });

  // The widget pointers have no initial value in the class, so no rebuild may run before this
  // point, where all of them have been assigned. Code added above must not trigger one.
  _reconstruirActualizacion();
  _reconstruir();
  // The platform answers later; until then the built-in version is shown.
  QTimer::singleShot(0, this, [this] { _leerVersion(); });
}

void AdminPage::_leerVersion() {
  // The version service is optional; without it the built-in version stays on screen and no failed
  // update is reported.
  if (!_servicios.version) return;
  try {
    // If this read throws, both fields keep their earlier values and the screen stays as it was,
    // with only a log entry.
    const VersionAplicacion v = _servicios.version->leer();
    _version = textoVersion(v);
    _fallida = textoActualizacionFallida(v);
  } catch (const std::exception& e) {
    registrar(NivelRegistro::aviso, "Administración: no se pudo leer la versión: %s", e.what());
    return;
  }
  _reconstruir();
}

// Writes the whole state again on each call and keeps nothing of its own, so it can run at any
// moment and any number of times. A queue signal may bring it in while a send, a sound change or
// an unlink is suspended, which is why the texts and enabled states come from the fields.
void AdminPage::_reconstruir() {
  const Almacen& almacen = _servicios.almacen;
  _empresa->setText(textoMostrable(almacen.empresaNombre.value_or(QString()), kLargoNombre));
  // The three values go in with a single arg call, which replaces the markers in one pass. A
  // device named "Caja %2" is shown as it is; with chained calls, its "%2" would be taken for the
  // version's marker.
  _detalleVinculo->setText(
      QStringLiteral("Kiosko: %1\nVersión %2 · %3")
          .arg(textoMostrable(almacen.dispositivo.value_or(QString()), kLargoNombre), _version, nombreSistema()));
  _actualizacionFallida->setText(_fallida.value_or(QString()));
  _actualizacionFallida->setVisible(_fallida.has_value());

  const Cola& cola = _servicios.cola;
  _desactivado->setVisible(cola.revocado);

  const Plantilla& plantilla = _servicios.plantilla;
  _tituloPlantilla->setText(QStringLiteral("%1 persona(s) guardadas en este equipo").arg(plantilla.total()));
  if (plantilla.fecha) {
    // Cuts an ISO date and time at the minutes: "2025-03-04T08:15:30" becomes "2025-03-04T08:15"
    // and then "2025-03-04 08:15".
    const QString fecha = textoLocal(*plantilla.fecha).left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
    _detallePlantilla->setText(QStringLiteral("Actualizada %1. Se actualiza sola cada 10 minutos.").arg(fecha));
  } else {
    _detallePlantilla->setText(QStringLiteral("Aún no se descarga la lista."));
  }

  const size_t pendientes = cola.pendientes().size();
  _tituloPendientes->setText(QStringLiteral("%1 registro(s) por enviar").arg(pendientes));
  _detallePendientes->setText(_mensajeEnvio.value_or(QStringLiteral("Se envían solos cuando hay internet.")));
  _enviar->setText(_enviando ? QStringLiteral("Enviando…") : QStringLiteral("Enviar ahora"));
  _enviar->setEnabled(!_enviando && !_desvinculando && pendientes > 0);

  // While a change is being saved, the requested value wins over the stored one. Otherwise a
  // rebuild started by the queue in the meantime would flip the switch back under the user's
  // finger.
  const bool sonidos = _sonidosPedidos.value_or(almacen.sonidos);
  _interruptorSonidos->setChecked(sonidos);
  _iconoSonidos->setText(textoIcono(sonidos ? iconos::sonido : iconos::silencio));
  _interruptorSonidos->setAccessibleDescription(
      sonidos ? QStringLiteral("Un tono corto confirma cada registro o avisa si no se hizo.")
              : QStringLiteral("Apagados: los registros no suenan."));
  _errorSonidos->setVisible(_falloSonidos);
  _interruptorSonidos->setEnabled(!_desvinculando);

  _desvincularBoton->setText(_desvinculando ? QStringLiteral("Desvinculando…")
                                            : QStringLiteral("Desvincular este equipo"));
  _desvincularBoton->setEnabled(!_desvinculando);
  _errorDesvincular->setText(_mensajeDesvincular.value_or(QString()));
  _errorDesvincular->setVisible(_mensajeDesvincular.has_value());
  // Disabled together with the unlink button. A failed unlink clears the field and rebuilds, which
  // enables them again; a successful one leaves them disabled, since the navigator then goes back
  // to its first page.
  for (QPushButton* salida : {_atras, _volver, _cerrarApp}) salida->setEnabled(!_desvinculando);

  _reconstruirRechazados();
}

// The rows are thrown away and built again on each call, and built only while the card is open.
// The title counts every refused record although the list is capped: with 45 refused it says 45,
// and the rows show the 45th down to the 16th.
void AdminPage::_reconstruirRechazados() {
  const ListaJson& rechazados = _servicios.cola.rechazados();
  _rechazados->setVisible(!rechazados.empty());
  const QString titulo = QStringLiteral("%1 registro(s) que el servidor no aceptó").arg(rechazados.size());
  _tituloRechazados->setText(titulo);
  _cabeceraRechazados->setAccessibleName(titulo);
  _cabeceraRechazados->setChecked(_rechazadosAbiertos);
  _flechaRechazados->setText(textoIcono(_rechazadosAbiertos ? iconos::cerrarLista : iconos::abrirLista));

  QLayout* capa = _listaRechazados->layout();
  // Done before the early return, so a closed card holds no rows.
  vaciar(capa);
  // The open state is kept apart from the list and survives its becoming empty: if records are
  // refused later, the card appears already expanded.
  const bool abiertos = _rechazadosAbiertos && !rechazados.empty();
  _listaRechazados->setVisible(abiertos);
  if (!abiertos) return;
  // The newest first: the list is read from its end.
  int mostrados = 0;
  for (auto it = rechazados.rbegin(); it != rechazados.rend() && mostrados < kRechazadosVisibles; ++it, ++mostrados) {
    auto* fila = new QWidget(_listaRechazados);
    fila->setObjectName(QStringLiteral("FilaRechazado"));
    auto* capaFila = new QVBoxLayout(fila);
    capaFila->setContentsMargins(0, 4, 0, 4);
    capaFila->setSpacing(0);
    // A missing field leaves its side blank and the separator stays, so a record without "hora"
    // still gets a readable row.
    capaFila->addWidget(texto(textoDeCampo(*it, "identificador") + QStringLiteral(" · ") + textoDeCampo(*it, "hora"),
                              "tituloRechazado", fila, QStringLiteral("TituloRechazado")));
    capaFila->addWidget(texto(textoDeCampo(*it, "motivo"), "motivoRechazado", fila, QStringLiteral("MotivoRechazado")));
    capa->addWidget(fila);
  }
  auto* limpiar = crearBoton(TipoBoton::Texto, QStringLiteral("Limpiar lista"), _listaRechazados);
  limpiar->setObjectName(QStringLiteral("BotonLimpiarRechazados"));
  capa->addWidget(limpiar);
  capa->setAlignment(limpiar, Qt::AlignLeft);
  Cola* cola = &_servicios.cola;
  // The handler does not redraw anything; the page relies on the queue's change signal to rebuild
  // the list.
  connect(limpiar, &QPushButton::clicked, this,
          [cola] { lanzar(cola->limpiarRechazadas(), "Limpiar la lista de rechazados"); });
  mostrar(capa);
}

// Rebuilds the card from nothing at each updater signal. No pointer to its inner widgets is kept,
// so progress is shown by making a new bar with the current value and not by moving the old one.
void AdminPage::_reconstruirActualizacion() {
  QLayout* capa = _actualizacion->layout();
  vaciar(capa);
  Actualizador* act = &_servicios.actualizador;
  const bool hay = act->disponible.has_value();
  _actualizacion->setVisible(hay);
  if (!hay) return;
  // A reference into the updater's current offer, used only during this call; the labels keep
  // their own text.
  const Json& oferta = *act->disponible;

  auto* cabecera = new QHBoxLayout();
  cabecera->setSpacing(12);
  cabecera->addWidget(crearIcono(iconos::actualizar, "oferta", _actualizacion));
  const QString version = textoDeCampo(oferta, "version", kLargoDato);
  cabecera->addWidget(texto(QStringLiteral("Hay una versión nueva: ") + version, "tituloFila", _actualizacion,
                            QStringLiteral("TextoOferta")),
                      1);
  // QLayout has no addLayout, hence the cast, which holds because the constructor gave this card a
  // QVBoxLayout.
  static_cast<QVBoxLayout*>(capa)->addLayout(cabecera);

  const QString notas = textoDeCampo(oferta, "notas", kLargoNotas, true);
  if (!notas.isEmpty()) capa->addWidget(texto(notas, "notas", _actualizacion, QStringLiteral("TextoNotas")));

  if (act->instalando) {
    auto* barra = new QProgressBar(_actualizacion);
    barra->setObjectName(QStringLiteral("BarraProgreso"));
    barra->setAccessibleName(QStringLiteral("Progreso de la actualización"));
    barra->setTextVisible(false);
    if (act->progreso <= 0.0) {
      // QProgressBar shows a busy animation when its minimum and maximum are both 0.
      barra->setRange(0, 0);  // the size is not known yet
    } else {
      barra->setRange(0, 1000);
      // Progress is a fraction from 0 to 1, counted here in thousandths: 0.25 gives 250. The bound
      // keeps a value slightly above 1 at 1000, because QProgressBar ignores values outside its
      // range.
      barra->setValue(static_cast<int>(qBound(0.0, act->progreso, 1.0) * 1000));
    }
    capa->addWidget(barra);
  } else {
    // The button exists only while nothing is being installed, so a running installation cannot be
    // started again from this card. After it stops with an error, the button and the error text
    // are shown together.
    auto* instalar =
        crearBoton(TipoBoton::Relleno, QStringLiteral("Actualizar ahora"), _actualizacion, iconos::descargar);
    instalar->setObjectName(QStringLiteral("BotonActualizar"));
    capa->addWidget(instalar);
    capa->setAlignment(instalar, Qt::AlignLeft);
    connect(instalar, &QPushButton::clicked, this, [act] { lanzar(act->instalar(), "Actualizar"); });
  }

  capa->addWidget(texto(QStringLiteral("Se descarga, se verifica su huella de seguridad, se instala y el kiosko se "
                                       "vuelve a abrir solo. Tu vinculación y los registros pendientes se conservan."),
                        "notaPequena", _actualizacion, QStringLiteral("NotaActualizacion")));
  if (act->error)
    capa->addWidget(texto(*act->error, "errorFila", _actualizacion, QStringLiteral("ErrorActualizacion")));
  mostrar(capa);
}

void AdminPage::_cerrar() {
  if (_servicios.desvinculando) return;  // an unlink under way ends here, on the linking screen
  // A page that is not inside a navigator has nothing to go back to, and the call does nothing.
  if (Navegador* nav = Navegador::de(this)) nav->sacar();
}

QCoro::Task<> AdminPage::_sincronizar() {
  // Copied to a local before the wait. Once `co_await` has suspended, `this` may be destroyed, and
  // only what lives in the coroutine's own frame can be read until `yo` has been tested.
  Cola* cola = &_servicios.cola;
  if (_enviando) co_return;
  QPointer<AdminPage> yo(this);
  // Set before the first wait, so a second tap finds it and leaves at the guard above.
  _enviando = true;
  _mensajeEnvio.reset();
  _reconstruir();
  int n = 0;
  try {
    n = co_await cola->sincronizar();
  } catch (...) {
    // An answer of the wrong shape or a store that fails: nothing was confirmed as sent.
    falloActual("Envío manual");
    n = 0;
  }
  if (!yo) co_return;
  _enviando = false;
  // The queue is asked first and the count second. If 5 wait and 3 are sent, 2 remain and the
  // message says 3; if none go, it is the connection message. A queue that is empty by now reports
  // everything sent even when `n` is 0.
  if (cola->pendientes().empty())
    _mensajeEnvio = QStringLiteral("Todo enviado.");
  else if (n < 1)
    _mensajeEnvio = kSinEnvio;
  else
    _mensajeEnvio = QStringLiteral("Se enviaron %1 registros.").arg(n);
  _reconstruir();
}

QCoro::Task<> AdminPage::_guardarSonidos(bool activos) {
  QPointer<AdminPage> yo(this);
  Almacen* almacen = &_servicios.almacen;
  // Does two jobs until the save ends: it is the value the switch shows, and its presence makes
  // the click handler turn away further taps.
  _sonidosPedidos = activos;
  _falloSonidos = false;
  _reconstruir();
  // The outcome is held in a local because the page's fields may be written only after `yo` has
  // been tested below.
  bool guardado = true;
  try {
    co_await almacen->guardarSonidos(activos);
  } catch (...) {
    falloActual("Guardar el ajuste de sonidos");
    guardado = false;
  }
  if (!yo) co_return;
  // Must come before the rebuild, which then falls back to the store's value. If turning the
  // sounds on fails, the switch returns to what the store holds and the error line appears.
  _sonidosPedidos.reset();
  _falloSonidos = !guardado;
  _reconstruir();  // the switch shows what the store keeps
}

// Runs in two stages: the confirmation, during which the page stays fully usable, and the unlink
// itself, during which its buttons are held. `_desvinculando` covers only the second stage, so it
// has to be tested again after the dialog.
QCoro::Task<> AdminPage::_desvincular() {
  if (_desvinculando) co_return;
  QPointer<AdminPage> yo(this);
  Servicios* s = &_servicios;

  const size_t pendientes = s->cola.pendientes().size();
  auto dialogo = std::make_unique<DialogoKiosko>(this, QStringLiteral("Desvincular este equipo"), 420, true);
  dialogo->setObjectName(QStringLiteral("DialogoDesvincular"));
  const QString aviso =
      pendientes == 0
          ? QStringLiteral("El equipo dejará de ser kiosko y tendrás que vincularlo de nuevo con un código.")
          : QStringLiteral(
                "Hay %1 registros sin enviar que se perderán. Conéctalo a internet y envíalos antes de "
                "desvincular.")
                .arg(pendientes);
  dialogo->contenido()->addWidget(texto(aviso, "cuerpo", dialogo->tarjeta(), QStringLiteral("TextoDesvincular")));
  dialogo->agregarAccion(TipoBoton::Texto, QStringLiteral("Cancelar"), false, "BotonCancelar");
  dialogo->agregarAccion(TipoBoton::Relleno, QStringLiteral("Desvincular"), true, "BotonConfirmarDesvincular")
      ->setProperty("peligro", true);

  const std::optional<bool> respuesta = co_await abrirDialogo(std::move(dialogo));
  // An empty answer also differs from true, so a dialog closed without a choice counts as a
  // cancel. `yo` is tested before it is dereferenced, and the shared flag stops this if another
  // unlink began while the dialog was open.
  if (respuesta != true || !yo || yo->_desvinculando || s->desvinculando) co_return;
  _desvinculando = true;
  _mensajeDesvincular.reset();
  _reconstruir();
  // Taken now: what follows the unlink must happen even if this screen were gone by its end.
  std::function<void()> alDesvincular = _alDesvincular;
  // Looked up while the page still exists, since the search starts from it. The QPointer covers
  // the navigator itself going away during the wait.
  QPointer<Navegador> nav = Navegador::de(this);

  const bool desvinculado = co_await desvincularEquipo(*s);

  if (desvinculado) {
    // Going back to the first page can destroy this one, so from here on the branch uses only
    // locals. The callback comes last, when the pages above the first are closed.
    if (nav) nav->volverAlInicio();
    if (alDesvincular) alDesvincular();
    co_return;
  }
  if (!yo) co_return;
  _desvinculando = false;
  _mensajeDesvincular = QStringLiteral("No se pudo desvincular este equipo. Sigue vinculado; inténtalo de nuevo.");
  _reconstruir();
}

QCoro::Task<> abrirAdministracion(QPointer<QWidget> pantalla, Servicios& servicios, std::function<void()> alDesvincular,
                                  std::function<void()> alCerrar) {
  // `pantalla` is a QPointer taken by value, so the coroutine has its own copy that turns null if
  // the screen is destroyed during a wait. `servicios` is only a reference and must outlive the
  // whole run.
  if (!pantalla) co_return;
  Servicios* s = &servicios;
  const std::optional<bool> correcto = co_await pedirCodigoAdmin(pantalla, *s);
  // Closing the code prompt without an answer gives an empty optional, which is treated like a
  // wrong code: nothing opens.
  if (correcto != true || !pantalla) co_return;
  QPointer<Navegador> nav = Navegador::de(pantalla);
  if (!nav || nav->currentWidget() != pantalla) co_return;  // no longer the screen shown
  auto* pagina = new AdminPage(*s, std::move(alDesvincular));
  // The signal comes from the QObject destructor, when the AdminPage part is already gone, so the
  // lambda touches only its captures. With `pantalla` as context, the connection ends if that
  // screen goes first. After a normal return `pantalla` is the current widget again and `alCerrar`
  // runs; if another screen is current, it does not.
  QObject::connect(pagina, &QObject::destroyed, pantalla, [pantalla, nav, alCerrar] {
    // After an unlink the shell has already put another screen in its place.
    if (pantalla && nav && nav->currentWidget() == pantalla && alCerrar) alCerrar();
  });
  nav->empujar(pagina);
}

}  // namespace tarvelo
