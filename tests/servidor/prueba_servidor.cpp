// The stand-in server, driven over real HTTP on 127.0.0.1 as the kiosk and the tests of the
// kiosk will drive it.

#include "tarvelo/servidor/servidor.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

using namespace tarvelo::servidor;
using namespace std::chrono;
using Json = nlohmann::ordered_json;

namespace {

// An HTTP result flattened into plain values, so a test can also compare a request that got no
// answer: status stays 0 and error says why. When the body is not JSON, cuerpo holds nlohmann's
// discarded value and cuerpoTexto still has the raw bytes.
struct Resp {
  int status = 0;  // 0: no answer
  httplib::Error error = httplib::Error::Success;
  httplib::Headers cabeceras;
  std::string cuerpoTexto;
  Json cuerpo;

  // An absent header comes back as an empty string; the compression test uses that to show that
  // Content-Encoding was not sent.
  std::string cabecera(const char* nombre) const {
    const auto it = cabeceras.find(nombre);
    return it == cabeceras.end() ? std::string() : it->second;
  }
  // The checks come before the access because indexing a const JSON object with a missing key is
  // not allowed. An HTML page, a missing answer or an "error" that is not a string gives an empty
  // text, which fails the isEmpty checks of the callers.
  QString errorTexto() const {
    return cuerpo.is_object() && cuerpo.contains("error") && cuerpo["error"].is_string()
               ? QString::fromStdString(cuerpo["error"].get<std::string>())
               : QString();
  }
};

// Copies the error first and stops there if no response came, since the result must not be
// dereferenced in that case.
Resp convertir(const httplib::Result& r) {
  Resp resp;
  resp.error = r.error();
  if (!r) return resp;
  resp.status = r->status;
  resp.cabeceras = r->headers;
  resp.cuerpoTexto = r->body;
  // The last argument turns exceptions off: text that is not JSON gives a discarded value, for
  // which is_object() is false. The tests of the HTML error page depend on it.
  resp.cuerpo = Json::parse(r->body, nullptr, false);
  return resp;
}

// No token means no header at all, while an empty string sends "Bearer " with nothing behind it.
// tokenAusenteOInvalido needs both cases.
httplib::Headers autorizacion(const std::optional<std::string>& token) {
  if (!token) return {};
  return {{"Authorization", "Bearer " + *token}};
}

std::unique_ptr<httplib::Client> cliente(int puerto, milliseconds espera = 5s) {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", puerto);
  // Requests from one client reuse its connection, which nadaSeComprimeYLaConexionSeMantiene
  // counts on the server side.
  c->set_keep_alive(true);
  c->set_tcp_nodelay(true);  // else each POST waits for a delayed ACK between headers and body
  c->set_connection_timeout(2);
  // The library takes whole seconds and a remainder in microseconds: 300 ms becomes 0 and 300000,
  // 5 s becomes 5 and 0.
  c->set_read_timeout(duration_cast<seconds>(espera).count(), duration_cast<microseconds>(espera % 1s).count());
  return c;
}

Resp get(httplib::Client& c, const std::string& ruta, const std::optional<std::string>& token = {}) {
  return convertir(c.Get(ruta.c_str(), autorizacion(token)));
}

Resp post(httplib::Client& c, const std::string& ruta, const Json& cuerpo,
          const std::optional<std::string>& token = {}) {
  return convertir(c.Post(ruta.c_str(), autorizacion(token), cuerpo.dump(), "application/json"));
}

// The employees the tests use, with PINs they know.
const EmpleadoNuevo kAna{"7001", "Ana Prueba", std::string("111111"), std::nullopt};
// Letters in the number and an e-mail address, for lookups that ignore case and lookups by mail.
const EmpleadoNuevo kBeto{"AB12", "Beto Prueba", std::string("222222"), std::string("beto@ejemplo.mx")};
// Has no PIN, so it must not be passed to identificar(), which dereferences the PIN.
const EmpleadoNuevo kSinPin{"7003", "Sin Pin", std::nullopt, std::nullopt};

// The 250 ms are there to show that horaServidor keeps milliseconds: it must read 15:00:00.250Z.
const Instante kInicio = sys_days{2024y / March / 5} + 15h + 250ms;

}  // namespace

namespace nlohmann {
// Readable values in failed comparisons.
char* toString(const ordered_json& valor) { return qstrdup(valor.dump().c_str()); }
}  // namespace nlohmann

// Each test and each data row gets a fresh server from init, with a clock the test moves by hand,
// and one client. Tests prepare and inspect state by calling _s directly and exercise the kiosk's
// side over HTTP through _c. Two kinds of token are in play: the device token from vincular and
// the employee token from identificar.
class PruebaServidor : public QObject {
  Q_OBJECT

  std::atomic<long long> _relojUs{0};
  // Declared before _c so that it is destroyed after it, the same order cleanup uses.
  std::unique_ptr<Servidor> _s;
  std::unique_ptr<httplib::Client> _c;

  // The clock given to the server in init stands still until this is called, so limits can be
  // tested to the second. The server reads _relojUs from its own threads, hence the atomic.
  void avanzar(seconds s) { _relojUs += duration_cast<microseconds>(s).count(); }

  // Links a new kiosk and returns its device token. Because no old token is sent, a second call
  // makes a second kiosk. It throws on failure because QCOMPARE leaves with a bare return, which
  // does not fit a function that returns a value.
  std::string vincular() {
    const auto r = post(*_c, "/api/kiosko/vincular", {{"codigo", _s->crearCodigo()}});
    if (r.status != 200) throw std::runtime_error("no se vinculó");
    return r.cuerpo["token"].get<std::string>();
  }

  // Opens an employee session from a linked kiosk and returns the employee token. It uses just the
  // number and the PIN of e, and the PIN must be present.
  std::string identificar(const std::string& dispositivo, const EmpleadoNuevo& e) {
    const auto r = post(*_c, "/api/kiosko/identificar", {{"identificador", e.numero}, {"pin", *e.pin}}, dispositivo);
    if (r.status != 200) throw std::runtime_error("no se identificó");
    return r.cuerpo["token"].get<std::string>();
  }

  // A failed QCOMPARE leaves this helper only; the test is marked as failed but its caller goes on
  // to the next line.
  void aceptarAcuerdo(const std::string& empleado) {
    QCOMPARE(post(*_c, "/api/reloj/acuerdo", {{"acepto", true}}, empleado).status, 200);
  }

  // One offline record as the kiosk would send it. The PIN is a separate argument so a test can
  // send a wrong one, and the default time is 14:00Z, an hour before the server's clock.
  Json item(const std::string& idLocal, const EmpleadoNuevo& e, const std::string& pin,
            const std::string& accion = "entrada", const std::string& hora = "2024-03-05T14:00:00.000Z") {
    return {
        {"idLocal", idLocal}, {"identificador", e.numero}, {"pin", pin}, {"horaDispositivo", hora}, {"accion", accion}};
  }

private slots:
  void init() {
    _relojUs = 0;
    Opciones o;
    // The server asks this function for the time, so moving _relojUs takes effect at the next
    // request.
    o.reloj = [this] { return kInicio + microseconds(_relojUs.load()); };
    o.puertoControl = 0;
    _s = std::make_unique<Servidor>(o);
    _s->iniciar();
    // Added next to the demo employees the server brings along, such as 1001.
    for (const auto& e : {kAna, kBeto, kSinPin}) _s->crearEmpleado(e);
    // Must follow iniciar(), since the client needs the port the server is really listening on.
    _c = cliente(_s->puerto());
  }

