// Tasks that nobody awaits (a timer tick, a slot, "start without waiting").
#ifndef TARVELO_CORE_TAREAS_H
#define TARVELO_CORE_TAREAS_H

#include <qcoro/qcorotask.h>
#include <string>
#include <type_traits>

namespace tarvelo {

// Runs the task to its end without waiting for it. A failure would otherwise vanish with the task:
// it is written to standard error under the given name and goes no further.
void lanzar(QCoro::Task<> tarea, std::string que);

namespace detalle {
template <typename T>
QCoro::Task<> sinResultado(QCoro::Task<T> tarea) {
  co_await std::move(tarea);
}
}  // namespace detalle

// The same for a task whose result nobody needs.
// The formatter of Debian 12 would join the requires clause onto the declaration.
// clang-format off
template <typename T>
  requires(!std::is_void_v<T>)
void lanzar(QCoro::Task<T> tarea, std::string que) {
  lanzar(detalle::sinResultado(std::move(tarea)), std::move(que));
}
// clang-format on

}  // namespace tarvelo

#endif
