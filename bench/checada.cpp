// One online check-in as the kiosk makes it: identify the employee, read their state, record the
// next action — three sequential calls through Api over one kept-alive connection to the stand-in
// server on this machine. Prints the median and the 99th percentile per check-in, wall time and the
// UI thread's CPU time, next to the target.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "comun/correr.h"
#include "core/api.h"
#include "tarvelo/servidor/servidor.h"

using namespace tarvelo;
using namespace std::chrono_literals;

namespace {

constexpr int kCalentamiento = 30;
constexpr int kRondas = 400;
constexpr double kObjetivoMs = 3.0;

double cpuHiloMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double percentil(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

struct Medidas {
  std::vector<double> paredMs, cpuMs;
};

// The three calls of one check-in; the recorded action is the one the server says comes next.
QCoro::Task<> checar(Api* api, QString numero, QString pin) {
  Json identificacion = {{"identificador", numero.toStdString()}, {"pin", pin.toStdString()}};
  auto t1 = api->post(QStringLiteral("/kiosko/identificar"), identificacion);
  const Json empleado = co_await std::move(t1);
  const QString bearer = qtextoDe(miembro(empleado, "token"));
  auto t2 = api->get(QStringLiteral("/reloj/estado"), bearer);
  const Json estado = co_await std::move(t2);
  Json accion = {{"accion", textoDe(miembro(miembro(estado, "data"), "siguiente"))}};
  auto t3 = api->post(QStringLiteral("/reloj/checar"), accion, bearer);
  const Json hecho = co_await std::move(t3);
  if (textoDe(miembro(miembro(hecho, "data"), "hora")).empty()) throw std::runtime_error("checada sin hora");
}

QCoro::Task<Medidas> medir(Api* api, QString codigo, QString numero, QString pin) {
  // Link as a new kiosk, and accept the agreement once, as the first check-in of the day would.
  Medidas m;
  Json vinculo = {{"codigo", codigo.toStdString()},
                  {"plataforma", "linux"},
                  {"version", "1.0.1"},
                  {"equipo", "banco"},
                  {"sistema", "Linux"}};
  auto tv = api->post(QStringLiteral("/kiosko/vincular"), vinculo);
  const Json vinculado = co_await std::move(tv);
  api->token = qtextoDe(miembro(vinculado, "token"));

  Json identificacion = {{"identificador", numero.toStdString()}, {"pin", pin.toStdString()}};
  auto ti = api->post(QStringLiteral("/kiosko/identificar"), identificacion);
  const Json empleado = co_await std::move(ti);
  Json acepto = {{"acepto", true}};
  auto ta = api->post(QStringLiteral("/reloj/acuerdo"), acepto, qtextoDe(miembro(empleado, "token")));
  co_await std::move(ta);

  for (int i = 0; i < kCalentamiento + kRondas; ++i) {
    QElapsedTimer pared;
    const double cpu0 = cpuHiloMs();
    pared.start();
    auto t = checar(api, numero, pin);
    co_await std::move(t);
    if (i < kCalentamiento) continue;
    m.paredMs.push_back(pared.nsecsElapsed() / 1e6);
    m.cpuMs.push_back(cpuHiloMs() - cpu0);
  }
  co_return m;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  servidor::Servidor srv;
  srv.iniciar();
  srv.fijarEsperaEntreRegistros(0s);  // one employee checks in over and over
  srv.crearEmpleado({"9001", "Banco de Pruebas", std::string("482913"), std::nullopt});

  QNetworkAccessManager red;
  Http http(&red);
  Api api(http, QUrl(QString::fromStdString(srv.origen()) + QStringLiteral("/api")));
  const QString codigo = QString::fromStdString(srv.crearCodigo("Banco"));

  const int conexionesAntes = srv.conexionesAceptadas();
  Medidas m;
  try {
    m = tarvelo::pruebas::correr(medir(&api, codigo, QStringLiteral("9001"), QStringLiteral("482913")), 120s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "La medición falló: %s\n", e.what());
    return 1;
  }
  const int conexiones = srv.conexionesAceptadas() - conexionesAntes;
  srv.detener();

  const double mediana = percentil(m.paredMs, 0.5);
  std::printf("Checada en línea (identificar + estado + checar), %d rondas contra el servidor local\n", kRondas);
  std::printf("  tiempo por checada:   mediana %.2f ms, p99 %.2f ms   (objetivo: mediana < %.1f ms) %s\n", mediana,
              percentil(m.paredMs, 0.99), kObjetivoMs, mediana < kObjetivoMs ? "CUMPLE" : "NO CUMPLE");
  std::printf("  CPU del hilo de la UI: mediana %.2f ms, p99 %.2f ms por checada\n", percentil(m.cpuMs, 0.5),
              percentil(m.cpuMs, 0.99));
  std::printf("  conexiones abiertas:  %d para %d llamadas\n", conexiones, 3 * (kCalentamiento + kRondas) + 3);
  return 0;
}
