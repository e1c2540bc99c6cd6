// The roster cache: the index by employee number, downloads that replace it or change nothing, the
// date of the last download, and the refresh timer.
#include <QNetworkAccessManager>
#include <QtTest>

#include "comun/carpeta_temporal.h"
#include "comun/correr.h"
#include "comun/servidores_locales.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/plantilla.h"

using namespace tarvelo;
using tarvelo::pruebas::correr;

namespace {

const Instante kAhora{1797336000000000};  // 2026-12-15T12:00:00Z

struct Montaje {
  pruebas::ServidorLocal servidor;
  std::string cuerpo = R"({"data":{"empleados":[]}})";
  int status = 200;
  QNetworkAccessManager red;
  std::unique_ptr<Http> http;
  std::unique_ptr<Api> api;
  pruebas::AlmacenDePrueba almacen;
  RelojManual reloj{kAhora};
  std::unique_ptr<Plantilla> plantilla;

  Montaje() {
    servidor.srv().Get("/api/kiosko/empleados", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(cuerpo, "application/json");
    });
    servidor.iniciar();
    http = std::make_unique<Http>(&red);
    api = std::make_unique<Api>(*http, QUrl(servidor.origen() + "/api"));
    almacen.almacen.token = QStringLiteral("tok");
    api->token = almacen.almacen.token;
    plantilla = std::make_unique<Plantilla>(almacen.almacen, *api, reloj);
  }
};

}  // namespace

class PruebaPlantilla : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    qputenv("TZ", "America/Mexico_City");
    tzset();
  }

  void indicePorNumero() {
    Montaje m;
    m.plantilla->indexar({Json::parse(R"({"numero":"Ab12","nombre":"Ana","conPin":true,"area":"Caja"})"),
                           Json::parse(R"({"numero":1001,"nombre":"Luis"})"),
                           Json::parse(R"({"numero":"X9","nombre":"Primero"})"),
                           Json::parse(R"({"numero":"x9","nombre":"Segundo"})")});
    QCOMPARE(m.plantilla->total(), 3);
    QVERIFY(m.plantilla->cargada());
    const Json* ana = m.plantilla->buscar("  aB12\n");
    QVERIFY(ana);
    QCOMPARE(textoDe(*ana, "area"), std::string("Caja"));  // kept whole
    QCOMPARE(textoDe(*m.plantilla->buscar("1001"), "nombre"), std::string("Luis"));
    QCOMPARE(textoDe(*m.plantilla->buscar("X9"), "nombre"), std::string("Segundo"));
    QVERIFY(!m.plantilla->buscar("1002"));
    QVERIFY(!m.plantilla->buscar(""));
  }

  void unaDescargaReemplazaYSeGuarda() {
    Montaje m;
    m.cuerpo = R"({"data":{"empleados":[{"numero":"1","nombre":"Ana","conPin":true},{"numero":"2","nombre":"Luis","conPin":false}]},"extra":1})";
    QVERIFY(correr(m.plantilla->sincronizar()));
    QCOMPARE(m.plantilla->total(), 2);
    QCOMPARE(m.plantilla->fecha, std::optional<Instante>(kAhora));
    QCOMPARE(*m.almacen.seguro->leer("plantilla"),
             std::string(R"([{"numero":"1","nombre":"Ana","conPin":true},{"numero":"2","nombre":"Luis","conPin":false}])"));
    QCOMPARE(*m.almacen.seguro->leer("plantillaFecha"), std::string("2026-12-15T06:00:00.000"));

    // A restart reads the stored copy and its date.
    Plantilla otra(m.almacen.almacen, *m.api, m.reloj);
    m.status = 503;  // the download started by iniciar fails; the copy stays
    correr(otra.iniciar());
    QTRY_VERIFY(!otra.descargando());
    m.status = 200;
    QCOMPARE(otra.total(), 2);
    QCOMPARE(otra.fecha, std::optional<Instante>(kAhora));
    otra.borrar();
    QVERIFY(!otra.cargada() && !otra.fecha && !otra.temporizadorActivo());
    QVERIFY(m.almacen.seguro->leer("plantilla").has_value());  // borrar leaves the store alone

    // An empty list empties the index and still sets the date.
    m.cuerpo = R"({"data":{"empleados":[]}})";
    m.reloj.avanzar(kMicrosPorSegundo);
    QVERIFY(correr(m.plantilla->sincronizar()));
    QVERIFY(!m.plantilla->cargada());
    QCOMPARE(m.plantilla->fecha->us, kAhora.us + kMicrosPorSegundo);
    QCOMPARE(*m.almacen.seguro->leer("plantilla"), std::string("[]"));
  }

  void sinConexionOSinTokenNadaCambia() {
    Montaje m;
    m.plantilla->indexar({Json::parse(R"({"numero":"1"})")});
    m.plantilla->fecha = Instante{5};
    m.servidor.detener();  // nobody listens any more
    QVERIFY(!correr(m.plantilla->sincronizar()));
    QCOMPARE(m.plantilla->total(), 1);
    QCOMPARE(m.plantilla->fecha->us, 5);
    m.almacen.almacen.token.reset();
    QVERIFY(!correr(m.plantilla->sincronizar()));
  }

  void respuestasMalFormadas_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("cuerpo");
    QTest::addColumn<bool>("lanza");
    QTest::newRow("error del servidor") << 500 << R"({"error":"x"})" << false;
    QTest::newRow("data no es objeto") << 200 << R"({"data":[]})" << true;
    QTest::newRow("empleados no es arreglo") << 200 << R"({"data":{"empleados":{}}})" << true;
    QTest::newRow("un empleado no es objeto") << 200 << R"({"data":{"empleados":[{"numero":"9"},"x"]}})" << true;
  }
  void respuestasMalFormadas() {
    QFETCH(int, status);
    QFETCH(QString, cuerpo);
    QFETCH(bool, lanza);
    Montaje m;
    m.plantilla->indexar({Json::parse(R"({"numero":"1"})")});
    m.status = status;
    m.cuerpo = cuerpo.toStdString();
    if (lanza)
      QVERIFY_THROWS_EXCEPTION(RespuestaInvalida, correr(m.plantilla->sincronizar()));
    else
      QVERIFY(!correr(m.plantilla->sincronizar()));
    QCOMPARE(m.plantilla->total(), 1);
    QVERIFY(!m.plantilla->fecha);
    QVERIFY(!m.almacen.seguro->leer("plantilla"));
  }

  void fechaIlegibleYTemporizador() {
    Montaje m;
    m.almacen.seguro->escribir("plantillaFecha", "ayer");
    m.almacen.seguro->escribir("plantilla", "[{\"numero\":\"1\"},");
    m.status = 503;
    correr(m.plantilla->iniciar());
    QTRY_VERIFY(!m.plantilla->descargando());
    QVERIFY(!m.plantilla->fecha);
    QVERIFY(!m.plantilla->cargada());
    QVERIFY(m.plantilla->temporizadorActivo());
    QCOMPARE(m.plantilla->periodo(), std::chrono::milliseconds(600000));  // every 10 minutes
    m.plantilla->borrar();
  }
};

QTEST_GUILESS_MAIN(PruebaPlantilla)
#include "prueba_plantilla.moc"
