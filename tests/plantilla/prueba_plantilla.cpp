// The roster cache: the index by employee number, downloads that replace it or change nothing, the
// date of the last download, and the refresh timer.
#include <QNetworkAccessManager>
#include <QtTest>
#include <thread>

#include "comun/carpeta_temporal.h"
#include "comun/correr.h"
#include "comun/servidores_locales.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/plantilla.h"

using namespace tarvelo;
using tarvelo::pruebas::correr;

namespace {

// Tests a roster cache against local HTTP servers, a test store and a manual clock, so answers,
// stored text and dates can be compared exactly. Montaje answers from two fields that a test
// changes between downloads; ServidorDeTurnos holds requests open so that a test can choose which
// is answered first. Many tests first load a small roster through the store, then run a download
// and check four things: its result, the index, the date and the stored text. A refused answer
// must leave the last three as they were.
const Instante kAhora{1797336000000000};  // 2026-12-15T12:00:00Z

// The roster a download would have left in the store, loaded as at start.
void cargarPlantilla(pruebas::AlmacenDePrueba& almacen, Plantilla& plantilla, const ListaJson& lista) {
  // Goes through the store, not straight into the index, so the stored copy exists too and a test
  // can check that a failed download leaves it alone. This path sets no date: tests that need one
  // assign it.
  correr(pruebas::guardarPlantilla(almacen.claves, lista));
  correr(plantilla.cargar());
}

// Members are destroyed in reverse order: plantilla goes first, while the store, the clock, the
// Api and the network objects it works with still exist. The route's handler captures this, so a
// Montaje must stay where it was built.
struct Montaje {
  pruebas::ServidorLocal servidor;
  // The handler reads cuerpo and status again on each request. Assign them before starting the
  // download they are meant for, and wait for a pending one before changing them.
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
    // The route is registered before the server starts, and the origin is read only afterwards to
    // build the Api's base address.
    servidor.iniciar();
    http = std::make_unique<Http>(&red);
    api = std::make_unique<Api>(*http, QUrl(servidor.origen() + "/api"));
    // The token goes in both places, the store and the Api. Tests that want a download to do
    // nothing reset only the store's.
    almacen.almacen.token = QStringLiteral("tok");
    api->token = almacen.almacen.token;
    plantilla = std::make_unique<Plantilla>(almacen.almacen, *api, reloj);
  }
  void conPlantilla(const ListaJson& lista) { cargarPlantilla(almacen, *plantilla, lista); }
};

// Holds every request it receives until the test answers it, in whatever order the test chooses.
// Each answer closes its connection.
class ServidorDeTurnos {
public:
  // The thread starts in the constructor's body, not in an initializer, because it uses _m and
  // _esperando, which are declared after _hilo and must already exist.
  ServidorDeTurnos() {
    _fd = pruebas::detalle::socketLocal(&_puerto);
    ::listen(_fd, 16);
    _hilo = std::thread([this] {
      for (;;) {
        // A single thread accepts and reads one connection at a time, so a request's place in
        // _esperando is its order of arrival, the k that responder and enviar take.
        const int c = ::accept(_fd, nullptr, nullptr);
        if (c < 0) return;
        std::string pedido;
        char buf[4096];
        ssize_t n = 0;
        // One recv may bring only part of the request, and the blank line that ends the headers
        // may be split between two reads, so the search covers all the text gathered so far. A GET
        // has no body, so the request ends there.
        while (pedido.find("\r\n\r\n") == std::string::npos && (n = ::recv(c, buf, sizeof buf, 0)) > 0)
          pedido.append(buf, size_t(n));
        std::lock_guard bloqueo(_m);
        _esperando.push_back(c);
      }
    });
  }
  // The order matters: shutdown wakes the thread, join waits for it, and only then is the
  // descriptor closed, so its number cannot be reused while accept still holds it. After the join
  // _esperando needs no lock.
  ~ServidorDeTurnos() {
    ::shutdown(_fd, SHUT_RDWR);  // ends the blocking accept
    _hilo.join();
    ::close(_fd);
    // Requests a test never answered still have an open socket here; answered ones hold -1 and are
    // skipped, so no descriptor is closed twice.
    for (const int c : _esperando)
      if (c >= 0) ::close(c);
  }
  QString origen() const { return pruebas::detalle::origenLocal(_puerto); }
  // Counts answered requests as well, since their slots stay in the list. Tests poll it to know
  // that a request has arrived before they start another or answer it.
  int recibidas() {
    std::lock_guard bloqueo(_m);
    return int(_esperando.size());
  }
  // Answers the k-th request received (from 0) with a JSON body.
  void responder(int k, const std::string& cuerpo) {
    enviar(k, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(cuerpo.size()) +
                  "\r\nConnection: close\r\n\r\n" + cuerpo);
  }
  // Sends these bytes as the k-th answer, whatever they are, and closes the connection.
  void enviar(int k, const std::string& respuesta) {
    // The lock is held for the whole send, so recibidas blocks until a large answer has gone out.
    std::lock_guard bloqueo(_m);
    for (size_t hecho = 0; hecho < respuesta.size();) {
      // send may take only part of the bytes, so hecho advances by what was accepted. With
      // MSG_NOSIGNAL a client that has hung up gives an error here instead of a SIGPIPE that would
      // end the test program.
      const ssize_t n = ::send(_esperando[size_t(k)], respuesta.data() + hecho, respuesta.size() - hecho, MSG_NOSIGNAL);
      // A failed send still falls through to the close below, so the slot is always released.
      if (n <= 0) break;
      hecho += size_t(n);
    }
    ::close(_esperando[size_t(k)]);
    // The slot is marked, not erased: erasing it would shift the index of later requests.
    _esperando[size_t(k)] = -1;
  }

private:
  int _fd = -1;
  int _puerto = 0;
  std::thread _hilo;
  std::mutex _m;
  std::vector<int> _esperando;
};

