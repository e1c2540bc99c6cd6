// The check-in flow with no window: a server whose every route answers as a row says (well, with a
// refusal, with the kiosk's revocation, late, never, or with something that is not an answer), a roster
// or none, and what the employee does; the phase and the message the flow ends in, the requests the
// server received and the records left in the queue.
#include <QtTest>
#include <map>
#include <mutex>
#include <thread>

#include "comun/carpeta_temporal.h"
#include "comun/correr.h"
#include "comun/escena.h"
#include "comun/respuestas_hostiles.h"
#include "comun/servidores_locales.h"
#include "core/almacen.h"
#include "core/checada.h"
#include "core/cola.h"
#include "core/plantilla.h"
#include "core/recientes.h"
#include "core/texto_externo.h"

using namespace tarvelo;
using namespace std::chrono_literals;
using tarvelo::pruebas::correr;
using Fase = FlujoChecada::Fase;

namespace {

// How a route answers.
enum class Resp {
  ok,
  rechazo,  // 422 with the server's text
  revocado,  // 403 with "codigo" "revocado"
  tarde,  // the normal answer, 300 ms late
  nunca,  // reads the request and never answers: the kiosk's silence limit ends it
  invalida,  // 200 with a page that is not JSON
  redirige,  // 307 back to the same route
  sinLargo,  // 200 with 8 MiB that end only with the connection, more than the kiosk takes
  bomba,  // 200 with a gzip body of 1 MiB that inflates to 1 GiB
};

// What the server knows of the employee and the kiosk.
struct Estado {
  bool acuerdoAceptado = true;
  const char* siguiente = "entrada";
  bool puedeIniciarPausa = false;
  const char* comidaModo = "opcional";
  std::string token = "t-rosa";
  std::string nombre = "Rosa Peña";
  std::string textoAcuerdo = "Acepto que mis registros de jornada se guarden.";
  // The answers' media type; a "+json" type the test server does not compress takes a huge answer
  // to the kiosk as fast as the network allows.
  const char* tipo = "application/json";
};

// A server that answers each route of the kiosk as told, and notes every request but the
// configuration's.
class ServidorGuionado {
public:
  ServidorGuionado(std::map<std::string, Resp> rutas, Estado estado) : _rutas(std::move(rutas)), _e(std::move(estado)) {
    auto& srv = _local.srv();
    srv.Get("/api/kiosko/config", [this](const httplib::Request& q, httplib::Response& r) {
      responder(q, r, Json{{"data", {{"empresa", "Taller Ruiz"}, {"comidaModo", _e.comidaModo}}}});
    });
    srv.Post("/api/kiosko/verificar", [this](const httplib::Request& q, httplib::Response& r) {
      responder(q, r, Json{{"ok", true}});
    });
    srv.Post("/api/kiosko/identificar", [this](const httplib::Request& q, httplib::Response& r) {
      responder(q, r, Json{{"token", _e.token}, {"nombre", _e.nombre}});
    });
    srv.Get("/api/reloj/estado", [this](const httplib::Request& q, httplib::Response& r) {
      responder(q, r,
                Json{{"data",
                      {{"acuerdoAceptado", _e.acuerdoAceptado},
                       {"textoAcuerdo", _e.textoAcuerdo},
                       {"siguiente", _e.siguiente},
                       {"puedeIniciarPausa", _e.puedeIniciarPausa}}}});
    });
    srv.Post("/api/reloj/acuerdo", [this](const httplib::Request& q, httplib::Response& r) {
      responder(q, r, Json{{"ok", true}});
    });
    srv.Post("/api/reloj/checar", [this](const httplib::Request& q, httplib::Response& r) {
      responder(q, r, Json{{"data", {{"mensaje", "Que tengas buen día."}, {"hora", "08:00"}}}});
    });
    _local.iniciar();
  }
  ~ServidorGuionado() { _local.detener(); }

