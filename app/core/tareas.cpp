#include "tareas.h"

#include <cstdio>
#include <exception>

namespace tarvelo {
namespace {

QCoro::Task<> vigilar(QCoro::Task<> tarea, std::string que) {
  try {
    co_await std::move(tarea);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", que.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: error desconocido\n", que.c_str());
  }
}

}  // namespace

void lanzar(QCoro::Task<> tarea, std::string que) { vigilar(std::move(tarea), std::move(que)); }

}  // namespace tarvelo
