/*
 * Runs tasks nobody awaits: lanzar hands each one to vigilar, which awaits it and logs whatever it
 * throws.
 */
#include "tareas.h"
#include "tarvelo/registro.h"

#include <exception>

namespace tarvelo {
namespace {

// Both parameters are taken by value, so the coroutine's frame owns them after lanzar returns.
QCoro::Task<> vigilar(QCoro::Task<> tarea, std::string que) {
  try {
    co_await std::move(tarea);
  } catch (const std::exception& e) {
    registrar(NivelRegistro::error, "%s: %s", que.c_str(), e.what());
  } catch (...) {
    registrar(NivelRegistro::error, "%s: error desconocido", que.c_str());
  }
}

}  // namespace

void lanzar(QCoro::Task<> tarea, std::string que) { vigilar(std::move(tarea), std::move(que)); }

}  // namespace tarvelo
