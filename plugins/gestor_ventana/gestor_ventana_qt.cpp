#include "gestor_ventana_qt.h"

#include <QCloseEvent>
#include <QTimer>

#include "tarvelo/plataforma/registro_plugins.h"
#include "vorell/registrador.h"

namespace tarvelo {

GestorVentanaQt::GestorVentanaQt(QWidget* ventana) : _ventana(ventana) {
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
  auto estado = _ventana->windowState();
  estado.setFlag(Qt::WindowFullScreen, activa);
  _ventana->setWindowState(estado);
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

bool GestorVentanaQt::visible() const { return _ventana && _ventana->isVisible(); }

void GestorVentanaQt::cerrar() {
  if (!_ventana) return;
  _cerrandoPorAplicacion = true;
  _ventana->close();
  _cerrandoPorAplicacion = false;
}

int GestorVentanaQt::agregarOyenteCierre(std::function<void()> oyente) {
  const int id = _siguienteId++;
  _oyentes.emplace(id, std::move(oyente));
  return id;
}

void GestorVentanaQt::quitarOyenteCierre(int id) { _oyentes.erase(id); }

bool GestorVentanaQt::eventFilter(QObject* objeto, QEvent* evento) {
  if (objeto == _ventana && evento->type() == QEvent::Close && _prevenir && !_cerrandoPorAplicacion) {
    evento->ignore();
    // Listeners may open dialogs; they run after the close event has been answered.
    QTimer::singleShot(0, this, [this] {
      auto copia = _oyentes;
      for (auto& [id, oyente] : copia)
        if (oyente) oyente();
    });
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
  registrador->publicar(tarvelo::kServicioGestorVentana, tarvelo::crearGestorVentana(ventana));
}
