// Peak memory of the kiosk screen on the answers a hostile server can give, next to its peak on
// ordinary answers. Each case is one check-in on the kiosk screen (offscreen) in a process of its own,
// as an employee makes it: the number, the six PIN keys, "Acepto" when the agreement is asked; this
// program is the server, in its own process, and reads the kiosk process's peak resident size.
// The hostile answers: a name of 10 MB, an agreement of 20 MB, an error text of 10 MB, a check-in
// message of 10 MB, JSON nested a million deep, and the largest name the kiosk still reads (its
// answer just under the bound on answers). The texts are random letters, as a server that
// means harm would send them: they do not compress away.
// Usage: bench_hostil [runs per case, default 3]
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <httplib.h>
#include <map>
#include <thread>

#include "comun/escena.h"
#include "core/api.h"
#include "core/tema.h"
#include "medidas.h"
#include "pantallas/kiosko_page.h"

using namespace tarvelo;
using namespace tarvelo::medidas;
using namespace std::chrono_literals;

namespace {

// A media type the server does not compress: a huge answer reaches the kiosk whole and fast.
constexpr const char* kTipo = "application/vnd.tarvelo+json";

std::string letras(size_t n, uint32_t semilla) {
  std::string s(n, 'a');
  for (char& c : s) c = char('a' + (semilla = semilla * 1103515245u + 12345u) % 26);
  return s;
}

const char* const kCasos[] = {"normal", "nombre", "acuerdo", "error", "mensaje", "profundo", "limite"};

// The server: every case under a path of its own, "/<case>/api/...".
void servir(httplib::Server& srv) {
  const std::string nombre = letras(10u << 20, 7), acuerdo = letras(20u << 20, 11), error = letras(10u << 20, 13),
                    mensaje = letras(10u << 20, 17);
  // The largest name the kiosk still reads: its whole answer just under kMaximoRespuestaApi.
  const std::string limite = letras(size_t(kMaximoRespuestaApi) - 100, 19);
  const std::string profundo = R"({"data":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
  auto caso = [](const httplib::Request& q) { return q.matches[1].str(); };
  srv.Get(R"(/(\w+)/api/kiosko/config)", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(R"({"data":{"empresa":"Taller Ruiz","comidaModo":"no"}})", kTipo);
  });
  srv.Post(R"(/(\w+)/api/kiosko/verificar)",
           [](const httplib::Request&, httplib::Response& r) { r.set_content(R"({"ok":true})", kTipo); });
  srv.Post(R"(/(\w+)/api/kiosko/identificar)", [=](const httplib::Request& q, httplib::Response& r) {
    if (caso(q) == "error") {
      r.status = 422;
      r.set_content(Json{{"error", error}}.dump(), kTipo);
      return;
    }
    const std::string n = caso(q) == "nombre" ? nombre : caso(q) == "limite" ? limite : "Rosa Peña";
    r.set_content(Json{{"token", "t-rosa"}, {"nombre", n}}.dump(), kTipo);
  });
  srv.Get(R"(/(\w+)/api/reloj/estado)", [=](const httplib::Request& q, httplib::Response& r) {
    if (caso(q) == "profundo") return r.set_content(profundo, kTipo);
    const bool conAcuerdo = caso(q) == "acuerdo";
    r.set_content(Json{{"data",
                        {{"acuerdoAceptado", !conAcuerdo},
                         {"textoAcuerdo", conAcuerdo ? acuerdo : ""},
                         {"siguiente", "entrada"},
                         {"puedeIniciarPausa", false}}}}
                      .dump(),
                  kTipo);
  });
  srv.Post(R"(/(\w+)/api/reloj/acuerdo)",
           [](const httplib::Request&, httplib::Response& r) { r.set_content(R"({"ok":true})", kTipo); });
  srv.Post(R"(/(\w+)/api/reloj/checar)", [=](const httplib::Request& q, httplib::Response& r) {
    r.set_content(
        Json{{"data", {{"mensaje", caso(q) == "mensaje" ? mensaje : "Que tengas buen día."}, {"hora", "08:00"}}}}
            .dump(),
        kTipo);
  });
}

// The kiosk: one check-in against `origen`; prints its peak resident size in MB and how it ended.
int kiosko(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  aplicarTema(app, temaKiosko());
  pruebas::OpcionesPc o;
  o.origen = QString::fromLocal8Bit(argv[2]);
  o.token = QStringLiteral("tok-kiosko");
  o.silencio = 30s;
  pruebas::PcDePrueba pc(o);
  QWidget ventana;
  ventana.resize(1280, 720);
  auto* pagina = new KioskoPage(
      pc.servicios(), [] {}, &ventana);
  pagina->resize(ventana.size());
  ventana.show();
  if (!QTest::qWaitForWindowExposed(&ventana)) return 1;
  FlujoChecada& flujo = pagina->flujo();
  auto* campo = pagina->findChild<QLineEdit*>(QStringLiteral("EditorNumero"));
  QTest::keyClicks(campo, QStringLiteral("2001"));
  QTest::keyClick(campo, Qt::Key_Return);
  if (!pruebas::esperar([&] { return flujo.fase() == KioskoPage::Fase::pin; }, std::chrono::seconds(30))) return 1;
  for (const QChar c : QStringLiteral("246810"))
    QTest::mouseClick(pagina->findChild<QPushButton*>(QStringLiteral("Tecla") + c), Qt::LeftButton);
  bool acepto = false;
  const bool listo = pruebas::esperar(
      [&] {
        if (auto* si = ventana.window()->findChild<QPushButton*>(QStringLiteral("BotonAcepto")); si && !acepto) {
          if (si->isVisible()) {
            acepto = true;
            QTest::mouseClick(si, Qt::LeftButton);
          }
        }
        return !flujo.ocupado() && !flujo.registrando() &&
               (flujo.fase() == KioskoPage::Fase::resultado || flujo.error().has_value());
      },
      std::chrono::seconds(30));
  QTest::qWait(300);  // painted
  std::printf("%.1f %s\n", mb("VmHWM:"),
              !listo                                        ? "sin-terminar"
              : flujo.fase() == KioskoPage::Fase::resultado ? "resultado"
                                                            : "error");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--kiosko") return kiosko(argc, argv);
  const int veces = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  QCoreApplication app(argc, argv);
  httplib::Server srv;
  servir(srv);
  const int puerto = srv.bind_to_any_port("127.0.0.1");
  std::thread hilo([&] { srv.listen_after_bind(); });

  std::map<std::string, double> picos;
  std::printf("Pico de memoria (VmHWM) del kiosko en una checada, pantalla offscreen, mediana de %d:\n", veces);
  for (const char* caso : kCasos) {
    std::vector<double> mbs;
    QString final;
    for (int k = 0; k < veces; ++k) {
      QProcess p;
      p.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--kiosko"), QStringLiteral("http://127.0.0.1:%1/%2").arg(puerto).arg(caso)});
      p.waitForFinished(120000);
      const QStringList partes = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().split(' ');
      if (partes.size() != 2) continue;
      mbs.push_back(partes[0].toDouble());
      final = partes[1];
    }
    picos[caso] = mediana(mbs);
    const double razon = picos[caso] / picos["normal"];
    std::printf("  %-10s %7.1f MB  %5.2f x  (%s)  %s\n", caso, picos[caso], razon, qPrintable(final),
                std::string(caso) == "normal" ? ""
                : razon <= 1.5                ? "(meta: <= 1.50 x) CUMPLE"
                                              : "(meta: <= 1.50 x) NO CUMPLE");
  }
  srv.stop();
  hilo.join();
  return 0;
}
