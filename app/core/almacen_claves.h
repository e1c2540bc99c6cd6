// Asynchronous access to the platform's secure key-value store.
//
// The store itself is synchronous and its writes are durable (they wait for the disk). Operations run
// one at a time, in the order they were asked for, on one worker thread, so the UI thread never waits
// for the disk and writes to different keys can be in flight together.
#ifndef TARVELO_CORE_ALMACEN_CLAVES_H
#define TARVELO_CORE_ALMACEN_CLAVES_H

#include <QFuture>
#include <chrono>
#include <QObject>
#include <functional>
#include <QString>
#include <QThread>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

#include "tarvelo/plataforma/almacen_seguro.h"

namespace tarvelo {

class AlmacenClaves {
public:
  explicit AlmacenClaves(std::shared_ptr<AlmacenSeguro> almacen);
  // Finishes every operation already asked for, then stops the worker.
  ~AlmacenClaves();
  AlmacenClaves(const AlmacenClaves&) = delete;
  AlmacenClaves& operator=(const AlmacenClaves&) = delete;

  // Each throws ErrorAlmacen (on the UI thread) when the store fails.
  QCoro::Task<std::optional<std::string>> leer(QString clave);
  QCoro::Task<> escribir(QString clave, std::string valor);
  // The same for a value that is kept elsewhere too and never changes: the worker reads it where it
  // is, and it lives as long as either side needs it.
  QCoro::Task<> escribir(QString clave, std::shared_ptr<const std::string> valor);
  QCoro::Task<> borrar(QString clave);
  QCoro::Task<> borrarTodo();
  // Sets the whole store aside (AlmacenSeguro::apartar); the folder it went to.
  QCoro::Task<QString> apartar();
  // Completes once every operation asked for before it has run (whatever each one's outcome); for
  // whoever is about to end the process. Never throws.
  QCoro::Task<> vaciar();
  // The same, blocking the calling thread for at most `limite`: for the moment the system ends the
  // process and nothing can be awaited any more. False when the limit passed first.
  bool esperarPendientes(std::chrono::milliseconds limite);
  // While on, a read blocks the calling thread until the worker has done it (for at most
  // kEsperaLecturaInmediata; a slower one is then awaited as usual). Start-up turns it on while it
  // reads what the first screen shows, so that screen is built without giving the event loop a turn
  // and the window's first frame already shows it instead of an empty window.
  void lecturasInmediatas(bool activas) { _lecturasInmediatas = activas; }
  static constexpr std::chrono::milliseconds kEsperaLecturaInmediata{500};

private:
  struct Resultado {
    std::optional<std::string> valor;
    std::optional<std::string> error;
  };
  // The operation's future and where its result lands. The result is not carried by the future itself,
  // because awaiting a QFuture copies its value and a stored list can be megabytes.
  struct Pendiente {
    QFuture<void> listo;
    std::shared_ptr<Resultado> resultado;
  };
  // Not a coroutine: GCC 12 destroys a lambda argument twice when it is passed to a coroutine inside
  // a co_await expression, so callers build the future first and await it afterwards.
  Pendiente ejecutar(std::function<std::optional<std::string>(AlmacenSeguro&)> operacion);

  std::shared_ptr<AlmacenSeguro> _almacen;
  bool _lecturasInmediatas = false;
  QThread _hilo;
  std::unique_ptr<QObject> _trabajador;
};

}  // namespace tarvelo

#endif
