// Peak memory of the kiosk screen on the answers a hostile server can give, next to its peak on
// ordinary answers. Each case is one check-in on the kiosk screen (offscreen) in a process of its own,
// as an employee makes it: the number, the six PIN keys, "Acepto" when the agreement is asked; this
// program is the server, in its own process, and reads the kiosk process's peak resident size.
// The hostile answers: a name of 10 MB, an agreement of 20 MB, an error text of 10 MB, a check-in
// message of 10 MB, JSON nested a million deep, and the largest name the kiosk still reads (its
// answer just under the bound on answers). The texts are random letters, as a server that
// means harm would send them: they do not compress away. Then the same identification answer in
// every framing, each far beyond the bound: 4 GiB declared, 1 GiB ended only by the connection's
// close, 1 GiB in chunks of 64 KiB, one chunk announced as 4 GiB (1 GiB sent), a gzip body of 1 MiB
// that inflates to 1 GiB; a check-in answered with a redirect back to itself; and a configuration
// with a logo of 15 MiB (read at start and every two minutes).
// Usage: bench_hostil [runs per case, default 3] [case...] (every case when none is named; "normal"
// always runs, as the measure the others are compared with)
// The peak is VmHWM on Linux (offscreen), the peak working set on Windows (a real window of Windows'
// own platform, under Wine on the display it is given).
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
#include "comun/respuestas_hostiles.h"
#include "comun/servidores_locales.h"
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

using pruebas::letras;

const char* const kCasos[] = {"normal", "nombre",   "acuerdo", "error",   "mensaje", "profundo", "limite",
                              "largo",  "sinlargo", "trozos",  "trozo4g", "bomba",   "redirige", "logo"};
// Served raw: a framing the server library does not write.
bool esCrudo(const std::string& caso) { return caso == "trozo4g"; }
constexpr size_t kGiB = size_t(1) << 30;

// The server: every case under a path of its own, "/<case>/api/...".
void servir(httplib::Server& srv) {
  const std::string nombre = letras(10u << 20, 7), acuerdo = letras(20u << 20, 11), error = letras(10u << 20, 13),
                    mensaje = letras(10u << 20, 17);
  // The largest name the kiosk still reads: its whole answer just under kMaximoRespuestaApi.
  const std::string limite = letras(size_t(kMaximoRespuestaApi) - 100, 19);
  const std::string profundo = R"({"data":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
  const std::string bomba = pruebas::bombaGzip(1024);
  const std::string logo = "data:image/png;base64," + letras(15u << 20, 23);
  auto caso = [](const httplib::Request& q) { return q.matches[1].str(); };
  srv.Get(R"(/(\w+)/api/kiosko/config)", [=](const httplib::Request& q, httplib::Response& r) {
    if (caso(q) == "logo")
      return r.set_content(Json{{"data", {{"logo", logo}, {"empresa", "Taller Ruiz"}, {"comidaModo", "no"}}}}.dump(),
                           kTipo);
    r.set_content(R"({"data":{"empresa":"Taller Ruiz","comidaModo":"no"}})", kTipo);
  });
  srv.Post(R"(/(\w+)/api/kiosko/verificar)",
           [](const httplib::Request&, httplib::Response& r) { r.set_content(R"({"ok":true})", kTipo); });
  srv.Post(R"(/(\w+)/api/kiosko/identificar)", [=](const httplib::Request& q, httplib::Response& r) {
    // 64 KiB of letters at a time, up to `total`; the kiosk closes the connection long before.
    auto enPiezas = [](size_t total) {
      return [total](size_t desde, httplib::DataSink& sink) {
        static const std::string pieza = letras(64 * 1024, 29);
        if (desde >= total) {
          sink.done();
          return true;
        }
        return sink.write(pieza.data(), pieza.size());
      };
    };
    if (caso(q) == "largo")
      return r.set_content_provider(4 * kGiB, kTipo, [](size_t, size_t largo, httplib::DataSink& sink) {
        static const std::string pieza = letras(64 * 1024, 31);
        return sink.write(pieza.data(), std::min(largo, pieza.size()));
      });
    if (caso(q) == "sinlargo") return r.set_content_provider(kTipo, enPiezas(kGiB));
    if (caso(q) == "trozos") return r.set_chunked_content_provider(kTipo, enPiezas(kGiB));
    if (caso(q) == "bomba") {
      r.set_header("Content-Encoding", "gzip");
      return r.set_content(bomba, kTipo);
    }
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
    if (caso(q) == "redirige") return r.set_redirect(q.path, 307);
    r.set_content(
        Json{{"data", {{"mensaje", caso(q) == "mensaje" ? mensaje : "Que tengas buen día."}, {"hora", "08:00"}}}}
            .dump(),
        kTipo);
  });
}

// The raw server: the identification answered with one chunk announced as 4 GiB, 1 GiB of it sent;
// every other route as the ordinary server answers it.
void escribirCrudo(const std::string& pedido, const pruebas::ServidorQueEscribe::Enviar& enviar) {
  const std::string cabeza = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  auto json = [&](const std::string& cuerpo) {
    enviar(cabeza + "Content-Length: " + std::to_string(cuerpo.size()) + "\r\nConnection: close\r\n\r\n" + cuerpo);
  };
  if (pedido.find("/api/kiosko/identificar ") != std::string::npos) {
    if (!enviar(cabeza + "Transfer-Encoding: chunked\r\n\r\n100000000\r\n{\"token\":\"t-rosa\",\"nombre\":\"")) return;
    static const std::string pieza = letras(64 * 1024, 37);
    for (size_t hecho = 0; hecho < kGiB; hecho += pieza.size())
      if (!enviar(pieza)) return;
  } else if (pedido.find("/api/kiosko/config ") != std::string::npos) {
    json(R"({"data":{"empresa":"Taller Ruiz","comidaModo":"no"}})");
  } else if (pedido.find("/api/reloj/estado ") != std::string::npos) {
    json(R"({"data":{"acuerdoAceptado":true,"siguiente":"entrada","puedeIniciarPausa":false}})");
  } else if (pedido.find("/api/reloj/checar ") != std::string::npos) {
    json(R"({"data":{"mensaje":"Que tengas buen día.","hora":"08:00"}})");
  } else {
    json(R"({"ok":true})");
  }
}

// The kiosk: one check-in against `origen`; prints its peak resident size in MB and how it ended.
int kiosko(int argc, char** argv) {
#ifndef _WIN32
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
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
  std::printf("%.1f %s\n", picoMb(),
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
  pruebas::ServidorQueEscribe crudo(escribirCrudo);

  std::map<std::string, double> picos;
#ifdef _WIN32
  std::printf("Pico de memoria (working set) del kiosko en una checada, ventana de Windows, mediana de %d:\n", veces);
#else
  std::printf("Pico de memoria (VmHWM) del kiosko en una checada, pantalla offscreen, mediana de %d:\n", veces);
#endif
  std::vector<std::string> pedidos(argv + std::min(argc, 2), argv + argc);
  for (const char* caso : kCasos) {
    if (!pedidos.empty() && std::string(caso) != "normal" &&
        std::find(pedidos.begin(), pedidos.end(), caso) == pedidos.end())
      continue;
    std::vector<double> mbs;
    QString final;
    for (int k = 0; k < veces; ++k) {
      QProcess p;
      const QString origen = esCrudo(caso) ? crudo.origen() + QStringLiteral("/x")
                                           : QStringLiteral("http://127.0.0.1:%1/%2").arg(puerto).arg(caso);
      p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--kiosko"), origen});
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
