/*
 * Runs store operations as lambdas queued to one worker thread and hands each outcome back to the
 * coroutine that asked. The operations share one path: ejecutar posts the lambda with a shared
 * result slot, the caller awaits the future, then throws the recorded error or takes the value.
 * Qt's event queue keeps them in order, and vaciar, esperarPendientes and the destructor rely on
 * that by posting something of their own behind the work already queued.
 */
#include "almacen_claves.h"

#include <QFuture>
#include <QMetaObject>
#include <QPromise>
#include <QSemaphore>
#include <qcoro/qcorofuture.h>

namespace tarvelo {

AlmacenClaves::AlmacenClaves(std::shared_ptr<AlmacenSeguro> almacen)
    : _almacen(std::move(almacen)), _trabajador(std::make_unique<QObject>()) {
  _hilo.setObjectName(QStringLiteral("almacen"));
  _trabajador->moveToThread(&_hilo);
  _hilo.start();
}

AlmacenClaves::~AlmacenClaves() {
  // Queued behind every operation already asked for, so none of them is dropped.
  QMetaObject::invokeMethod(
      _trabajador.get(), [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
  _hilo.wait();
  // Deleted only once the thread has ended, so no queued lambda can still be running on the
  // object.
  _trabajador.reset();
}

AlmacenClaves::Pendiente AlmacenClaves::ejecutar(std::function<std::optional<std::string>(AlmacenSeguro&)> operacion) {
  // QPromise can be moved but not copied; behind a shared pointer, the lambda that holds it stays
  // copyable.
  auto promesa = std::make_shared<QPromise<void>>();
  Pendiente pendiente{promesa->future(), std::make_shared<Resultado>()};
  promesa->start();
  QMetaObject::invokeMethod(
      _trabajador.get(),
      [promesa, r = pendiente.resultado, almacen = _almacen, operacion = std::move(operacion)] {
        try {
          if (!almacen) throw ErrorAlmacen("No hay almacén seguro en este equipo");
          r->valor = operacion(*almacen);
        } catch (const std::exception& e) {
          // An exception must not escape into Qt's event loop, so it crosses to the caller as text
          // and is thrown again there as ErrorAlmacen.
          r->error = e.what();
        } catch (...) {
          r->error = "Error desconocido del almacén";
        }
        promesa->finish();  // publishes what was written above to the awaiting thread
      },
      Qt::QueuedConnection);
  return pendiente;
}

QCoro::Task<std::optional<std::string>> AlmacenClaves::leer(QString clave) {
  Pendiente p = ejecutar([c = clave.toStdString()](AlmacenSeguro& a) { return a.leer(c); });
  // The marker this waits for runs after the read has finished its promise, so once it arrives the
  // await below finds the future ready and does not suspend. The result is ignored: after a
  // timeout the await simply takes over.
  if (_lecturasInmediatas) esperarPendientes(kEsperaLecturaInmediata);
  co_await p.listo;
  if (p.resultado->error) throw ErrorAlmacen(*p.resultado->error);
  co_return std::move(p.resultado->valor);
}

QCoro::Task<> AlmacenClaves::escribir(QString clave, std::string valor) {
  // The text moves into the shared one; the task is stored first (see docs/codigo.md on co_await).
  auto escritura = escribir(std::move(clave), std::make_shared<const std::string>(std::move(valor)));
  co_await std::move(escritura);
}

QCoro::Task<> AlmacenClaves::escribir(QString clave, std::shared_ptr<const std::string> valor) {
  Pendiente p = ejecutar([c = clave.toStdString(), v = std::move(valor)](AlmacenSeguro& a) {
    a.escribir(c, *v);
    return std::optional<std::string>{};
  });
  co_await p.listo;
  if (p.resultado->error) throw ErrorAlmacen(*p.resultado->error);
}

QCoro::Task<> AlmacenClaves::borrar(QString clave) {
  Pendiente p = ejecutar([c = clave.toStdString()](AlmacenSeguro& a) {
    a.borrar(c);
    return std::optional<std::string>{};
  });
  co_await p.listo;
  if (p.resultado->error) throw ErrorAlmacen(*p.resultado->error);
}

QCoro::Task<> AlmacenClaves::borrarTodo() {
  Pendiente p = ejecutar([](AlmacenSeguro& a) {
    a.borrarTodo();
    return std::optional<std::string>{};
  });
  co_await p.listo;
  if (p.resultado->error) throw ErrorAlmacen(*p.resultado->error);
}

QCoro::Task<QString> AlmacenClaves::apartar() {
  Pendiente p = ejecutar([](AlmacenSeguro& a) { return std::optional<std::string>(a.apartar()); });
  co_await p.listo;
  if (p.resultado->error) throw ErrorAlmacen(*p.resultado->error);
  co_return QString::fromStdString(p.resultado->valor.value_or(std::string()));
}

QCoro::Task<> AlmacenClaves::vaciar() {
  // Operations run in the order they were asked for, so this one runs after all of them.
  Pendiente p = ejecutar([](AlmacenSeguro&) { return std::optional<std::string>{}; });
  co_await p.listo;
}

bool AlmacenClaves::esperarPendientes(std::chrono::milliseconds limite) {
  // Shared with the lambda, because after a timeout the worker still releases it when this call
  // has already returned.
  auto hecho = std::make_shared<QSemaphore>();
  QMetaObject::invokeMethod(
      _trabajador.get(), [hecho] { hecho->release(); }, Qt::QueuedConnection);
  return hecho->tryAcquire(1, static_cast<int>(limite.count()));
}

}  // namespace tarvelo
