/*
 * Lays out a centred page saying that the stored data cannot be read, and runs the three actions
 * its creator handed in. The timer and the first button both enter _reintentar; setting the data
 * aside and closing pass through _confirmar first. Three flags tell which flow is under way, and
 * _reconstruir turns two of them into the buttons' state. Each flow is a coroutine that may wake
 * after the page is gone, so a QPointer is tested, there or in _confirmar, before members are used
 * again.
 */
#include "almacen_ilegible.h"

#include <QPointer>
#include <QVBoxLayout>

#include "componentes.h"
#include "core/tareas.h"
#include "core/tema.h"
#include "tarvelo/registro.h"

namespace tarvelo {

AlmacenIlegiblePage::AlmacenIlegiblePage(AccionesAlmacenIlegible acciones, QWidget* padre)
    : QWidget(padre), _acciones(std::move(acciones)) {
  setObjectName(QStringLiteral("AlmacenIlegiblePage"));
  auto* centro = new QHBoxLayout(this);
  centro->setContentsMargins(24, 24, 24, 24);
  auto* columna = new QWidget(this);
  columna->setMaximumWidth(560);
  centro->addStretch(1);
  // With a stretch of 100 against 1 and 1, the column takes nearly the whole width until it meets
  // its 560 pixel limit; on a wide window the side stretches then share the rest and keep it
  // centred.
  centro->addWidget(columna, 100);
  centro->addStretch(1);

  auto* c = new QVBoxLayout(columna);
  c->setSpacing(16);
  c->addStretch(1);
  c->addWidget(crearIcono(iconos::problemaDatos, "portada", columna));
  auto* titulo = crearTexto(QStringLiteral("No se pueden leer los datos de este equipo"), "tituloAviso", columna);
  titulo->setObjectName(QStringLiteral("TituloAlmacenIlegible"));
  titulo->setAlignment(Qt::AlignCenter);
  titulo->setWordWrap(true);
  c->addWidget(titulo);
  auto* texto =
      crearTexto(QStringLiteral("El kiosko lo vuelve a intentar por sí solo cada pocos segundos. Mientras tanto "
                                "no registra checadas. Si no se resuelve, reinicia el equipo o avisa a quien "
                                "lo administra."),
                 "subtitulo", columna);
  texto->setObjectName(QStringLiteral("TextoAlmacenIlegible"));
  texto->setAlignment(Qt::AlignCenter);
  texto->setWordWrap(true);
  c->addWidget(texto);
  c->addSpacing(8);
  _boton = crearBoton(TipoBoton::Relleno, QStringLiteral("Intentar ahora"), columna);
  _boton->setObjectName(QStringLiteral("BotonReintentar"));
  _boton->setMinimumHeight(52);
  c->addWidget(_boton, 0, Qt::AlignHCenter);
  _error = crearTexto(QString(), "error", columna);
  _error->setObjectName(QStringLiteral("ErrorAlmacenIlegible"));
  _error->setAlignment(Qt::AlignCenter);
  _error->setWordWrap(true);
  _error->hide();
  c->addWidget(_error);
  // The ways forward when retrying does not help, one under the other so that each keeps its whole text.
  _apartarBoton = crearBoton(TipoBoton::Contorno, QStringLiteral("Apartar los datos y vincular de nuevo"), columna);
  _apartarBoton->setObjectName(QStringLiteral("BotonApartarAlmacen"));
  c->addWidget(_apartarBoton, 0, Qt::AlignHCenter);
  _cerrarBoton = crearBoton(TipoBoton::Texto, QStringLiteral("Cerrar la aplicación"), columna);
  _cerrarBoton->setObjectName(QStringLiteral("BotonCerrarAplicacion"));
  c->addWidget(_cerrarBoton, 0, Qt::AlignHCenter);
  c->addStretch(1);

  QPointer<AlmacenIlegiblePage> yo(this);
  connect(_boton, &QPushButton::clicked, this, [yo] {
    if (yo) lanzar(yo->_reintentar(), "Lectura del almacén");
  });
  connect(_apartarBoton, &QPushButton::clicked, this, [yo] {
    if (yo) lanzar(yo->_apartar(), "Apartar el almacén");
  });
  connect(_cerrarBoton, &QPushButton::clicked, this, [yo] {
    if (yo) lanzar(yo->pedirCierre(), "Cerrar con el almacén ilegible");
  });
  // The timer repeats and is not stopped while an attempt runs. If one begins at second 5 and
  // lasts 12 seconds, the ticks at 10 and 15 return at once and the one at 20 starts the next.
  _temporizador.setInterval(kPeriodo);
  connect(&_temporizador, &QTimer::timeout, this, [yo] {
    if (yo) lanzar(yo->_reintentar(), "Lectura del almacén");
  });
  _temporizador.start();
  _reconstruir();
}

QCoro::Task<> AlmacenIlegiblePage::_reintentar() {
  if (_reintentando || _apartando || !_acciones.reintentar) co_return;
  QPointer<AlmacenIlegiblePage> yo(this);
  _reintentando = true;
  _reconstruir();
  bool leido = false;
  // A thrown error counts as a failed read: `leido` stays false and a later tick tries again.
  try {
    leido = co_await _acciones.reintentar();
  } catch (...) {
  }
  // Once read, the shell has replaced this page (it may already be gone).
  if (!yo || leido) co_return;
  // Cleared on failure only; after a successful read it stays set, so the timer starts no further
  // read on a page about to be replaced.
  _reintentando = false;
  _reconstruir();
}

// A confirmation over the page: true only when the person chose `accion`, and the page still exists.
QCoro::Task<bool> AlmacenIlegiblePage::_confirmar(QString nombre, QString titulo, QString texto, QString accion,
                                                  QByteArray boton) {
  QPointer<AlmacenIlegiblePage> yo(this);
  auto dialogo = std::make_unique<DialogoKiosko>(this, titulo, 480, true);
  dialogo->setObjectName(nombre);
  dialogo->contenido()->addWidget(crearTexto(texto, "cuerpo", dialogo->tarjeta()));
  dialogo->agregarAccion(TipoBoton::Texto, QStringLiteral("Cancelar"), false, "BotonCancelar");
  dialogo->agregarAccion(TipoBoton::Relleno, accion, true, boton.constData());
  // Both callers refuse to start while this is set, so a second tap or close request does not
  // stack another confirmation.
  _preguntando = true;
  auto espera = abrirDialogo(std::move(dialogo));
  const std::optional<bool> respuesta = co_await std::move(espera);
  if (!yo) co_return false;
  _preguntando = false;
  // An empty answer is not equal to true, so a dismissed dialog counts as a no, like "Cancelar". A
  // yes also counts as a no while the data are being set aside, which keeps pedirCierre from
  // closing the application in the middle of that.
  co_return respuesta == true && !_apartando;
}

QCoro::Task<> AlmacenIlegiblePage::_apartar() {
  if (_apartando || _preguntando || !_acciones.apartar) co_return;
  QPointer<AlmacenIlegiblePage> yo(this);
  auto pregunta = _confirmar(
      QStringLiteral("DialogoApartarAlmacen"), QStringLiteral("Apartar los datos de este equipo"),
      QStringLiteral("Los datos que no se pueden leer se mueven a una carpeta aparte junto a ellos; no se borran. "
                     "El equipo queda sin vincular y hay que vincularlo de nuevo con un código. Los registros "
                     "que no se hayan enviado se quedan en esa carpeta."),
      QStringLiteral("Apartar y vincular"), QByteArrayLiteral("BotonConfirmarApartar"));
  if (!co_await std::move(pregunta) || !yo) co_return;
  // Set only after the yes, so cancelling changes nothing. From here _reintentar returns at once
  // and no new read starts while the data are being moved.
  _apartando = true;
  _error->hide();
  _reconstruir();
  bool hecho = false;
  try {
    hecho = co_await _acciones.apartar();
  } catch (...) {
  }
  // Once done, the shell has replaced this page (it may already be gone).
  if (!yo || hecho) co_return;
  _apartando = false;
  _error->setText(
      QStringLiteral("No se pudieron apartar los datos. Reinicia el equipo o avisa a quien lo administra."));
  _error->show();
  _reconstruir();
}

QCoro::Task<> AlmacenIlegiblePage::pedirCierre() {
  if (_preguntando || !_acciones.cerrar) co_return;
  auto pregunta = _confirmar(
      QStringLiteral("DialogoCerrarAlmacenIlegible"), QStringLiteral("Cerrar el kiosko"),
      QStringLiteral("Mientras no se puedan leer sus datos, este equipo no registra checadas. Al volver a abrir el "
                     "kiosko se intenta leerlos de nuevo."),
      QStringLiteral("Cerrar la aplicación"), QByteArrayLiteral("BotonConfirmarCerrar"));
  // The page needs no check of its own here: _confirmar answers false when it is gone, so
  // `_acciones` still exists after a yes.
  if (!co_await std::move(pregunta)) co_return;
  registrar(NivelRegistro::info, "Se cierra el kiosko con el almacén sin poder leerse");
  _acciones.cerrar();
}

// Derives texts and enabled states from the flags alone, so it has to run after each change to
// _reintentando or _apartando. The close button stays enabled throughout.
void AlmacenIlegiblePage::_reconstruir() {
  _apartarBoton->setEnabled(!_apartando);
  _apartarBoton->setText(_apartando ? QStringLiteral("Apartando…")
                                    : QStringLiteral("Apartar los datos y vincular de nuevo"));
  _boton->setEnabled(!_reintentando && !_apartando);
  const QString texto = _reintentando ? QStringLiteral("Intentando…") : QStringLiteral("Intentar ahora");
  _boton->setText(texto);
  _boton->setAccessibleName(texto);
}

}  // namespace tarvelo
