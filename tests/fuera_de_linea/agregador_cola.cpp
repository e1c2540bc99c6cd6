// Adds records to the queue as fast as it can while the queue sends every 20 ms, until it is killed.
// After each record is stored it prints "guardado <idLocal>". Usage: agregador_cola <origin> <folder>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTimer>
#include <cstdio>

#include "almacen_seguro_archivos.h"
#include "core/almacen.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/tareas.h"

using namespace tarvelo;

namespace {

QCoro::Task<> agregarSinFin(Cola* cola, QString numero, QString pin) {
  for (;;) {
    const std::string id = co_await cola->agregar(numero, pin, QStringLiteral("entrada"));
    std::printf("guardado %s\n", id.c_str());
    std::fflush(stdout);
  }
}

QCoro::Task<> arrancar(Almacen* almacen, Api* api, Cola* cola, QString numero, QString pin) {
  co_await almacen->cargar();
  api->token = almacen->token;
  co_await cola->iniciar();
  co_await agregarSinFin(cola, numero, pin);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 5) return 2;
  AlmacenClaves claves(abrirAlmacenSeguro(argv[2]));
  Almacen almacen(claves);
  QNetworkAccessManager red;
  Http http(&red);
  Api api(http, QUrl(QString::fromLocal8Bit(argv[1]) + "/api"));
  Cola cola(almacen, api, relojSistema(), std::chrono::milliseconds(20));
  lanzar(arrancar(&almacen, &api, &cola, QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4])),
         "agregador");
  return app.exec();
}