  void cleanup() {
    // The client goes first, so its kept-alive connection is closed before the server is
    // destroyed.
    _c.reset();
    _s.reset();
  }

  // ---- linking ---------------------------------------------------------------------------

  void vincularDaTokenEmpresaYDispositivo() {
    const auto r = post(*_c, "/api/kiosko/vincular",
                        {{"codigo", _s->crearCodigo("Entrada norte")},
                         {"plataforma", "windows"},
                         {"version", "1.0.1"},
                         {"equipo", "CAJA-01"},
                         {"sistema", "Windows 10 Pro"}});
    QCOMPARE(r.status, 200);
    QCOMPARE(r.cabecera("Content-Type"), std::string("application/json"));
    QVERIFY(r.cuerpo["token"].is_string() && !r.cuerpo["token"].get<std::string>().empty());
    QCOMPARE(r.cuerpo["empresa"]["id"], Json(1));
    QCOMPARE(r.cuerpo["empresa"]["nombre"], Json(_s->demo().empresa));
    // rfind with position 0 looks at the start alone, so this means "begins with".
    QVERIFY(r.cuerpo["empresa"]["logo"].get<std::string>().rfind("data:image/png;base64,", 0) == 0);
    // The kiosk's name comes from the code, not from the request: "equipo" is kept apart as
    // CAJA-01.
    QCOMPARE(r.cuerpo["dispositivo"]["nombre"], Json("Entrada norte"));

    const auto kioscos = _s->kioscos();
    QCOMPARE(kioscos.size(), size_t(1));
    QCOMPARE(kioscos[0].equipo, std::string("CAJA-01"));
    QCOMPARE(kioscos[0].sistema, std::string("Windows 10 Pro"));
    QCOMPARE(get(*_c, "/api/kiosko/config", r.cuerpo["token"].get<std::string>()).status, 200);
  }

  void vincularRechazaCodigos_data() {
    QTest::addColumn<QString>("codigo");  // "*": a fresh code
    QTest::addColumn<bool>("usadoAntes");
    QTest::addColumn<int>("segundos");  // clock moved forward before linking
    QTest::addColumn<int>("status");
    QTest::newRow("válido") << "*" << false << 0 << 200;
    // The blanks and the word only mark the case; the test builds the text itself from the fresh
    // code.
    QTest::newRow("en minúsculas y con blancos") << " *lower " << false << 0 << 200;
    // A code lasts 30 minutes with the end excluded: at 1799 s it still links, at 1800 s it
    // answers 410.
    QTest::newRow("un segundo antes de vencer") << "*" << false << 30 * 60 - 1 << 200;
    QTest::newRow("vencido") << "*" << false << 30 * 60 << 410;
    QTest::newRow("ya usado") << "*" << true << 0 << 409;
    // Well formed but not issued, hence 404. The rows after it are malformed and give 422;
    // "ABCD-234" has the right length, so the characters are checked as well.
    QTest::newRow("no existe") << "ZZZZ2345" << false << 0 << 404;
    QTest::newRow("siete caracteres") << "ABCD234" << false << 0 << 422;
    QTest::newRow("con guion") << "ABCD-234" << false << 0 << 422;
    QTest::newRow("vacío") << "" << false << 0 << 422;
  }

  // Builds the code to send, optionally spends it once, then moves the clock and links. The clock
  // moves after the code is created, so segundos is the code's age.
  void vincularRechazaCodigos() {
    QFETCH(QString, codigo);
    QFETCH(bool, usadoAntes);
    QFETCH(int, segundos);
    QFETCH(int, status);
    auto texto = codigo.toStdString();
    if (codigo.contains('*')) {
      const auto nuevo = _s->crearCodigo();
      texto = codigo.contains("lower") ? " " + QString::fromStdString(nuevo).toLower().toStdString() + " " : nuevo;
      // Spending the code at age 0 makes sure that the second attempt fails for being used, not
      // for being old.
      if (usadoAntes) QCOMPARE(post(*_c, "/api/kiosko/vincular", {{"codigo", nuevo}}).status, 200);
    }
    avanzar(seconds(segundos));
    const auto r = post(*_c, "/api/kiosko/vincular", {{"codigo", texto}});
    QCOMPARE(r.status, status);
    if (status != 200) QVERIFY(!r.errorTexto().isEmpty());
  }

  void codigosNuevosTienenOchoLetrasYNumeros() {
    QSet<QString> vistos;
    for (int i = 0; i < 50; ++i) vistos.insert(QString::fromStdString(_s->crearCodigo()));
    // The set drops repeats, so 50 entries mean 50 different codes.
    QCOMPARE(vistos.size(), 50);
    for (const auto& c : vistos) QVERIFY2(QRegularExpression("^[A-Z0-9]{8}$").match(c).hasMatch(), qPrintable(c));
  }

  // A revoked token no longer opens any of the calls tried here, yet it still tells the server
  // which kiosk is linking again. The kiosk keeps its id and loses the revoked mark, the new token
  // works, and the old one stays refused.
  void revincularConservaElKiosko() {
    const auto viejo = vincular();
    const int id = _s->kioscos().at(0).id;
    QVERIFY(_s->revocarKiosko(id));
    QCOMPARE(get(*_c, "/api/kiosko/config", viejo).status, 401);

    // The relink sends the old token along: the same kiosk comes back under a new token.
    const auto r = post(*_c, "/api/kiosko/vincular", {{"codigo", _s->crearCodigo()}}, viejo);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.cuerpo["dispositivo"]["id"], Json(id));
    const auto nuevo = r.cuerpo["token"].get<std::string>();
    QVERIFY(nuevo != viejo);
    QCOMPARE(get(*_c, "/api/kiosko/config", nuevo).status, 200);
    QCOMPARE(get(*_c, "/api/kiosko/config", viejo).status, 401);
    QCOMPARE(_s->kioscos().size(), size_t(1));
    QVERIFY(!_s->kioscos()[0].revocado);

