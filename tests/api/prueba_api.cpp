// The server client and the HTTP layer beneath it, against real servers on this machine: which
// token goes out, what each kind of failure becomes, the two time-outs, redirects, certificates and
// downloads.
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

#include "comun/certificados_prueba.h"
#include "comun/correr.h"
#include "comun/respuestas_hostiles.h"
#include "comun/servidores_locales.h"
#include "core/api.h"
#include "core/servicios.h"

using namespace tarvelo;
using namespace std::chrono_literals;
using pruebas::correr;
using pruebas::ServidorLocal;
using Tipo = ErrorTransporte::Tipo;

namespace {

LimitesHttp limites(std::chrono::milliseconds conexion, std::chrono::milliseconds silencio) {
  LimitesHttp l;
  l.conexion = conexion;
  l.silencio = silencio;
  return l;
}

// One client per test over a manager of its own, so no connection outlives the test.
struct Cliente {
  QNetworkAccessManager red;
  Http http;
  Api api;
  explicit Cliente(const QString& origen, LimitesHttp l = limites(5s, 5s), QList<QSslCertificate> ca = {})
      : http(&red, std::move(ca)), api(http, QUrl(origen + QStringLiteral("/api")), l) {}
};

// How a call ended.
struct Resultado {
  std::optional<Json> json;
  std::optional<ApiError> error;
  std::optional<std::string> invalida;
  QString mensajeInvalida;  // what a screen shows for it
};

Resultado llamar(QCoro::Task<Json> tarea) {
  Resultado r;
  try {
    r.json = correr(std::move(tarea), 15s);
  } catch (const ApiError& e) {
    r.error = e;
  } catch (const RespuestaInvalida& e) {
    r.invalida = e.what();
    r.mensajeInvalida = e.mensaje;
  }
  return r;
}

std::optional<ErrorTransporte> errorDe(Http& http, const QString& url, LimitesHttp l) {
  PeticionHttp p("GET", QUrl(url));
  p.limites = l;
  try {
    correr(http.enviar(std::move(p)), 15s);
  } catch (const ErrorTransporte& e) {
    return e;
  }
  return std::nullopt;
}

std::optional<Tipo> fallaDe(Http& http, const QString& url, LimitesHttp l) {
  const auto e = errorDe(http, url, l);
  return e ? std::optional(e->tipo) : std::nullopt;
}

void responder(httplib::Response& res, int status, const Json& cuerpo) {
  res.status = status;
  res.set_content(cuerpo.dump(), "application/json");
}

// Answers with the Authorization header it was sent, or null.
void rutaEco(httplib::Server& srv) {
  srv.Get("/api/eco", [](const httplib::Request& req, httplib::Response& res) {
    Json autorizacion;
    if (req.has_header("Authorization")) autorizacion = req.get_header_value("Authorization");
    responder(res, 200, Json{{"authorization", autorizacion}});
  });
}

// The values of every "Authorization" line of a raw request, exactly as sent.
QStringList autorizaciones(const std::string& pedido) {
  QStringList valores;
  const auto cabeza = QString::fromStdString(pedido.substr(0, pedido.find("\r\n\r\n"))).split(QStringLiteral("\r\n"));
  for (const QString& linea : cabeza)
    if (linea.startsWith(QStringLiteral("authorization:"), Qt::CaseInsensitive)) valores << linea.mid(15);
  return valores;
}

}  // namespace

class PruebaApi : public QObject {
  Q_OBJECT

  pruebas::CertificadosDePrueba _certificados;

private slots:
  void initTestCase() {
    QString error;
    QVERIFY2(_certificados.crear(&error), qPrintable(error));
  }

  void autorizacion_data() {
    QTest::addColumn<bool>("conToken");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("conBearer");
    QTest::addColumn<QString>("bearer");
    QTest::addColumn<bool>("post");
    QTest::addColumn<QStringList>("esperadas");
    QTest::newRow("sin token ni bearer") << false << "" << false << "" << false << QStringList{};
    QTest::newRow("solo el token del equipo")
        << true << "dev-123" << false << "" << false << QStringList{"Bearer dev-123"};
    QTest::newRow("el bearer gana al token")
        << true << "dev-123" << true << "emp-9" << true << QStringList{"Bearer emp-9"};
    QTest::newRow("bearer sin token") << false << "" << true << "emp-9" << true << QStringList{"Bearer emp-9"};
    QTest::newRow("token vacío") << true << "" << false << "" << false << QStringList{"Bearer "};
  }
  // The exact bytes on the wire.
  void autorizacion() {
    QFETCH(bool, conToken);
    QFETCH(QString, token);
    QFETCH(bool, conBearer);
    QFETCH(QString, bearer);
    QFETCH(bool, post);
    QFETCH(QStringList, esperadas);
    pruebas::ServidorCrudo servidor;
    Cliente c(servidor.origen());
    if (conToken) c.api.token = token;
    std::optional<QString> b;
    if (conBearer) b = bearer;
    Json cuerpo = {{"z", 1}, {"a", {true, nullptr}}, {"pin", "1234"}};
    const Resultado r = llamar(post ? c.api.post(QStringLiteral("/reloj/checar"), cuerpo, b)
                                    : c.api.get(QStringLiteral("/kiosko/config"), b));
    QVERIFY(r.json);
    QCOMPARE(*r.json, Json({{"ok", true}}));

    const auto pedidos = servidor.peticiones();
    QCOMPARE(pedidos.size(), size_t(1));
    const std::string& pedido = pedidos[0];
    QCOMPARE(autorizaciones(pedido), esperadas);
    QVERIFY(pedido.find("\r\nContent-Type: application/json\r\n") != std::string::npos);
    if (post) {
      QVERIFY(pedido.rfind("POST /api/reloj/checar HTTP/1.1\r\n", 0) == 0);
      QVERIFY(pedido.substr(pedido.find("\r\n\r\n") + 4) == R"({"z":1,"a":[true,null],"pin":"1234"})");
    } else {
      QVERIFY(pedido.rfind("GET /api/kiosko/config HTTP/1.1\r\n", 0) == 0);
    }
  }

  void elGanchoComparaNombresSinMayusculas() {
    QNetworkAccessManager red;
    Http http(&red);
    Api api(http, QUrl(QStringLiteral("http://127.0.0.1:1/api")));
    api.token = QStringLiteral("dev");
    CabecerasHttp propias = {{"authorization", "Bearer emp"}};
    api.agregarToken(propias);
    QCOMPARE(propias, (CabecerasHttp{{"authorization", "Bearer emp"}}));
    CabecerasHttp ninguna;
    api.token.reset();
    api.agregarToken(ninguna);
    QVERIFY(ninguna.isEmpty());
  }

