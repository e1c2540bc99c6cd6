#ifndef VORELL_VISTA_NATIVA_H
#define VORELL_VISTA_NATIVA_H

#include <cstdint>

class QWidget;

namespace vorell {
// What the view's native window needs on each system. On Linux the view is itself the top-level
// window; on Windows it is a child window that the host places inside its own top-level window.

// Prepares the newly made view: on Windows a native child window, ready to be re-parented.
void prepararVista(QWidget* vista);

// Called when the host asks for a frame while the view is hidden. Returns true when the view was
// shown inside the host's window: Windows shows the child as soon as the host has adopted it, so
// that it appears together with the host's window.
bool mostrarVistaAdoptada(QWidget* vista);

// The handle native plug-ins receive for the view: the view's HWND on Windows, the QWidget on Linux.
void* manejadorNativo(QWidget* vista);

// Dots per inch of a monitor (an HMONITOR on Windows); 96 when it cannot be told.
unsigned int dpiDeMonitor(std::intptr_t monitor);
}  // namespace vorell

#endif
