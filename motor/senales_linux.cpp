/*
 * SIGTERM and SIGINT become an ordinary close of the window: the handler only writes a byte to a
 * pipe, and a notifier in Qt's event loop reads it and calls close() there, outside signal
 * context.
 */
#include <fcntl.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>

#include "senales.h"

namespace vorell {
namespace {

int tuberia[2] = {-1, -1};

void alRecibir(int) {
  const char c = 1;
  [[maybe_unused]] auto r = ::write(tuberia[1], &c, 1);  // the only thing a handler may safely do
}

}  // namespace

void pedirCierreConSenales(QWidget* ventana) {
  if (tuberia[0] < 0) {
    // Non-blocking at both ends: the handler cannot stall on a full pipe, and the draining loop
    // below ends once it is empty.
    if (::pipe2(tuberia, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction accion {};
    accion.sa_handler = alRecibir;
    sigemptyset(&accion.sa_mask);
    accion.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &accion, nullptr);
    ::sigaction(SIGINT, &accion, nullptr);
  }
  auto* aviso = new QSocketNotifier(tuberia[0], QSocketNotifier::Read, ventana);
  QPointer<QWidget> objetivo(ventana);
  QObject::connect(aviso, &QSocketNotifier::activated, ventana, [objetivo] {
    char basura[64];
    while (::read(tuberia[0], basura, sizeof basura) > 0) {
    }
    if (objetivo) objetivo->close();
  });
}

}  // namespace vorell
