#include "gestor_ventana_qt.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <utility>

#include "tarvelo/plataforma/registro_plugins.h"
#include "tarvelo/registro.h"
#include "vorell/registrador.h"

namespace tarvelo {
namespace {

int tuberiaSenales[2] = {-1, -1};

void alRecibirSenal(int senal) {
  const char c = static_cast<char>(senal);
  [[maybe_unused]] auto r = ::write(tuberiaSenales[1], &c, 1);  // the only thing a handler may safely do
}

// SIGTERM and SIGHUP come from the system or from whoever administers the machine (a shutdown, a
// service manager), SIGINT from the terminal that started the kiosk: none comes from the person at
// the screen, so none is subject to the close guard. Each reaches the manager from the event loop.
// SIGUSR1 is a second start of the kiosk on the same store asking this one to come to the front.
void atenderSenales(GestorVentanaQt* gestor) {
  if (tuberiaSenales[0] >= 0) return;
  if (::pipe2(tuberiaSenales, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction accion {};
  accion.sa_handler = alRecibirSenal;
  sigemptyset(&accion.sa_mask);
  accion.sa_flags = SA_RESTART;
  for (int senal : {SIGTERM, SIGHUP, SIGINT, SIGUSR1}) ::sigaction(senal, &accion, nullptr);
  auto* aviso = new QSocketNotifier(tuberiaSenales[0], QSocketNotifier::Read, gestor);
  QObject::connect(aviso, &QSocketNotifier::activated, gestor, [gestor] {
    char senales[64];
    bool fin = false, alFrente = false;
    for (ssize_t n; (n = ::read(tuberiaSenales[0], senales, sizeof senales)) > 0;)
      for (ssize_t i = 0; i < n; ++i) (senales[i] == SIGUSR1 ? alFrente : fin) = true;
    if (alFrente) gestor->traerAlFrente();
    if (fin) gestor->pedirFin();
  });
}

}  // namespace

GestorVentanaQt::GestorVentanaQt(QWidget* ventana, std::function<void(int)> salir)
    : _ventana(ventana), _salir(std::move(salir)) {
  if (_ventana) _ventana->installEventFilter(this);
}

void GestorVentanaQt::esperarListo(const OpcionesVentana& opciones, std::function<void()> listo) {
  if (_ventana) {
    if (opciones.anchoMinimo > 0 || opciones.altoMinimo > 0)
      _ventana->setMinimumSize(opciones.anchoMinimo, opciones.altoMinimo);
    if (!opciones.titulo.empty()) _ventana->setWindowTitle(QString::fromStdString(opciones.titulo));
  }
  // The ready callback runs from the event loop, after the caller has gone on.
  QTimer::singleShot(0, this, [listo = std::move(listo)] {
    if (listo) listo();
  });
}

void GestorVentanaQt::pantallaCompleta(bool activa) {
  if (!_ventana) return;
  const bool estaba = esPantallaCompleta();
  if (activa && !estaba) _geometriaPrevia = _ventana->geometry();
  // Without a window manager (a PC that starts straight into the kiosk) the full-screen state alone
  // moves nothing, so the window takes its screen's geometry itself; a window manager agrees with it.
  if (activa) {
    if (QScreen* pantalla = _ventana->screen()) _ventana->setGeometry(pantalla->geometry());
  }
  auto estado = _ventana->windowState();
  estado.setFlag(Qt::WindowFullScreen, activa);
  _ventana->setWindowState(estado);
  if (!activa && estaba && _geometriaPrevia.isValid()) _ventana->setGeometry(_geometriaPrevia);
}

bool GestorVentanaQt::esPantallaCompleta() const {
  return _ventana && _ventana->windowState().testFlag(Qt::WindowFullScreen);
}

void GestorVentanaQt::prevenirCierre(bool activa) { _prevenir = activa; }

void GestorVentanaQt::mostrar() {
  if (_ventana) _ventana->show();
}

void GestorVentanaQt::enfocar() {
  if (!_ventana) return;
  _ventana->raise();
  _ventana->activateWindow();
}

void GestorVentanaQt::traerAlFrente() {
  registrar(NivelRegistro::info, "Otro inicio del kiosko pidió mostrar esta ventana");
  // A window not shown yet shows itself when the kiosk is ready; one already shown comes forward.
  if (!_ventana || !_ventana->isVisible()) return;
  _ventana->setWindowState(_ventana->windowState() & ~Qt::WindowMinimized);
  enfocar();
}

bool GestorVentanaQt::visible() const { return _ventana && _ventana->isVisible(); }

void GestorVentanaQt::cerrar() {
  if (!_ventana) return;
  _cerrandoPorAplicacion = true;
  _ventana->close();
  _cerrandoPorAplicacion = false;
}

int GestorVentanaQt::agregarOyenteCierre(std::function<void()> oyente) {
  const int id = _cierre.agregar(std::move(oyente));
  if (_cierre.tomarPendiente()) QTimer::singleShot(0, this, [this] { _cierre.avisar(); });
  return id;
}

void GestorVentanaQt::quitarOyenteCierre(int id) { _cierre.quitar(id); }

int GestorVentanaQt::agregarOyenteFin(std::function<void()> oyente) {
  const int id = _fin.agregar(std::move(oyente));
  if (_fin.tomarPendiente()) QTimer::singleShot(0, this, [this] { pedirFin(); });
  return id;
}

void GestorVentanaQt::quitarOyenteFin(int id) { _fin.quitar(id); }

void GestorVentanaQt::pedirFin() {
  if (_terminando) return;
  // While the application is still starting nobody listens: the request waits for the first listener.
  if (_fin.vacio()) {
    _fin.avisar();
    return;
  }
  terminar();
}

void GestorVentanaQt::terminar() {
  _terminando = true;
  _fin.avisar();
  if (_salir) _salir(0);
}

bool GestorVentanaQt::eventFilter(QObject* objeto, QEvent* evento) {
  if (objeto == _ventana && evento->type() == QEvent::Close && _prevenir && !_cerrandoPorAplicacion) {
    evento->ignore();
    // Listeners may open dialogs; they run after the close event has been answered.
    QTimer::singleShot(0, this, [this] { _cierre.avisar(); });
    return true;
  }
  return QObject::eventFilter(objeto, evento);
}

std::shared_ptr<GestorVentana> crearGestorVentana(QWidget* ventana) {
  return std::make_shared<GestorVentanaQt>(ventana);
}

}  // namespace tarvelo

void GestorVentanaPluginRegisterWithRegistrar(VorellPluginRegistrarRef ref) {
  auto* registrador = vorell::registrador(ref);
  auto* ventana = static_cast<QWidget*>(registrador->vista());
  auto gestor = std::make_shared<tarvelo::GestorVentanaQt>(ventana);
  tarvelo::atenderSenales(gestor.get());
  // Published as the interface: the module casts the service back to GestorVentana.
  registrador->publicar(tarvelo::kServicioGestorVentana, std::shared_ptr<tarvelo::GestorVentana>(gestor));
}
