// The kiosk screen under Xvfb, next to its targets, in one run:
//   1. a check-in as an employee makes it: from the sixth PIN key press to the result card painted,
//      against the stand-in server on this machine (in a process of its own), median and 99th
//      percentile;
//   2. CPU of a linked kiosk idle in the number entry with its clock ticking, next to the bare Qt
//      window with a ticking clock (ventana_minima), both running side by side;
//   3. start to first frame and peak memory of a linked kiosk showing this screen, next to the bare
//      window, with the proportional set size beside the peak resident size: on a screen of 1280 x 720,
//      which the kiosk covers and the bare window fills, and on one of 1920 x 1080 with both covering it.
// Usage: bench_kiosko [check-ins, default 240] [idle seconds, default 30] [start-ups, default 7]; 0 skips
// that part.
// On Windows (under Wine, scripts/medir-bancos-windows) only the check-ins, on the display it is given,
// with Windows' own platform: the start-up there is measured by scripts/medir-arranque-windows.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <map>
#include <tuple>
#include <cstdio>
#include <vector>

#include "comun/correr.h"
#include "core/almacen.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/recientes.h"
#include "core/servicios.h"
#include "core/tema.h"
#include "almacen_seguro_archivos.h"
#include "comun/escena.h"
#include "medidas.h"
#include "pantallas/kiosko_page.h"
#include "tarvelo/servidor/servidor.h"

using namespace tarvelo;
using namespace tarvelo::medidas;
using namespace std::chrono_literals;