// A roster that downloads from a ServidorDeTurnos over a real local connection into a test store.
struct DescargaDeTurnos {
  // Declaration order is construction order: servidor must have its port before api asks for the
  // origin, and plantilla comes last because it is built from almacen, api and reloj. Destruction
  // runs the other way round.
  ServidorDeTurnos servidor;
  QNetworkAccessManager red;
  Http http{&red};
  Api api{http, QUrl(servidor.origen() + "/api")};
  pruebas::AlmacenDePrueba almacen;
  RelojManual reloj{kAhora};
  Plantilla plantilla{almacen.almacen, api, reloj};
  DescargaDeTurnos() {
    almacen.almacen.token = QStringLiteral("tok");
    api.token = almacen.almacen.token;
  }
  // Returns references, not copies: the names a test binds to them are the members of this object,
  // which must outlive them.
  auto partes() { return std::tie(servidor, almacen, reloj, plantilla); }
};

// Each "número=nombre" of `busquedas` (separated by "|"): the entry found and the text form of its
// "nombre"; "-" for a number that finds nothing.
void compararBusquedas(const Plantilla& plantilla, const QString& busquedas) {
  // Empty parts are skipped, so an empty busquedas checks nothing. A failed check returns from
  // this helper only; the test is marked as failed but its caller goes on.
  for (const QString& par : busquedas.split(u'|', Qt::SkipEmptyParts)) {
    // The last "=" splits the pair, so a number may contain one but a name may not. "=Vacío"
    // splits at 0 and looks up the empty number.
    const qsizetype igual = par.lastIndexOf(u'=');
    const QString numero = par.left(igual);
    const QString nombre = par.mid(igual + 1);
    const Json* e = plantilla.buscar(numero);
    if (nombre == u"-") {
      QVERIFY2(!e, qPrintable("no debía hallarse: " + numero));
    } else {
      QVERIFY2(e, qPrintable("no se halló: " + numero));
      // Compares the text form, so an entry whose "nombre" is the number 2 matches "2".
      QCOMPARE(qtextoDe(miembro(*e, "nombre")), nombre);
    }
  }
}

}  // namespace

class PruebaPlantilla : public QObject {
  Q_OBJECT
private slots:
  // Fixes the local time zone before the first test, because the date is stored as local time;
  // tzset makes the C library take up the new value.
  void initTestCase() {
    qputenv("TZ", "America/Mexico_City");
    tzset();
  }

  void indicePorNumero() {
    Montaje m;
    m.conPlantilla({Json::parse(R"({"numero":"Ab12","nombre":"Ana","conPin":true,"area":"Caja"})"),
                    Json::parse(R"({"numero":1001,"nombre":"Luis"})"),
                    Json::parse(R"({"numero":"X9","nombre":"Primero"})"),
                    Json::parse(R"({"numero":"x9","nombre":"Segundo"})")});
    // Four entries give three keys: "X9" and "x9" differ only in case, so they share one and the
    // later entry wins.
    QCOMPARE(m.plantilla->total(), 3);
    QVERIFY(m.plantilla->cargada());
    // The lookup drops surrounding white space and ignores case, so this text reaches the entry
    // stored as "Ab12".
    const Json* ana = m.plantilla->buscar("  aB12\n");
    QVERIFY(ana);
    QCOMPARE(textoDe(*ana, "area"), std::string("Caja"));  // kept whole
    QCOMPARE(textoDe(*m.plantilla->buscar("1001"), "nombre"), std::string("Luis"));
    QCOMPARE(textoDe(*m.plantilla->buscar("X9"), "nombre"), std::string("Segundo"));
    QVERIFY(!m.plantilla->buscar("1002"));
    // Finds nothing because no entry here has an empty number; an entry with "numero":"" would be
    // found by this same lookup.
    QVERIFY(!m.plantilla->buscar(""));
  }

