// Start-up of the kiosk's runner next to a bare Qt window: time from process start to the first
// frame on screen and peak memory, each the median of several runs under the same X server; and the
// device store's save and read of a 50,000-employee roster list.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "almacen_seguro_archivos.h"
#include "comun/correr.h"
#include "core/almacen.h"
#include "medidas.h"

using namespace tarvelo;
using medidas::mediana;

namespace {

struct Medida {
  double msPrimerCuadro = -1;
  double mbPico = -1;
};

Medida medir(const QString& programa, const QProcessEnvironment& entorno) {
  QProcess p;
  p.setProcessEnvironment(entorno);
  QElapsedTimer reloj;
  reloj.start();
  p.start(programa);
  Medida m;
  while (p.waitForReadyRead(20000)) {
    if (p.readAll().contains("primer-cuadro")) {
      m.msPrimerCuadro = reloj.nsecsElapsed() / 1e6;
      break;
    }
  }
  // Peak memory once the first screen has settled.
  QThread::msleep(1500);
  m.mbPico = medidas::mbDe(QStringLiteral("/proc/%1/status").arg(p.processId()), "VmHWM:");
  p.kill();
  p.waitForFinished();
  return m;
}

Medida medianas(const QString& programa, const QProcessEnvironment& entorno, int veces) {
  std::vector<double> t, mb;
  medir(programa, entorno);  // warm the caches once
  for (int k = 0; k < veces; ++k) {
    const Medida m = medir(programa, entorno);
    t.push_back(m.msPrimerCuadro);
    mb.push_back(m.mbPico);
  }
  return {mediana(t), mediana(mb)};
}

ListaJson plantilla(int n) {
  ListaJson lista;
  lista.reserve(n);
  for (int k = 0; k < n; ++k) {
    Json e;
    e["id"] = 100000 + k;
    e["numero"] = "E" + std::to_string(100000 + k);
    e["nombre"] = "Nombre Apellido Apellido " + std::to_string(k);
    e["conPin"] = (k % 5) != 0;
    e["puesto"] = "Operador";
    e["area"] = "Planta " + std::to_string(k % 7);
    lista.push_back(std::move(e));
  }
  return lista;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString bin = QCoreApplication::applicationDirPath();

  QProcess xvfb;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    // The kiosk covers its screen and the bare window is 1280 x 720: on a screen of that size both
    // draw the same pixels.
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
    if (!xvfb.waitForReadyRead(10000)) {
      std::fprintf(stderr, "No se pudo iniciar Xvfb\n");
      return 1;
    }
    qputenv("DISPLAY", ":" + xvfb.readLine().trimmed());
  }
  QTemporaryDir datos;
  auto entorno = QProcessEnvironment::systemEnvironment();
  entorno.insert("QT_QPA_PLATFORM", "xcb");
  entorno.insert("TARVELO_DATOS", datos.path());
  entorno.insert("VORELL_AVISAR_PRIMER_CUADRO", "1");

  const int veces = 7;
  const Medida base = medianas(bin + "/ventana_minima", entorno, veces);
  const Medida kiosko = medianas(bin + "/tarvelo_kiosko", entorno, veces);
  std::printf("Arranque bajo Xvfb, en una pantalla de 1280 x 720 (mediana de %d):\n", veces);
  std::printf("  %-28s %10s %10s\n", "", "1er cuadro", "memoria");
  std::printf("  %-28s %8.0f ms %7.1f MB\n", "ventana Qt mínima", base.msPrimerCuadro, base.mbPico);
  std::printf("  %-28s %8.0f ms %7.1f MB\n", "tarvelo_kiosko", kiosko.msPrimerCuadro, kiosko.mbPico);
  std::printf("  %-28s %8.2f x  %8.2f x   (meta: <= 1.30 x cada uno)\n", "razón",
              kiosko.msPrimerCuadro / base.msPrimerCuadro, kiosko.mbPico / base.mbPico);

  QTemporaryDir carpeta;
  AlmacenClaves claves(abrirAlmacenSeguro(carpeta.path().toStdString()));
  Almacen almacen(claves);
  const ListaJson lista = plantilla(50000);
  std::vector<double> guardar, leer;
  size_t bytes = 0;
  for (int k = 0; k < 5; ++k) {
    QElapsedTimer t;
    t.start();
    pruebas::correr(almacen.guardarLista("plantilla", lista));
    guardar.push_back(t.nsecsElapsed() / 1e6);
    t.restart();
    const ListaJson leida = pruebas::correr(almacen.leerLista("plantilla"));
    leer.push_back(t.nsecsElapsed() / 1e6);
    if (leida.size() != lista.size()) return 1;
  }
  bytes = QFileInfo(carpeta.path() + "/plantilla").size();
  std::printf("Lista de 50,000 empleados (%.1f MB de JSON), mediana de 5:\n", bytes / 1e6);
  std::printf("  guardarLista %8.1f ms\n", mediana(guardar));
  std::printf("  leerLista    %8.1f ms   (meta: < 100 ms)\n", mediana(leer));
  if (xvfb.state() == QProcess::Running) {
    xvfb.terminate();
    xvfb.waitForFinished();
  }
  return 0;
}
