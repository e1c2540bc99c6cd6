// The view as a child window of the host's top-level window.
//
// Qt creates the view's HWND as a top-level popup; the host re-parents it with SetParent, which
// requires WS_CHILD in place of WS_POPUP beforehand. Qt reads the real parent of the HWND for its
// geometry and screen mapping, so nothing else changes for the widgets. Qt's own windows, timers
// and posted events are served by its internal message window, which the host's message loop
// dispatches like any other: the engine never runs a loop of its own.
#include <QWidget>

#include <windows.h>
#include <shellscalingapi.h>

#include "vista_nativa.h"

namespace vorell {

void prepararVista(QWidget* vista) {
  vista->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  vista->setAttribute(Qt::WA_NativeWindow);
  const HWND hwnd = reinterpret_cast<HWND>(vista->winId());
  LONG_PTR estilo = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
  estilo &= ~static_cast<LONG_PTR>(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU);
  estilo |= WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  ::SetWindowLongPtrW(hwnd, GWL_STYLE, estilo);
}

bool mostrarVistaAdoptada(QWidget* vista) {
  const HWND hwnd = reinterpret_cast<HWND>(vista->winId());
  if (::GetParent(hwnd) == nullptr) return false;
  vista->show();
  return true;
}

void* manejadorNativo(QWidget* vista) { return vista ? reinterpret_cast<void*>(vista->winId()) : nullptr; }

unsigned int dpiDeMonitor(std::intptr_t monitor) {
  UINT x = 96, y = 96;
  if (!monitor || FAILED(::GetDpiForMonitor(reinterpret_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y))) return 96;
  return x;
}

}  // namespace vorell
