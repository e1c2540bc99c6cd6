#include "senales.h"

namespace vorell {
// On Windows the host's window receives WM_CLOSE itself.
void pedirCierreConSenales(QWidget*) {}
}  // namespace vorell
