// The offline queue against a real local server whose answers each case chooses: batches, partial and
// repeated answers, refusals, the refused list's cap, revocation, wrongly shaped answers, records
// added while a send waits, the corrected clock and the timer.
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>
#include <cstdio>
#include <set>
#include <unistd.h>

#include "comun/carpeta_temporal.h"
#include "comun/correr.h"
#include "comun/servidores_locales.h"
#include "core/api.h"
#include "core/cola.h"

using namespace tarvelo;
using tarvelo::pruebas::correr;

namespace {

const Instante kMediodia{1797336000000000};  // 2026-12-15T12:00:00Z

std::pair<int, std::string> aceptarTodo(const Json& items) {
  Json resultados = Json::array();
  for (const auto& i : items) resultados.push_back(Json{{"idLocal", i["idLocal"]}, {"estado", "aceptada"}});
  return {200, Json{{"data", {{"resultados", resultados}}}}.dump()};
}

// A server that answers "/api/kiosko/sincronizar" as the case says and keeps what it received.
struct Montaje {
  pruebas::ServidorLocal servidor;
  std::mutex m;
  std::vector<Json> recibidos;
  // Given the items sent: the status and the body to answer.
  std::function<std::pair<int, std::string>(const Json& items)> responder = aceptarTodo;
  // When set, answers in place of `responder` (a redirect, a trickle).
  std::function<void(httplib::Response&)> desviar;
  bool colgar = false;

  QNetworkAccessManager red;
  std::unique_ptr<Http> http;
  std::unique_ptr<Api> api;
  pruebas::AlmacenDePrueba almacen;
  RelojManual reloj{kMediodia};
  std::unique_ptr<Cola> cola;

  explicit Montaje(std::chrono::milliseconds total = std::chrono::milliseconds(0)) {
    servidor.srv().Post("/api/kiosko/sincronizar", [this](const httplib::Request& req, httplib::Response& res) {
      const Json cuerpo = Json::parse(req.body);
      {
        std::lock_guard l(m);
        recibidos.push_back(cuerpo);
      }
      if (desviar) return desviar(res);
      if (colgar) servidor.esperarLiberacion();
      const auto [status, texto] = responder(cuerpo["items"]);
      res.status = status;
      res.set_content(texto, "application/json");
    });
    servidor.iniciar();
    http = std::make_unique<Http>(&red);
    LimitesHttp limites;
    limites.conexion = std::chrono::seconds(5);
    limites.silencio = std::chrono::seconds(10);
    limites.total = total;
    api = std::make_unique<Api>(*http, QUrl(servidor.origen() + "/api"), limites);
    almacen.almacen.token = QStringLiteral("tok");
    api->token = almacen.almacen.token;
    cola = std::make_unique<Cola>(almacen.almacen, *api, reloj);
  }

  void agregar(int n) {
    for (int k = 0; k < n; ++k) {
      correr(cola->agregar(QStringLiteral("E%1").arg(k), QStringLiteral("123456"), QStringLiteral("entrada")));
      reloj.avanzar(1000);  // one millisecond apart, so every record has its own "idLocal"
    }
  }
  size_t envios() {
    std::lock_guard l(m);
    return recibidos.size();
  }
  std::vector<std::string> identificadores(const ListaJson& lista) {
    std::vector<std::string> ids;
    for (const auto& e : lista) ids.push_back(textoDe(e, "identificador"));
    return ids;
  }
};

Json respuesta(std::initializer_list<Json> resultados) { return Json{{"data", {{"resultados", Json(resultados)}}}}; }

std::string anidado(size_t n) { return std::string(n, '[') + std::string(n, ']'); }

// What the code run wrote to standard error.
template <typename F>
std::string stderrDe(F&& f) {
  QTemporaryFile salida;
  if (!salida.open()) return {};
  std::fflush(stderr);
  const int copia = ::dup(STDERR_FILENO);
  ::dup2(salida.handle(), STDERR_FILENO);
  f();
  std::fflush(stderr);
  ::dup2(copia, STDERR_FILENO);
  ::close(copia);
  salida.seek(0);
  return salida.readAll().toStdString();
}

}  // namespace