  void unaDescargaReemplazaYSeGuarda() {
    Montaje m;
    m.cuerpo =
        R"({"data":{"empleados":[{"numero":"1","nombre":"Ana","conPin":true},{"numero":"2","nombre":"Luis","conPin":false}]},"extra":1})";
    QVERIFY(correr(m.plantilla->sincronizar()));
    QCOMPARE(m.plantilla->total(), 2);
    QCOMPARE(m.plantilla->fecha, std::optional<Instante>(kAhora));
    // Only the "empleados" array is stored: the "data" wrapper and the "extra" member are gone.
    QCOMPARE(
        *m.almacen.seguro->leer("plantilla"),
        std::string(R"([{"numero":"1","nombre":"Ana","conPin":true},{"numero":"2","nombre":"Luis","conPin":false}])"));
    // The text is local time with no offset: 12:00 UTC is 06:00 in Mexico City, six hours behind.
    QCOMPARE(*m.almacen.seguro->leer("plantillaFecha"), std::string("2026-12-15T06:00:00.000"));

    // A restart reads the stored copy and its date.
    Plantilla otra(m.almacen.almacen, *m.api, m.reloj);
    m.status = 503;  // the download started by iniciar fails; the copy stays
    correr(otra.iniciar());
    // iniciar returns with its download still under way. Without this wait the request could be
    // answered after status goes back to 200, and the copy would be replaced instead of kept.
    QTRY_VERIFY(!otra.descargando());
    m.status = 200;
    QCOMPARE(otra.total(), 2);
    QCOMPARE(otra.fecha, std::optional<Instante>(kAhora));
    otra.borrar();
    QVERIFY(!otra.cargada() && !otra.fecha && !otra.temporizadorActivo());
    QVERIFY(m.almacen.seguro->leer("plantilla").has_value());  // borrar leaves the store alone

    // An empty list empties the index and still sets the date.
    m.cuerpo = R"({"data":{"empleados":[]}})";
    // One second later, so the new date can be told from the one set by the first download.
    m.reloj.avanzar(kMicrosPorSegundo);
    QVERIFY(correr(m.plantilla->sincronizar()));
    // cargada means that the index has entries, not that a download succeeded: after an accepted
    // empty list it is false.
    QVERIFY(!m.plantilla->cargada());
    QCOMPARE(m.plantilla->fecha->us, kAhora.us + kMicrosPorSegundo);
    QCOMPARE(*m.almacen.seguro->leer("plantilla"), std::string("[]"));
  }

  void sinConexionOSinTokenNadaCambia() {
    Montaje m;
    m.conPlantilla({Json::parse(R"({"numero":"1"})")});
    // An arbitrary date, set by hand because loading sets none; the check below would notice a
    // failed download that cleared or replaced it.
    m.plantilla->fecha = Instante{5};
    m.servidor.detener();  // nobody listens any more
    QVERIFY(!correr(m.plantilla->sincronizar()));
    QCOMPARE(m.plantilla->total(), 1);
    QCOMPARE(m.plantilla->fecha->us, 5);
    // With no token the result is again a plain false, not an exception.
    m.almacen.almacen.token.reset();
    QVERIFY(!correr(m.plantilla->sincronizar()));
  }

