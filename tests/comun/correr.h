// Runs a coroutine to its end from a test, with a watchdog: QCoro's own waitFor never returns when
// the task throws, and a test must fail rather than hang.
#ifndef TARVELO_PRUEBAS_CORRER_H
#define TARVELO_PRUEBAS_CORRER_H

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace tarvelo::pruebas {

namespace detalle {
template <typename T>
struct Estado {
  std::optional<T> valor;
  std::exception_ptr error;
  bool hecho = false;
  QEventLoop* bucle = nullptr;
};
template <>
struct Estado<void> {
  std::exception_ptr error;
  bool hecho = false;
  QEventLoop* bucle = nullptr;
};

template <typename T>
QCoro::Task<> envolver(QCoro::Task<T> tarea, Estado<T>* estado) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(tarea);
    } else {
      estado->valor.emplace(co_await std::move(tarea));
    }
  } catch (...) {
    estado->error = std::current_exception();
  }
  estado->hecho = true;
  if (estado->bucle) estado->bucle->quit();
}
}  // namespace detalle

class TiempoAgotado : public std::runtime_error {
public:
  TiempoAgotado() : std::runtime_error("la tarea no terminó a tiempo") {}
};

// Returns the task's result or rethrows its exception; throws TiempoAgotado after the limit.
template <typename T>
T correr(QCoro::Task<T> tarea, std::chrono::milliseconds limite = std::chrono::seconds(20)) {
  // The state outlives a task that timed out and may still finish later.
  auto* estado = new detalle::Estado<T>();
  QEventLoop bucle;
  estado->bucle = &bucle;
  detalle::envolver<T>(std::move(tarea), estado);
  if (!estado->hecho) {
    QTimer vigilante;
    vigilante.setSingleShot(true);
    QObject::connect(&vigilante, &QTimer::timeout, &bucle, &QEventLoop::quit);
    vigilante.start(limite);
    bucle.exec();
  }
  estado->bucle = nullptr;
  if (!estado->hecho) throw TiempoAgotado();
  std::unique_ptr<detalle::Estado<T>> dueno(estado);
  if (estado->error) std::rethrow_exception(estado->error);
  if constexpr (!std::is_void_v<T>) return std::move(*estado->valor);
}

}  // namespace tarvelo::pruebas

#endif