  void respuestas_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("cuerpo");
    QTest::addColumn<QString>("mensaje");  // empty: success; "invalida": not an ApiError
    QTest::addColumn<bool>("conDatos");
    const QString json = QStringLiteral("application/json");
    const QString servidor502 = QStringLiteral("El servidor respondió con un error (502).");
    const QString generico = QStringLiteral("Ocurrió un error. Intenta de nuevo.");
    QTest::newRow("200 objeto") << 200 << json << R"({"data":{"b":1,"a":2}})"
                                << "" << false;
    QTest::newRow("201 con charset") << 201 << "application/json; charset=utf-8"
                                     << R"({"ok":true})"
                                     << "" << false;
    QTest::newRow("401 con error") << 401 << json << R"({"error":"Tu PIN no es correcto.","codigo":"pin"})"
                                   << "Tu PIN no es correcto." << true;
    QTest::newRow("422 sin error") << 422 << json << R"({"campo":"pin"})" << generico << true;
    QTest::newRow("400 error nulo") << 400 << json << R"({"error":null})" << generico << true;
    QTest::newRow("409 error numérico") << 409 << json << R"({"error":17})"
                                        << "17" << true;
    QTest::newRow("404 problem+json") << 404 << "application/problem+json"
                                      << R"({"error":"No existe."})"
                                      << "No existe." << true;
    QTest::newRow("502 html") << 502 << "text/html"
                              << "<html><body><h1>502 Bad Gateway</h1></body></html>" << servidor502 << false;
    QTest::newRow("502 json sin tipo json") << 502 << "text/plain"
                                            << R"({"error":"x"})" << servidor502 << false;
    QTest::newRow("502 arreglo") << 502 << json << "[1,2]" << servidor502 << false;
    QTest::newRow("502 json roto") << 502 << json << R"({"error":)" << servidor502 << false;
    QTest::newRow("200 html") << 200 << "text/html"
                              << "<html></html>"
                              << "invalida" << false;
    QTest::newRow("200 arreglo") << 200 << json << "[1]"
                                 << "invalida" << false;
    QTest::newRow("200 json roto") << 200 << json << "{"
                                   << "invalida" << false;
    QTest::newRow("200 objeto sin tipo json") << 200 << "text/plain"
                                              << R"({"a":1})"
                                              << "invalida" << false;
    QTest::newRow("204 vacío") << 204 << json << ""
                               << "invalida" << false;
  }
  void respuestas() {
    QFETCH(int, status);
    QFETCH(QString, tipo);
    QFETCH(QString, cuerpo);
    QFETCH(QString, mensaje);
    QFETCH(bool, conDatos);
    ServidorLocal servidor;
    servidor.srv().Get("/api/caso", [&](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (status != 204) res.set_content(cuerpo.toStdString(), tipo.toStdString());
    });
    servidor.iniciar();
    Cliente c(servidor.origen());
    const Resultado r = llamar(c.api.get(QStringLiteral("/caso")));

    if (mensaje.isEmpty()) {
      QVERIFY(r.json);
      QCOMPARE(r.json->dump(), cuerpo.toStdString());  // member order kept
    } else if (mensaje == u"invalida") {
      QVERIFY2(r.invalida, "un éxito que no es un objeto JSON no es un ApiError");
      QVERIFY(!r.error);
      QCOMPARE(r.mensajeInvalida, QStringLiteral("El servidor respondió algo inesperado. Intenta de nuevo."));
    } else {
      QVERIFY(r.error);
      QCOMPARE(r.error->mensaje, mensaje);
      QCOMPARE(r.error->status, std::optional<int>(status));
      QVERIFY(!r.error->sinConexion);
      QCOMPARE(r.error->datos.has_value(), conDatos);
      if (conDatos) QCOMPARE(*r.error->datos, Json::parse(cuerpo.toStdString()));
    }
  }

  void sinConexion_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<int>("tipo");
    QTest::addColumn<bool>("enviada");  // the request went out whole before the answer was lost
    QTest::newRow("acepta y calla") << "callado" << int(Tipo::Silencio) << true;
    QTest::newRow("ruta que se detiene") << "se detiene" << int(Tipo::Silencio) << true;
    QTest::newRow("cuerpo a medias") << "a medias" << int(Tipo::Silencio) << true;
    QTest::newRow("nunca acepta") << "nunca acepta" << int(Tipo::TiempoConexion) << false;
    QTest::newRow("rechaza") << "rechaza" << int(Tipo::Conexion) << false;
    QTest::newRow("cierra sin responder") << "corta" << int(Tipo::Conexion) << true;
  }
  // Each limit is short only when it is the one the case must hit, so the kind of failure shows that
  // the right limit ended it.
  void sinConexion() {
    QFETCH(QString, caso);
    QFETCH(int, tipo);
    QFETCH(bool, enviada);
    ServidorLocal servidor;
    servidor.srv().Get("/api/kiosko/config", [&](const httplib::Request&, httplib::Response& res) {
      servidor.esperarLiberacion();
      responder(res, 200, Json::object());
    });
    servidor.srv().Get("/api/reloj/estado", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/json", [&](size_t desde, size_t, httplib::DataSink& sink) {
        if (desde > 0) return false;
        sink.write(std::string(500, ' ').data(), 500);
        servidor.esperarLiberacion();
        return false;
      });
    });
    servidor.iniciar();
    pruebas::SocketCallado callado;
    pruebas::SocketLleno lleno;
    pruebas::PuertoCerrado cerrado;
    pruebas::ServidorCrudo corta("");
    QString origen = servidor.origen();
    QString ruta = QStringLiteral("/kiosko/config");
    if (caso == u"callado") origen = callado.origen();
    if (caso == u"a medias") ruta = QStringLiteral("/reloj/estado");
    if (caso == u"nunca acepta") origen = lleno.origen();
    if (caso == u"rechaza") origen = cerrado.origen();
    if (caso == u"corta") origen = corta.origen();
    const auto l = Tipo(tipo) == Tipo::TiempoConexion ? limites(150ms, 30s) : limites(30s, 150ms);

    Cliente c(origen, l);
    const auto e = errorDe(c.http, origen + QStringLiteral("/api") + ruta, l);
    QVERIFY(e);
    QCOMPARE(e->tipo, Tipo(tipo));
    QCOMPARE(e->enviada, enviada);
    c.api.token = QStringLiteral("dev");
    const Resultado r = llamar(c.api.get(ruta, QStringLiteral("emp")));
    QVERIFY(r.error);
    QCOMPARE(r.error->mensaje, QStringLiteral("Sin conexión con el servidor."));
    QVERIFY(r.error->sinConexion);
    QCOMPARE(r.error->enviada, enviada);
    QVERIFY(!r.error->status);
    QVERIFY(!r.error->datos);
  }

  void loQueCambiaAlgoSaleUnaVez_data() {
    QTest::addColumn<QByteArray>("metodo");
    QTest::addColumn<bool>("reutilizada");  // a GET went first over the same kept-alive connection
    QTest::addColumn<int>("cortes");  // times the server drops the connection after reading the request
    QTest::addColumn<int>("llegadas");  // times the request reached the server; -1: more than once
    QTest::addColumn<bool>("exito");
    QTest::newRow("POST por una conexión reutilizada") << QByteArray("POST") << true << 1 << 1 << false;
    QTest::newRow("POST por una conexión nueva") << QByteArray("POST") << false << 1 << 1 << false;
    QTest::newRow("POST que se corta siempre") << QByteArray("POST") << true << 100 << 1 << false;
    QTest::newRow("GET por una conexión reutilizada") << QByteArray("GET") << true << 1 << 2 << true;
    QTest::newRow("GET que se corta siempre") << QByteArray("GET") << true << 100 << -1 << false;
  }
  // The server reads the request whole and drops the connection without a byte of answer, as a server
  // that recorded a check-in and went down would. A request that changes something (every POST) goes
  // out once: the call fails and says the request had gone out, so the caller can tell the employee
  // that the record could not be confirmed. Qt would otherwise send it again by itself, and a server
  // without a rule against duplicates would record it twice. A GET changes nothing and may be repeated.
  void loQueCambiaAlgoSaleUnaVez() {
    QFETCH(QByteArray, metodo);
    QFETCH(bool, reutilizada);
    QFETCH(int, cortes);
    QFETCH(int, llegadas);
    QFETCH(bool, exito);
    const std::string inicio = metodo.toStdString() + " /api/reloj/checar ";
    int cortados = 0;
    pruebas::ServidorQueCorta servidor(
        [&](size_t, const std::string& pedido) { return pedido.rfind(inicio, 0) == 0 && cortados++ < cortes; });
    Cliente c(servidor.origen());
    c.api.token = QStringLiteral("dev");
    if (reutilizada) QVERIFY(llamar(c.api.get(QStringLiteral("/kiosko/config"))).json);

    const Resultado r = llamar(metodo == "POST" ? c.api.post(QStringLiteral("/reloj/checar"),
                                                             Json{{"accion", "entrada"}}, QStringLiteral("emp"))
                                                : c.api.get(QStringLiteral("/reloj/checar"), QStringLiteral("emp")));
    const auto recibidas = servidor.recibidas();
    std::vector<int> conexiones;
    for (const auto& rec : recibidas)
      if (rec.pedido.rfind(inicio, 0) == 0) conexiones.push_back(rec.conexion);
    QVERIFY(!conexiones.empty());
    // The case is what it says: the first try went over the connection the GET before it opened.
    if (reutilizada) QCOMPARE(conexiones.front(), recibidas.front().conexion);
    if (llegadas > 0)
      QCOMPARE(int(conexiones.size()), llegadas);
    else
      QVERIFY(conexiones.size() > 1);
    if (metodo == "POST") QVERIFY(recibidas.back().pedido.find(R"({"accion":"entrada"})") != std::string::npos);
    if (exito) {
      QVERIFY(r.json);
      QCOMPARE(*r.json, Json({{"ok", true}}));
    } else {
      QVERIFY(r.error);
      QVERIFY(r.error->sinConexion);
      QVERIFY2(r.error->enviada, "the request went out whole: the server may have acted on it");
    }
  }

  // Nothing went out: the connection never came up, or the certificate was refused before a byte of
  // the request left. Sending it again is safe, and the error says so.
  void nadaSalio_data() {
    QTest::addColumn<QString>("caso");
    QTest::newRow("puerto cerrado") << "cerrado";
    QTest::newRow("nunca acepta") << "lleno";
  }
  void nadaSalio() {
    QFETCH(QString, caso);
    pruebas::PuertoCerrado cerrado;
    pruebas::SocketLleno lleno;
    Cliente c(caso == u"cerrado" ? cerrado.origen() : lleno.origen(), limites(200ms, 5s));
    const Resultado r = llamar(c.api.post(QStringLiteral("/reloj/checar"), Json{{"accion", "salida"}}));
    QVERIFY(r.error);
    QVERIFY(r.error->sinConexion);
    QVERIFY(!r.error->enviada);
  }

  void unaRespuestaQueLlegaTrasUnaCongelacion_data() {
    QTest::addColumn<int>("momento");
    QTest::addColumn<int>("conexionMs");
    QTest::addColumn<int>("silencioMs");
    QTest::addColumn<int>("totalMs");
    using Momento = pruebas::ServidorQueCongela::Momento;
    QTest::newRow("silencio, respuesta al despertar") << int(Momento::RespuestaAlDespertar) << 5000 << 300 << 0;
    QTest::newRow("total, respuesta al despertar") << int(Momento::RespuestaAlDespertar) << 5000 << 30000 << 400;
    QTest::newRow("conexión, saludo TLS al despertar") << int(Momento::SaludoTlsAlDespertar) << 300 << 30000 << 0;
    QTest::newRow("silencio, respuesta congelado") << int(Momento::RespuestaCongelado) << 5000 << 300 << 0;
    QTest::newRow("total, respuesta congelado") << int(Momento::RespuestaCongelado) << 5000 << 30000 << 400;
  }
  // The whole process is frozen (every thread, Qt's HTTP thread too, as when the PC sleeps or stalls)
  // for five times the limit at stake, and the answer arrives meanwhile or just after waking: that
  // limit has long expired by the clock, but the process was running for a few milliseconds of it.
  // The answer is the result, not a failure for a limit the process was not running to see.
  void unaRespuestaQueLlegaTrasUnaCongelacion() {
    QFETCH(int, momento);
    QFETCH(int, conexionMs);
    QFETCH(int, silencioMs);
    QFETCH(int, totalMs);
    const auto cual = pruebas::ServidorQueCongela::Momento(momento);
    const bool tls = cual == pruebas::ServidorQueCongela::Momento::SaludoTlsAlDespertar;
    pruebas::ServidorQueCongela servidor(cual, 1500ms, R"({"data":{"mensaje":"Entrada registrada"}})",
                                         _certificados.ruta("servidor.pem").toStdString(),
                                         _certificados.ruta("servidor.key").toStdString());
    LimitesHttp l = limites(std::chrono::milliseconds(conexionMs), std::chrono::milliseconds(silencioMs));
    l.total = std::chrono::milliseconds(totalMs);
    QString origen = servidor.origen();
    if (tls) origen.replace(QStringLiteral("http://"), QStringLiteral("https://"));
    Cliente c(origen, l, tls ? _certificados.autoridad() : QList<QSslCertificate>{});
    const Resultado r = llamar(c.api.post(QStringLiteral("/reloj/checar"), Json{{"accion", "entrada"}}));
    QVERIFY2(r.json, r.error ? qPrintable(r.error->mensaje) : r.invalida.value_or("").c_str());
    QCOMPARE(*r.json, Json({{"data", {{"mensaje", "Entrada registrada"}}}}));
  }

  // The connect limit ends once the connection is up, also on a connection kept from the previous
  // request; the silence limit starts again with every part of the answer.
  void losLimitesSonIndependientes() {
    ServidorLocal servidor;
    servidor.srv().Get("/api/lento", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(600ms);
      responder(res, 200, Json{{"ok", true}});
    });
    servidor.srv().Get("/api/goteo", [](const httplib::Request&, httplib::Response& res) {
      // A charset keeps cpp-httplib from compressing, which would hold every part back until the end.
      res.set_chunked_content_provider("application/json; charset=utf-8", [](size_t, httplib::DataSink& sink) {
        const std::string partes[] = {"{\"a\":", "[1,", "2,", "3,", "4]", "}"};
        for (const auto& parte : partes) {
          sink.write(parte.data(), parte.size());
          std::this_thread::sleep_for(150ms);
        }
        sink.done();
        return true;
      });
    });
    servidor.iniciar();
    Cliente lento(servidor.origen(), limites(150ms, 5s));
    for (int vez = 0; vez < 2; ++vez)
      QCOMPARE(*llamar(lento.api.get(QStringLiteral("/lento"))).json, Json({{"ok", true}}));
    Cliente goteo(servidor.origen(), limites(5s, 450ms));
    const Resultado r = llamar(goteo.api.get(QStringLiteral("/goteo")));
    QVERIFY2(r.json, r.error ? qPrintable(r.error->mensaje) : r.invalida.value_or("").c_str());
    QCOMPARE(*r.json, Json({{"a", {1, 2, 3, 4}}}));
  }

  // A manager that goes away during a request takes the reply with it; the request's limits must
  // not fire at that reply afterwards.
  void gestorQueDesapareceDuranteUnaPeticion() {
    pruebas::SocketCallado callado;
    auto red = std::make_unique<QNetworkAccessManager>();
    Http http(red.get());
    PeticionHttp p("GET", QUrl(callado.origen() + QStringLiteral("/api/eco")));
    p.limites = limites(150ms, 150ms);
    auto tarea = http.enviar(std::move(p));
    QTest::qWait(50);  // connected or not, one of the limits is running
    red.reset();
    QTest::qWait(400);
    QVERIFY(!tarea.isReady());
  }

  void redirecciones_data() {
    QTest::addColumn<int>("saltos");
    QTest::addColumn<bool>("exito");
    QTest::newRow("cinco") << 5 << true;
    QTest::newRow("seis") << 6 << false;
  }
  void redirecciones() {
    QFETCH(int, saltos);
    QFETCH(bool, exito);
    ServidorLocal servidor;
    servidor.srv().Get(R"(/api/saltos/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int faltan = std::stoi(req.matches[1]);
      if (faltan == 0) return responder(res, 200, Json{{"llegada", true}});
      res.set_redirect("/api/saltos/" + std::to_string(faltan - 1), 302);
    });
    servidor.iniciar();
    Cliente c(servidor.origen());
    const Resultado r = llamar(c.api.get(QStringLiteral("/saltos/%1").arg(saltos)));
    if (exito) {
      QVERIFY(r.json);
      QCOMPARE(*r.json, Json({{"llegada", true}}));
    } else {
      // The sixth redirect is not followed: its answer is the failure.
      QVERIFY(r.error);
      QCOMPARE(r.error->status, std::optional<int>(302));
      QCOMPARE(r.error->mensaje, QStringLiteral("El servidor respondió con un error (302)."));
      QVERIFY(!r.error->sinConexion);
    }
  }

  void tokenYRedirecciones_data() {
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("autorizacion");  // empty: none arrived
    QTest::newRow("mismo origen") << "/adentro"
                                  << "Bearer secreto";
    QTest::newRow("otro origen") << "/afuera"
                                 << "";
    QTest::newRow("otro origen y de vuelta") << "/ida"
                                             << "";
  }
  void tokenYRedirecciones() {
    QFETCH(QString, ruta);
    QFETCH(QString, autorizacion);
    ServidorLocal a, b;
    rutaEco(a.srv());
    rutaEco(b.srv());
    a.reservar();
    b.reservar();
    const std::string otro = b.origen().toStdString(), propio = a.origen().toStdString();
    a.srv().Get("/api/adentro",
                [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/api/eco", 307); });
    a.srv().Get("/api/afuera",
                [otro](const httplib::Request&, httplib::Response& res) { res.set_redirect(otro + "/api/eco", 302); });
    a.srv().Get("/api/ida", [otro](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(otro + "/api/vuelta", 302);
    });
    b.srv().Get("/api/vuelta", [propio](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(propio + "/api/eco", 302);
    });
    a.iniciar();
    b.iniciar();
    Cliente c(a.origen());
    c.api.token = QStringLiteral("secreto");
    const Resultado r = llamar(c.api.get(ruta));
    QVERIFY(r.json);
    QCOMPARE(qtextoDe(miembro(*r.json, "authorization")),
             autorizacion.isEmpty() ? QStringLiteral("null") : autorizacion);
  }

  void reglaDeRedireccion_data() {
    QTest::addColumn<QString>("desde");
    QTest::addColumn<QByteArray>("metodo");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("ubicacion");
    QTest::addColumn<QString>("hacia");  // empty: not followed
    QTest::addColumn<bool>("conAutorizacion");
    QTest::addColumn<QByteArray>("metodoFinal");
    const QString api = QStringLiteral("https://app.ejemplo.mx/api/x");
    QTest::newRow("relativa") << api << QByteArray("GET") << 302 << QByteArray("/api/y")
                              << "https://app.ejemplo.mx/api/y" << true << QByteArray("GET");
    QTest::newRow("mismo origen escrito distinto")
        << api << QByteArray("GET") << 301 << QByteArray("HTTPS://APP.ejemplo.mx:443/z") << "https://app.ejemplo.mx/z"
        << true << QByteArray("GET");
    QTest::newRow("otro puerto") << api << QByteArray("GET") << 302 << QByteArray("https://app.ejemplo.mx:8443/y")
                                 << "https://app.ejemplo.mx:8443/y" << false << QByteArray("GET");
    QTest::newRow("otro host") << api << QByteArray("GET") << 308 << QByteArray("https://cdn.ejemplo.mx/y")
                               << "https://cdn.ejemplo.mx/y" << false << QByteArray("GET");
    QTest::newRow("de https a http") << api << QByteArray("GET") << 302 << QByteArray("http://app.ejemplo.mx/api/x")
                                     << "" << false << QByteArray();
    QTest::newRow("de http a https") << "http://127.0.0.1:8080/api/x" << QByteArray("GET") << 302
                                     << QByteArray("https://127.0.0.1:8443/api/x") << "https://127.0.0.1:8443/api/x"
                                     << false << QByteArray("GET");
    QTest::newRow("archivo local") << api << QByteArray("GET") << 302 << QByteArray("file:///etc/passwd") << "" << false
                                   << QByteArray();
    QTest::newRow("sin ubicación") << api << QByteArray("GET") << 302 << QByteArray() << "" << false << QByteArray();
    QTest::newRow("no es redirección") << api << QByteArray("GET") << 200 << QByteArray("/api/y") << "" << false
                                       << QByteArray();
    QTest::newRow("303 tras HEAD") << api << QByteArray("HEAD") << 303 << QByteArray("/api/y")
                                   << "https://app.ejemplo.mx/api/y" << true << QByteArray("HEAD");
    // A request that changes something is never sent on, to its own origin or any other.
    for (const char* metodo : {"POST", "PUT", "PATCH", "DELETE"})
      for (const int st : {301, 302, 303, 307, 308})
        QTest::addRow("%d tras %s", st, metodo)
            << api << QByteArray(metodo) << st << QByteArray("/api/y") << "" << false << QByteArray();
    // A body never goes to another origin, whatever the status would make of it.
    for (const int st : {301, 302, 303, 307, 308})
      QTest::addRow("%d tras POST a otro origen", st)
          << api << QByteArray("POST") << st << QByteArray("https://otro.ejemplo.mx/api/y") << "" << false
          << QByteArray();
    QTest::newRow("307 tras POST a otro puerto")
        << api << QByteArray("POST") << 307 << QByteArray("https://app.ejemplo.mx:8443/api/y") << "" << false
        << QByteArray();
  }
  void reglaDeRedireccion() {
    QFETCH(QString, desde);
    QFETCH(QByteArray, metodo);
    QFETCH(int, status);
    QFETCH(QByteArray, ubicacion);
    QFETCH(QString, hacia);
    QFETCH(bool, conAutorizacion);
    QFETCH(QByteArray, metodoFinal);
    PeticionHttp actual(metodo, QUrl(desde));
    actual.cabeceras = {{"Content-Type", "application/json"}, {"authorization", "Bearer t"}};
    if (metodo != "GET" && metodo != "HEAD") actual.cuerpo = "{}";
    const auto siguiente = seguirRedireccion(actual, status, ubicacion);
    QCOMPARE(siguiente.has_value(), !hacia.isEmpty());
    if (!siguiente) return;
    QCOMPARE(siguiente->url, QUrl(hacia));
    QCOMPARE(tieneCabecera(siguiente->cabeceras, "Authorization"), conAutorizacion);
    QCOMPARE(siguiente->metodo, metodoFinal);
    QVERIFY(siguiente->cuerpo.isEmpty());
  }

  // What a hostile or broken server may answer: JSON nested around the depth limit and far beyond
  // it, a redirect that would carry the body (identifiers, PINs) to another origin, an answer that
  // trickles a byte at a time, slower than the overall limit but never silent for long, and answers
  // beyond the largest the kiosk takes, with and without a declared length.
  void respuestasHostiles_data() {
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<int>("totalMs");  // the overall limit; 0: none
    QTest::addColumn<int>("status");  // 0: success; -1: no answer (sinConexion)
    QTest::addColumn<bool>("invalida");  // a success the kiosk cannot use
    QTest::addColumn<int>("cuerposAfuera");  // bodies the other origin received
    QTest::addColumn<int>("cuerposPropios");  // bodies the echo of the own origin received
    // {"a": n arrays}: 1 + n levels; the limit is 256.
    QTest::newRow("anidado hasta el límite") << "/anidado/200/255" << 0 << 0 << false << 0 << 0;
    QTest::newRow("anidado un nivel más") << "/anidado/200/256" << 0 << 0 << true << 0 << 0;
    QTest::newRow("anidado 100000") << "/anidado/200/100000" << 0 << 0 << true << 0 << 0;
    QTest::newRow("error anidado 100000") << "/anidado/401/100000" << 0 << 401 << false << 0 << 0;
    QTest::newRow("307 con cuerpo a otro origen") << "/salta/307/afuera" << 0 << 0 << true << 0 << 0;
    QTest::newRow("308 con cuerpo a otro origen") << "/salta/308/afuera" << 0 << 0 << true << 0 << 0;
    QTest::newRow("302 con cuerpo a otro origen") << "/salta/302/afuera" << 0 << 0 << true << 0 << 0;
    QTest::newRow("307 con cuerpo al mismo origen") << "/salta/307/adentro" << 0 << 0 << true << 0 << 0;
    QTest::newRow("goteo más largo que el límite total") << "/goteo" << 400 << -1 << false << 0 << 0;
    QTest::newRow("goteo dentro del límite total") << "/goteo" << 10000 << 0 << false << 0 << 0;
    // Random letters, kMaximoRespuestaApi is 3 MiB: "/grande/status/letters/declared".
    QTest::newRow("respuesta casi en el máximo") << "/grande/200/3145600/1" << 0 << 0 << false << 0 << 0;
    QTest::newRow("respuesta de 5 MB") << "/grande/200/5242880/1" << 0 << 0 << true << 0 << 0;
    QTest::newRow("respuesta de 5 MB sin largo declarado") << "/grande/200/5242880/0" << 0 << 0 << true << 0 << 0;
    QTest::newRow("error de 5 MB") << "/grande/422/5242880/1" << 0 << 422 << false << 0 << 0;
  }
  void respuestasHostiles() {
    QFETCH(QString, ruta);
    QFETCH(int, totalMs);
    QFETCH(int, status);
    QFETCH(bool, invalida);
    QFETCH(int, cuerposAfuera);
    QFETCH(int, cuerposPropios);
    ServidorLocal propio, otro;
    std::atomic<int> afuera = 0, adentro = 0;
    // Counts the bodies that arrive and accepts them, as a host that took the records would.
    auto eco = [](std::atomic<int>& cuenta) {
      return [&cuenta](const httplib::Request& req, httplib::Response& res) {
        if (!req.body.empty()) ++cuenta;
        responder(res, 200, Json{{"data", {{"resultados", Json::array()}}}});
      };
    };
    otro.srv().Post("/api/eco", eco(afuera));
    propio.srv().Post("/api/eco", eco(adentro));
    otro.reservar();
    const std::string afueraUrl = otro.origen().toStdString() + "/api/eco";
    propio.srv().Post(R"(/api/anidado/(\d+)/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const size_t n = std::stoul(req.matches[2]);
      res.status = std::stoi(req.matches[1]);
      const char* clave = res.status == 200 ? "a" : "error";
      res.set_content("{\"" + std::string(clave) + "\":" + std::string(n, '[') + std::string(n, ']') + "}",
                      "application/json");
    });
    propio.srv().Post(R"(/api/salta/(\d+)/(\w+))", [afueraUrl](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(req.matches[2] == "afuera" ? afueraUrl : std::string("/api/eco"), std::stoi(req.matches[1]));
    });
    propio.srv().Post(R"(/api/grande/(\d+)/(\d+)/(\d))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      std::string letras(std::stoul(req.matches[2]), 'a');
      uint32_t semilla = 5;
      for (char& c : letras) c = char('a' + (semilla = semilla * 1103515245u + 12345u) % 26);
      auto cuerpo = std::make_shared<std::string>(Json{{res.status == 200 ? "a" : "error", letras}}.dump());
      // A "+json" type the test server does not compress.
      if (req.matches[3] == "1") return res.set_content(*cuerpo, "application/vnd.tarvelo+json");
      res.set_chunked_content_provider("application/vnd.tarvelo+json", [cuerpo](size_t desde, httplib::DataSink& sink) {
        if (desde >= cuerpo->size()) {
          sink.done();
          return true;
        }
        return sink.write(cuerpo->data() + desde, std::min<size_t>(64 * 1024, cuerpo->size() - desde));
      });
    });
    propio.srv().Post("/api/goteo", [](const httplib::Request&, httplib::Response& res) {
      // One byte every 100 ms, 1.6 s in all: the silence limit of 1 s never trips.
      res.set_chunked_content_provider("application/json; charset=utf-8", [](size_t, httplib::DataSink& sink) {
        const std::string texto = std::string(9, ' ') + R"({"a":1})";
        for (const char c : texto) {
          if (!sink.write(&c, 1)) return false;
          std::this_thread::sleep_for(100ms);
        }
        sink.done();
        return true;
      });
    });
    otro.iniciar();
    propio.iniciar();
    LimitesHttp l = limites(5s, 1s);
    l.total = std::chrono::milliseconds(totalMs);
    Cliente c(propio.origen(), l);
    c.api.token = QStringLiteral("dev");

    const Resultado r = llamar(c.api.post(ruta, Json{{"identificador", "7001"}, {"pin", "123456"}}));
    if (status == 0 && !invalida) {
      QVERIFY2(r.json, r.error ? qPrintable(r.error->mensaje) : r.invalida.value_or("").c_str());
    } else if (invalida) {
      QVERIFY(r.invalida);
      QCOMPARE(r.mensajeInvalida, kRespuestaInesperada);
    } else if (status < 0) {
      QVERIFY(r.error);
      QVERIFY(r.error->sinConexion);
      QCOMPARE(r.error->mensaje, QStringLiteral("Sin conexión con el servidor."));
    } else {
      // Like a refusal of the server: its status, and the generic text of an answer it cannot read.
      QVERIFY(r.error);
      QVERIFY(!r.error->sinConexion);
      QCOMPARE(r.error->status, std::optional<int>(status));
      QCOMPARE(r.error->mensaje, QStringLiteral("El servidor respondió con un error (%1).").arg(status));
      QVERIFY(!r.error->datos);
    }
    QCOMPARE(afuera.load(), cuerposAfuera);
    QCOMPARE(adentro.load(), cuerposPropios);
  }

  // Every framing a server can give a body, each carrying far more than the kiosk takes (the server
  // sends 8 to 16 MiB and stops; a compression bomb inflates to 1 GiB from 1 MiB), and redirects back
  // to the same route or round two routes, for a request that changes nothing (GET) and for one that
  // changes something (POST). The kiosk stays up and reads on no further than its bound, a request
  // that changes something reaches the server once, and each outcome is one the screens can say.
  void cadaRespuestaAcotada_data() {
    QTest::addColumn<QByteArray>("metodo");
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("final");  // "exito", "inutilizable", "redireccion" or the refusal's status
    QTest::addColumn<int>("pedidos");  // requests the server received
    const QStringList inutilizables{"largo de 4 GB",
                                    "sin largo",
                                    "un trozo de 4 GB",
                                    "trozos pequeños",
                                    "bomba gzip",
                                    "bomba gzip sin largo",
                                    "comprimida más allá del máximo"};
    for (const QByteArray& metodo : {QByteArray("GET"), QByteArray("POST")}) {
      const bool get = metodo == "GET";
      QTest::addRow("%s normal", metodo.constData()) << metodo << "normal"
                                                     << "exito" << 1;
      for (const QString& caso : inutilizables)
        QTest::addRow("%s %s", metodo.constData(), qPrintable(caso)) << metodo << caso << "inutilizable" << 1;
      QTest::addRow("%s error sin largo", metodo.constData()) << metodo << "error sin largo"
                                                              << "422" << 1;
      // A GET follows five redirects and gives the sixth answer back as a refusal; a POST follows none.
      QTest::addRow("%s 307 a sí misma", metodo.constData())
          << metodo << "307 a sí misma" << (get ? "307" : "redireccion") << (get ? 6 : 1);
      QTest::addRow("%s bucle de 302", metodo.constData())
          << metodo << "bucle de 302" << (get ? "302" : "redireccion") << (get ? 6 : 1);
      QTest::addRow("%s 303", metodo.constData()) << metodo << "303" << (get ? "exito" : "redireccion") << 1;
    }
  }
  void cadaRespuestaAcotada() {
    QFETCH(QByteArray, metodo);
    QFETCH(QString, caso);
    QFETCH(QString, final);
    QFETCH(int, pedidos);
    const std::string c = caso.toStdString();
    static constexpr size_t kMiB = 1024 * 1024;
    // 16 MiB of two letters: about 8 times smaller compressed, well below Qt's bomb check. Made
    // before the server answers anything, so that no answer waits for it.
    static const std::string comprimida = [] {
      std::string t = pruebas::letras(16 * kMiB);
      for (char& ch : t) ch = ch < 'n' ? 'a' : 'b';
      return pruebas::gzip("{\"a\":\"" + t + "\"}");
    }();
    static const std::string bomba = pruebas::bombaGzip(1024);  // 1 GiB of zeros
    pruebas::ServidorQueEscribe servidor([&](const std::string& pedido, const auto& enviar) {
      const std::string json = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
      // An answer of letters inside a JSON text, `n` bytes of them at most, cut when the client goes.
      auto letrasHasta = [&](size_t n) {
        const std::string pieza = pruebas::letras(64 * 1024);
        for (size_t hecho = 0; hecho < n; hecho += pieza.size())
          if (!enviar(pieza)) return false;
        return true;
      };
      auto redirigir = [&](int status, const char* ubicacion) {
        enviar("HTTP/1.1 " + std::to_string(status) + " Otra\r\nLocation: " + ubicacion +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      };
      if (c == "normal" || pedido.find(" /api/destino ") != std::string::npos) {
        enviar(json + "Content-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}");
      } else if (c == "largo de 4 GB") {
        if (enviar(json + "Content-Length: 4294967296\r\n\r\n{\"a\":\"")) letrasHasta(8 * kMiB);
      } else if (c == "sin largo" || c == "error sin largo") {
        const std::string inicio = c == "sin largo" ? json : "HTTP/1.1 422 No\r\nContent-Type: application/json\r\n";
        if (enviar(inicio + "Connection: close\r\n\r\n{\"error\":\"")) letrasHasta(8 * kMiB);
      } else if (c == "un trozo de 4 GB") {
        if (enviar(json + "Transfer-Encoding: chunked\r\n\r\n100000000\r\n{\"a\":\"")) letrasHasta(16 * kMiB);
      } else if (c == "trozos pequeños") {
        if (!enviar(json + "Transfer-Encoding: chunked\r\n\r\n6\r\n{\"a\":\"\r\n")) return;
        const std::string trozo = "1000\r\n" + pruebas::letras(4096) + "\r\n";
        for (size_t hecho = 0; hecho < 8 * kMiB; hecho += 4096)
          if (!enviar(trozo)) return;
        enviar("2\r\n\"}\r\n0\r\n\r\n");
      } else if (c.rfind("bomba gzip", 0) == 0) {
        const std::string largo = c == "bomba gzip" ? "Content-Length: " + std::to_string(bomba.size()) + "\r\n" : "";
        enviar(json + "Content-Encoding: gzip\r\n" + largo + "Connection: close\r\n\r\n" + bomba);
      } else if (c == "comprimida más allá del máximo") {
        enviar(json + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(comprimida.size()) + "\r\n\r\n" +
               comprimida);
      } else if (c == "307 a sí misma") {
        redirigir(307, "/api/ruta");
      } else if (c == "bucle de 302") {
        redirigir(302, pedido.find(" /api/ruta ") != std::string::npos ? "/api/otra" : "/api/ruta");
      } else if (c == "303") {
        redirigir(303, "/api/destino");
      }
    });
    Cliente cliente(servidor.origen(), limites(5s, 5s));
    const Resultado r = metodo == "GET" ? llamar(cliente.api.get(QStringLiteral("/ruta")))
                                        : llamar(cliente.api.post(QStringLiteral("/ruta"), Json{{"pin", "123456"}}));
    if (final == u"exito") {
      QVERIFY2(r.json, r.error ? qPrintable(r.error->mensaje) : r.invalida.value_or("").c_str());
    } else if (final == u"inutilizable" || final == u"redireccion") {
      QVERIFY2(r.invalida, r.error ? qPrintable(r.error->mensaje) : "sin falla");
      QCOMPARE(r.mensajeInvalida, kRespuestaInesperada);
      QCOMPARE(QString::fromStdString(*r.invalida).contains(QStringLiteral("redirección")), final == u"redireccion");
    } else {
      QVERIFY(r.error);
      QVERIFY(!r.error->sinConexion);
      QCOMPARE(r.error->status, std::optional<int>(final.toInt()));
      QCOMPARE(r.error->mensaje, QStringLiteral("El servidor respondió con un error (%1).").arg(final));
    }
    QCOMPARE(int(servidor.cuantas(metodo.toStdString() + " /api/ruta ") +
                 servidor.cuantas(metodo.toStdString() + " /api/otra ")),
             pedidos);
  }

  // The overall limit is told apart from the others at the HTTP layer, and covers the redirects too.
  void elLimiteTotalCubreLasRedirecciones() {
    ServidorLocal servidor;
    servidor.srv().Get(R"(/api/lento/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      std::this_thread::sleep_for(150ms);
      const int faltan = std::stoi(req.matches[1]);
      if (faltan == 0) return responder(res, 200, Json::object());
      res.set_redirect("/api/lento/" + std::to_string(faltan - 1), 302);
    });
    servidor.iniciar();
    QNetworkAccessManager red;
    Http http(&red);
    // Each step is well inside the silence limit; four of them are not inside the overall one.
    LimitesHttp l = limites(5s, 5s);
    l.total = 400ms;
    QCOMPARE(fallaDe(http, servidor.origen() + QStringLiteral("/api/lento/3"), l), std::optional<Tipo>(Tipo::Total));
    l.total = 5s;
    QCOMPARE(fallaDe(http, servidor.origen() + QStringLiteral("/api/lento/3"), l), std::nullopt);
  }

  // Certificates are verified against the system's authorities plus those a test adds; an unknown
  // authority means no connection, and an encrypted origin never redirects to a plain one.
  void certificados() {
    ServidorLocal seguro(_certificados.servidor(), "https");
    ServidorLocal plano;
    std::atomic<int> pedidosPlanos = 0;
    plano.srv().Get("/api/eco", [&](const httplib::Request&, httplib::Response& res) {
      ++pedidosPlanos;
      responder(res, 200, Json::object());
    });
    plano.iniciar();
    QVERIFY(seguro.srv().is_valid());
    rutaEco(seguro.srv());
    const std::string destinoPlano = plano.origen().toStdString() + "/api/eco";
    seguro.srv().Get("/api/bajar", [destinoPlano](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(destinoPlano, 302);
    });
    seguro.iniciar();
    const auto ca = _certificados.autoridad();
    QCOMPARE(ca.size(), 1);

    Cliente confiado(seguro.origen(), limites(5s, 5s), ca);
    confiado.api.token = QStringLiteral("secreto");
    QCOMPARE(*llamar(confiado.api.get(QStringLiteral("/eco"))).json, Json({{"authorization", "Bearer secreto"}}));

    const Resultado bajada = llamar(confiado.api.get(QStringLiteral("/bajar")));
    QVERIFY(bajada.error);
    QCOMPARE(bajada.error->status, std::optional<int>(302));
    QCOMPARE(pedidosPlanos.load(), 0);

    Cliente desconfiado(seguro.origen());
    QCOMPARE(fallaDe(desconfiado.http, seguro.origen() + QStringLiteral("/api/eco"), limites(5s, 5s)),
             std::optional<Tipo>(Tipo::Seguridad));
    const Resultado r = llamar(desconfiado.api.get(QStringLiteral("/eco")));
    QVERIFY(r.error);
    QVERIFY(r.error->sinConexion);
    QVERIFY(!r.error->enviada);  // refused before a byte of the request left
  }

  void descargas_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<bool>("completa");
    QTest::newRow("con tamaño") << "/archivo" << true;
    QTest::newRow("tamaño desconocido") << "/a-trozos" << true;
    QTest::newRow("tras una redirección") << "/mudado" << true;
    QTest::newRow("no existe") << "/no-existe" << false;
    QTest::newRow("no existe, con una página grande") << "/no-existe-grande" << false;
    QTest::newRow("se detiene a medias") << "/a-medias" << false;
  }
  // The file is replaced only by a whole, successful body; progress reports received and total bytes.
  void descargas() {
    QFETCH(QString, caso);
    QFETCH(bool, completa);
    std::string datos(300 * 1024, '\0');
    for (size_t i = 0; i < datos.size(); ++i) datos[i] = char((i * 7919) % 251);
    ServidorLocal servidor;
    servidor.srv().Get("/archivo", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(datos, "application/octet-stream");
    });
    servidor.srv().Get("/mudado",
                       [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/archivo", 302); });
    servidor.srv().Get("/a-trozos", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [&](size_t desde, httplib::DataSink& sink) {
        const size_t n = std::min<size_t>(64 * 1024, datos.size() - desde);
        sink.write(datos.data() + desde, n);
        if (desde + n == datos.size()) sink.done();
        return true;
      });
    });
    servidor.srv().Get("/a-medias", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(datos.size(), "application/octet-stream",
                               [&](size_t desde, size_t, httplib::DataSink& sink) {
                                 if (desde > 0) return false;
                                 sink.write(datos.data(), datos.size() / 2);
                                 servidor.esperarLiberacion();
                                 return false;
                               });
    });
    servidor.srv().Get("/no-existe", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>no</html>", "text/html");
    });
    // Larger than what a download keeps buffered: it must still be read whole.
    const std::string paginaGrande(3 * 1024 * 1024, 'n');
    servidor.srv().Get("/no-existe-grande", [&](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(paginaGrande, "application/octet-stream");
    });
    servidor.iniciar();

    QTemporaryDir carpeta;
    const QString archivo = carpeta.filePath(QStringLiteral("Tarvelo-Kiosko-Setup.exe"));
    {
      QFile viejo(archivo);
      QVERIFY(viejo.open(QIODevice::WriteOnly));
      viejo.write("viejo");
    }
    QNetworkAccessManager red;
    Http http(&red);
    PeticionHttp p("GET", QUrl(servidor.origen() + caso));
    p.limites = limites(5s, 300ms);
    std::vector<std::pair<qint64, qint64>> avances;
    p.progreso = [&avances](qint64 recibidos, qint64 total) { avances.emplace_back(recibidos, total); };
    std::optional<RespuestaHttp> respuesta;
    std::optional<Tipo> falla;
    try {
      respuesta = correr(http.descargar(std::move(p), archivo), 15s);
    } catch (const ErrorTransporte& e) {
      falla = e.tipo;
    }

    QFile leido(archivo);
    QVERIFY(leido.open(QIODevice::ReadOnly));
    const QByteArray contenido = leido.readAll();
    if (completa) {
      QVERIFY(respuesta);
      QCOMPARE(respuesta->status, 200);
      QVERIFY(contenido == QByteArray::fromStdString(datos));
      QVERIFY(!avances.empty());
      // Without a declared size the total stays unknown (-1), also once the body is complete.
      const qint64 total = caso == u"/a-trozos" ? -1 : qint64(datos.size());
      QCOMPARE(avances.back(), std::make_pair(qint64(datos.size()), total));
      for (size_t i = 0; i + 1 < avances.size(); ++i) {
        QCOMPARE(avances[i].second, total);
        QVERIFY(avances[i + 1].first >= avances[i].first);
      }
    } else {
      QCOMPARE(contenido, QByteArray("viejo"));
      if (caso.startsWith(u"/no-existe")) {
        QVERIFY(respuesta);
        QCOMPARE(respuesta->status, 404);
        // A page beyond what a failed download keeps is dropped, and the transfer does not stall.
        QCOMPARE(respuesta->cuerpo.size(), caso == u"/no-existe" ? qsizetype(15) : qsizetype(0));
        QCOMPARE(respuesta->excedida, caso != u"/no-existe");
        QVERIFY(avances.empty());
      } else {
        QCOMPARE(falla, std::optional<Tipo>(Tipo::Silencio));
      }
    }
    QCOMPARE(QDir(carpeta.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Tarvelo-Kiosko-Setup.exe"});
  }

  void origen_data() {
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("origen");
    QTest::addColumn<bool>("aviso");
    const QString produccion = QString::fromLatin1(kServidorProduccion);
    QTest::newRow("sin valor") << QString() << produccion << false;
    QTest::newRow("127.0.0.1") << "http://127.0.0.1:8080"
                               << "http://127.0.0.1:8080" << false;
    QTest::newRow("otra de 127/8 con barra") << "http://127.8.9.10:9/"
                                             << "http://127.8.9.10:9" << false;
    QTest::newRow("::1") << "http://[::1]:8080"
                         << "http://[::1]:8080" << false;
    QTest::newRow("localhost") << "http://LocalHost:3000"
                               << "http://localhost:3000" << false;
    QTest::newRow("https a otro host") << "https://pruebas.tarvelo.mx"
                                       << "https://pruebas.tarvelo.mx" << false;
    QTest::newRow("http a la red local") << "http://192.168.1.20:8080" << produccion << true;
    QTest::newRow("http a un nombre") << "http://app.tarvelo.mx" << produccion << true;
    QTest::newRow("parece local sin serlo") << "http://127.0.0.1.ejemplo.mx" << produccion << true;
    QTest::newRow("localhost de otro dominio") << "http://localhost.ejemplo.mx" << produccion << true;
    QTest::newRow("otro esquema") << "ftp://127.0.0.1" << produccion << true;
    QTest::newRow("con ruta") << "http://127.0.0.1:8080/api" << produccion << true;
    QTest::newRow("con usuario") << "https://yo:clave@pruebas.tarvelo.mx" << produccion << true;
    QTest::newRow("sin esquema") << "127.0.0.1:8080" << produccion << true;
  }
  void origen() {
    QFETCH(QString, valor);
    QFETCH(QString, origen);
    QFETCH(bool, aviso);
    QString texto;
    const QUrl url = origenServidor(valor.isNull() ? std::nullopt : std::optional<QString>(valor), &texto);
    QCOMPARE(url.toString(), origen);
    QCOMPARE(!texto.isEmpty(), aviso);
    QVERIFY(!texto.contains(QStringLiteral("clave")));  // an address's password is never repeated
  }

  // The process's instance: production limits, and a refused TARVELO_SERVIDOR said on standard error.
  void instanciaDelProceso() {
    const LimitesHttp produccion;
    QCOMPARE(produccion.conexion, std::chrono::milliseconds(8000));
    QCOMPARE(produccion.silencio, std::chrono::milliseconds(20000));
    QCOMPARE(produccion.redirecciones, 5);

    qputenv("TARVELO_SERVIDOR", "http://10.20.30.40:8080");
    QTemporaryFile salida;
    QVERIFY(salida.open());
    std::fflush(stderr);
    const int copia = ::dup(STDERR_FILENO);
    ::dup2(salida.handle(), STDERR_FILENO);
    Servicios servicios(piezasDelProceso(nullptr, nullptr));
    Api& api = servicios.api;
    std::fflush(stderr);
    ::dup2(copia, STDERR_FILENO);
    ::close(copia);
    qunsetenv("TARVELO_SERVIDOR");

    QCOMPARE(api.cliente.base, QUrl(QStringLiteral("https://app.tarvelo.mx/api")));
    QCOMPARE(api.cliente.limites.conexion, std::chrono::milliseconds(8000));
    QCOMPARE(api.cliente.limites.silencio, std::chrono::milliseconds(20000));
    QCOMPARE(api.cliente.limites.redirecciones, 5);
    QCOMPARE(api.cliente.limites.total, std::chrono::milliseconds(120000));
    QCOMPARE(LimitesHttp{}.total, std::chrono::milliseconds(0));  // downloads keep their own rules
    QCOMPARE(api.cliente.http, &servicios.http);
    QVERIFY(!api.token);
    salida.seek(0);
    const QString aviso = QString::fromLocal8Bit(salida.readAll());
    QVERIFY2(aviso.contains(QStringLiteral("TARVELO_SERVIDOR no se usa")), qPrintable(aviso));
    QVERIFY(aviso.contains(QStringLiteral("https://app.tarvelo.mx")));
  }
};

QTEST_MAIN(PruebaApi)
#include "prueba_api.moc"