  QString origen() const { return _local.origen(); }
  std::vector<std::string> pedidos() const {
    std::lock_guard l(_m);
    return _pedidos;
  }
  // The bearer of each employee request, to see what the kiosk sent as a header.
  std::vector<std::string> bearers() const {
    std::lock_guard l(_m);
    return _bearers;
  }

private:
  void responder(const httplib::Request& q, httplib::Response& r, const Json& normal) {
    const std::string ruta = q.path.substr(4);  // without "/api"
    if (ruta != "/kiosko/config") {
      std::lock_guard l(_m);
      _pedidos.push_back(ruta);
      if (ruta.rfind("/reloj/", 0) == 0) _bearers.push_back(q.get_header_value("Authorization"));
    }
    const auto it = _rutas.find(ruta);
    switch (it == _rutas.end() ? Resp::ok : it->second) {
      case Resp::ok: r.set_content(normal.dump(), _e.tipo); return;
      case Resp::rechazo:
        r.status = 422;
        r.set_content(R"({"error":"PIN incorrecto."})", "application/json");
        return;
      case Resp::revocado:
        r.status = 403;
        r.set_content(R"({"error":"Este kiosko fue desactivado.","codigo":"revocado"})", "application/json");
        return;
      case Resp::tarde:
        std::this_thread::sleep_for(300ms);
        r.set_content(normal.dump(), "application/json");
        return;
      case Resp::nunca: _local.esperarLiberacion(5s); return;
      case Resp::invalida: r.set_content("<html>ok</html>", "text/html"); return;
      case Resp::redirige: r.set_redirect(q.path, 307); return;
      case Resp::sinLargo:
        r.set_content_provider("application/vnd.tarvelo+json", [](size_t desde, httplib::DataSink& sink) {
          static const std::string pieza = pruebas::letras(64 * 1024);
          if (desde >= 8 * 1024 * 1024) {
            sink.done();
            return true;
          }
          return sink.write(pieza.data(), pieza.size());
        });
        return;
      case Resp::bomba: {
        static const std::string bomba = pruebas::bombaGzip(1024);
        r.set_header("Content-Encoding", "gzip");
        r.set_content(bomba, "application/vnd.tarvelo+json");
        return;
      }
    }
  }

  pruebas::ServidorLocal _local;
  std::map<std::string, Resp> _rutas;
  Estado _e;
  mutable std::mutex _m;
  std::vector<std::string> _pedidos;
  std::vector<std::string> _bearers;
};

// What the employee does.
struct Paso {
  enum Tipo { numero, pin, teclear, elegir, guardar, cancelar, esperarInactividad, cancelarAlRegistrar } tipo;
  QString texto;
  Accion accion = Accion::entrada;
};
Paso numero(const char* n) { return {Paso::numero, QString::fromUtf8(n)}; }
// The digits, then waits until the flow is done with them.
Paso pin(const char* p) { return {Paso::pin, QString::fromUtf8(p)}; }
// The digits alone.
Paso teclear(const char* p) { return {Paso::teclear, QString::fromUtf8(p)}; }
Paso elegir(Accion a) { return {Paso::elegir, {}, a}; }
Paso guardar(Accion a) { return {Paso::guardar, {}, a}; }
Paso cancelar() { return {Paso::cancelar, {}}; }
Paso esperarInactividad() { return {Paso::esperarInactividad, {}}; }
// Cancels as soon as the record is on its way to the server.
Paso cancelarAlRegistrar() { return {Paso::cancelarAlRegistrar, {}}; }

using Rutas = std::map<std::string, Resp>;
using Pasos = std::vector<Paso>;
using Pedidos = std::vector<std::string>;

const Pedidos kHastaChecar{"/kiosko/verificar", "/kiosko/identificar", "/reloj/estado", "/reloj/checar"};

// A kiosk's services over the scripted server, and the flow over them with short timers.
struct Kiosko {
  ServidorGuionado servidor;
  pruebas::PcDePrueba pc;
  bool aceptaAcuerdo;
  int preguntas = 0;
  QString acuerdo;  // the text the employee was asked to accept
  FlujoChecada flujo;

