#include "almacen_claves.h"

#include <QFuture>
#include <QMetaObject>
#include <QPromise>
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
  QMetaObject::invokeMethod(_trabajador.get(), [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
  _hilo.wait();
  _trabajador.reset();
}

QFuture<AlmacenClaves::Resultado> AlmacenClaves::ejecutar(
    std::function<std::optional<std::string>(AlmacenSeguro&)> operacion) {
  auto promesa = std::make_shared<QPromise<Resultado>>();
  QFuture<Resultado> futuro = promesa->future();
  promesa->start();
  QMetaObject::invokeMethod(
      _trabajador.get(),
      [promesa, almacen = _almacen, operacion = std::move(operacion)] {
        Resultado r;
        try {
          if (!almacen) throw ErrorAlmacen("No hay almacén seguro en este equipo");
          r.valor = operacion(*almacen);
        } catch (const std::exception& e) {
          r.error = e.what();
        } catch (...) {
          r.error = "Error desconocido del almacén";
        }
        promesa->addResult(std::move(r));
        promesa->finish();
      },
      Qt::QueuedConnection);
  return futuro;
}

QCoro::Task<std::optional<std::string>> AlmacenClaves::leer(QString clave) {
  QFuture<Resultado> futuro = ejecutar([c = clave.toStdString()](AlmacenSeguro& a) { return a.leer(c); });
  Resultado r = co_await futuro;
  if (r.error) throw ErrorAlmacen(*r.error);
  co_return std::move(r.valor);
}

QCoro::Task<> AlmacenClaves::escribir(QString clave, std::string valor) {
  QFuture<Resultado> futuro = ejecutar([c = clave.toStdString(), v = std::move(valor)](AlmacenSeguro& a) {
    a.escribir(c, v);
    return std::optional<std::string>{};
  });
  Resultado r = co_await futuro;
  if (r.error) throw ErrorAlmacen(*r.error);
}

QCoro::Task<> AlmacenClaves::borrar(QString clave) {
  QFuture<Resultado> futuro = ejecutar([c = clave.toStdString()](AlmacenSeguro& a) {
    a.borrar(c);
    return std::optional<std::string>{};
  });
  Resultado r = co_await futuro;
  if (r.error) throw ErrorAlmacen(*r.error);
}

QCoro::Task<> AlmacenClaves::borrarTodo() {
  QFuture<Resultado> futuro = ejecutar([](AlmacenSeguro& a) {
    a.borrarTodo();
    return std::optional<std::string>{};
  });
  Resultado r = co_await futuro;
  if (r.error) throw ErrorAlmacen(*r.error);
}

QCoro::Task<> AlmacenClaves::vaciar() {
  // Operations run in the order they were asked for, so this one runs after all of them.
  QFuture<Resultado> futuro = ejecutar([](AlmacenSeguro&) { return std::optional<std::string>{}; });
  co_await futuro;
}

}  // namespace tarvelo