namespace {

constexpr int kCalentamiento = 20;

double percentil(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// The server in a child process: a linked kiosk, one employee who accepted the agreement, meal breaks
// off (so every check-in ends in a result), no wait between records. Hands over origin, token,
// number and PIN.
long servidorAparte(QStringList* partes) {
  std::string linea;
  const long pid = enProcesoAparte(
      [](const auto& avisar) {
        pruebas::ServidorVinculado s;
        s.srv.fijarEsperaEntreRegistros(0s);
        s.srv.fijarComidaModo("no");
        avisar(s.srv.origen() + " " + s.token + " " + s.numero + " " + s.pin);
      },
      &linea);
  *partes = QString::fromStdString(linea).split(' ');
  return pid > 0 && partes->size() == 4 ? pid : -1;
}

#ifndef _WIN32
// Nanoseconds on the CPU of every thread of a process.
double cpuNsDe(qint64 pid) {
  double total = 0;
  const QDir tareas(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString& t : tareas.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile f(tareas.filePath(t) + QStringLiteral("/schedstat"));
    if (f.open(QIODevice::ReadOnly)) total += f.readAll().split(' ').value(0).toDouble();
  }
  return total;
}

double pssMb(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& linea : f.readAll().split('\n'))
    if (linea.startsWith("Pss:")) return linea.mid(4).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}

struct Arranque {
  double msPrimerCuadro = -1, mbPico = -1, mbPss = -1;
  // The steps the program marked, in order: name, ms since the process was started, resident MB.
  std::vector<std::tuple<QString, double, double>> pasos;
};

double monotonoMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Starts the program and waits for the line `listo` on its standard output (the engine's
// "primer-cuadro", or the kiosk's mark of its screen on view), lets the first screen settle and reads
// its memory; the process is left running. With TARVELO_MEDIR_ARRANQUE the program marks each step.
Arranque arrancar(QProcess& p, const QString& programa, const QProcessEnvironment& entorno,
                  const QByteArray& listo = "primer-cuadro") {
  p.setProcessEnvironment(entorno);
  p.setProcessChannelMode(QProcess::SeparateChannels);
  const double inicio = monotonoMs();
  p.start(programa, QStringList{});
  Arranque a;
  QByteArray salida;
  auto leerPasos = [&] {
    salida += p.readAllStandardOutput();
    while (true) {
      const int fin = salida.indexOf('\n');
      if (fin < 0) break;
      const QList<QByteArray> campos = salida.left(fin).split(' ');
      salida.remove(0, fin + 1);
      if (campos.value(0) == "arranque" && campos.size() >= 4)
        a.pasos.emplace_back(QString::fromUtf8(campos[1]), campos[2].toDouble() / 1e6 - inicio,
                             campos[3].toDouble() / 1024.0);
      if (campos.value(0) == listo || (campos.size() >= 2 && campos[0] == "arranque" && campos[1] == listo))
        a.msPrimerCuadro = monotonoMs() - inicio;
    }
  };
  while (a.msPrimerCuadro < 0 && p.waitForReadyRead(20000)) leerPasos();
  QThread::msleep(1500);
  p.waitForReadyRead(100);
  leerPasos();
  a.mbPico = mbDe(QStringLiteral("/proc/%1/status").arg(p.processId()), "VmHWM:");
  a.mbPss = pssMb(p.processId());
  return a;
}

// An X server of its own with one screen of `tamano` ("WxHxD"); its display name, empty if it failed.
QByteArray iniciarXvfb(QProcess& xvfb, const char* tamano) {
  xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", tamano, "-nolisten", "tcp"});
  if (!xvfb.waitForReadyRead(10000)) return {};
  return ":" + xvfb.readLine().trimmed();
}

void terminar(QProcess& p) {
  p.kill();
  p.waitForFinished();
}

struct Medianas {
  Arranque total;
  std::vector<std::tuple<QString, double, double>> pasos;  // medians of each step over the runs
};

Medianas medianas(const QString& programa, const QProcessEnvironment& entorno, int veces,
                  const QByteArray& listo = "primer-cuadro") {
  std::vector<double> t, pico, pss;
  std::vector<QString> orden;
  std::map<QString, std::pair<std::vector<double>, std::vector<double>>> porPaso;
  for (int k = 0; k <= veces; ++k) {
    QProcess p;
    const Arranque a = arrancar(p, programa, entorno, listo);
    terminar(p);
    if (k == 0) continue;  // warms the caches
    t.push_back(a.msPrimerCuadro);
    pico.push_back(a.mbPico);
    pss.push_back(a.mbPss);
    for (const auto& [nombre, ms, mb] : a.pasos) {
      if (!porPaso.count(nombre)) orden.push_back(nombre);
      porPaso[nombre].first.push_back(ms);
      porPaso[nombre].second.push_back(mb);
    }
  }
  Medianas m{{mediana(t), mediana(pico), mediana(pss), {}}, {}};
  for (const QString& nombre : orden)
    m.pasos.emplace_back(nombre, mediana(porPaso[nombre].first), mediana(porPaso[nombre].second));
  std::stable_sort(m.pasos.begin(), m.pasos.end(),
                   [](const auto& x, const auto& y) { return std::get<1>(x) < std::get<1>(y); });
  return m;
}

// What each marked step of start-up costs: time since the one before and resident memory added.
void imprimirPasos(const Medianas& m) {
  std::printf("  %-28s %10s %9s %10s %9s\n", "paso (hasta la marca)", "desde 0", "el paso", "residente", "el paso");
  double msAntes = 0, mbAntes = 0;
  for (const auto& [nombre, ms, mb] : m.pasos) {
    std::printf("  %-28s %7.1f ms %6.1f ms %7.1f MB %+6.1f MB\n", nombre.toUtf8().constData(), ms, ms - msAntes, mb,
                mb - mbAntes);
    msAntes = ms;
    mbAntes = mb;
  }
}

#endif

// Paint events of the result card.
class Pintado : public QObject {
public:
  QElapsedTimer* reloj = nullptr;
  double ms = -1;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && ms < 0) ms = reloj->nsecsElapsed() / 1e6;
    return QObject::eventFilter(o, e);
  }
};

template <typename F>
bool esperar(F&& listo, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!listo() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return listo();
}