  // `silencio`: how long the kiosk waits for an answer, short so that routes that never answer end soon.
  Kiosko(Rutas rutas, Estado estado, bool acepta, bool plantilla, std::chrono::milliseconds silencio = 400ms,
         DuracionesChecada d = duraciones())
      : servidor(std::move(rutas), std::move(estado)),
        pc(opciones(servidor.origen(), silencio)),
        aceptaAcuerdo(acepta),
        flujo(
            pc.servicios(), [this](QString texto) { return responder(this, std::move(texto)); }, d) {
    correr(pc->almacen.guardarConfig(QString::fromUtf8(estado.comidaModo), QStringLiteral("Taller Ruiz"), {}));
    if (plantilla) {
      correr(pruebas::guardarPlantilla(pc->almacen.claves(),
                                       {Json{{"numero", "2001"}, {"nombre", "Rosa Peña"}, {"conPin", true}},
                                        Json{{"numero", "2003"}, {"nombre", "Lucía"}, {"conPin", false}}}));
      correr(pc->plantilla.cargar());
    }
  }
  static pruebas::OpcionesPc opciones(const QString& origen, std::chrono::milliseconds silencio) {
    pruebas::OpcionesPc o;
    o.origen = origen;
    o.token = QStringLiteral("tok-kiosko");
    o.silencio = silencio;
    return o;
  }
  static DuracionesChecada duraciones() {
    DuracionesChecada d;
    d.config = 1h;
    d.resultado = 1h;
    d.error = 1h;
    d.inactividadPin = 1h;
    d.inactividadEleccion = 200ms;
    return d;
  }
  static QCoro::Task<bool> responder(Kiosko* k, QString texto) {
    ++k->preguntas;
    k->acuerdo = std::move(texto);
    co_return k->aceptaAcuerdo;
  }
  bool quieto() { return !flujo.ocupado() && !flujo.registrando(); }

  void dar(const Paso& p) {
    switch (p.tipo) {
      case Paso::numero: correr(flujo.continuar(p.texto)); break;
      case Paso::pin:
      case Paso::teclear:
        for (const QChar c : p.texto) flujo.digito(c.digitValue());
        if (p.tipo == Paso::pin) QTRY_VERIFY_WITH_TIMEOUT(quieto(), 5000);
        break;
      case Paso::elegir: correr(flujo.elegir(p.accion)); break;
      case Paso::guardar: correr(flujo.guardarSinConexion(p.accion)); break;
      case Paso::cancelar: flujo.cancelar(); break;
      case Paso::esperarInactividad: QTRY_COMPARE_WITH_TIMEOUT(flujo.fase(), Fase::id, 3000); break;
      case Paso::cancelarAlRegistrar:
        QTRY_VERIFY_WITH_TIMEOUT(flujo.registrando(), 5000);
        flujo.cancelar();
        QVERIFY(flujo.registrando());  // refused: the record is on its way
        QTRY_VERIFY_WITH_TIMEOUT(quieto(), 5000);
        break;
    }
  }
  QString mensaje() const {
    if (flujo.error()) return *flujo.error();
    return flujo.fase() == Fase::resultado ? flujo.resultado().etiqueta : QString();
  }
};

}  // namespace

Q_DECLARE_METATYPE(Rutas)
Q_DECLARE_METATYPE(Estado)
Q_DECLARE_METATYPE(Pasos)
Q_DECLARE_METATYPE(Pedidos)
Q_DECLARE_METATYPE(Fase)