  void respuestasMalFormadas_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("cuerpo");
    // An error status makes the download return false; a 200 whose body has the wrong shape throws
    // RespuestaInvalida.
    QTest::addColumn<bool>("lanza");
    QTest::newRow("error del servidor") << 500 << R"({"error":"x"})" << false;
    QTest::newRow("data no es objeto") << 200 << R"({"data":[]})" << true;
    QTest::newRow("empleados no es arreglo") << 200 << R"({"data":{"empleados":{}}})" << true;
    // One bad element rejects the whole list: the valid "9" before it must not reach the index or
    // the store.
    QTest::newRow("un empleado no es objeto") << 200 << R"({"data":{"empleados":[{"numero":"9"},"x"]}})" << true;
  }
  void respuestasMalFormadas() {
    QFETCH(int, status);
    QFETCH(QString, cuerpo);
    QFETCH(bool, lanza);
    Montaje m;
    m.conPlantilla({Json::parse(R"({"numero":"1"})")});
    const auto previa = m.almacen.seguro->leer("plantilla");
    // Makes sure there was a stored copy; otherwise the last comparison could pass with two absent
    // values.
    QVERIFY(previa);
    m.status = status;
    m.cuerpo = cuerpo.toStdString();
    if (lanza)
      QVERIFY_THROWS_EXCEPTION(RespuestaInvalida, correr(m.plantilla->sincronizar()));
    else
      QVERIFY(!correr(m.plantilla->sincronizar()));
    QCOMPARE(m.plantilla->total(), 1);
    QVERIFY(!m.plantilla->fecha);
    QCOMPARE(m.almacen.seguro->leer("plantilla"), previa);
  }

  // Rosters as the server may send them, well formed or not: what the download returns, what the
  // index then holds and finds, and the text stored for the next start.
  void listasDelServidor_data() {
    QTest::addColumn<QByteArray>("cuerpo");
    QTest::addColumn<int>("resultado");  // 0: false, 1: true, 2: RespuestaInvalida
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("busquedas");  // "número=nombre" separated by "|"; "-" when absent
    // A null QByteArray() means that the store must keep its earlier text; any other value is the
    // exact text expected there.
    QTest::addColumn<QByteArray>("guardado");
    // Takes raw text, not a Json, so that rows can carry bodies no serializer would write.
    const auto lista = [](const char* empleados) { return QByteArray(R"({"data":{"empleados":)") + empleados + "}}"; };
    QTest::newRow("no es JSON") << QByteArray(R"({"data":{"empleados":[)") << 2 << 1 << "previo=Previo" << QByteArray();
    QTest::newRow("texto después del JSON") << lista("[]") + " x" << 2 << 1 << "previo=Previo" << QByteArray();
    // The byte 0xFF never occurs in valid UTF-8, and a bad byte in a name refuses the whole body,
    // not just that entry.
    QTest::newRow("UTF-8 inválido") << lista("[{\"numero\":\"1\",\"nombre\":\"\xff\"}]") << 2 << 1 << "1=-"
                                    << QByteArray();
    QTest::newRow("suplente sin pareja") << lista(R"([{"numero":"\ud800"}])") << 2 << 1 << "" << QByteArray();
    // 1e400 does not fit in a double, whose largest value is about 1.8e308. The body is refused
    // although the index makes no use of "x".
    QTest::newRow("número desbordado") << lista(R"([{"numero":"1","x":1e400}])") << 2 << 1 << "1=-" << QByteArray();
    QTest::newRow("raíz que no es objeto")
        << QByteArray(R"([{"data":{"empleados":[]}}])") << 2 << 1 << "" << QByteArray();
    QTest::newRow("sin data") << QByteArray(R"({"datos":{"empleados":[]}})") << 2 << 1 << "" << QByteArray();
    QTest::newRow("data nulo") << QByteArray(R"({"data":null})") << 2 << 1 << "" << QByteArray();
    QTest::newRow("empleados no es lista") << lista(R"({"0":{"numero":"1"}})") << 2 << 1 << "" << QByteArray();
    QTest::newRow("un empleado no es objeto") << lista(R"([{"numero":"1"},["2"]])") << 2 << 1 << "1=-" << QByteArray();
    QTest::newRow("un empleado nulo") << lista(R"([null])") << 2 << 1 << "" << QByteArray();
    QTest::newRow("lista vacía") << lista("[]") << 1 << 0 << "previo=-" << QByteArray("[]");
    // A missing number and a null one both get the key "null", so the first two entries collide
    // and the second wins. With the empty key that makes two in the index, while the stored text
    // keeps all three.
    QTest::newRow("número ausente o nulo: la clave es \"null\"")
        << lista(R"([{"nombre":"Sin número"},{"numero":null,"nombre":"Nulo"},{"numero":"","nombre":"Vacío"}])") << 1
        << 2 << "null=Nulo|NULL=Nulo|=Vacío|previo=-"
        << QByteArray(R"([{"nombre":"Sin número"},{"numero":null,"nombre":"Nulo"},{"numero":"","nombre":"Vacío"}])");
    // The key is the text of the parsed value, not the characters sent: 1e2 becomes 100.0, so
    // "1e2" finds nothing, -0 becomes 0, and the 23-digit integer, too long for 64 bits, becomes a
    // double. The stored text shows the same changes.
    QTest::newRow("números y otros valores donde va texto")
        << lista(
               R"([{"numero":1001,"nombre":"Uno"},{"numero":-5,"nombre":2},{"numero":1.5,"nombre":"Medio"},)"
               R"({"numero":1e2,"nombre":"Cien"},{"numero":true,"nombre":"Verdad"},{"numero":{"a":1},"nombre":"Objeto"},)"
               R"({"numero":-0,"nombre":"Cero"},{"numero":12345678901234567890123,"nombre":"Grande"}])")
        << 1 << 8
        << "1001=Uno|-5=2|1.5=Medio|100.0=Cien|1e2=-|TRUE=Verdad|{\"a\":1}=Objeto|0=Cero|1.2345678901234568e+22=Grande"
        << QByteArray(
               R"([{"numero":1001,"nombre":"Uno"},{"numero":-5,"nombre":2},{"numero":1.5,"nombre":"Medio"},)"
               R"({"numero":100.0,"nombre":"Cien"},{"numero":true,"nombre":"Verdad"},{"numero":{"a":1},"nombre":"Objeto"},)"
               R"({"numero":0,"nombre":"Cero"},{"numero":1.2345678901234568e+22,"nombre":"Grande"}])");
    // White space is trimmed from the lookup but not from an entry's own number. " a1 " therefore
    // keeps a key of its own, which makes the total 2, while looking up " A1 " is trimmed and
    // reaches "Segundo".
    QTest::newRow("números repetidos: vale el último")
        << lista(
               R"([{"numero":"A1","nombre":"Primero"},{"numero":"a1","nombre":"Segundo"},{"numero":" a1 ","nombre":"Espacios"}])")
        << 1 << 2 << " A1 =Segundo|a1=Segundo"
        << QByteArray(
               R"([{"numero":"A1","nombre":"Primero"},{"numero":"a1","nombre":"Segundo"},{"numero":" a1 ","nombre":"Espacios"}])");
    // The last value of a repeated member wins but keeps the first one's position, so "numero":"8"
    // is still written before "nombre".
    QTest::newRow("miembro repetido en un empleado")
        << lista(R"([{"numero":"7","nombre":"Uno","numero":"8"}])") << 1 << 1 << "8=Uno|7=-"
        << QByteArray(R"([{"numero":"8","nombre":"Uno"}])");
    // A leading byte order mark is accepted, and case is ignored beyond ASCII: "É1" is found as
    // "é1". The stored text is compact, with escapes turned into characters where JSON allows it
    // and 1.50 written as 1.5.
    QTest::newRow("escapes, espacios y marca de orden")
        << QByteArray(
               "\xef\xbb\xbf { \"data\" : { \"empleados\" : [ { \"numero\" : \"\\u00C9\\u0031\" , "
               "\"nombre\" : \"Jos\\u00e9 \\\"Pepe\\\"\\/\\t\" , \"x\" : 1.50 , \"y\" : [ ] , \"z\" : "
               "\"\\ud83d\\ude00\" } ] } } \r\n")
        << 1 << 1 << "\u00e91=Jos\u00e9 \"Pepe\"/\t"
        << QByteArray(
               "[{\"numero\":\"\u00c91\",\"nombre\":\"Jos\u00e9 "
               "\\\"Pepe\\\"/\\t\",\"x\":1.5,\"y\":[],\"z\":\"\U0001F600\"}]");
    QTest::newRow("empleados compactos entre espacios y otros miembros")
        << QByteArray(
               "{\"antes\":[1,2,3],\"data\":{\"empleados\":[\n {\"numero\":\"\xc3\x91u1\",\"nombre\":\"\xc3\x91u\"} "
               ",\n "
               "{\"numero\":7,\"nombre\":\"Siete\"}\n],\"despues\":\"x\"}}  ")
        << 1 << 2 << "\u00f1U1=\u00d1u|7=Siete"
        << QByteArray("[{\"numero\":\"\xc3\x91u1\",\"nombre\":\"\xc3\x91u\"},{\"numero\":7,\"nombre\":\"Siete\"}]");
    // The last "data" replaces the first, and within it the last "empleados" wins, so the earlier
    // "no" does not make the answer invalid.
    QTest::newRow("data y empleados repetidos: vale el último")
        << QByteArray(
               R"({"data":{"empleados":[{"numero":"1"}]},"data":{"empleados":"no","empleados":[{"numero":"2","nombre":"Dos"}]}})")
        << 1 << 1 << "2=Dos|1=-" << QByteArray(R"([{"numero":"2","nombre":"Dos"}])");
    // Depth that must still be accepted; anidadoDemasiado checks that 300 levels are refused. The
    // c_str pointers are valid here because the temporary strings live until the whole statement
    // ends.
    QTest::newRow("anidado a 200 niveles")
        << lista((R"([{"numero":"h","nombre":"Hondo","x":)" + std::string(200, '[') + std::string(200, ']') + "}]")
                     .c_str())
        << 1 << 1 << "h=Hondo"
        << QByteArray((R"([{"numero":"h","nombre":"Hondo","x":)" + std::string(200, '[') + std::string(200, ']') + "}]")
                          .c_str());
  }
  void listasDelServidor() {
    QFETCH(QByteArray, cuerpo);
    QFETCH(int, resultado);
    QFETCH(int, total);
    QFETCH(QString, busquedas);
    QFETCH(QByteArray, guardado);
    Montaje m;
    // "previo" shows which roster is in use: it stays, with a total of 1, when the answer is
    // refused, and is gone when one is accepted.
    m.conPlantilla({Json::parse(R"({"numero":"previo","nombre":"Previo"})")});
    const auto previa = m.almacen.seguro->leer("plantilla");
    m.cuerpo = cuerpo.toStdString();
    if (resultado == 2)
      QVERIFY_THROWS_EXCEPTION(RespuestaInvalida, correr(m.plantilla->sincronizar()));
    else
      QCOMPARE(correr(m.plantilla->sincronizar()), resultado == 1);
    QCOMPARE(m.plantilla->total(), total);
    QCOMPARE(m.plantilla->cargada(), total > 0);
    QCOMPARE(m.plantilla->fecha.has_value(), resultado == 1);
    compararBusquedas(*m.plantilla, busquedas);
    // A roster that is not taken leaves the stored one as it was.
    const auto enAlmacen = m.almacen.seguro->leer("plantilla");
    QVERIFY(enAlmacen);
    // The test is isNull, not isEmpty, because null is the mark for "unchanged".
    QCOMPARE(QByteArray::fromStdString(*enAlmacen), guardado.isNull() ? QByteArray::fromStdString(*previa) : guardado);
  }

  // The stored copy as a start finds it: a list of objects is indexed; anything else reads as empty.
  void listasGuardadas_data() {
    QTest::addColumn<QByteArray>("guardado");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("busquedas");
    QTest::newRow("vacío") << QByteArray("") << 0 << "";
    QTest::newRow("no es JSON") << QByteArray("[{\"numero\":\"1\"}") << 0 << "1=-";
    QTest::newRow("texto después de la lista") << QByteArray(R"([{"numero":"1"}] [])") << 0 << "1=-";
    // 0xC3 opens a two-byte sequence, but 0x28 cannot continue it.
    QTest::newRow("UTF-8 inválido") << QByteArray("[{\"numero\":\"1\",\"nombre\":\"\xc3\x28\"}]") << 0 << "1=-";
    QTest::newRow("no es lista") << QByteArray(R"({"numero":"1"})") << 0 << "1=-";
    QTest::newRow("un elemento no es objeto") << QByteArray(R"([{"numero":"1"},"2"])") << 0 << "1=-";
    QTest::newRow("lista vacía") << QByteArray("[]") << 0 << "";
    // The number 2 and the text "2" give the same key, so "Otro" replaces "Dos"; the repeated
    // "numero" leaves only "C". With "null" that makes three entries out of four.
    QTest::newRow("ausentes, números y repetidos")
        << QByteArray(
               R"([{"nombre":"X"},{"numero":2,"nombre":"Dos"},{"numero":"2","nombre":"Otro"},{"numero":"b","numero":"C","nombre":"Ce"}])")
        << 3 << "null=X|2=Otro|c=Ce|b=-";
    QTest::newRow("espacios, escapes y marca de orden")
        << QByteArray(
               "\xef\xbb\xbf\n [ {\"numero\" : \"\\u0041\\u00d1\", \"nombre\":\"A\\u00f1o\", \"n\": 2.50e1} ] \n")
        << 1 << "a\u00f1=A\u00f1o";
  }
  void listasGuardadas() {
    QFETCH(QByteArray, guardado);
    QFETCH(int, total);
    QFETCH(QString, busquedas);
    Montaje m;
    // Written straight to the store, so the start finds these exact bytes, including text that is
    // not a valid roster.
    m.almacen.seguro->escribir("plantilla", guardado.toStdString());
    m.almacen.almacen.token.reset();  // the download that iniciar starts does nothing
    correr(m.plantilla->iniciar());
    QCOMPARE(m.plantilla->total(), total);
    QCOMPARE(m.plantilla->cargada(), total > 0);
    compararBusquedas(*m.plantilla, busquedas);
    QCOMPARE(QByteArray::fromStdString(*m.almacen.seguro->leer("plantilla")), guardado);  // read, never rewritten
    // iniciar starts the refresh timer, and borrar stops it before the test ends.
    m.plantilla->borrar();
  }

  // Nesting is read to a depth of a few hundred levels; deeper text counts as text that is not JSON,
  // whether it comes from the server or from the store, however deep it goes.
  void anidadoDemasiado() {
    // The first depth is a little beyond what is accepted; the second would exhaust the stack of a
    // parser that recursed once per level without a bound.
    for (const size_t niveles : {size_t(300), size_t(200000)}) {
      const std::string entrada =
          R"([{"numero":"h","x":)" + std::string(niveles, '[') + std::string(niveles, ']') + "}]";
      Montaje m;
      m.conPlantilla({Json::parse(R"({"numero":"previo"})")});
      m.cuerpo = R"({"data":{"empleados":)" + entrada + "}}";
      QVERIFY_THROWS_EXCEPTION(RespuestaInvalida, correr(m.plantilla->sincronizar()));
      QVERIFY(m.plantilla->buscar("previo") && !m.plantilla->fecha);

      // The same text, now as the stored copy. The index still holds "previo" at this point, so
      // iniciar has to replace it with an empty one, and without throwing.
      m.almacen.seguro->escribir("plantilla", entrada);
      m.almacen.almacen.token.reset();
      correr(m.plantilla->iniciar());
      QVERIFY(!m.plantilla->cargada());
      m.plantilla->borrar();
    }
  }

  // Two downloads under way at once (the periodic one and a relink's, say): whichever answer comes
  // last, the roster is the one the later download brought. Forgetting the roster drops the answer
  // of a download still under way.
  // The roster's own bound, 64 MiB, whatever the framing: a longer roster keeps the one in use and the
  // failure says so. A roster that keeps arriving on a slow link is cut only by silence, never by the
  // overall limit of the other requests.
  void plantillaGrandeOLenta_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<bool>("llega");
    QTest::newRow("largo declarado de 64 GiB") << "largo" << false;
    QTest::newRow("65 MiB sin largo") << "sin largo" << false;
    QTest::newRow("goteo más largo que el límite total") << "goteo" << true;
  }
  void plantillaGrandeOLenta() {
    QFETCH(QString, caso);
    QFETCH(bool, llega);
    // Declared before the server because the server's callback refers to it and must not outlive
    // it.
    const std::string c = caso.toStdString();
    pruebas::ServidorQueEscribe servidor([&](const std::string&, const auto& enviar) {
      const std::string inicio = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
      const std::string lista = R"({"data":{"empleados":[{"numero":"G1","nombre":"Goteo"}]}})";
      // Declares 68719476736 bytes but sends only a short list, so the refusal has to come from
      // the declared length, without waiting for the rest.
      if (c == "largo") {
        enviar(inicio + "Content-Length: 68719476736\r\n\r\n" + lista);
      } else if (c == "sin largo") {
        if (!enviar(inicio + "Connection: close\r\n\r\n{\"data\":{\"empleados\":[{\"numero\":\"")) return;
        // 65 pieces of 1 MiB are 68157440 bytes, above the bound of 67108864. With no declared
        // length, only counting what arrives can reveal it.
        const std::string pieza(1024 * 1024, '7');
        for (int k = 0; k < 65; ++k)
          if (!enviar(pieza)) return;
        enviar("\"}]}}");
      } else {
        // Ten pieces 80 ms apart: longer than the overall limit, never silent for long.
        if (!enviar(inicio + "Content-Length: " + std::to_string(lista.size()) + "\r\n\r\n")) return;
        // The piece size is rounded up: the list has 57 bytes, so pieces are (57 + 9) / 10 = 6
        // bytes, nine full ones and a last one of 3.
        for (size_t k = 0; k < lista.size(); k += (lista.size() + 9) / 10) {
          std::this_thread::sleep_for(std::chrono::milliseconds(80));
          if (!enviar(std::string_view(lista).substr(k, (lista.size() + 9) / 10))) return;
        }
      }
    });
    QNetworkAccessManager red;
    Http http(&red);
    LimitesHttp l;
    l.conexion = std::chrono::seconds(5);
    l.silencio = std::chrono::seconds(2);
    // The drip takes at least 10 × 80 = 800 ms, beyond these 300 ms, while each pause stays far
    // below the 2 s of silence allowed. The download can succeed only if the total is not applied
    // to it.
    l.total = std::chrono::milliseconds(300);
    Api api(http, QUrl(servidor.origen() + "/api"), l);
    pruebas::AlmacenDePrueba almacen;
    almacen.almacen.token = QStringLiteral("tok");
    api.token = almacen.almacen.token;
    RelojManual reloj{kAhora};
    Plantilla plantilla(almacen.almacen, api, reloj);
    cargarPlantilla(almacen, plantilla, {Json::parse(R"({"numero":"previo"})")});
    if (llega) {
      QVERIFY(correr(plantilla.sincronizar()));
      QVERIFY(plantilla.buscar("g1"));
      return;
    }
    // Stays empty if the download returns without throwing, and then the checks on the message
    // fail.
    QString detalle;
    try {
      correr(plantilla.sincronizar());
    } catch (const RespuestaInvalida& e) {
      detalle = QString::fromUtf8(e.what());
    }
    QVERIFY2(detalle.contains(QStringLiteral("pasa de 67108864 bytes")), qPrintable(detalle));
    QVERIFY2(detalle.contains(QStringLiteral("Se conserva la plantilla anterior (empleados: 1)")), qPrintable(detalle));
    QVERIFY(plantilla.buscar("previo"));
    QVERIFY(!plantilla.fecha);
    // The refused download made a single request; it was not repeated.
    QCOMPARE(servidor.cuantas("GET /api/kiosko/empleados "), size_t(1));
  }

  void descargasQueSeCruzan_data() {
    QTest::addColumn<QString>("orden");
    QTest::newRow("la más nueva termina primero") << "nueva, vieja";
    QTest::newRow("la más vieja termina primero") << "vieja, nueva";
    QTest::newRow("se borra mientras descarga") << "borrar, vieja";
  }
  void descargasQueSeCruzan() {
    QFETCH(QString, orden);
    DescargaDeTurnos d;
    auto [servidor, almacen, reloj, plantilla] = d.partes();
    const auto lista = [](const std::string& numero) {
      return "{\"data\":{\"empleados\":[{\"numero\":\"" + numero + "\"}]}}";
    };

    // The task starts running when it is called, so the request goes out before anyone awaits it.
    QCoro::Task<bool> vieja = plantilla.sincronizar();
    // Waits until the server holds this request, so that index 0 belongs to vieja before the other
    // download starts.
    QTRY_COMPARE(servidor.recibidas(), 1);
    std::optional<QCoro::Task<bool>> nueva;
    if (orden.startsWith(u"borrar")) {
      plantilla.borrar();
    } else {
      nueva.emplace(plantilla.sincronizar());
      QTRY_COMPARE(servidor.recibidas(), 2);
    }
    for (const QString& turno : orden.split(QStringLiteral(", "))) {
      if (turno == u"vieja") {
        servidor.responder(0, lista("V1"));
        // The older download succeeds only if it is answered first. After the newer one has
        // finished, or after borrar, its answer is dropped and it returns false.
        QCOMPARE(correr(std::move(vieja)), orden.startsWith(u"vieja"));
      } else if (turno == u"nueva") {
        // Moves the clock before the newer answer, so the final date shows which download set it:
        // kAhora plus one second belongs to nueva.
        reloj.avanzar(kMicrosPorSegundo);
        servidor.responder(1, lista("N2"));
        QVERIFY(correr(std::move(*nueva)));
      }
    }
    const auto guardada = almacen.seguro->leer("plantilla");
    if (orden.startsWith(u"borrar")) {
      QVERIFY(!plantilla.cargada() && !plantilla.fecha);
      // Nothing was stored beforehand in this test, so any text here would have come from the
      // dropped answer.
      QVERIFY(!guardada);
      return;
    }
    QVERIFY(plantilla.buscar("n2"));
    QVERIFY(!plantilla.buscar("v1"));
    QCOMPARE(plantilla.total(), 1);
    QCOMPARE(plantilla.fecha->us, kAhora.us + kMicrosPorSegundo);
    QCOMPARE(*guardada, std::string(R"([{"numero":"N2"}])"));
  }

  // A roster of some megabytes, larger than what the network layer reads at a time: it arrives
  // whole, with or without a declared length, and is stored without the white space and members
  // around it; cut short, it changes nothing.
  void listaGrande_data() {
    QTest::addColumn<QString>("forma");
    QTest::newRow("con largo declarado") << "declarado";
    QTest::newRow("sin largo: hasta el cierre") << "cierre";
    QTest::newRow("cortada a la mitad") << "cortada";
  }
  void listaGrande() {
    QFETCH(QString, forma);
    DescargaDeTurnos d;
    auto [servidor, almacen, reloj, plantilla] = d.partes();
    cargarPlantilla(almacen, plantilla, {Json::parse(R"({"numero":"previo","nombre":"Previo"})")});
    const auto previa = almacen.seguro->leer("plantilla");

    const int n = 60000;
    // guardada is built alongside cuerpo as the exact text expected in the store: the same entries
    // without "meta", "fin", the line breaks or the indentation.
    std::string cuerpo = "{\"meta\":{\"nota\":\"" + std::string(1000, 'm') + "\"},\"data\":{\"empleados\":[";
    std::string guardada = "[";
    for (int k = 0; k < n; ++k) {
      const std::string e =
          "{\"numero\":\"E" + std::to_string(k) + "\",\"nombre\":\"Nombre " + std::to_string(k) + "\"}";
      cuerpo += (k ? ",\n  " : "\n  ") + e;
      guardada += (k ? "," : "") + e;
    }
    cuerpo += "\n]},\"fin\":true}";
    guardada += "]";
    QVERIFY(cuerpo.size() > 2 * 1024 * 1024);

    QCoro::Task<bool> descarga = plantilla.sincronizar();
    QTRY_COMPARE(servidor.recibidas(), 1);
    const std::string cabeza = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
    const std::string largo = "Content-Length: " + std::to_string(cuerpo.size()) + "\r\n\r\n";
    const bool cortada = forma == u"cortada";
    // Without Content-Length the end of the body is the closing of the connection. The cut answer
    // declares the full size and sends half, so the early close can be recognised as a loss.
    const std::string respuesta = forma == u"cierre" ? cabeza + "\r\n" + cuerpo
                                  : cortada          ? cabeza + largo + cuerpo.substr(0, cuerpo.size() / 2)
                                                     : cabeza + largo + cuerpo;
    {
      // Sent from a thread of its own: the kiosk reads the answer as it comes, on this thread.
      std::jthread envio([&] { servidor.enviar(0, respuesta); });
      // The sending thread is joined at the end of this block, so respuesta outlives it and the
      // checks below run once sending has ended. The cut answer gives false, not an exception.
      QCOMPARE(correr(std::move(descarga)), !cortada);
    }

    const auto enAlmacen = almacen.seguro->leer("plantilla");
    if (cortada) {
      QCOMPARE(plantilla.total(), 1);
      QVERIFY(plantilla.buscar("previo"));
      QVERIFY(!plantilla.fecha);
      QCOMPARE(enAlmacen, previa);
      return;
    }
    QCOMPARE(plantilla.total(), n);
    compararBusquedas(plantilla, "e0=Nombre 0|E59999=Nombre 59999|previo=-");
    QVERIFY(enAlmacen && *enAlmacen == guardada);
  }

  void fechaIlegibleYTemporizador() {
    Montaje m;
    // Neither this date nor the cut-off list below can be read. Both count as absent and must not
    // stop iniciar from starting the timer.
    m.almacen.seguro->escribir("plantillaFecha", "ayer");
    m.almacen.seguro->escribir("plantilla", "[{\"numero\":\"1\"},");
    m.status = 503;
    correr(m.plantilla->iniciar());
    // Waits for the failed download to end, so the checks see its final effect: still no date and
    // no roster.
    QTRY_VERIFY(!m.plantilla->descargando());
    QVERIFY(!m.plantilla->fecha);
    QVERIFY(!m.plantilla->cargada());
    QVERIFY(m.plantilla->temporizadorActivo());
    QCOMPARE(m.plantilla->periodo(), std::chrono::milliseconds(600000));  // every 10 minutes
    m.plantilla->borrar();
  }
};

// Runs the tests under a QCoreApplication, whose event loop the network classes and timers need,
// without requiring a display.
QTEST_GUILESS_MAIN(PruebaPlantilla)
#include "prueba_plantilla.moc"
