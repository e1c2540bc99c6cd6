// The help dialog: how to check in and how to close or manage a linked kiosk, or how to link a new one.
#ifndef TARVELO_PANTALLAS_AYUDA_H
#define TARVELO_PANTALLAS_AYUDA_H

#include <memory>
#include <qcoro/qcorotask.h>

#include "componentes.h"

namespace tarvelo {

// Builds the dialog over the calling screen's window; the caller owns it.
std::unique_ptr<DialogoKiosko> crearDialogoAyuda(QWidget* contexto, bool vinculado);

// Opens it and completes when it has been closed.
QCoro::Task<> mostrarAyuda(QWidget* contexto, bool vinculado);

}  // namespace tarvelo

#endif