class PruebaChecada : public QObject {
  Q_OBJECT
private slots:
  void flujo_data() {
    QTest::addColumn<Rutas>("rutas");
    QTest::addColumn<Estado>("estado");
    QTest::addColumn<bool>("acepta");
    QTest::addColumn<bool>("plantilla");
    QTest::addColumn<Pasos>("pasos");
    QTest::addColumn<Fase>("fase");
    QTest::addColumn<QString>("mensaje");
    QTest::addColumn<Pedidos>("pedidos");
    QTest::addColumn<int>("cola");
    QTest::addColumn<bool>("revocado");

    const Estado normal;
    Estado sinAcuerdo;
    sinAcuerdo.acuerdoAceptado = false;
    Estado salidaConComida;
    salidaConComida.siguiente = "salida";
    salidaConComida.puedeIniciarPausa = true;
    Estado salidaSinComidas = salidaConComida;
    salidaSinComidas.comidaModo = "no";
    Estado tokenConCabecera;
    tokenConCabecera.token = "t-rosa\r\nX-Inyectada: 1";
    Estado tokenConNulo;
    tokenConNulo.token = std::string("t-ro\0sa", 7);
    Estado accionAjena;
    accionAjena.siguiente = "descanso";
    const Pasos dia{numero("2001"), pin("246810")};
    const Pedidos verificar{"/kiosko/verificar"};
    const Pedidos identificar{"/kiosko/verificar", "/kiosko/identificar"};
    const Pedidos estado{"/kiosko/verificar", "/kiosko/identificar", "/reloj/estado"};
    const Pedidos conAcuerdo{"/kiosko/verificar", "/kiosko/identificar", "/reloj/estado", "/reloj/acuerdo"};
    const Pedidos acuerdoYChecar{"/kiosko/verificar", "/kiosko/identificar", "/reloj/estado", "/reloj/acuerdo",
                                 "/reloj/checar"};
    const QString servidor = QStringLiteral("PIN incorrecto.");
    const QString desactivado = QStringLiteral("Este kiosko fue desactivado.");

    // clang-format off
    QTest::newRow("entrada en línea") << Rutas{} << normal << true << false << dia
        << Fase::resultado << "Entrada registrada" << kHastaChecar << 0 << false;
    QTest::newRow("acción que el kiosko no conoce") << Rutas{} << accionAjena << true << false << dia
        << Fase::resultado << "Registrado" << kHastaChecar << 0 << false;
    QTest::newRow("número vacío") << Rutas{} << normal << true << false << Pasos{numero("   ")}
        << Fase::id << kNumeroVacio << Pedidos{} << 0 << false;
    QTest::newRow("número rechazado") << Rutas{{"/kiosko/verificar", Resp::rechazo}} << normal << true << false
        << Pasos{numero("9999")} << Fase::id << servidor << verificar << 0 << false;
    QTest::newRow("PIN incorrecto") << Rutas{{"/kiosko/identificar", Resp::rechazo}} << normal << true << false << dia
        << Fase::pin << servidor << identificar << 0 << false;
    QTest::newRow("revocado al verificar") << Rutas{{"/kiosko/verificar", Resp::revocado}} << normal << true << false
        << Pasos{numero("2001")} << Fase::id << desactivado << verificar << 0 << true;
    QTest::newRow("revocado al identificar") << Rutas{{"/kiosko/identificar", Resp::revocado}} << normal << true
        << false << dia << Fase::pin << desactivado << identificar << 0 << true;
    QTest::newRow("revocado en el estado") << Rutas{{"/reloj/estado", Resp::revocado}} << normal << true << false
        << dia << Fase::pin << desactivado << estado << 0 << true;
    QTest::newRow("revocado en el acuerdo") << Rutas{{"/reloj/acuerdo", Resp::revocado}} << sinAcuerdo << true
        << false << dia << Fase::pin << desactivado << conAcuerdo << 0 << true;
    QTest::newRow("revocado al checar no levanta el aviso") << Rutas{{"/reloj/checar", Resp::revocado}} << normal
        << true << false << dia << Fase::pin << desactivado << kHastaChecar << 0 << false;
    QTest::newRow("sin conexión al verificar, sin plantilla") << Rutas{{"/kiosko/verificar", Resp::nunca}} << normal
        << true << false << Pasos{numero("4242")} << Fase::pin << QString() << verificar << 0 << false;
    QTest::newRow("sin conexión al verificar, fuera de la plantilla") << Rutas{{"/kiosko/verificar", Resp::nunca}}
        << normal << true << true << Pasos{numero("4242")} << Fase::id << kNoEncontrado << verificar << 0 << false;
    QTest::newRow("sin conexión al verificar, sin PIN") << Rutas{{"/kiosko/verificar", Resp::nunca}} << normal
        << true << true << Pasos{numero("2003")} << Fase::id << kSinPin << verificar << 0 << false;
    QTest::newRow("sin conexión al identificar: se guarda") << Rutas{{"/kiosko/identificar", Resp::nunca}} << normal
        << true << false << Pasos{numero("2001"), pin("246810"), guardar(Accion::entrada)}
        << Fase::resultado << "Entrada · sin conexión" << identificar << 1 << false;
    QTest::newRow("sin conexión en el estado: se guarda") << Rutas{{"/reloj/estado", Resp::nunca}} << normal << true
        << false << Pasos{numero("2001"), pin("246810"), guardar(Accion::salida)}
        << Fase::resultado << "Salida · sin conexión" << estado << 1 << false;
    QTest::newRow("sin conexión en el acuerdo") << Rutas{{"/reloj/acuerdo", Resp::nunca}} << sinAcuerdo << true
        << false << dia << Fase::sinConexion << QString() << conAcuerdo << 0 << false;
    QTest::newRow("sin conexión al checar: no se guarda") << Rutas{{"/reloj/checar", Resp::nunca}} << normal << true
        << false << dia << Fase::pin << kSinConfirmar << kHastaChecar << 0 << false;
    QTest::newRow("checar sin cuerpo utilizable cuenta como registrado") << Rutas{{"/reloj/checar", Resp::invalida}}
        << normal << true << false << dia << Fase::resultado << "Entrada registrada" << kHastaChecar << 0 << false;
    QTest::newRow("estado ilegible") << Rutas{{"/reloj/estado", Resp::invalida}} << normal << true << false << dia
        << Fase::pin << kRespuestaInesperada << estado << 0 << false;
    // Hostile answers: the request that records reaches the server once, and the person is told.
    QTest::newRow("checar redirigido a sí mismo: una vez, de vuelta al número")
        << Rutas{{"/reloj/checar", Resp::redirige}} << normal << true << false << dia
        << Fase::id << kRegistroSinConfirmar << kHastaChecar << 0 << false;
    QTest::newRow("número redirigido") << Rutas{{"/kiosko/verificar", Resp::redirige}} << normal << true << false
        << Pasos{numero("2001")} << Fase::id << kRespuestaInesperada << verificar << 0 << false;
    QTest::newRow("PIN redirigido") << Rutas{{"/kiosko/identificar", Resp::redirige}} << normal << true << false
        << dia << Fase::pin << kRespuestaInesperada << identificar << 0 << false;
    QTest::newRow("identificación sin largo y sin fin") << Rutas{{"/kiosko/identificar", Resp::sinLargo}} << normal
        << true << false << dia << Fase::pin << kRespuestaInesperada << identificar << 0 << false;
    QTest::newRow("estado en bomba gzip") << Rutas{{"/reloj/estado", Resp::bomba}} << normal << true << false << dia
        << Fase::pin << kRespuestaInesperada << estado << 0 << false;
    QTest::newRow("checar con bomba gzip cuenta como registrado") << Rutas{{"/reloj/checar", Resp::bomba}} << normal
        << true << false << dia << Fase::resultado << "Entrada registrada" << kHastaChecar << 0 << false;
    QTest::newRow("token del empleado con CR LF") << Rutas{} << tokenConCabecera << true << false << dia
        << Fase::pin << kRespuestaInesperada << identificar << 0 << false;
    QTest::newRow("token del empleado con NUL") << Rutas{} << tokenConNulo << true << false << dia
        << Fase::pin << kRespuestaInesperada << identificar << 0 << false;
    QTest::newRow("acuerdo rechazado") << Rutas{} << sinAcuerdo << false << false << dia
        << Fase::id << QString() << estado << 0 << false;
    QTest::newRow("acuerdo aceptado") << Rutas{} << sinAcuerdo << true << false << dia
        << Fase::resultado << "Entrada registrada" << acuerdoYChecar << 0 << false;
    QTest::newRow("salida con comida: a comer") << Rutas{} << salidaConComida << true << false
        << Pasos{numero("2001"), pin("246810"), elegir(Accion::pausaInicio)}
        << Fase::resultado << "Salida a comida" << kHastaChecar << 0 << false;
    QTest::newRow("salida sin comidas en el kiosko") << Rutas{} << salidaSinComidas << true << false << dia
        << Fase::resultado << "Salida registrada" << kHastaChecar << 0 << false;
    QTest::newRow("cancelar la elección") << Rutas{} << salidaConComida << true << false
        << Pasos{numero("2001"), pin("246810"), cancelar()} << Fase::id << QString() << estado << 0 << false;
    QTest::newRow("inactividad en la elección") << Rutas{} << salidaConComida << true << false
        << Pasos{numero("2001"), pin("246810"), esperarInactividad()} << Fase::id << QString() << estado << 0 << false;
    QTest::newRow("cancelar sin conexión") << Rutas{{"/kiosko/identificar", Resp::nunca}} << normal << true << false
        << Pasos{numero("2001"), pin("246810"), cancelar()} << Fase::id << QString() << identificar << 0 << false;
    QTest::newRow("inactividad sin conexión") << Rutas{{"/kiosko/identificar", Resp::nunca}} << normal << true << false
        << Pasos{numero("2001"), pin("246810"), esperarInactividad()} << Fase::id << QString() << identificar << 0
        << false;
    QTest::newRow("cancelar mientras se registra: el resultado se ve") << Rutas{{"/reloj/checar", Resp::tarde}}
        << normal << true << false << Pasos{numero("2001"), teclear("246810"), cancelarAlRegistrar()}
        << Fase::resultado << "Entrada registrada" << kHastaChecar << 0 << false;
    // clang-format on
  }
  void flujo() {
    QFETCH(Rutas, rutas);
    QFETCH(Estado, estado);
    QFETCH(bool, acepta);
    QFETCH(bool, plantilla);
    QFETCH(Pasos, pasos);
    QFETCH(Fase, fase);
    QFETCH(QString, mensaje);
    QFETCH(Pedidos, pedidos);
    QFETCH(int, cola);
    QFETCH(bool, revocado);
    Kiosko k(rutas, estado, acepta, plantilla);
    for (const Paso& p : pasos) {
      k.dar(p);
      if (QTest::currentTestFailed()) return;
    }
    QCOMPARE(k.flujo.fase(), fase);
    QCOMPARE(k.mensaje(), mensaje);
    QCOMPARE(k.servidor.pedidos(), pedidos);
    QCOMPARE(int(k.pc->cola.pendientes().size()), cola);
    QCOMPARE(k.pc->cola.revocado, revocado);
    QVERIFY(!k.flujo.ocupado());
    // The state tells how many digits were typed, never which; and no header carries a line break.
    for (const std::string& b : k.servidor.bearers()) QCOMPARE(b, std::string("Bearer t-rosa"));
    if (cola > 0) QCOMPARE(textoDe(k.pc->cola.pendientes().front(), "pin"), std::string("246810"));
  }

