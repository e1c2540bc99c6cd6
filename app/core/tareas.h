// Tasks that nobody awaits (a timer tick, a slot, "start without waiting").
#ifndef TARVELO_CORE_TAREAS_H
#define TARVELO_CORE_TAREAS_H

#include <qcoro/qcorotask.h>
#include <string>

namespace tarvelo {

// Runs the task to its end without waiting for it. A failure would otherwise vanish with the task:
// it is written to standard error under the given name and goes no further.
void lanzar(QCoro::Task<> tarea, std::string que);

}  // namespace tarvelo

#endif