class PruebaCola : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    qputenv("TZ", "America/Mexico_City");
    tzset();
  }

  void registrosConRelojesAbsurdos_data() {
    QTest::addColumn<QString>("pc");  // the PC's clock
    QTest::addColumn<QString>("corregido");  // where the offset puts it; empty: no offset
    QTest::addColumn<QStringList>("sellos");  // "horaDispositivo" of two records added one second apart
    // clang-format off
    QTest::newRow("desfase al año 1") << "2026-12-15T12:00:00Z" << "0001-01-01T00:00:00Z"
        << QStringList{"2026-12-15T12:00:00.000Z", "2026-12-15T12:00:01.000Z"};
    QTest::newRow("desfase al año 10000") << "2026-12-15T12:00:00Z" << "+10000-01-01T00:00:00Z"
        << QStringList{"2026-12-15T12:00:00.000Z", "2026-12-15T12:00:01.000Z"};
    QTest::newRow("PC en 1601 sin desfase") << "1601-01-01T00:00:00Z" << QString()
        << QStringList{"1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00.000001Z"};
    QTest::newRow("PC en el año 30000 sin desfase") << "+30000-01-01T00:00:00Z" << QString()
        << QStringList{"9999-12-31T23:59:59.999999Z", "9999-12-31T23:59:59.999998Z"};
    // clang-format on
  }
  // A clock that says something absurd, through the offset or on the PC itself: every record keeps
  // an "idLocal" of decimal digits without sign and a "horaDispositivo" with a four-digit year, the
  // same instant in both, and no two records share an "idLocal".
  void registrosConRelojesAbsurdos() {
    QFETCH(QString, pc);
    QFETCH(QString, corregido);
    QFETCH(QStringList, sellos);
    Montaje m;
    m.reloj.fijar(*leerIso(pc));
    if (!corregido.isEmpty()) m.cola->desfase = *leerIso(corregido) - *leerIso(pc);
    correr(m.cola->agregar("1001", "111111", "entrada"));
    m.reloj.avanzar(kMicrosPorSegundo);
    correr(m.cola->agregar("1002", "222222", "salida"));
    QStringList horas;
    std::set<std::string> ids;
    for (const auto& r : m.cola->pendientes()) {
      const std::string id = textoDe(r, "idLocal");
      const QString hora = QString::fromStdString(textoDe(r, "horaDispositivo"));
      QVERIFY2(!id.empty() && id.find_first_not_of("0123456789") == std::string::npos, id.c_str());
      QVERIFY2(id == "0" || id[0] != '0', id.c_str());
      QCOMPARE(std::to_string(leerIso(hora)->us), id);
      horas << hora;
      ids.insert(id);
    }
    QCOMPARE(horas, sellos);
    QCOMPARE(ids.size(), size_t(2));
  }

  void sinRegistrosOSinTokenNoSeEnviaNada() {
    Montaje m;
    QCOMPARE(correr(m.cola->sincronizar()), 0);
    m.agregar(1);
    m.almacen.almacen.token = QString();  // an empty token is no link
    QCOMPARE(correr(m.cola->sincronizar()), 0);
    m.almacen.almacen.token.reset();
    QCOMPARE(correr(m.cola->sincronizar()), 0);
    QCOMPARE(m.envios(), size_t(0));
    QCOMPARE(m.cola->pendientes().size(), size_t(1));
  }

  void registroConHoraCorregidaYSusDosFormas() {
    Montaje m;
    m.cola->desfase = 90 * kMicrosPorSegundo;
    QSignalSpy avisos(m.cola.get(), &Cola::cambio);
    correr(m.cola->agregar(" 1001 ", "482913", "salida"));
    QCOMPARE(avisos.count(), 1);
    QCOMPARE(codificar(m.cola->pendientes().front()),
             std::string(R"({"idLocal":"1797336090000000","identificador":" 1001 ","pin":"482913",)"
                         R"("horaDispositivo":"2026-12-15T12:01:30.000Z","accion":"salida"})"));
    m.reloj.avanzar(123456);
    correr(m.cola->agregar("1002", "111111", "entrada"));
    QCOMPARE(textoDe(m.cola->pendientes().back(), "horaDispositivo"), std::string("2026-12-15T12:01:30.123456Z"));
    QCOMPARE(textoDe(m.cola->pendientes().back(), "idLocal"), std::string("1797336090123456"));
    QCOMPARE(m.envios(), size_t(0));  // agregar does not send

    // Kept across a restart.
    Cola otra(m.almacen.almacen, *m.api, m.reloj);
    m.almacen.almacen.token.reset();  // so the send that iniciar starts has nothing to do
    correr(otra.iniciar());
    QCOMPARE(otra.pendientes().size(), size_t(2));
    otra.detener();
  }

  void unAtrasoSeVaDeCienEnCienEnOrden() {
    Montaje m;
    m.agregar(250);
    const auto antes = m.identificadores(m.cola->pendientes());
    QCOMPARE(correr(m.cola->sincronizar()), 100);
    QCOMPARE(m.cola->pendientes().size(), size_t(150));
    QCOMPARE(m.identificadores(m.cola->pendientes()), std::vector<std::string>(antes.begin() + 100, antes.end()));
    QCOMPARE(m.recibidos[0]["items"].size(), size_t(100));
    QCOMPARE(textoDe(m.recibidos[0]["items"][0], "identificador"), std::string("E0"));
    QCOMPARE(correr(m.cola->sincronizar()), 100);
    QCOMPARE(correr(m.cola->sincronizar()), 50);
    QVERIFY(m.cola->pendientes().empty());
    QCOMPARE(*m.almacen.seguro->leer("cola"), std::string("[]"));
  }

  void respuestasParcialesRepetidasYNumericas() {
    Montaje m;
    m.agregar(5);
    const auto& p = m.cola->pendientes();
    const std::string id0 = textoDe(p[0], "idLocal"), id2 = textoDe(p[2], "idLocal"), id4 = textoDe(p[4], "idLocal");
    m.responder = [&](const Json&) {
      // Three of five answered, one of them twice and one by number.
      return std::pair{200, respuesta({{{"idLocal", id0}, {"estado", "aceptada"}},
                                       {{"idLocal", id0}, {"estado", "duplicada"}},
                                       {{"idLocal", std::stoll(id2)}, {"estado", "aceptada"}},
                                       {{"idLocal", id4}, {"estado", "otra cosa"}}})
                                .dump()};
    };
    QCOMPARE(correr(m.cola->sincronizar()), 3);
    QCOMPARE(m.identificadores(m.cola->pendientes()), (std::vector<std::string>{"E1", "E3"}));
    QVERIFY(m.cola->rechazados().empty());
  }

  void rechazosConYSinRegistroDelLote() {
    Montaje m;
    m.agregar(2);
    const std::string id1 = textoDe(m.cola->pendientes()[1], "idLocal");
    const std::string hora1 = textoDe(m.cola->pendientes()[1], "horaDispositivo");
    m.responder = [&](const Json&) {
      return std::pair{200,
                       respuesta({{{"idLocal", id1}, {"estado", "rechazada"}, {"motivo", {{"codigo", "pin"}}}},
                                  {{"idLocal", "999"}, {"estado", "rechazada"}, {"motivo", "Empleado desconocido"}}})
                           .dump()};
    };
    QCOMPARE(correr(m.cola->sincronizar()), 2);
    QCOMPARE(m.identificadores(m.cola->pendientes()), std::vector<std::string>{"E0"});
    QCOMPARE(m.cola->rechazados().size(), size_t(2));
    QCOMPARE(codificar(m.cola->rechazados()[0]),
             R"({"identificador":"E1","hora":")" + hora1 + R"(","motivo":{"codigo":"pin"}})");
    QCOMPARE(codificar(m.cola->rechazados()[1]),
             std::string(R"({"identificador":null,"hora":null,"motivo":"Empleado desconocido"})"));
    QCOMPARE(*m.almacen.seguro->leer("rechazadas"), codificarLista(m.cola->rechazados()));

    QSignalSpy avisos(m.cola.get(), &Cola::cambio);
    correr(m.cola->limpiarRechazadas());
    QVERIFY(m.cola->rechazados().empty());
    QCOMPARE(*m.almacen.seguro->leer("rechazadas"), std::string("[]"));
    QCOMPARE(avisos.count(), 1);
  }

  void laListaDeRechazosGuardaLosDoscientosMasNuevos() {
    Montaje m;
    ListaJson viejos;
    for (int k = 0; k < 190; ++k)
      viejos.push_back(Json{{"identificador", "viejo" + std::to_string(k)}, {"hora", nullptr}, {"motivo", "x"}});
    m.almacen.seguro->escribir("rechazadas", codificarLista(viejos));
    correr(m.cola->iniciar());  // nothing queued yet: the send it starts returns at once
    m.cola->detener();
    m.agregar(15);
    m.responder = [](const Json& items) {
      Json rs = Json::array();
      for (const auto& i : items)
        rs.push_back(Json{{"idLocal", i["idLocal"]}, {"estado", "rechazada"}, {"motivo", "PIN incorrecto"}});
      return std::pair{200, Json{{"data", {{"resultados", rs}}}}.dump()};
    };
    QCOMPARE(correr(m.cola->sincronizar()), 15);
    QCOMPARE(m.cola->rechazados().size(), size_t(200));
    QCOMPARE(textoDe(m.cola->rechazados().front(), "identificador"), std::string("viejo5"));
    QCOMPARE(textoDe(m.cola->rechazados().back(), "identificador"), std::string("E14"));
  }

  void revocacionYSuFin() {
    Montaje m;
    m.agregar(2);
    QSignalSpy avisos(m.cola.get(), &Cola::cambio);
    m.responder = [](const Json&) {
      return std::pair{401, std::string(R"({"error":"Este kiosko fue desactivado."})")};
    };
    QCOMPARE(correr(m.cola->sincronizar()), 0);
    QVERIFY(m.cola->revocado);
    QCOMPARE(avisos.count(), 1);
    QCOMPARE(m.cola->pendientes().size(), size_t(2));
    QCOMPARE(correr(m.cola->sincronizar()), 0);  // still revoked: no second notice
    QCOMPARE(avisos.count(), 1);
    m.cola->marcarRevocado(true);
    QCOMPARE(avisos.count(), 1);

    // Another failure changes nothing; the next completed run clears the mark.
    m.responder = [](const Json&) { return std::pair{503, std::string("<html>mantenimiento</html>")}; };
    QCOMPARE(correr(m.cola->sincronizar()), 0);
    QVERIFY(m.cola->revocado);
    m.responder = [](const Json&) { return std::pair{200, respuesta({}).dump()}; };
    QCOMPARE(correr(m.cola->sincronizar()), 0);
    QVERIFY(!m.cola->revocado);
    QCOMPARE(avisos.count(), 2);
    QCOMPARE(m.cola->pendientes().size(), size_t(2));  // nothing was answered for
  }

  void respuestasMalFormadasNoCambianNada_data() {
    QTest::addColumn<QString>("cuerpo");
    QTest::newRow("sin data") << R"({"ok":true})";
    QTest::newRow("data no es objeto") << R"({"data":[1]})";
    QTest::newRow("resultados no es arreglo") << R"({"data":{"resultados":{"a":1}}})";
    QTest::newRow("un resultado no es objeto") << R"({"data":{"resultados":[{"idLocal":"1","estado":"aceptada"},7]}})";
  }
  void respuestasMalFormadasNoCambianNada() {
    QFETCH(QString, cuerpo);
    Montaje m;
    m.agregar(3);
    const std::string guardado = *m.almacen.seguro->leer("cola");
    m.responder = [&](const Json& items) {
      std::string texto = cuerpo.toStdString();
      const std::string id = textoDe(items[0], "idLocal");
      if (auto p = texto.find("\"1\""); p != std::string::npos) texto.replace(p, 3, "\"" + id + "\"");
      return std::pair{200, texto};
    };
    QSignalSpy avisos(m.cola.get(), &Cola::cambio);
    QVERIFY_THROWS_EXCEPTION(RespuestaInvalida, correr(m.cola->sincronizar()));
    QCOMPARE(m.cola->pendientes().size(), size_t(3));
    QCOMPARE(*m.almacen.seguro->leer("cola"), guardado);
    QCOMPARE(avisos.count(), 0);
    QVERIFY(!m.cola->enviando());
    m.responder = aceptarTodo;
    QCOMPARE(correr(m.cola->sincronizar()), 3);  // the next run works
  }

  // A hostile or broken server, with 150 records queued (the batch is the oldest 100): answers that
  // name records never sent, JSON nested around the depth limit and far beyond it, a redirect that
  // would carry the batch to another host, an answer that trickles. Only records of the batch may
  // leave, nothing goes to the other host, and the next send works.
  void respuestasHostiles_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<int>("devuelve");  // -1: RespuestaInvalida
    QTest::addColumn<QStringList>("salen");  // identifiers that leave the queue
    QTest::addColumn<int>("rechazados");
    QTest::newRow("aceptados fuera del lote") << "fantasmas" << 3 << QStringList{"E0"} << 0;
    QTest::newRow("rechazo fuera del lote") << "rechazo fantasma" << 1 << QStringList{} << 1;
    QTest::newRow("motivo anidado hasta el límite") << "motivo 252" << 1 << QStringList{"E0"} << 1;
    QTest::newRow("motivo anidado un nivel más") << "motivo 253" << -1 << QStringList{} << 0;
    QTest::newRow("motivo anidado 100000") << "motivo 100000" << -1 << QStringList{} << 0;
    QTest::newRow("idLocal anidado 100000") << "idLocal 100000" << -1 << QStringList{} << 0;
    // A redirect is not followed: the send fails and the next one tries again.
    QTest::newRow("307 con el lote a otro host") << "307" << -1 << QStringList{} << 0;
    QTest::newRow("307 a sí misma") << "307 propio" << -1 << QStringList{} << 0;
    QTest::newRow("goteo más largo que el límite total") << "goteo" << 0 << QStringList{} << 0;
  }
  void respuestasHostiles() {
    QFETCH(QString, caso);
    QFETCH(int, devuelve);
    QFETCH(QStringList, salen);
    QFETCH(int, rechazados);
    pruebas::ServidorLocal otro;
    std::atomic<int> recibidosAfuera = 0;
    otro.srv().Post("/api/kiosko/sincronizar", [&](const httplib::Request& req, httplib::Response& res) {
      ++recibidosAfuera;
      const auto [status, texto] = aceptarTodo(Json::parse(req.body)["items"]);
      res.status = status;
      res.set_content(texto, "application/json");
    });
    otro.iniciar();
    Montaje m(std::chrono::milliseconds(1000));
    m.agregar(150);
    const auto p = m.cola->pendientes();
    auto id = [&](int k) { return textoDe(p[size_t(k)], "idLocal"); };
    const std::string c = caso.toStdString();
    m.responder = [&](const Json&) {
      std::string motivo = "\"PIN incorrecto.\"", idLocal = "\"" + id(0) + "\"";
      if (c.rfind("motivo ", 0) == 0) motivo = anidado(std::stoul(c.substr(7)));
      if (c.rfind("idLocal ", 0) == 0) idLocal = anidado(std::stoul(c.substr(8)));
      // The answer, "data", "resultados" and the result: 4 levels before the motivo's own.
      std::string texto = "{\"data\":{\"resultados\":[{\"idLocal\":" + idLocal +
                          ",\"estado\":\"rechazada\",\"motivo\":" + motivo + "}]}}";
      if (c == "fantasmas")
        texto = respuesta({{{"idLocal", id(0)}, {"estado", "aceptada"}},
                           {{"idLocal", id(100)}, {"estado", "aceptada"}},
                           {{"idLocal", id(149)}, {"estado", "aceptada"}}})
                    .dump();
      if (c == "rechazo fantasma")
        texto = respuesta({{{"idLocal", id(120)}, {"estado", "rechazada"}, {"motivo", "Ya registrado."}}}).dump();
      return std::pair{200, texto};
    };
    const std::string destino = otro.origen().toStdString() + "/api/kiosko/sincronizar";
    if (c == "307") m.desviar = [destino](httplib::Response& res) { res.set_redirect(destino, 307); };
    if (c == "307 propio") m.desviar = [](httplib::Response& res) { res.set_redirect("/api/kiosko/sincronizar", 307); };
    if (c == "goteo")
      m.desviar = [](httplib::Response& res) {
        // One byte every 150 ms, never silent for the 10-second limit, longer than the 1-second one.
        res.set_chunked_content_provider("application/json; charset=utf-8", [](size_t, httplib::DataSink& sink) {
          const std::string texto = std::string(12, ' ') + respuesta({}).dump();
          for (const char ch : texto) {
            if (!sink.write(&ch, 1)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
          }
          sink.done();
          return true;
        });
      };

    if (devuelve < 0) {
      QVERIFY_THROWS_EXCEPTION(RespuestaInvalida, correr(m.cola->sincronizar()));
    } else {
      QCOMPARE(correr(m.cola->sincronizar()), devuelve);
    }
    QVERIFY(!m.cola->enviando());
    std::vector<std::string> quedan;
    for (const auto& e : p)
      if (!salen.contains(QString::fromStdString(textoDe(e, "identificador"))))
        quedan.push_back(textoDe(e, "identificador"));
    QCOMPARE(m.identificadores(m.cola->pendientes()), quedan);
    QCOMPARE(*m.almacen.seguro->leer("cola"), codificarLista(m.cola->pendientes()));
    QCOMPARE(m.cola->rechazados().size(), size_t(rechazados));
    if (c == "rechazo fantasma")  // listed, with nothing of a record it does not know
      QCOMPARE(codificar(m.cola->rechazados()[0]),
               std::string(R"({"identificador":null,"hora":null,"motivo":"Ya registrado."})"));
    QCOMPARE(recibidosAfuera.load(), 0);
    {
      std::lock_guard l(m.m);
      QCOMPARE(m.recibidos.size(), size_t(1));  // the batch went out once
    }

    // The next send works as usual.
    m.desviar = nullptr;
    m.responder = aceptarTodo;
    QCOMPARE(correr(m.cola->sincronizar()), 100);
    QCOMPARE(recibidosAfuera.load(), 0);
  }

  // A stored list with one entry that is not an object keeps every good record, says so once, and a
  // later save keeps them all.
  void unaEntradaMalaNoSeLlevaLasDemas_data() {
    QTest::addColumn<QString>("clave");
    QTest::newRow("cola") << "cola";
    QTest::newRow("rechazadas") << "rechazadas";
  }
  void unaEntradaMalaNoSeLlevaLasDemas() {
    QFETCH(QString, clave);
    Montaje m;
    ListaJson buenos;
    for (int k = 0; k < 5; ++k)
      buenos.push_back(clave == u"cola"
                           ? Json{{"idLocal", std::to_string(1000 + k)},
                                  {"identificador", "G" + std::to_string(k)},
                                  {"pin", "123456"},
                                  {"horaDispositivo", "2026-12-15T11:00:00.000Z"},
                                  {"accion", "entrada"}}
                           : Json{{"identificador", "G" + std::to_string(k)}, {"hora", nullptr}, {"motivo", "x"}});
    std::string texto = codificarLista(buenos);
    texto.insert(texto.find(",{", texto.find(",{") + 1) + 1, "7,");  // after the second record
    m.almacen.seguro->escribir(clave.toStdString(), texto);
    m.almacen.almacen.token.reset();  // so the send that iniciar starts has nothing to do
    const std::string avisos = stderrDe([&] { correr(m.cola->iniciar()); });
    m.cola->detener();
    const ListaJson& leida = clave == u"cola" ? m.cola->pendientes() : m.cola->rechazados();
    QCOMPARE(codificarLista(leida), codificarLista(buenos));
    QCOMPARE(QString::fromStdString(avisos).count(u'\n'), 1);
    QVERIFY2(avisos.find("\"" + clave.toStdString() + "\"") != std::string::npos, avisos.c_str());

    // The next offline record, or the next refusal, is stored beside all five.
    m.almacen.almacen.token = QStringLiteral("tok");
    correr(m.cola->agregar("nuevo", "000000", "entrada"));
    if (clave == u"rechazadas") {
      m.responder = [](const Json& items) {
        return std::pair{
            200,
            Json{{"data",
                  {{"resultados", {{{"idLocal", items[0]["idLocal"]}, {"estado", "rechazada"}, {"motivo", "y"}}}}}}}
                .dump()};
      };
      QCOMPARE(correr(m.cola->sincronizar()), 1);
    }
    const ListaJson guardada = decodificarLista(*m.almacen.seguro->leer(clave.toStdString()));
    QCOMPARE(guardada.size(), size_t(6));
    QCOMPARE(codificarLista(ListaJson(guardada.begin(), guardada.begin() + 5)), codificarLista(buenos));
    QCOMPARE(textoDe(guardada.back(), "identificador"), std::string("nuevo"));
  }

  void loAgregadoDuranteUnEnvioSeQuedaYNoHayDosEnviosALaVez() {
    Montaje m;
    m.agregar(2);
    m.colgar = true;
    auto envio = m.cola->sincronizar();
    QTRY_COMPARE(m.envios(), size_t(1));
    QVERIFY(m.cola->enviando());
    QCOMPARE(correr(m.cola->sincronizar()), 0);  // a second run while one waits does nothing
    correr(m.cola->agregar("nuevo", "000000", "pausa_fin"));
    m.servidor.liberar();
    QCOMPARE(correr(std::move(envio)), 2);
    QCOMPARE(m.identificadores(m.cola->pendientes()), std::vector<std::string>{"nuevo"});
    QCOMPARE(m.envios(), size_t(1));
  }

  // The process freezes (every thread, as when the PC sleeps or stalls) right after the batch went
  // out, and the server's answer arrives just after it wakes: the silence limit has long expired by
  // the clock. The records the server answered for leave the queue; they are not sent again.
  void unaRespuestaQueLlegaTrasUnaCongelacion() {
    Montaje m;
    Json resultados = Json::array();
    for (int k = 0; k < 3; ++k)
      resultados.push_back({{"idLocal", std::to_string(m.reloj.ahora().us + k * 1000)}, {"estado", "aceptada"}});
    pruebas::ServidorQueCongela servidor(pruebas::ServidorQueCongela::Momento::RespuestaAlDespertar,
                                         std::chrono::milliseconds(1500),
                                         Json{{"data", {{"resultados", resultados}}}}.dump());
    LimitesHttp limites;
    limites.conexion = std::chrono::seconds(5);
    limites.silencio = std::chrono::milliseconds(300);
    Api api(*m.http, QUrl(servidor.origen() + "/api"), limites);
    api.token = m.almacen.almacen.token;
    Cola cola(m.almacen.almacen, api, m.reloj);
    for (int k = 0; k < 3; ++k) {
      correr(cola.agregar(QStringLiteral("E%1").arg(k), QStringLiteral("123456"), QStringLiteral("entrada")));
      m.reloj.avanzar(1000);
    }
    QCOMPARE(correr(cola.sincronizar()), 3);
    QVERIFY(cola.pendientes().empty());
    QCOMPARE(*m.almacen.seguro->leer("cola"), std::string("[]"));
  }

  void temporizadorDeTreintaSegundos() {
    Montaje m;
    QCOMPARE(m.cola->periodo(), std::chrono::milliseconds(30000));  // the production period
    m.agregar(1);
    correr(m.cola->iniciar());
    QVERIFY(m.cola->temporizadorActivo());
    QTRY_VERIFY(m.cola->pendientes().empty());  // iniciar starts one send without waiting
    QTRY_VERIFY(!m.cola->enviando());
    m.cola->detener();
    QVERIFY(!m.cola->temporizadorActivo());

    // A short period shows every tick sends.
    Cola rapida(m.almacen.almacen, *m.api, m.reloj, std::chrono::milliseconds(20));
    correr(rapida.iniciar());
    correr(rapida.agregar("a", "1", "entrada"));
    QTRY_VERIFY(rapida.pendientes().empty());
    rapida.detener();
    QTRY_VERIFY(!rapida.enviando());
  }
};

QTEST_GUILESS_MAIN(PruebaCola)
#include "prueba_cola.moc"