  // The configuration's logo may be far larger than a logo: the clock, the company's name and the
  // meal mode still apply, the logo is left aside and the stored one stays. An answer beyond the
  // configuration's own bound changes nothing.
  void configuracionConLogoGrande_data() {
    QTest::addColumn<int>("logo");  // bytes of the logo's text
    QTest::addColumn<bool>("aplica");  // the clock, the name and the meal mode
    QTest::addColumn<bool>("logoNuevo");
    QTest::newRow("logo pequeño") << 1000 << true << true;
    QTest::newRow("logo de 2 MiB") << 2 * 1024 * 1024 << true << true;
    QTest::newRow("logo de 3 MiB") << 3 * 1024 * 1024 << true << false;
    QTest::newRow("logo de 15 MiB") << 15 * 1024 * 1024 << true << false;
    QTest::newRow("respuesta de 17 MiB") << 17 * 1024 * 1024 << false << false;
  }
  void configuracionConLogoGrande() {
    QFETCH(int, logo);
    QFETCH(bool, aplica);
    QFETCH(bool, logoNuevo);
    const Instante ahora{1797336000000000};
    const int64_t dosHoras = 7200 * kMicrosPorSegundo;
    const std::string textoLogo = "data:image/png;base64," + pruebas::letras(size_t(logo) - 22);
    pruebas::ServidorLocal servidor;
    servidor.srv().Get("/api/kiosko/config", [&](const httplib::Request&, httplib::Response& r) {
      // The logo first: what follows it must still be read.
      r.set_content(Json{{"data",
                          {{"logo", textoLogo},
                           {"horaServidor", textoUtc(Instante{ahora.us + dosHoras}).toStdString()},
                           {"empresa", "Panadería Sol"},
                           {"comidaModo", "no"}}}}
                        .dump(),
                    "application/vnd.tarvelo+json");
    });
    servidor.iniciar();
    RelojManual reloj(ahora);
    pruebas::OpcionesPc o = Kiosko::opciones(servidor.origen(), 5s);
    o.reloj = &reloj;
    pruebas::PcDePrueba pc(o);
    correr(pc->almacen.guardarConfig(QStringLiteral("opcional"), QStringLiteral("Taller Ruiz"),
                                     QStringLiteral("data:viejo")));
    FlujoChecada flujo(
        pc.servicios(), [](QString) -> QCoro::Task<bool> { co_return true; }, Kiosko::duraciones());
    correr(flujo.cargarConfig());
    QCOMPARE(pc->almacen.empresaNombre,
             std::optional(aplica ? QStringLiteral("Panadería Sol") : QStringLiteral("Taller Ruiz")));
    QCOMPARE(pc->almacen.comidaModo, aplica ? QStringLiteral("no") : QStringLiteral("opcional"));
    QCOMPARE(pc->cola.desfase, aplica ? dosHoras : int64_t(0));
    QCOMPARE(pc->almacen.empresaLogo,
             std::optional(logoNuevo ? QString::fromStdString(textoLogo) : QStringLiteral("data:viejo")));
  }

