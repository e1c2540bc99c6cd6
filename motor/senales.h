#ifndef VORELL_SENALES_H
#define VORELL_SENALES_H

class QWidget;

namespace vorell {
// SIGTERM and SIGINT ask the view's window to close, as the close button would; whether it closes is
// the application's decision.
void pedirCierreConSenales(QWidget* ventana);
}  // namespace vorell

#endif