    // Without a token, a code makes another kiosk.
    vincular();
    QCOMPARE(_s->kioscos().size(), size_t(2));
  }

  // ---- tokens and revocation -------------------------------------------------------------

  void tokenAusenteOInvalido_data() {
    QTest::addColumn<QString>("metodo");
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<bool>("deEmpleado");
    QTest::newRow("config") << "GET"
                            << "/api/kiosko/config" << false;
    QTest::newRow("verificar") << "POST"
                               << "/api/kiosko/verificar" << false;
    QTest::newRow("identificar") << "POST"
                                 << "/api/kiosko/identificar" << false;
    QTest::newRow("empleados") << "GET"
                               << "/api/kiosko/empleados" << false;
    QTest::newRow("sincronizar") << "POST"
                                 << "/api/kiosko/sincronizar" << false;
    QTest::newRow("estado") << "GET"
                            << "/api/reloj/estado" << true;
    QTest::newRow("acuerdo") << "POST"
                             << "/api/reloj/acuerdo" << true;
    QTest::newRow("checar") << "POST"
                            << "/api/reloj/checar" << true;
  }

  // Tries four bad tokens on each route. A kiosk route gets an employee token and an employee
  // route a device token; both are valid elsewhere, so the server must check the kind and not just
  // whether it knows the token.
  void tokenAusenteOInvalido() {
    QFETCH(QString, metodo);
    QFETCH(QString, ruta);
    QFETCH(bool, deEmpleado);
    const auto dispositivo = vincular();
    const auto empleado = identificar(dispositivo, kAna);
    // One body carries the fields of all the routes, so a refusal can be put down to the token and
    // not to a missing field.
    const Json cuerpo = {{"identificador", "7001"},
                         {"pin", "111111"},
                         {"items", Json::array()},
                         {"acepto", true},
                         {"accion", "entrada"}};
    // No token, an empty one, an unknown one, and the other kind of token.
    for (const std::optional<std::string>& token : {std::optional<std::string>(), std::optional<std::string>(""),
                                                    std::optional<std::string>(std::string(64, 'a')),
                                                    std::optional<std::string>(deEmpleado ? dispositivo : empleado)}) {
      const auto r =
          metodo == "GET" ? get(*_c, ruta.toStdString(), token) : post(*_c, ruta.toStdString(), cuerpo, token);
      QCOMPARE(r.status, 401);
      QVERIFY(!r.errorTexto().isEmpty());
    }
  }

  // The status differs by route: config and sincronizar answer 401, the others 403. What they
  // share is the code "revocado" in the body.
  void kioskoRevocado_data() {
    QTest::addColumn<QString>("metodo");
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<bool>("deEmpleado");
    QTest::addColumn<int>("status");
    QTest::newRow("config") << "GET"
                            << "/api/kiosko/config" << false << 401;
    QTest::newRow("sincronizar") << "POST"
                                 << "/api/kiosko/sincronizar" << false << 401;
    QTest::newRow("verificar") << "POST"
                               << "/api/kiosko/verificar" << false << 403;
    QTest::newRow("identificar") << "POST"
                                 << "/api/kiosko/identificar" << false << 403;
    QTest::newRow("empleados") << "GET"
                               << "/api/kiosko/empleados" << false << 403;
    QTest::newRow("estado") << "GET"
                            << "/api/reloj/estado" << true << 403;
    QTest::newRow("acuerdo") << "POST"
                             << "/api/reloj/acuerdo" << true << 403;
    QTest::newRow("checar") << "POST"
                            << "/api/reloj/checar" << true << 403;
  }

  // Both tokens are obtained before the kiosk is revoked, so they were good and the refusal comes
  // from the revocation. It also ends the sessions of employees who identified at that kiosk.
  void kioskoRevocado() {
    QFETCH(QString, metodo);
    QFETCH(QString, ruta);
    QFETCH(bool, deEmpleado);
    QFETCH(int, status);
    const auto dispositivo = vincular();
    const auto empleado = identificar(dispositivo, kAna);
    QVERIFY(_s->revocarKiosko(_s->kioscos().at(0).id));
    const auto token = deEmpleado ? empleado : dispositivo;
    const Json cuerpo = {{"identificador", "7001"},
                         {"pin", "111111"},
                         {"items", Json::array({item("1", kAna, "111111")})},
                         {"acepto", true},
                         {"accion", "entrada"}};
    const auto r = metodo == "GET" ? get(*_c, ruta.toStdString(), token) : post(*_c, ruta.toStdString(), cuerpo, token);
    QCOMPARE(r.status, status);
    QVERIFY(!r.errorTexto().isEmpty());
    QCOMPARE(r.cuerpo["codigo"], Json("revocado"));
    // Neither the offline item nor the entrada in the body may leave a record behind.
    QVERIFY(_s->registros().empty());
  }

  // ---- configuration, employees ----------------------------------------------------------

  void configDaHoraEmpresaLogoYModo() {
    const auto token = vincular();
    auto r = get(*_c, "/api/kiosko/config", token);
    QCOMPARE(r.status, 200);
    // Refers into r, so it must not be used after r is assigned again further down; the later
    // checks go through r.cuerpo.
    const auto& d = r.cuerpo["data"];
    QCOMPARE(d["horaServidor"], Json("2024-03-05T15:00:00.250Z"));
    QCOMPARE(d["empresa"], Json("Panadería La Espiga"));
    QVERIFY(d["logo"].get<std::string>().rfind("data:image/png;base64,", 0) == 0);
    QCOMPARE(d["comidaModo"], Json("opcional"));

    _s->fijarEmpresa("Tortillería Sol");
    // A company without a logo sends "logo" as null instead of leaving the key out.
    _s->fijarLogo(std::nullopt);
    _s->fijarComidaModo("no");
    // Added to 15:00:00.250 this gives the 15:01:30.250 expected below.
    avanzar(90s);
    r = get(*_c, "/api/kiosko/config", token);
    QCOMPARE(r.cuerpo["data"]["horaServidor"], Json("2024-03-05T15:01:30.250Z"));
    QCOMPARE(r.cuerpo["data"]["empresa"], Json("Tortillería Sol"));
    QVERIFY(r.cuerpo["data"]["logo"].is_null());
    QCOMPARE(r.cuerpo["data"]["comidaModo"], Json("no"));
  }

  void empleadosDaLaPlantilla() {
    const auto token = vincular();
    _s->crearEmpleado({"8000", "Nueva Persona", std::nullopt, std::nullopt});
    const auto r = get(*_c, "/api/kiosko/empleados", token);
    QCOMPARE(r.status, 200);
    QMap<QString, bool> conPin;
    for (const auto& e : r.cuerpo["data"]["empleados"]) {
      QVERIFY(e["nombre"].is_string());
      // The list tells whether an employee has a PIN, but not the PIN itself.
      QVERIFY(!e.contains("pin"));
      conPin[QString::fromStdString(e["numero"].get<std::string>())] = e["conPin"].get<bool>();
    }
    QCOMPARE(conPin.value("7001"), true);
    QCOMPARE(conPin.value("AB12"), true);
    // value() gives false for a missing key, the same as the expected answer, so presence is
    // checked on its own.
    QCOMPARE(conPin.contains("7003"), true);
    QCOMPARE(conPin.value("7003"), false);
    // With true as the default, a missing employee would fail this comparison.
    QCOMPARE(conPin.value("8000", true), false);
    QCOMPARE(conPin.value("1001"), true);  // the demo employees are there too
  }

  // ---- identification --------------------------------------------------------------------

  void verificarEIdentificar_data() {
    // verificar looks at the identifier alone and identificar at the PIN too, so a wrong PIN
    // passes the first call with 200 and fails the second with 403. An employee without a PIN is
    // already stopped at the first.
    QTest::addColumn<QString>("identificador");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<int>("statusVerificar");
    QTest::addColumn<int>("statusIdentificar");
    QTest::addColumn<QString>("nombre");
    QTest::newRow("número") << "7001"
                            << "111111" << 200 << 200 << "Ana Prueba";
    QTest::newRow("con blancos") << " 7001\n"
                                 << "111111" << 200 << 200 << "Ana Prueba";
    QTest::newRow("otra caja de letras") << "ab12"
                                         << "222222" << 200 << 200 << "Beto Prueba";
    QTest::newRow("correo") << "Beto@Ejemplo.MX"
                            << "222222" << 200 << 200 << "Beto Prueba";
    QTest::newRow("PIN incorrecto") << "7001"
                                    << "111112" << 200 << 403 << "";
    QTest::newRow("PIN de otro") << "7001"
                                 << "222222" << 200 << 403 << "";
    QTest::newRow("sin PIN") << "7003"
                             << "000000" << 403 << 403 << "";
    QTest::newRow("desconocido") << "9999"
                                 << "111111" << 404 << 404 << "";
    // Blanks are trimmed before the check, so this counts as an empty identifier: 422 and not the
    // 404 of an unknown one.
    QTest::newRow("vacío") << "  "
                           << "111111" << 422 << 422 << "";
  }

  // The second call is made whatever the first answered, so identificar must refuse a bad
  // identifier by itself.
  void verificarEIdentificar() {
    QFETCH(QString, identificador);
    QFETCH(QString, pin);
    QFETCH(int, statusVerificar);
    QFETCH(int, statusIdentificar);
    QFETCH(QString, nombre);
    const auto token = vincular();
    const auto v = post(*_c, "/api/kiosko/verificar", {{"identificador", identificador.toStdString()}}, token);
    QCOMPARE(v.status, statusVerificar);
    const auto r = post(*_c, "/api/kiosko/identificar",
                        {{"identificador", identificador.toStdString()}, {"pin", pin.toStdString()}}, token);
    QCOMPARE(r.status, statusIdentificar);
    if (statusIdentificar == 200) {
      QCOMPARE(r.cuerpo["nombre"], Json(nombre.toStdString()));
      QVERIFY(!r.cuerpo["token"].get<std::string>().empty());
    } else {
      QVERIFY(!r.errorTexto().isEmpty());
    }
    // This row alone pins the exact wording; the other refusals just need some text.
    if (QString(QTest::currentDataTag()) == "PIN incorrecto") {
      QCOMPARE(r.errorTexto(), QString("PIN incorrecto. Vuelve a intentarlo."));
    }
  }

  void sesionDeEmpleadoVence() {
    const auto empleado = identificar(vincular(), kAna);
    QCOMPARE(get(*_c, "/api/reloj/estado", empleado).status, 200);
    // The clock stood still since the identification, so the session is exactly 600 s old here and
    // must already be over.
    avanzar(10min);
    const auto r = get(*_c, "/api/reloj/estado", empleado);
    QCOMPARE(r.status, 401);
    QVERIFY(!r.errorTexto().isEmpty());
  }

  // ---- agreement and the day's cycle -----------------------------------------------------

  void acuerdoSeAceptaUnaVezHastaQueCambie() {
    const auto dispositivo = vincular();
    auto empleado = identificar(dispositivo, kAna);
    auto r = get(*_c, "/api/reloj/estado", empleado);
    QCOMPARE(r.cuerpo["data"]["acuerdoAceptado"], Json(false));
    QVERIFY(!r.cuerpo["data"]["textoAcuerdo"].get<std::string>().empty());

    QCOMPARE(post(*_c, "/api/reloj/acuerdo", {{"acepto", false}}, empleado).status, 422);
    // The text "true" is not taken as the boolean: acceptance has to be a real JSON true.
    QCOMPARE(post(*_c, "/api/reloj/acuerdo", {{"acepto", "true"}}, empleado).status, 422);
    aceptarAcuerdo(empleado);
    QCOMPARE(get(*_c, "/api/reloj/estado", empleado).cuerpo["data"]["acuerdoAceptado"], Json(true));
    // Accepted once: a later identification finds it accepted.
    empleado = identificar(dispositivo, kAna);
    QCOMPARE(get(*_c, "/api/reloj/estado", empleado).cuerpo["data"]["acuerdoAceptado"], Json(true));

    // Acceptance belongs to the text that was shown. Changing the text asks for it again, even
    // within a session that is already open.
    _s->fijarAcuerdo("Texto nuevo del acuerdo.");
    r = get(*_c, "/api/reloj/estado", empleado);
    QCOMPARE(r.cuerpo["data"]["acuerdoAceptado"], Json(false));
    QCOMPARE(r.cuerpo["data"]["textoAcuerdo"], Json("Texto nuevo del acuerdo."));
  }

  void cicloDelDia_data() {
    QTest::addColumn<QString>("comidaModo");
    QTest::addColumn<QStringList>("pasos");  // "accion:siguiente:puedeIniciarPausa"
    // The offer of a break appears after entrada and does not return after pausa_fin; the entrada
    // that follows a salida brings it back.
    QTest::newRow("con comida") << "opcional"
                                << QStringList{"-:entrada:0",        "entrada:salida:1", "pausa_inicio:pausa_fin:0",
                                               "pausa_fin:salida:0", "salida:entrada:0", "entrada:salida:1"};
    QTest::newRow("sin comida") << "opcional" << QStringList{"entrada:salida:1", "salida:entrada:0"};
    // In this mode entrada offers no break, while the rest of the cycle stays as it was.
    QTest::newRow("modo no") << "no" << QStringList{"entrada:salida:0", "salida:entrada:0"};
  }

  // Each step records its action, unless it is "-", then asks for the state and compares the next
  // action and the offer of a break.
  void cicloDelDia() {
    QFETCH(QString, comidaModo);
    QFETCH(QStringList, pasos);
    _s->fijarComidaModo(comidaModo.toStdString());
    const auto empleado = identificar(vincular(), kAna);
    aceptarAcuerdo(empleado);
    for (const auto& paso : pasos) {
      const auto partes = paso.split(':');
      if (partes[0] != "-") {
        // Clears the 20 s the server demands between two records. Five steps add up to 150 s, well
        // inside the ten-minute session.
        avanzar(30s);
        const auto r = post(*_c, "/api/reloj/checar", {{"accion", partes[0].toStdString()}}, empleado);
        QVERIFY2(r.status == 200, qPrintable(paso + " → " + r.errorTexto()));
        QVERIFY(!r.cuerpo["data"]["mensaje"].get<std::string>().empty());
        // The server sends the hour in local time. Deriving it from the server's own clock and the
        // machine's zone makes the test work in any zone.
        const auto esperada =
            QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(_s->ahora().time_since_epoch()).count())
                .toLocalTime()
                .toString("HH:mm");
        QCOMPARE(QString::fromStdString(r.cuerpo["data"]["hora"].get<std::string>()), esperada);
      }
      const auto e = get(*_c, "/api/reloj/estado", empleado).cuerpo["data"];
      QCOMPARE(QString::fromStdString(e["siguiente"].get<std::string>()), partes[1]);
      QCOMPARE(e["puedeIniciarPausa"], Json(partes[2] == "1"));
    }
    // The "-" step records nothing: the first row has six steps and leaves five records.
    QCOMPARE(_s->registros().size(), size_t(pasos.size() - (pasos[0].startsWith('-') ? 1 : 0)));
    // The request carries just the employee token, so the server must remember at which kiosk the
    // session began.
    QCOMPARE(_s->registros().back().kiosko, _s->kioscos().at(0).id);
  }

  void checarRechaza_data() {
    QTest::addColumn<bool>("aceptado");
    QTest::addColumn<QString>("antes");  // recorded 30 s earlier, "-" none
    QTest::addColumn<int>("segundos");  // time between that record and this one
    QTest::addColumn<QString>("accion");
    QTest::addColumn<int>("status");
    QTest::newRow("sin acuerdo") << false << "-" << 0 << "entrada" << 403;
    QTest::newRow("acción desconocida") << true << "-" << 0 << "descanso" << 422;
    QTest::newRow("fuera del ciclo") << true << "-" << 0 << "salida" << 409;
    // 30 s is past the minimum wait, so the refusal can only come from the order of the actions.
    QTest::newRow("regreso sin salida a comida") << true << "entrada" << 30 << "pausa_fin" << 409;
    // The minimum wait is 20 s: a record 19 s after the previous one gets 429, and the next row
    // shows that 20 s is enough.
    QTest::newRow("segundos después del anterior") << true << "entrada" << 19 << "salida" << 429;
    QTest::newRow("pasada la espera") << true << "entrada" << 20 << "salida" << 200;
    // 57601 s after an entrada without a salida, a new entrada is accepted in place of the salida
    // otherwise expected.
    QTest::newRow("jornada nueva tras 16 horas") << true << "entrada" << 16 * 3600 + 1 << "entrada" << 200;
  }

  void checarRechaza() {
    QFETCH(bool, aceptado);
    QFETCH(QString, antes);
    QFETCH(int, segundos);
    QFETCH(QString, accion);
    QFETCH(int, status);
    const auto dispositivo = vincular();
    auto empleado = identificar(dispositivo, kAna);
    if (aceptado) aceptarAcuerdo(empleado);
    if (antes != "-") {
      QCOMPARE(post(*_c, "/api/reloj/checar", {{"accion", antes.toStdString()}}, empleado).status, 200);
    }
    avanzar(seconds(segundos));
    empleado = identificar(dispositivo, kAna);  // a session lasts minutes, not hours
    // Counted after the preparation, so the comparison below covers the tested action alone.
    const auto registrados = _s->registros().size();
    const auto r = post(*_c, "/api/reloj/checar", {{"accion", accion.toStdString()}}, empleado);
    QCOMPARE(r.status, status);
    if (status != 200) {
      QVERIFY(!r.errorTexto().isEmpty());
      QCOMPARE(_s->registros().size(), registrados);
    }
  }

  // ---- offline records -------------------------------------------------------------------

  void sincronizarRespondePorRegistro() {
    const auto token = vincular();
    const auto empleado = identificar(token, kAna);
    aceptarAcuerdo(empleado);
    aceptarAcuerdo(identificar(token, kBeto));

    // A demo employee, with the right PIN, who never accepted the agreement.
    const auto carlos = _s->demo().empleados.at(1);
    const Json sinAcuerdo = item("7", carlos, *carlos.pin);
    // At 14:30 this salida closes the entrada of 14:00 in the first item, which is why the last
    // check finds entrada as the next action.
    Json numerico = item("0", kAna, "111111", "salida", "2024-03-05T14:30:00.000Z");
    // An idLocal may also be a number and must come back as one: JSON compares a number and a text
    // as different, so an echo in quotes would fail.
    numerico["idLocal"] = 1709648000000000;
    const Json items = Json::array({
        item("1709647200000000", kAna, "111111"),
        item("2", kAna, "000000"),
        item("3", kSinPin, "000000"),
        item("4", {"9999", "", std::nullopt, std::nullopt}, "111111"),
        item("5", kAna, "111111", "descanso"),
        item("6", kAna, "111111", "entrada", "ayer"),
        sinAcuerdo,
        item("8", kBeto, "222222", "entrada", "2024-03-05T08:00:00-06:00"),
        numerico,
    });
    // Position by position with items: the first, the one from Beto and the numeric one pass, the
    // six between them or beside them with a fault do not.
    const char* esperado[] = {"aceptada",  "rechazada", "rechazada", "rechazada", "rechazada",
                              "rechazada", "rechazada", "aceptada",  "aceptada"};

    const auto r = post(*_c, "/api/kiosko/sincronizar", {{"items", items}}, token);
    QCOMPARE(r.status, 200);
    const auto resultados = r.cuerpo["data"]["resultados"];
    QCOMPARE(resultados.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      QCOMPARE(resultados[i]["idLocal"], items[i]["idLocal"]);
      QCOMPARE(resultados[i]["estado"], Json(esperado[i]));
      if (resultados[i]["estado"] == "rechazada") {
        QVERIFY(!resultados[i]["motivo"].get<std::string>().empty());
      }
    }
    QCOMPARE(resultados[1]["motivo"], Json("PIN incorrecto."));

    const auto registros = _s->registros();
    QCOMPARE(registros.size(), size_t(3));
    QVERIFY(registros[0].sinConexion);
    QCOMPARE(registros[0].idLocal, std::string("1709647200000000"));
    // 08:00 at -06:00 is 14:00Z, so the offset sent by the device is applied.
    QCOMPARE(registros[1].hora, Instante(sys_days{2024y / March / 5} + 14h));  // -06:00
    QCOMPARE(registros[2].accion, std::string("salida"));

    // The same records sent again (say the answer was lost): the same answers, nothing new.
    const auto otra = post(*_c, "/api/kiosko/sincronizar", {{"items", items}}, token);
    // The comparison includes the rejected records: their repeat gives the same verdict and reason
    // as the first time.
    QCOMPARE(otra.cuerpo, r.cuerpo);
    QCOMPARE(_s->registros().size(), size_t(3));

    // An offline record counts in the day's cycle by its own time.
    QCOMPARE(get(*_c, "/api/reloj/estado", empleado).cuerpo["data"]["siguiente"], Json("entrada"));
  }

  void sincronizarRechazaLotesMalFormados_data() {
    QTest::addColumn<QString>("cuerpo");
    QTest::addColumn<int>("status");
    // A bare number stands for a batch of that many records; anything else is sent as the body
    // unchanged.
    QTest::newRow("101 registros") << "101" << 422;
    // The largest batch allowed. Only the status of the call is checked here, not the verdict on
    // each record.
    QTest::newRow("100 registros") << "100" << 200;
    QTest::newRow("sin items") << R"({})" << 422;
    QTest::newRow("items no es lista") << R"({"items": {}})" << 422;
    QTest::newRow("no es JSON") << "hola" << 400;
  }

  void sincronizarRechazaLotesMalFormados() {
    QFETCH(QString, cuerpo);
    QFETCH(int, status);
    const auto token = vincular();
    std::string texto = cuerpo.toStdString();
    bool ok = false;
    // ok tells a number from a literal body: "100" is turned into 100 items, "hola" goes out as it
    // is.
    if (const int n = cuerpo.toInt(&ok); ok) {
      Json items = Json::array();
      for (int i = 0; i < n; ++i) items.push_back(item(std::to_string(i), kAna, "111111"));
      texto = Json{{"items", items}}.dump();
    }
    const auto r = convertir(_c->Post("/api/kiosko/sincronizar", autorizacion(token), texto, "application/json"));
    QCOMPARE(r.status, status);
    if (status != 200) QVERIFY(!r.errorTexto().isEmpty());
  }

  // Hostile bodies: nesting around the depth limit and far beyond it on the synchronisation call,
  // media types written in capitals, a status that is not a number. Each gets its answer, and the
  // server keeps serving after it.
  void cuerposHostiles_data() {
    QTest::addColumn<bool>("control");
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("cuerpo");  // ANIDADO(n): n arrays one inside the other
    QTest::addColumn<int>("status");
    const QString sinc = QStringLiteral("/api/kiosko/sincronizar");
    const QString json = QStringLiteral("application/json");
    // Object, "items", the item and the arrays of "idLocal": 3 + n levels.
    const QString item = QStringLiteral(R"({"items":[{"idLocal":ANIDADO(%1),"identificador":"7001","pin":"111111"}]})");
    // 253 arrays plus the three levels around them make 256, the deepest body accepted; one more
    // gives 400.
    QTest::newRow("idLocal anidado hasta el límite") << false << sinc << json << item.arg(253) << 200;
    QTest::newRow("idLocal anidado un nivel más") << false << sinc << json << item.arg(254) << 400;
    QTest::newRow("idLocal anidado 100000") << false << sinc << json << item.arg(100000) << 400;
    // Brackets inside a text are not nesting. The escaped quote after them checks that the depth
    // count does not take it for the end of the text.
    QTest::newRow("corchetes dentro de un texto")
        << false << sinc << json << QStringLiteral("{\"items\":[{\"idLocal\":\"%1\\\"}\"}]}").arg(QString(300, '['))
        << 200;
    QTest::newRow("control APPLICATION/JSON") << true << "/control/codigos"
                                              << "APPLICATION/JSON"
                                              << "{}" << 201;
    QTest::newRow("control con charset") << true << "/control/codigos"
                                         << "Application/Json; charset=UTF-8"
                                         << "{}" << 201;
    // Begins like the JSON type, so comparing just the start of the name would wrongly let it
    // through.
    QTest::newRow("control jsonp no es JSON") << true << "/control/codigos"
                                              << "application/jsonp"
                                              << "{}" << 415;
    QTest::newRow("control anidado 100000")
        << true << "/control/acuerdo" << json << "{\"texto\":ANIDADO(100000)}" << 400;
    // The status has to be a whole number. A text, a fraction and a null each get 422, so the
    // fault is not set.
    QTest::newRow("falla con status de texto")
        << true << "/control/falla" << json << R"({"modo":"error","status":"503"})" << 422;
    QTest::newRow("falla con status fraccionario")
        << true << "/control/falla" << json << R"({"modo":"error","status":503.5})" << 422;
    QTest::newRow("falla con status nulo")
        << true << "/control/falla" << json << R"({"modo":"error","status":null})" << 422;
  }
  void cuerposHostiles() {
    QFETCH(bool, control);
    QFETCH(QString, ruta);
    QFETCH(QString, tipo);
    QFETCH(QString, cuerpo);
    QFETCH(int, status);
    std::string texto = cuerpo.toStdString();
    // Expands the marker into real nesting: ANIDADO(3) becomes [[[]]]. The number starts 8
    // characters after the marker, the length of "ANIDADO(".
    const auto marca = texto.find("ANIDADO(");
    if (marca != std::string::npos) {
      const auto cierre = texto.find(')', marca);
      const size_t n = std::stoul(texto.substr(marca + 8, cierre - marca - 8));
      texto.replace(marca, cierre - marca + 1, std::string(n, '[') + std::string(n, ']'));
    }
    const auto token = vincular();
    // A client of its own, because the row picks the interface; _c stays on the kiosk's side for
    // the check that follows.
    auto c = cliente(control ? _s->puertoControl() : _s->puerto());
    const httplib::Headers cabeceras = control ? httplib::Headers{} : autorizacion(token);
    const auto r = convertir(c->Post(ruta.toStdString().c_str(), cabeceras, texto, tipo.toStdString().c_str()));
    QCOMPARE(r.status, status);
    if (status >= 400) QVERIFY(!r.errorTexto().isEmpty());
    // Still serving, on both interfaces.
    QCOMPARE(get(*_c, "/assets/descargas/version.json").status, 200);
    QCOMPARE(get(*cliente(_s->puertoControl()), "/control/estado").status, 200);
  }

  // The same 40 idLocal values come from two kiosks. They are separate records for each kiosk, so
  // 1600 submissions must end as 40 times 2, that is 80.
  void sincronizarSeparaKioscosYAguantaConcurrencia() {
    const auto uno = vincular();
    const auto dos = vincular();
    aceptarAcuerdo(identificar(uno, kAna));
    Json items = Json::array();
    for (int i = 0; i < 40; ++i) {
      items.push_back(item(std::to_string(1000 + i), kAna, "111111", i % 2 ? "salida" : "entrada"));
    }
    // Eight connections send the same batch at once: each record is recorded once per kiosk.
    std::atomic<int> fallas{0};
    std::vector<std::thread> hilos;
    for (int h = 0; h < 8; ++h) {
      // h is copied because the loop changes it while the threads run. The rest can be captured by
      // reference, since the threads are joined before those variables go away.
      hilos.emplace_back([&, h] {
        auto c = cliente(_s->puerto());
        for (int vuelta = 0; vuelta < 5; ++vuelta) {
          // Four threads act for each kiosk, so the same batch of one kiosk really arrives in
          // parallel.
          const auto r = post(*c, "/api/kiosko/sincronizar", {{"items", items}}, h % 2 ? uno : dos);
          // Failures are counted and checked after the join, since a QCOMPARE in here would leave
          // the lambda only.
          if (r.status != 200) ++fallas;
          for (const auto& res : r.cuerpo["data"]["resultados"]) {
            if (res["estado"] != "aceptada") ++fallas;
          }
        }
      });
    }
    for (auto& h : hilos) h.join();
    QCOMPARE(fallas.load(), 0);
    QCOMPARE(_s->registros().size(), size_t(80));
  }

  // ---- update notice and installer -------------------------------------------------------

  void notaDeVersionEInstalador() {
    auto r = get(*_c, "/assets/descargas/version.json");
    QCOMPARE(r.status, 200);
    QCOMPARE(r.cabecera("Content-Type"), std::string("application/json"));
    QCOMPARE(r.cuerpo["kiosko"]["version"], Json("1.0.1"));
    QCOMPARE(r.cuerpo["kiosko"]["notas"], Json(""));

    const std::string archivo(300000, '\x7f');
    _s->publicarVersion("1.0.2", "Arreglos menores.", archivo);
    r = get(*_c, "/assets/descargas/version.json");
    // Refers into r and is valid until r is assigned again for version 1.0.3.
    const auto& k = r.cuerpo["kiosko"];
    QCOMPARE(k["version"], Json("1.0.2"));
    QCOMPARE(k["notas"], Json("Arreglos menores."));
    const auto url = k["url"].get<std::string>();
    QCOMPARE(url, _s->origen() + "/assets/descargas/Tarvelo-Kiosko-Setup-1.0.2.exe");

    // The notice gives an absolute address; the client already has the host, so the origin is cut
    // off and the path remains.
    const auto descarga = get(*_c, url.substr(_s->origen().size()));
    QCOMPARE(descarga.status, 200);
    QCOMPARE(descarga.cuerpoTexto.size(), archivo.size());
    const auto huella =
        QCryptographicHash::hash(QByteArray::fromStdString(descarga.cuerpoTexto), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    // The digest is computed from the bytes received, which ties the notice to what a kiosk would
    // actually download.
    QCOMPARE(k["sha256"], Json(huella));

    // What is published is what the notice says: an https address, a deliberately wrong digest.
    _s->publicarVersion("1.0.3", "", archivo, "https://descargas.ejemplo.mx/k.exe", std::string(64, '0'));
    r = get(*_c, "/assets/descargas/version.json");
    QCOMPARE(r.cuerpo["kiosko"]["url"], Json("https://descargas.ejemplo.mx/k.exe"));
    QCOMPARE(r.cuerpo["kiosko"]["sha256"], Json(std::string(64, '0')));
    QCOMPARE(get(*_c, "/assets/descargas/Tarvelo-Kiosko-Setup-9.9.9.exe").status, 404);
  }

  // ---- transport -------------------------------------------------------------------------

  void nadaSeComprimeYLaConexionSeMantiene() {
    const auto token = vincular();
    // Keeps the client from unpacking a compressed body, which would then fail the JSON and text
    // checks.
    _c->set_decompress(false);
    const httplib::Headers acepta = {{"Accept-Encoding", "gzip, deflate, br"}, {"Authorization", "Bearer " + token}};
    // Read after vincular, so the one connection of _c is already counted and the difference must
    // be 0.
    const auto antes = _s->conexionesAceptadas();
    for (const char* ruta :
         {"/api/kiosko/config", "/api/kiosko/empleados", "/assets/descargas/version.json", "/api/no-existe"}) {
      for (int i = 0; i < 20; ++i) {
        const auto r = convertir(_c->Get(ruta, acepta));
        QVERIFY(r.status == 200 || r.status == 404);
        QCOMPARE(r.cabecera("Content-Encoding"), std::string());
        QVERIFY2(r.cuerpo.is_object(), ruta);
      }
    }
    _s->fijarFalla(Falla::error, 502);
    const auto pagina = convertir(_c->Get("/api/kiosko/config", acepta));
    QCOMPARE(pagina.status, 502);
    QCOMPARE(pagina.cabecera("Content-Encoding"), std::string());
    QVERIFY(pagina.cuerpoTexto.find("502") != std::string::npos);
    // All of it over the one kept-alive connection.
    QCOMPARE(_s->conexionesAceptadas() - antes, 0);
  }

  void errorDeRutaYCuerpoEsJson_data() {
    QTest::addColumn<QString>("metodo");
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("cuerpo");
    QTest::addColumn<int>("status");
    QTest::newRow("ruta desconocida") << "GET"
                                      << "/api/nada"
                                      << "" << 404;
    // No token is sent, yet the answer is 404 and not 401: the route and method are matched before
    // the token is looked at.
    QTest::newRow("método equivocado") << "GET"
                                       << "/api/reloj/checar"
                                       << "" << 404;
    QTest::newRow("cuerpo no JSON") << "POST"
                                    << "/api/kiosko/vincular"
                                    << "{" << 400;
    QTest::newRow("cuerpo no objeto") << "POST"
                                      << "/api/kiosko/vincular"
                                      << "[1]" << 400;
  }

  void errorDeRutaYCuerpoEsJson() {
    QFETCH(QString, metodo);
    QFETCH(QString, ruta);
    QFETCH(QString, cuerpo);
    QFETCH(int, status);
    // vincular needs no token, so the two bad bodies reach the JSON check and get 400.
    const auto r = metodo == "GET"
                       ? convertir(_c->Get(ruta.toStdString().c_str()))
                       : convertir(_c->Post(ruta.toStdString().c_str(), cuerpo.toStdString(), "application/json"));
    QCOMPARE(r.status, status);
    QCOMPARE(r.cabecera("Content-Type"), std::string("application/json"));
    QVERIFY(!r.errorTexto().isEmpty());
  }

  void registroNoMuestraPinesNiTokens() {
    // Throws away the server from init, because the logging function has to be in the options when
    // the server is built.
    cleanup();
    QStringList lineas;
    std::mutex m;
    Opciones o;
    // The server calls this from its own threads, so the list is guarded by the mutex. It refers
    // to local variables, which must live for as long as the server can still log.
    o.registro = [&](const std::string& l) {
      std::lock_guard g(m);
      lineas << QString::fromStdString(l);
    };
    _s = std::make_unique<Servidor>(o);
    _s->iniciar();
    _s->crearEmpleado(kAna);
    _c = cliente(_s->puerto());
    const auto dispositivo = vincular();
    const auto empleado = identificar(dispositivo, kAna);
    aceptarAcuerdo(empleado);
    post(*_c, "/api/reloj/checar", {{"accion", "entrada"}}, empleado);
    post(*_c, "/api/kiosko/sincronizar", {{"items", {item("1", kAna, "111111")}}}, dispositivo);
    _c.reset();
    // Stopping the server before reading makes sure that the lines are all in and that no more
    // will arrive.
    _s->detener();

    std::lock_guard g(m);
    // One line for each of the five requests: link, identify, agreement, record and
    // synchronisation.
    QCOMPARE(lineas.size(), 5);
    QVERIFY(lineas.join('\n').contains("POST /api/reloj/checar 200"));
    for (const auto& secreto : {std::string("111111"), dispositivo, empleado}) {
      QVERIFY(!lineas.join('\n').contains(QString::fromStdString(secreto)));
    }
  }

  // ---- imitated outages ------------------------------------------------------------------

  void fallaRechazarCierraElPuerto() {
    const auto token = vincular();
    QCOMPARE(get(*_c, "/api/kiosko/config", token).status, 200);  // a kept-alive connection
    // Kept because the same port must be open again once the fault is lifted.
    const int puerto = _s->puerto();

    _s->fijarFalla(Falla::rechazar);
    // The connection already open has to be cut as well, not just new ones refused.
    const auto r = get(*_c, "/api/kiosko/config", token);
    QCOMPARE(r.status, 0);
    QCOMPARE(get(*cliente(puerto), "/api/kiosko/config", token).error, httplib::Error::Connection);

    _s->fijarFalla(Falla::ninguna);
    QCOMPARE(_s->puerto(), puerto);
    QCOMPARE(get(*cliente(puerto), "/api/kiosko/config", token).status, 200);
    QCOMPARE(get(*_c, "/api/kiosko/config", token).status, 200);
  }

  void fallaColgarRetieneHastaRestablecer() {
    const auto token = vincular();
    _s->fijarFalla(Falla::colgar, 503, {"/api/reloj/"});
    // Only the named paths stall.
    QCOMPARE(get(*_c, "/api/kiosko/config", token).status, 200);
    // The token is not valid, yet no 401 comes back: the fault holds the request before the token
    // is checked. The client gives up after 300 ms with a read error.
    const auto corto = get(*cliente(_s->puerto(), 300ms), "/api/reloj/estado", "x");
    QCOMPARE(corto.status, 0);
    QCOMPARE(corto.error, httplib::Error::Read);

    // Without a list of paths the fault applies to all of them.
    _s->fijarFalla(Falla::colgar);
    Resp r;
    std::thread hilo([&] { r = get(*cliente(_s->puerto(), 30s), "/api/kiosko/config", token); });
    QTRY_COMPARE(_s->colgadas(), 2);  // this one and the one above, whose client gave up
    _s->fijarFalla(Falla::ninguna);
    // r is written by the other thread, so it may be read only after the join.
    hilo.join();
    QCOMPARE(r.status, 200);  // answered once the fault is lifted
    QTRY_COMPARE(_s->colgadas(), 0);
  }

  void fallaErrorDaPaginaHtml_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<int>("esperado");
    QTest::newRow("502 en todo") << 502 << "/api/kiosko/config" << 502;
    QTest::newRow("503 también en la nota de versión") << 503 << "/assets/descargas/version.json" << 503;
    // The fault is set for another path, so this one must answer as usual. The test recognises the
    // row by its expected 200.
    QTest::newRow("otra ruta no") << 500 << "/api/kiosko/config" << 200;
  }

  void fallaErrorDaPaginaHtml() {
    QFETCH(int, status);
    QFETCH(QString, ruta);
    QFETCH(int, esperado);
    const auto token = vincular();
    std::vector<std::string> rutas;
    if (esperado == 200) rutas = {"/api/reloj/checar"};
    _s->fijarFalla(Falla::error, status, rutas);
    const auto r = get(*_c, ruta.toStdString(), token);
    QCOMPARE(r.status, esperado);
    if (esperado != 200) {
      QCOMPARE(r.cabecera("Content-Type"), std::string("text/html; charset=utf-8"));
      QVERIFY(r.cuerpoTexto.find("<html") != std::string::npos);
      // The body must not be a JSON object, so a client that expects JSON meets what a failing
      // proxy would send.
      QVERIFY(!r.cuerpo.is_object());
    }
  }

  void detenerNoEsperaAUnaSolicitudColgada() {
    const auto token = vincular();
    _s->fijarFalla(Falla::colgar);
    Resp r;
    std::thread hilo([&] { r = get(*cliente(_s->puerto(), 60s), "/api/kiosko/config", token); });
    // Waits until the server really holds the request; stopping earlier would not test the case.
    QTRY_VERIFY(_s->colgadas() >= 1);
    _s->detener();  // must return although a request is held and a connection is kept alive
    hilo.join();
    // The held request ends without an answer: its connection is closed instead.
    QCOMPARE(r.status, 0);
  }

  // ---- control interface over HTTP -------------------------------------------------------

  void controlPorHttp() {
    auto control = cliente(_s->puertoControl());
    // Control requests carry no token.
    auto ctl = [&](const std::string& ruta, const Json& cuerpo) { return post(*control, ruta, cuerpo); };

    auto r = ctl("/control/codigos", {{"nombre", "Bodega"}});
    QCOMPARE(r.status, 201);
    auto v = post(*_c, "/api/kiosko/vincular", {{"codigo", r.cuerpo["codigo"]}});
    QCOMPARE(v.cuerpo["dispositivo"]["nombre"], Json("Bodega"));
    const auto token = v.cuerpo["token"].get<std::string>();

    QCOMPARE(ctl("/control/empleados", {{"numero", "5005"}, {"nombre", "Dora Díaz"}, {"pin", "555555"}}).status, 201);
    // Five digits are refused, while the six-digit PIN in the line above is accepted.
    QCOMPARE(ctl("/control/empleados", {{"numero", "5006"}, {"nombre", "Eva"}, {"pin", "12345"}}).status, 422);
    QCOMPARE(ctl("/control/empleados", {{"nombre", "Sin número"}}).status, 422);
    // The name can stay empty because identificar sends only the number and the PIN.
    const auto empleado = identificar(token, {"5005", "", std::string("555555"), std::nullopt});

    QCOMPARE(ctl("/control/empresa", {{"nombre", "Otra"}, {"logo", nullptr}, {"comidaModo", "no"}}).status, 200);
    auto config = get(*_c, "/api/kiosko/config", token).cuerpo["data"];
    QCOMPARE(config["empresa"], Json("Otra"));
    QVERIFY(config["logo"].is_null());
    QCOMPARE(config["comidaModo"], Json("no"));

    QCOMPARE(ctl("/control/acuerdo", {{"texto", "Acuerdo dos."}}).status, 200);
    QCOMPARE(get(*_c, "/api/reloj/estado", empleado).cuerpo["data"]["textoAcuerdo"], Json("Acuerdo dos."));

    // Has to come after the last use of empleado, since an hour forward ends the ten-minute
    // session. The device token is unaffected and reads 16:00.
    QCOMPARE(ctl("/control/reloj", {{"adelantarSegundos", 3600}}).status, 200);
    QCOMPARE(get(*_c, "/api/kiosko/config", token).cuerpo["data"]["horaServidor"], Json("2024-03-05T16:00:00.250Z"));

    // The file arrives as Base64 and is decoded first: the digest and the download are those of
    // the plain text "hola".
    r = ctl("/control/version", {{"version", "2.0.0"}, {"notas", "Nueva."}, {"archivoBase64", "aG9sYQ=="}});
    QCOMPARE(r.status, 201);
    QCOMPARE(r.cuerpo["sha256"],
             Json(QCryptographicHash::hash("hola", QCryptographicHash::Sha256).toHex().toStdString()));
    QCOMPARE(get(*_c, "/assets/descargas/Tarvelo-Kiosko-Setup-2.0.0.exe").cuerpoTexto, std::string("hola"));
    // The version becomes part of the installer's file name and path, so one with path characters
    // is refused.
    QCOMPARE(ctl("/control/version", {{"version", "../x"}}).status, 422);
    QCOMPARE(ctl("/control/version", {{"version", "2.0.1"}, {"archivoBase64", "no es base64!"}}).status, 422);

    const auto estado = get(*control, "/control/estado");
    QCOMPARE(estado.status, 200);
    QCOMPARE(estado.cuerpo["kioscos"][0]["nombre"], Json("Bodega"));
    // The state lists kiosks and employees for inspection but must show neither tokens nor PINs.
    QVERIFY(estado.cuerpo.dump().find(token) == std::string::npos);
    QVERIFY(estado.cuerpo.dump().find("555555") == std::string::npos);

    QCOMPARE(ctl("/control/kioscos/1/revocar", Json::object()).status, 200);
    QCOMPARE(get(*_c, "/api/kiosko/config", token).status, 401);
    QCOMPARE(ctl("/control/kioscos/99/revocar", Json::object()).status, 404);

    QCOMPARE(ctl("/control/falla", {{"modo", "error"}, {"status", 504}}).status, 200);
    QCOMPARE(get(*_c, "/assets/descargas/version.json").status, 504);
    QCOMPARE(ctl("/control/falla", {{"modo", "rechazar"}}).status, 200);
    // A new client each time, because the server closes its port in this mode.
    QCOMPARE(get(*cliente(_s->puerto()), "/assets/descargas/version.json").status, 0);
    // The control interface keeps answering while the kiosk's port is closed; otherwise the fault
    // could not be lifted from here.
    QCOMPARE(get(*control, "/control/estado").cuerpo["falla"]["modo"], Json("rechazar"));
    QCOMPARE(ctl("/control/falla", {{"modo", "ninguna"}}).status, 200);
    QCOMPARE(get(*cliente(_s->puerto()), "/assets/descargas/version.json").status, 200);
    QCOMPARE(ctl("/control/falla", {{"modo", "apagón"}}).status, 422);
    // 404 is refused as the status of an imitated outage, while 504 was accepted above.
    QCOMPARE(ctl("/control/falla", {{"modo", "error"}, {"status", 404}}).status, 422);

    // Without the JSON media type a control request is refused.
    const auto texto = convertir(control->Post("/control/codigos", "{}", "text/plain"));
    QCOMPARE(texto.status, 415);
    QVERIFY(!texto.errorTexto().isEmpty());

    // The list of answered requests holds the kiosk's side only.
    const auto solicitudes = _s->solicitudes();
    QCOMPARE(solicitudes.front().ruta, std::string("/api/kiosko/vincular"));
    QCOMPARE(solicitudes.front().status, 200);
    for (const auto& s : solicitudes) QVERIFY(s.ruta.rfind("/control", 0) != 0);
  }
};

QTEST_GUILESS_MAIN(PruebaServidor)
#include "prueba_servidor.moc"