  // The server reads the check-in whole and drops the connection without a word, as a server that
  // recorded it and went down would. The kiosk does not send it again by itself (a server without a
  // rule against duplicates would record it twice): the employee is told that the record could not be
  // confirmed, and nothing waits in the queue.
  void unChecarCortadoSaleUnaVez() {
    const std::string checar = "POST /api/reloj/checar ";
    pruebas::ServidorQueCorta servidor(
        [&](size_t, const std::string& pedido) { return pedido.rfind(checar, 0) == 0; },
        [](const std::string& pedido) {
          if (pedido.rfind("POST /api/kiosko/identificar ", 0) == 0)
            return Json{{"token", "t-rosa"}, {"nombre", "Rosa Peña"}}.dump();
          if (pedido.rfind("GET /api/reloj/estado ", 0) == 0)
            return Json{{"data", {{"acuerdoAceptado", true}, {"siguiente", "entrada"}}}}.dump();
          return std::string(R"({"ok":true})");
        });
    pruebas::PcDePrueba pc(Kiosko::opciones(servidor.origen(), 5s));
    FlujoChecada flujo(
        pc.servicios(), [](QString) -> QCoro::Task<bool> { co_return true; }, Kiosko::duraciones());
    correr(flujo.continuar(QStringLiteral("2001")));
    for (const QChar c : QStringLiteral("246810")) flujo.digito(c.digitValue());
    QTRY_VERIFY_WITH_TIMEOUT(!flujo.ocupado() && !flujo.registrando(), 10000);
    QCOMPARE(flujo.fase(), Fase::pin);
    QCOMPARE(flujo.error().value_or(QString()), kSinConfirmar);
    size_t llegadas = 0;
    for (const auto& r : servidor.recibidas()) llegadas += r.pedido.rfind(checar, 0) == 0;
    QCOMPARE(llegadas, size_t(1));
    QCOMPARE(int(pc->cola.pendientes().size()), 0);
  }