// Check-ins on the kiosk screen in this process: the keys as an employee taps them.
std::vector<double> checadas(const QStringList& servidor, int rondas) {
  pruebas::OpcionesPc o;
  o.origen = servidor[0];
  o.token = servidor[1];
  o.conexion = 8s;
  o.silencio = 20s;
  pruebas::PcDePrueba pc(o);
  Servicios& s = pc.servicios();
  DuracionesKiosko d;
  d.checada.resultado = 50ms;  // the next round starts soon after the result was painted
  QWidget ventana;
  ventana.resize(1280, 720);
  auto* pagina = new KioskoPage(
      s, [] {}, &ventana, d);
  pagina->resize(ventana.size());
  ventana.show();
  if (!QTest::qWaitForWindowExposed(&ventana)) return {};
  esperar([&] { return s.almacen.comidaModo == QLatin1String("no"); });
  FlujoChecada& flujo = pagina->flujo();
  auto* campo = pagina->findChild<QLineEdit*>(QStringLiteral("EditorNumero"));
  auto* resultado = pagina->findChild<QWidget*>(QStringLiteral("PaginaResultado"));
  QList<QPushButton*> teclas;
  for (const QChar c : servidor[3]) teclas << pagina->findChild<QPushButton*>(QStringLiteral("Tecla") + c);
  Pintado pintado;
  QElapsedTimer reloj;
  pintado.reloj = &reloj;
  resultado->installEventFilter(&pintado);

  std::vector<double> ms;
  for (int k = 0; k < kCalentamiento + rondas; ++k) {
    if (!esperar([&] { return flujo.fase() == KioskoPage::Fase::id; })) return {};
    QTest::keyClicks(campo, servidor[2]);
    QTest::keyClick(campo, Qt::Key_Return);
    if (!esperar([&] { return flujo.fase() == KioskoPage::Fase::pin; })) return {};
    for (int t = 0; t < 5; ++t) QTest::mouseClick(teclas[t], Qt::LeftButton);
    pintado.ms = -1;
    reloj.start();
    QTest::mouseClick(teclas[5], Qt::LeftButton);
    if (!esperar([&] { return pintado.ms >= 0; })) {
      std::fprintf(stderr, "La checada %d no llegó al resultado (fase %d)\n", k, int(flujo.fase()));
      return {};
    }
    if (flujo.fase() != KioskoPage::Fase::resultado) return {};
    if (k >= kCalentamiento) ms.push_back(pintado.ms);
  }
  delete pagina;
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int rondas = argc > 1 ? std::max(0, std::atoi(argv[1])) : 240;
  [[maybe_unused]] const int segundosReposo = argc > 2 ? std::max(0, std::atoi(argv[2])) : 30;
  [[maybe_unused]] const int veces = argc > 3 ? std::max(0, std::atoi(argv[3])) : 7;

  // The server first: no threads exist yet to be caught by the fork (and on Windows, the copy that
  // serves does nothing else).
  QStringList servidor;
  const long pidServidor = servidorAparte(&servidor);
  if (pidServidor <= 0) {
    std::fprintf(stderr, "No se pudo iniciar el servidor de prueba\n");
    return 1;
  }

#ifdef _WIN32
  QApplication app(argc, argv);
  aplicarTema(app, temaKiosko());
  const std::vector<double> ms = rondas > 0 ? checadas(servidor, rondas) : std::vector<double>{};
  terminarAparte(pidServidor);
  if (rondas == 0) return 0;
  std::printf(
      "Checada en la pantalla del kiosko (6.a tecla del PIN -> tarjeta de resultado pintada), bajo Wine,\n"
      "contra el servidor de prueba en otro proceso; %d checadas tras %d de calentamiento:\n",
      int(ms.size()), kCalentamiento);
  if (ms.empty()) {
    std::printf("  la medición falló\n");
    return 1;
  }
  const double p99 = percentil(ms, 0.99);
  std::printf("  mediana %.2f ms, p99 %.2f ms   (meta: p99 <= 33 ms) %s\n", percentil(ms, 0.5), p99,
              p99 <= 33 ? "CUMPLE" : "NO CUMPLE");
  return 0;
#else
  // The kiosk covers its screen; the bare window is 1280 x 720. On a screen of that size both draw
  // the same pixels. A second screen of 1920 x 1080 compares both covering it.
  QProcess xvfb, xvfbGrande;
  const bool propia = qEnvironmentVariableIsEmpty("DISPLAY");
  QByteArray pantallaGrande = qgetenv("DISPLAY");
  if (propia) {
    const QByteArray pantalla = iniciarXvfb(xvfb, "1280x720x24");
    pantallaGrande = iniciarXvfb(xvfbGrande, "1920x1080x24");
    if (pantalla.isEmpty() || pantallaGrande.isEmpty()) {
      std::fprintf(stderr, "No se pudo iniciar Xvfb\n");
      terminarAparte(pidServidor);
      return 1;
    }
    qputenv("DISPLAY", pantalla);
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  aplicarTema(app, temaKiosko());
  const QString bin = QCoreApplication::applicationDirPath();
  int fallo = 0;

  // 1. Check-ins.
  const std::vector<double> ms = rondas > 0 ? checadas(servidor, rondas) : std::vector<double>{};
  if (rondas > 0)
    std::printf(
        "Checada en la pantalla del kiosko (6.a tecla del PIN -> tarjeta de resultado pintada), bajo Xvfb,\n"
        "contra el servidor de prueba en otro proceso; %d checadas tras %d de calentamiento:\n",
        int(ms.size()), kCalentamiento);
  if (rondas == 0) {
  } else if (ms.empty()) {
    std::printf("  la medición falló\n");
    fallo = 1;
  } else {
    const double med = percentil(ms, 0.5);
    std::printf("  mediana %.2f ms, p99 %.2f ms   (meta: mediana < 20 ms) %s\n", med, percentil(ms, 0.99),
                med < 20 ? "CUMPLE" : "NO CUMPLE");
  }

  // A linked kiosk for the runner: the store holds the link; the server is the same.
  QTemporaryDir datos;
  {
    auto almacen = abrirAlmacenSeguro(datos.path().toStdString());
    almacen->escribir("token", servidor[1].toStdString());
    almacen->escribir("empresaNombre", "Panadería La Espiga");
    almacen->escribir("comidaModo", "opcional");
  }
  auto entorno = QProcessEnvironment::systemEnvironment();
  entorno.insert("QT_QPA_PLATFORM", "xcb");
  entorno.insert("TARVELO_DATOS", datos.path());
  entorno.insert("TARVELO_SERVIDOR", servidor[0]);
  entorno.insert("VORELL_AVISAR_PRIMER_CUADRO", "1");

  // 2. Idle CPU, both side by side for the same seconds, after they settle.
  if (segundosReposo > 0) {
    QProcess kiosko, minima;
    arrancar(kiosko, bin + "/tarvelo_kiosko", entorno);
    arrancar(minima, bin + "/ventana_minima", entorno);
    QThread::sleep(3);
    const double k0 = cpuNsDe(kiosko.processId()), m0 = cpuNsDe(minima.processId());
    QElapsedTimer t;
    t.start();
    QThread::sleep(segundosReposo);
    const double s = t.nsecsElapsed() / 1e9;
    const double kMs = (cpuNsDe(kiosko.processId()) - k0) / 1e6 / s, mMs = (cpuNsDe(minima.processId()) - m0) / 1e6 / s;
    const double razon = kMs / mMs;
    std::printf("CPU en reposo (número de empleado, reloj en marcha), %.0f s bajo Xvfb:\n", s);
    std::printf("  tarvelo_kiosko vinculado  %6.2f ms de CPU por segundo (%.3f %%)\n", kMs, kMs / 10);
    std::printf("  ventana Qt mínima         %6.2f ms de CPU por segundo (%.3f %%)\n", mMs, mMs / 10);
    std::printf("  razón %.2f x   (meta: <= 1.50 x) %s\n", razon, razon <= 1.5 ? "CUMPLE" : "NO CUMPLE");
    terminar(kiosko);
    terminar(minima);
  }

  // 3. Start-up.
  if (veces > 0) {
    auto medido = entorno;
    medido.insert("TARVELO_MEDIR_ARRANQUE", "1");
    const Medianas base = medianas(bin + "/ventana_minima", entorno, veces);
    const Medianas kiosko = medianas(bin + "/tarvelo_kiosko", medido, veces, "pantalla-en-pantalla");
    std::printf(
        "Arranque de un kiosko vinculado hasta el primer cuadro con su pantalla, bajo Xvfb (mediana de %d);\n"
        "memoria 1.5 s después, con la red ya en marcha; %s:\n",
        veces,
        propia ? "en una pantalla de 1280 x 720, que el kiosko cubre y la ventana mínima llena"
               : "en la pantalla dada");
    std::printf("  %-26s %11s %12s %10s\n", "", "1er cuadro", "pico (RSS)", "PSS");
    std::printf("  %-26s %8.0f ms %9.1f MB %7.1f MB\n", "ventana Qt mínima", base.total.msPrimerCuadro,
                base.total.mbPico, base.total.mbPss);
    std::printf("  %-26s %8.0f ms %9.1f MB %7.1f MB\n", "tarvelo_kiosko", kiosko.total.msPrimerCuadro,
                kiosko.total.mbPico, kiosko.total.mbPss);
    const double rt = kiosko.total.msPrimerCuadro / base.total.msPrimerCuadro,
                 rm = kiosko.total.mbPico / base.total.mbPico, rp = kiosko.total.mbPss / base.total.mbPss;
    auto cumple = [](double r) { return r <= 1.3 ? "CUMPLE" : "NO CUMPLE"; };
    std::printf("  %-26s %8.2f x  %9.2f x  %7.2f x   (meta: <= 1.30 x cada uno) %s / %s / %s\n", "razón", rt, rm, rp,
                cumple(rt), cumple(rm), cumple(rp));
    std::printf("Pasos del arranque de tarvelo_kiosko (medianas; \"red\" ocurre después del primer cuadro):\n");
    imprimirPasos(kiosko);

    // The same kiosk with an https server (nothing listens there): what the TLS backend adds once the
    // network work starts.
    auto https = medido;
    https.insert("TARVELO_SERVIDOR", "https://127.0.0.1:9");
    const Medianas seguro = medianas(bin + "/tarvelo_kiosko", https, std::max(1, veces / 2), "pantalla-en-pantalla");
    std::printf("  con un servidor https: pico %.1f MB (%.2f x), PSS %.1f MB (%.2f x)\n", seguro.total.mbPico,
                seguro.total.mbPico / base.total.mbPico, seguro.total.mbPss, seguro.total.mbPss / base.total.mbPss);

    // Both over a screen of 1920 x 1080.
    auto completa = entorno;
    completa.insert("DISPLAY", QString::fromLatin1(pantallaGrande));
    completa.insert("TARVELO_PANTALLA_COMPLETA", "1");
    auto kioskoGrande = medido;
    kioskoGrande.insert("DISPLAY", QString::fromLatin1(pantallaGrande));
    const Medianas baseCompleta = medianas(bin + "/ventana_minima", completa, veces);
    const Medianas completo = medianas(bin + "/tarvelo_kiosko", kioskoGrande, veces, "pantalla-en-pantalla");
    std::printf("  %s, los dos a pantalla completa:\n",
                propia ? "En una pantalla de 1920 x 1080" : "En la misma pantalla");
    std::printf("  %-26s %8.0f ms %9.1f MB %7.1f MB\n", "ventana Qt mínima", baseCompleta.total.msPrimerCuadro,
                baseCompleta.total.mbPico, baseCompleta.total.mbPss);
    std::printf("  %-26s %8.0f ms %9.1f MB %7.1f MB\n", "tarvelo_kiosko", completo.total.msPrimerCuadro,
                completo.total.mbPico, completo.total.mbPss);
    std::printf("  %-26s %8.2f x  %9.2f x  %7.2f x\n", "razón",
                completo.total.msPrimerCuadro / baseCompleta.total.msPrimerCuadro,
                completo.total.mbPico / baseCompleta.total.mbPico, completo.total.mbPss / baseCompleta.total.mbPss);
  }

  terminarAparte(pidServidor);
  for (QProcess* x : {&xvfb, &xvfbGrande}) {
    if (x->state() != QProcess::Running) continue;
    x->terminate();
    x->waitForFinished();
  }
  return fallo;
#endif
}
