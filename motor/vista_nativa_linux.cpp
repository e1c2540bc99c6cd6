#include <QGuiApplication>
#include <QScreen>

#include "vista_nativa.h"

namespace vorell {

void prepararVista(QWidget*) {}

// The Linux runner shows the top-level view itself (VorellViewShow).
bool mostrarVistaAdoptada(QWidget*) { return false; }

void* manejadorNativo(QWidget* vista) { return vista; }

unsigned int dpiDeMonitor(std::intptr_t) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen()) return 96;
  return static_cast<unsigned>(96.0 * QGuiApplication::primaryScreen()->devicePixelRatio());
}

}  // namespace vorell