  // An answer that comes after the employee cancelled belongs to a round that is over: the next
  // person's screen stays theirs.
  void unaRespuestaTardiaNoMandaSobreLaSiguiente() {
    Kiosko k({{"/kiosko/identificar", Resp::tarde}}, Estado{}, true, false);
    k.dar(numero("2001"));
    k.dar(teclear("246810"));
    QVERIFY(k.flujo.ocupado());
    k.flujo.cancelar();
    QCOMPARE(k.flujo.fase(), Fase::id);
    QVERIFY(!k.flujo.ocupado());
    QTest::qWait(600);
    QCOMPARE(k.flujo.fase(), Fase::id);
    QCOMPARE(k.servidor.pedidos(), (Pedidos{"/kiosko/verificar", "/kiosko/identificar"}));
  }

  // What the server says is kept as text to show: no direction overrides, no control characters, and
  // bounded, however large the answer.
  void losTextosDelServidorSeAcotan_data() {
    QTest::addColumn<std::string>("nombre");
    QTest::addColumn<QString>("mostrado");
    QTest::newRow("marcado") << std::string("<img src=\"/etc/passwd\"><b>Ana</b>")
                             << QStringLiteral("<img src=\"/etc/passwd\"><b>Ana</b>");
    QTest::newRow("invertido") << std::string("\u202EAna") << QStringLiteral("Ana");
    QTest::newRow("aislado") << std::string("\u2067Ana\u2069 Ruiz\u200F") << QStringLiteral("Ana Ruiz");
    QTest::newRow("con saltos") << std::string("Ana\r\nRuiz\t\x01") << QStringLiteral("Ana  Ruiz ");
    // Letters that do not compress, just under the largest answer the kiosk takes.
    std::string enorme(2 * 1024 * 1024, 'a');
    uint32_t semilla = 7;
    for (char& c : enorme) c = char('a' + (semilla = semilla * 1103515245u + 12345u) % 26);
    QTest::newRow("enorme") << enorme << QString::fromLatin1(enorme.substr(0, kLargoNombre)) + QStringLiteral("…");
  }
  void losTextosDelServidorSeAcotan() {
    QFETCH(std::string, nombre);
    QFETCH(QString, mostrado);
    Estado e;
    e.nombre = nombre;
    e.tipo = "application/vnd.tarvelo+json";
    Kiosko k({}, e, true, false, 20s);
    k.dar(numero("2001"));
    k.dar(pin("246810"));
    QVERIFY2(k.flujo.fase() == Fase::resultado, qPrintable(k.mensaje()));
    QCOMPARE(k.flujo.resultado().nombre, mostrado);
  }

  // An agreement of megabytes reaches the employee bounded, its paragraphs kept.
  void elAcuerdoSeAcota() {
    std::string texto = "Primer párrafo.\n\n";
    uint32_t semilla = 11;
    texto.resize(2 * 1024 * 1024, 'a');
    for (size_t k = 20; k < texto.size(); ++k) texto[k] = char('a' + (semilla = semilla * 1103515245u + 12345u) % 26);
    Estado e;
    e.acuerdoAceptado = false;
    e.textoAcuerdo = texto;
    e.tipo = "application/vnd.tarvelo+json";
    Kiosko k({}, e, true, false, 20s);
    k.dar(numero("2001"));
    k.dar(pin("246810"));
    QCOMPARE(k.preguntas, 1);
    QCOMPARE(k.acuerdo.size(), kLargoAcuerdo + 1);
    QVERIFY(k.acuerdo.startsWith(QStringLiteral("Primer párrafo.\n\n")));
    QVERIFY(k.acuerdo.endsWith(QStringLiteral("…")));
    QCOMPARE(k.flujo.fase(), Fase::resultado);
  }

  // An answer beyond the largest the kiosk takes (a name of 5 MB) is not read on: the employee is
  // told the server answered something unexpected, and nothing is recorded.
  void unaRespuestaDeMasDelMaximoNoSeLee() {
    Estado e;
    e.nombre = std::string(5 * 1024 * 1024, 'a');
    uint32_t semilla = 3;
    for (char& c : e.nombre) c = char('a' + (semilla = semilla * 1103515245u + 12345u) % 26);
    e.tipo = "application/vnd.tarvelo+json";
    Kiosko k({}, e, true, false, 20s);
    k.dar(numero("2001"));
    k.dar(pin("246810"));
    QCOMPARE(k.flujo.fase(), Fase::pin);
    QCOMPARE(k.mensaje(), kRespuestaInesperada);
    QCOMPARE(k.servidor.pedidos(), (Pedidos{"/kiosko/verificar", "/kiosko/identificar"}));
  }

  // The production timers, pinned.
  // What a person sees counts only the time the kiosk ran: a stall (a frozen disk, a PC that slept)
  // right after a result, an error or the PIN pad appeared does not take it off the screen the moment
  // the kiosk wakes; it stays for the rest of its time, then goes.
  void unaPausaDelProcesoNoAcortaLoQueSeVe_data() {
    QTest::addColumn<QString>("que");
    QTest::newRow("resultado") << "resultado";
    QTest::newRow("error") << "error";
    QTest::newRow("inactividad en el PIN") << "inactividad";
  }
  void unaPausaDelProcesoNoAcortaLoQueSeVe() {
    QFETCH(QString, que);
    DuracionesChecada d = Kiosko::duraciones();
    (que == u"resultado" ? d.resultado : que == u"error" ? d.error : d.inactividadPin) = 1000ms;
    Kiosko k({}, Estado{}, true, false, 400ms, d);
    auto visible = [&] {
      return que == u"resultado" ? k.flujo.fase() == Fase::resultado
             : que == u"error"   ? k.flujo.error().has_value()
                                 : k.flujo.fase() == Fase::pin;
    };
    if (que == u"error") {
      k.dar(numero(""));
    } else {
      k.dar(numero("2001"));
      if (que == u"resultado") k.dar(pin("246810"));
    }
    QVERIFY(visible());
    std::this_thread::sleep_for(1300ms);  // the event loop does not run, as in a stall
    QCoreApplication::processEvents();
    QTest::qWait(150);
    QVERIFY(visible());
    QTRY_VERIFY_WITH_TIMEOUT(!visible(), 5000);
  }

  void duracionesDeProduccion() {
    const DuracionesChecada d;
    QCOMPARE(d.config, std::chrono::milliseconds(120000));
    QCOMPARE(d.resultado, std::chrono::milliseconds(5000));
    QCOMPARE(d.error, std::chrono::milliseconds(6000));
    QCOMPARE(d.inactividadPin, std::chrono::milliseconds(45000));
    QCOMPARE(d.inactividadEleccion, std::chrono::milliseconds(30000));
  }
};

QTEST_GUILESS_MAIN(PruebaChecada)
#include "prueba_checada.moc"
