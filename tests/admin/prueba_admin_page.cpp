// The administration screen over real services and the stand-in server: its cards in each state, the
// manual send and its outcomes, the refused records, the update card, the unlink and what it leaves
// in the store and on the wire, closing it mid-way, and closing the application.
#include <QAccessible>
#include <QDir>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <memory>

#include "comun/carpeta_temporal.h"
#include "comun/correr.h"
#include "comun/servidores_locales.h"
#include "core/acceso_admin.h"
#include "core/actualizador.h"
#include "core/almacen.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/plantilla.h"
#include "core/recientes.h"
#include "core/servicios.h"
#include "core/tareas.h"
#include "core/tema.h"
#include "core/vinculacion.h"
#include "comun/escena.h"
#include "comun/tacto.h"
#include "pantallas/admin_page.h"
#include "pantallas/codigo_admin.h"
#include "pantallas/componentes.h"
#include "pantallas/navegador.h"

using namespace tarvelo;
using servidor::Falla;
using tarvelo::pruebas::correr;

namespace {

class VersionFija : public InfoVersion {
public:
  VersionFija(std::string version, std::string build, bool falla = false, std::string fallida = {})
      : _v{std::move(version), std::move(build), std::move(fallida)}, _falla(falla) {}
  VersionAplicacion leer() override {
    if (_falla) throw ErrorPlataforma("sin recurso de versión");
    return _v;
  }

private:
  VersionAplicacion _v;
  bool _falla;
};

// A linked kiosk over the stand-in server, with every service of its own, and a window whose
// navigator holds a plain home page; the administration screen is pushed over it.
struct Escena {
  pruebas::ServidorVinculado servidor;
  pruebas::PcDePrueba pc;
  std::unique_ptr<QWidget> ventana = std::make_unique<QWidget>();
  Navegador* nav = new Navegador(ventana.get());
  QPointer<QWidget> inicio = new QWidget;
  QPointer<AdminPage> pagina;
  int desvinculaciones = 0;

  // `origenApi`: another server for the calls under "/api" (the stand-in stays the kiosk's link);
  // `claveQueFalla`: a key of the store that cannot be deleted (or, with `borrados` false, written).
  explicit Escena(QString origenApi = {}, std::string claveQueFalla = {}, bool borrados = true)
      : pc(opciones(origenApi, claveQueFalla, borrados)) {
    Vinculo v{QString::fromStdString(servidor.token), QStringLiteral("1"), QStringLiteral("Panadería <b>La Espiga</b>"),
              std::nullopt, QStringLiteral("Caja 1")};
    correr(s().almacen.guardarVinculo(v));
    correr(s().almacen.definirAdmin(QStringLiteral("482913")));
    s().api.token = s().almacen.token;
    s().version = std::make_shared<VersionFija>("1.0.1", "2");
    auto* capa = new QVBoxLayout(ventana.get());
    capa->setContentsMargins(0, 0, 0, 0);
    capa->addWidget(nav);
    nav->ponerInicio(inicio);
    ventana->resize(1280, 720);
    ventana->show();
  }
  pruebas::OpcionesPc opciones(const QString& origenApi, const std::string& claveQueFalla, bool borrados) {
    pruebas::OpcionesPc o;
    if (!claveQueFalla.empty())
      o.envolver = [claveQueFalla, borrados](std::shared_ptr<AlmacenSeguro> real) -> std::shared_ptr<AlmacenSeguro> {
        return std::make_shared<pruebas::AlmacenQueFalla>(std::move(real), claveQueFalla, borrados);
      };
    o.origen = origenApi.isEmpty() ? servidor.origen() : origenApi;
    o.silencio = std::chrono::seconds(20);
    // The installer's digest never matches here, so nothing is ever started.
    o.procesos = crearProcesos();
    return o;
  }
  ~Escena() {
    servidor.srv.fijarFalla(Falla::ninguna);
    ventana.reset();  // the page and its dialogs go before the services
  }
  Servicios& s() { return pc.servicios(); }
  // The refused records as the queue finds them in the store at start.
  void rechazar(const ListaJson& lista) {
    correr(s().almacen.guardarLista(QStringLiteral("rechazadas"), lista));
    correr(s().cola.iniciar());
    s().cola.detener();
  }

  AdminPage* abrir() {
    pagina = new AdminPage(s(), [this] { ++desvinculaciones; });
    nav->empujar(pagina);
    QCoreApplication::processEvents();
    return pagina;
  }
  void agregar(int n, const QString& pin = {}) {
    const QString p = pin.isEmpty() ? QString::fromStdString(servidor.pin) : pin;
    for (int k = 0; k < n; ++k)
      correr(s().cola.agregar(QString::fromStdString(servidor.numero), p, QStringLiteral("entrada")));
  }
  template <typename T = QWidget>
  T* hijo(const QString& nombre) const {
    return pagina ? pagina->findChild<T*>(nombre) : nullptr;
  }
  QString texto(const QString& nombre) const {
    auto* l = hijo<QLabel>(nombre);
    return l ? l->text() : QStringLiteral("<sin %1>").arg(nombre);
  }
  bool visible(const QString& nombre) const {
    auto* w = hijo(nombre);
    return w && w->isVisibleTo(pagina);
  }
  void tocar(const QString& nombre) {
    auto* b = hijo<QPushButton>(nombre);
    QVERIFY2(b, qPrintable(nombre));
    QVERIFY2(b->isVisible() && b->isEnabled(), qPrintable(nombre));
    QTest::mouseClick(b, Qt::LeftButton);
  }
  QString textoBoton(const QString& nombre) const {
    auto* b = hijo<QPushButton>(nombre);
    if (!b) return {};
    return b->text();
  }
  // The store's keys as files: name -> content (leftover temporary files aside).
  QMap<QString, QString> claves() {
    QMap<QString, QString> r;
    QDir dir(QString::fromStdString(pc.carpeta()));
    for (const QString& f : dir.entryList(QDir::Files)) {
      if (f.startsWith(QLatin1Char('.')) || f.contains(QStringLiteral(".tmp"))) continue;
      QFile a(dir.filePath(f));
      (void)a.open(QIODevice::ReadOnly);
      r.insert(f, QString::fromUtf8(a.readAll()));
    }
    return r;
  }
  DialogoKiosko* dialogo(const QString& nombre) const {
    DialogoKiosko* hallado = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (auto* d : ventana->findChildren<DialogoKiosko*>(nombre))
            if (d->isVisible()) hallado = d;
          return hallado != nullptr;
        },
        5000);
    return hallado;
  }
  int dialogosVisibles() const {
    int n = 0;
    for (auto* d : ventana->findChildren<DialogoKiosko*>())
      if (d->isVisible()) ++n;
    return n;
  }
};

template <typename T>
QCoro::Task<> guardarResultado(QCoro::Task<T> tarea, std::shared_ptr<int> resultado) {
  *resultado = int(co_await std::move(tarea));
}

Json rechazado(const QString& id, const QString& hora, Json motivo) {
  Json r;
  if (!id.isNull()) r["identificador"] = id.toStdString();
  if (!hora.isNull()) r["hora"] = hora.toStdString();
  if (!motivo.is_null()) r["motivo"] = std::move(motivo);
  return r;
}

}  // namespace

class PruebaAdminPage : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    pruebas::cargarFuentes();
    aplicarTema(*qApp, temaKiosko());
  }

  void textoDeVersion_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("con build") << "1.0.1"
                               << "2"
                               << "1.0.1 (2)";
    QTest::newRow("sin build") << "1.0.1"
                               << ""
                               << "1.0.1";
    QTest::newRow("otra") << "2.10.0"
                          << "317"
                          << "2.10.0 (317)";
  }
  void textoDeVersion() {
    QFETCH(QString, version);
    QFETCH(QString, build);
    QFETCH(QString, esperado);
    QCOMPARE(textoVersion({version.toStdString(), build.toStdString()}), esperado);
  }

  // The version replaces the built-in one once the platform answers; a failure keeps it.
  void tarjetaDeVinculo_data() {
    QTest::addColumn<int>("fuente");  // 0 fixed "1.0.1"+"2", 1 this build's platform, 2 failing
    QTest::addColumn<QString>("version");
    const QString deEsteBuild = QStringLiteral(VERSION_DE_ESTE_BUILD);
    QTest::newRow("versión del programa") << 0 << "1.0.1 (2)";
    QTest::newRow("plataforma de este build") << 1 << deEsteBuild + QStringLiteral(" (" BUILD_DE_ESTE_BUILD ")");
    QTest::newRow("no se puede leer") << 2 << deEsteBuild;
  }
  void tarjetaDeVinculo() {
    QFETCH(int, fuente);
    QFETCH(QString, version);
    Escena e;
    if (fuente == 1) e.s().version = crearInfoVersion();
    if (fuente == 2) e.s().version = std::make_shared<VersionFija>("", "", true);
    e.pagina = new AdminPage(e.s(), {});
    // Before the platform answers, the built-in version.
    QCOMPARE(e.texto("DetalleTarjetaVinculo"),
             QStringLiteral("Kiosko: Caja 1\nVersión " VERSION_DE_ESTE_BUILD " · Linux"));
    e.nav->empujar(e.pagina);
    QTRY_COMPARE(e.texto("DetalleTarjetaVinculo"), QStringLiteral("Kiosko: Caja 1\nVersión %1 · Linux").arg(version));
    QCOMPARE(e.pagina->version(), version);
    // The company's name is text, whatever it holds.
    QCOMPARE(e.texto("TituloTarjetaVinculo"), QStringLiteral("Panadería <b>La Espiga</b>"));
    QCOMPARE(e.hijo<QLabel>("TituloTarjetaVinculo")->textFormat(), Qt::PlainText);
  }

  // An update that did not install is named under the version, as plain bounded text, until one
  // goes in; not when the version it names is the one running.
  void actualizacionFallida_data() {
    QTest::addColumn<QString>("fallida");
    QTest::addColumn<QString>("linea");  // empty: no line
    QTest::newRow("ninguna") << ""
                             << "";
    QTest::newRow("otra versión") << "1.0.3"
                                  << "La actualización a la versión 1.0.3 no se instaló; el kiosko sigue con la "
                                     "versión 1.0.2.";
    QTest::newRow("la que corre") << "1.0.2"
                                  << "";
    QTest::newRow("texto con marcas") << "<b>2.0</b>"
                                      << "La actualización a la versión <b>2.0</b> no se instaló; el kiosko sigue con "
                                         "la versión 1.0.2.";
  }
  void actualizacionFallida() {
    QFETCH(QString, fallida);
    QFETCH(QString, linea);
    Escena e;
    e.s().version = std::make_shared<VersionFija>("1.0.2", "5", false, fallida.toStdString());
    e.pagina = new AdminPage(e.s(), {});
    e.nav->empujar(e.pagina);
    QTRY_COMPARE(e.texto("DetalleTarjetaVinculo"), QStringLiteral("Kiosko: Caja 1\nVersión 1.0.2 (5) · Linux"));
    QCOMPARE(e.visible("ActualizacionFallida"), !linea.isEmpty());
    if (linea.isEmpty()) return;
    QCOMPARE(e.texto("ActualizacionFallida"), linea);
    QCOMPARE(e.hijo<QLabel>("ActualizacionFallida")->textFormat(), Qt::PlainText);
  }

  // Deactivation and roster cards follow the services; a roster download alone does not rebuild.
  void desactivacionYPlantilla() {
    Escena e;
    e.abrir();
    QVERIFY(!e.visible("TarjetaDesactivado"));
    QCOMPARE(e.texto("TituloTarjetaPlantilla"), QStringLiteral("0 persona(s) guardadas en este equipo"));
    QCOMPARE(e.texto("DetalleTarjetaPlantilla"), QStringLiteral("Aún no se descarga la lista."));

    QVERIFY(correr(e.s().plantilla.sincronizar()));
    QCOMPARE(e.texto("TituloTarjetaPlantilla"), QStringLiteral("0 persona(s) guardadas en este equipo"));
    e.s().cola.marcarRevocado(true);  // the queue notifies: the screen is rebuilt
    QVERIFY(e.visible("TarjetaDesactivado"));
    QCOMPARE(e.texto("TituloTarjetaDesactivado"), QStringLiteral("Este kiosko fue desactivado desde el panel."));
    QCOMPARE(e.texto("DetalleTarjetaDesactivado"),
             QStringLiteral(
                 "Pide un código nuevo en Configuración → Cómo checan, y desvincula y vincula de nuevo este equipo."));
    const int total = int(e.servidor.srv.demo().empleados.size());
    QCOMPARE(e.s().plantilla.total(), total);
    QCOMPARE(e.texto("TituloTarjetaPlantilla"), QStringLiteral("%1 persona(s) guardadas en este equipo").arg(total));
    const QString fecha = textoLocal(*e.s().plantilla.fecha).left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$")).match(fecha).hasMatch());
    QCOMPARE(e.texto("DetalleTarjetaPlantilla"),
             QStringLiteral("Actualizada %1. Se actualiza sola cada 10 minutos.").arg(fecha));
    e.s().cola.marcarRevocado(false);
    QVERIFY(!e.visible("TarjetaDesactivado"));
  }

  void sinPendientes() {
    Escena e;
    e.abrir();
    QCOMPARE(e.texto("TituloTarjetaPendientes"), QStringLiteral("0 registro(s) por enviar"));
    QCOMPARE(e.texto("DetalleTarjetaPendientes"), QStringLiteral("Se envían solos cuando hay internet."));
    QCOMPARE(e.textoBoton("BotonEnviar"), QStringLiteral("Enviar ahora"));
    QVERIFY(!e.hijo<QPushButton>("BotonEnviar")->isEnabled());
    QVERIFY(!e.visible("TarjetaRechazados"));
    QVERIFY(!e.visible("TarjetaActualizacion"));
  }

  // "Enviar ahora": the button is busy while the send runs and the outcome is one of three texts.
  void envio_data() {
    QTest::addColumn<int>("pendientes");
    QTest::addColumn<int>("falla");  // Falla for the send
    QTest::addColumn<bool>("agregarDurante");  // a record is taken while the answer is awaited
    QTest::addColumn<bool>("envioDeFondo");  // a background send is already running
    QTest::addColumn<QString>("mensaje");
    QTest::addColumn<int>("quedan");
    QTest::newRow("todo enviado") << 3 << int(Falla::ninguna) << false << false << "Todo enviado." << 0;
    QTest::newRow("enviados y queda uno")
        << 3 << int(Falla::ninguna) << true << false << "Se enviaron 3 registros." << 1;
    QTest::newRow("sin conexión") << 2 << int(Falla::rechazar) << false << false
                                  << "No se pudo enviar. Revisa el internet." << 2;
    QTest::newRow("error del servidor") << 2 << int(Falla::error) << false << false
                                        << "No se pudo enviar. Revisa el internet." << 2;
    QTest::newRow("otro envío en curso") << 2 << int(Falla::ninguna) << false << true
                                         << "No se pudo enviar. Revisa el internet." << 0;
  }
  void envio() {
    QFETCH(int, pendientes);
    QFETCH(int, falla);
    QFETCH(bool, agregarDurante);
    QFETCH(bool, envioDeFondo);
    QFETCH(QString, mensaje);
    QFETCH(int, quedan);
    Escena e;
    e.agregar(pendientes);
    e.abrir();
    QCOMPARE(e.texto("TituloTarjetaPendientes"), QStringLiteral("%1 registro(s) por enviar").arg(pendientes));
    const std::vector<std::string> ruta{"/api/kiosko/sincronizar"};
    auto fondo = std::make_shared<int>(-1);
    // A send that will succeed is held until the test has seen the busy button.
    const bool retener = falla == int(Falla::ninguna) && !envioDeFondo;
    if (envioDeFondo) {
      e.servidor.srv.fijarFalla(Falla::colgar, 503, ruta);
      lanzar(guardarResultado(e.s().cola.sincronizar(), fondo), "Envío de fondo");
      QTRY_COMPARE(e.servidor.srv.colgadas(), 1);
    } else if (retener) {
      e.servidor.srv.fijarFalla(Falla::colgar, 503, ruta);
    } else {
      e.servidor.srv.fijarFalla(Falla(falla), 503, falla == int(Falla::error) ? ruta : std::vector<std::string>{});
    }
    e.tocar("BotonEnviar");
    if (retener) {
      QTRY_COMPARE(e.servidor.srv.colgadas(), 1);
      QCOMPARE(e.textoBoton("BotonEnviar"), QStringLiteral("Enviando…"));
      QVERIFY(!e.hijo<QPushButton>("BotonEnviar")->isEnabled());
      QVERIFY(e.pagina->enviando());
      QCOMPARE(e.texto("DetalleTarjetaPendientes"), QStringLiteral("Se envían solos cuando hay internet."));
      if (agregarDurante) e.agregar(1);
      e.servidor.srv.fijarFalla(Falla::ninguna);
    }
    QTRY_VERIFY(!e.pagina->enviando());
    QCOMPARE(e.texto("DetalleTarjetaPendientes"), mensaje);
    QCOMPARE(e.textoBoton("BotonEnviar"), QStringLiteral("Enviar ahora"));
    if (envioDeFondo) {
      QCOMPARE(e.s().cola.pendientes().size(), size_t(2));  // the first send still holds its answer
      e.servidor.srv.fijarFalla(Falla::ninguna);
      QTRY_COMPARE(*fondo, 2);
      QTRY_COMPARE(e.texto("TituloTarjetaPendientes"), QStringLiteral("0 registro(s) por enviar"));
    }
    QCOMPARE(int(e.s().cola.pendientes().size()), quedan);
    QCOMPARE(e.texto("TituloTarjetaPendientes"), QStringLiteral("%1 registro(s) por enviar").arg(quedan));
    QCOMPARE(e.hijo<QPushButton>("BotonEnviar")->isEnabled(), quedan > 0);
    e.servidor.srv.fijarFalla(Falla::ninguna);
  }

  // A send that fails in an unexpected way (an answer of the wrong shape) never leaves the button busy.
  void envioConRespuestaInesperada() {
    pruebas::ServidorLocal raro;
    raro.srv().Post("/api/kiosko/sincronizar", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"ok":true})", "application/json");
    });
    raro.iniciar();
    Escena e(raro.origen());
    e.agregar(2);
    e.abrir();
    e.tocar("BotonEnviar");
    QTRY_VERIFY(!e.pagina->enviando());
    QCOMPARE(e.texto("DetalleTarjetaPendientes"), QStringLiteral("No se pudo enviar. Revisa el internet."));
    QCOMPARE(e.textoBoton("BotonEnviar"), QStringLiteral("Enviar ahora"));
    QVERIFY(e.hijo<QPushButton>("BotonEnviar")->isEnabled());
    QCOMPARE(e.s().cola.pendientes().size(), size_t(2));
  }

  // 45 refused records: counted in the title, the 30 newest listed newest first once expanded.
  void rechazados() {
    Escena e;
    ListaJson lista;
    for (int k = 1; k <= 45; ++k)
      lista.push_back(rechazado(QStringLiteral("E%1").arg(k), QStringLiteral("h%1").arg(k),
                                QStringLiteral("motivo %1").arg(k).toStdString()));
    // The newest with missing and non-text values.
    lista.push_back(rechazado(QString(), QString(), Json(7)));
    lista.push_back(rechazado(QStringLiteral("E47"), QStringLiteral("h47"), Json()));
    e.rechazar(lista);
    e.abrir();
    QVERIFY(e.visible("TarjetaRechazados"));
    QCOMPARE(e.texto("TituloRechazados"), QStringLiteral("47 registro(s) que el servidor no aceptó"));
    QCOMPARE(e.texto("DetalleRechazados"),
             QStringLiteral("Avisa a RH: pueden ser PIN incorrectos o personas sin acuerdo aceptado."));
    QVERIFY(!e.visible("ListaRechazados"));  // collapsed at first
    QVERIFY(e.pagina->findChildren<QWidget*>(QStringLiteral("FilaRechazado")).isEmpty());

    e.tocar("CabeceraTarjeta");
    QVERIFY(e.visible("ListaRechazados"));
    auto filas = e.pagina->findChildren<QWidget*>(QStringLiteral("FilaRechazado"));
    QCOMPARE(filas.size(), kRechazadosVisibles);
    // Layout order is creation order.
    auto titulo = [&](int i) { return filas[i]->findChild<QLabel*>(QStringLiteral("TituloRechazado"))->text(); };
    auto motivo = [&](int i) { return filas[i]->findChild<QLabel*>(QStringLiteral("MotivoRechazado"))->text(); };
    QCOMPARE(titulo(0), QStringLiteral("E47 · h47"));
    QCOMPARE(motivo(0), QString());
    QCOMPARE(titulo(1), QStringLiteral(" · "));
    QCOMPARE(motivo(1), QStringLiteral("7"));
    QCOMPARE(titulo(2), QStringLiteral("E45 · h45"));
    QCOMPARE(motivo(2), QStringLiteral("motivo 45"));
    QCOMPARE(titulo(29), QStringLiteral("E18 · h18"));

    // A change of the queue keeps it open.
    e.agregar(1);
    QCOMPARE(e.pagina->findChildren<QWidget*>(QStringLiteral("FilaRechazado")).size(), kRechazadosVisibles);
    e.tocar("CabeceraTarjeta");
    QVERIFY(!e.visible("ListaRechazados"));
    e.tocar("CabeceraTarjeta");

    e.tocar("BotonLimpiarRechazados");
    QTRY_VERIFY(!e.visible("TarjetaRechazados"));
    QVERIFY(e.s().cola.rechazados().empty());
    QCOMPARE(e.claves().value(QStringLiteral("rechazadas")), QStringLiteral("[]"));
  }

  // The update card in each state of the updater; it follows the updater's notifications.
  void actualizacion_data() {
    QTest::addColumn<bool>("oferta");
    QTest::addColumn<QString>("notas");  // null: no "notas" member
    QTest::addColumn<bool>("instalando");
    QTest::addColumn<double>("progreso");
    QTest::addColumn<QString>("error");
    QTest::newRow("sin oferta") << false << QString() << false << 0.0 << QString();
    QTest::newRow("con notas") << true << "Arreglos del lector." << false << 0.0 << QString();
    QTest::newRow("sin notas") << true << QString() << false << 0.0 << QString();
    QTest::newRow("notas vacías") << true << "" << false << 0.0 << QString();
    QTest::newRow("instalando en 0") << true << "Arreglos." << true << 0.0 << QString();
    QTest::newRow("instalando en 0.4") << true << "Arreglos." << true << 0.4 << QString();
    QTest::newRow("error") << true << "Arreglos." << false << 0.0 << kHuellaNoCoincide;
  }
  void actualizacion() {
    QFETCH(bool, oferta);
    QFETCH(QString, notas);
    QFETCH(bool, instalando);
    QFETCH(double, progreso);
    QFETCH(QString, error);
    Escena e;
    e.abrir();
    QVERIFY(!e.visible("TarjetaActualizacion"));
    Actualizador& a = e.s().actualizador;
    if (oferta) {
      Json o{{"version", "1.0.2"}, {"url", "https://example.invalid/k.exe"}, {"sha256", "00"}};
      if (!notas.isNull()) o["notas"] = notas.toStdString();
      a.disponible = o;
    }
    a.instalando = instalando;
    a.progreso = progreso;
    if (!error.isEmpty()) a.error = error;
    emit a.cambio();
    QCOMPARE(e.visible("TarjetaActualizacion"), oferta);
    if (!oferta) return;
    QCOMPARE(e.texto("TextoOferta"), QStringLiteral("Hay una versión nueva: 1.0.2"));
    QCOMPARE(e.visible("TextoNotas"), !notas.isEmpty());
    if (!notas.isEmpty()) QCOMPARE(e.texto("TextoNotas"), notas);
    QCOMPARE(e.visible("BotonActualizar"), !instalando);
    QCOMPARE(e.visible("BarraProgreso"), instalando);
    if (instalando) {
      auto* barra = e.hijo<QProgressBar>("BarraProgreso");
      const bool indeterminada = barra->minimum() == 0 && barra->maximum() == 0;
      QCOMPARE(indeterminada, progreso == 0.0);
      if (!indeterminada) QCOMPARE(double(barra->value()) / barra->maximum(), progreso);
    }
    QCOMPARE(e.texto("NotaActualizacion"),
             QStringLiteral("Se descarga, se verifica su huella de seguridad, se instala y el kiosko se vuelve a abrir "
                            "solo. Tu vinculación y los registros pendientes se conservan."));
    QCOMPARE(e.visible("ErrorActualizacion"), !error.isEmpty());
    if (!error.isEmpty()) QCOMPARE(e.texto("ErrorActualizacion"), error);
  }

  // "Actualizar ahora" starts the real installation: busy while the download waits, and a file that
  // does not match its digest brings the error and the button back.
  void actualizarAhora() {
    Escena e;
    e.servidor.srv.publicarVersion("1.0.2", "Arreglos.", "instalador de prueba", std::nullopt, std::string(64, '0'));
    const std::string url = e.servidor.srv.origen() + "/assets/descargas/Tarvelo-Kiosko-Setup-1.0.2.exe";
    e.s().actualizador.disponible =
        Json{{"version", "1.0.2"}, {"url", url}, {"sha256", std::string(64, '0')}, {"notas", "Arreglos."}};
    e.abrir();
    e.servidor.srv.fijarFalla(Falla::colgar, 503, {"/assets/descargas"});
    e.tocar("BotonActualizar");
    QTRY_VERIFY(e.visible("BarraProgreso"));
    QVERIFY(!e.visible("BotonActualizar"));
    QCOMPARE(e.hijo<QProgressBar>("BarraProgreso")->maximum(), 0);
    e.servidor.srv.fijarFalla(Falla::ninguna);
    QTRY_VERIFY(e.visible("ErrorActualizacion"));
    QCOMPARE(e.texto("ErrorActualizacion"), kHuellaNoCoincide);
    QVERIFY(e.visible("BotonActualizar"));
    QVERIFY(!e.visible("BarraProgreso"));
  }

  // The confirmation names the pending records; every way out but "Desvincular" changes nothing.
  void dialogoDesvincular_data() {
    QTest::addColumn<int>("pendientes");
    QTest::addColumn<QString>("salida");
    const QString sin =
        QStringLiteral("El equipo dejará de ser kiosko y tendrás que vincularlo de nuevo con un código.");
    for (const char* s : {"Cancelar", "tocar fuera", "Escape"}) {
      QTest::newRow(qPrintable(QStringLiteral("sin pendientes, %1").arg(s))) << 0 << s;
      QTest::newRow(qPrintable(QStringLiteral("3 pendientes, %1").arg(s))) << 3 << s;
    }
  }
  void dialogoDesvincular() {
    QFETCH(int, pendientes);
    QFETCH(QString, salida);
    Escena e;
    e.agregar(pendientes);
    e.abrir();
    const auto antes = e.claves();
    e.tocar("BotonDesvincular");
    DialogoKiosko* d = e.dialogo(QStringLiteral("DialogoDesvincular"));
    QVERIFY(d);
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("TituloDialogo"))->text(), QStringLiteral("Desvincular este equipo"));
    const QString esperado =
        pendientes == 0
            ? QStringLiteral("El equipo dejará de ser kiosko y tendrás que vincularlo de nuevo con un código.")
            : QStringLiteral(
                  "Hay 3 registros sin enviar que se perderán. Conéctalo a internet y envíalos antes de desvincular.");
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("TextoDesvincular"))->text(), esperado);
    auto* confirmar = d->findChild<QPushButton*>(QStringLiteral("BotonConfirmarDesvincular"));
    QCOMPARE(confirmar->text(), QStringLiteral("Desvincular"));
    QCOMPARE(confirmar->property("peligro").toBool(), true);
    if (salida == "Cancelar")
      QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("BotonCancelar")), Qt::LeftButton);
    else if (salida == "tocar fuera")
      QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(4, 4));
    else
      QTest::keyClick(d, Qt::Key_Escape);
    QTRY_COMPARE(e.dialogosVisibles(), 0);
    QTest::qWait(50);
    QVERIFY(e.pagina);
    QCOMPARE(e.nav->currentWidget(), e.pagina.data());
    QCOMPARE(e.desvinculaciones, 0);
    QVERIFY(!e.pagina->desvinculando());
    QCOMPARE(e.claves(), antes);
    QVERIFY(e.s().almacen.vinculado());
    QCOMPARE(e.s().api.token, e.s().almacen.token);
    QCOMPARE(int(e.s().cola.pendientes().size()), pendientes);
  }

  // The whole unlink: the store keeps only two empty lists, the services are emptied, the pages
  // above the first close, and nothing carries the old device token afterwards.
  void desvincular() {
    Escena e;
    e.agregar(1);
    e.agregar(1, QStringLiteral("000000"));  // refused by the server
    QCOMPARE(correr(e.s().cola.sincronizar()), 2);
    QCOMPARE(e.s().cola.rechazados().size(), size_t(1));
    e.agregar(2);
    QVERIFY(correr(e.s().plantilla.sincronizar()));
    correr(e.s().recientes.agregar(QStringLiteral("entrada"), relojSistema().ahora(), QStringLiteral("Ana"), false));
    correr(e.s().recientes.marcar(QString::fromStdString(e.servidor.numero), QStringLiteral("entrada")));
    correr(e.s().claves.escribir(QString::fromLatin1(kClaveBloqueoAdmin), "2099-01-01T00:00:00"));
    e.s().cola.detener();
    const auto antes = e.claves();
    for (const char* k : {"token", "empresaNombre", "dispositivo", "adminHash", "cola", "rechazadas", "plantilla",
                          "plantillaFecha", "recientes", "ultimas", "bloqueoAdmin"})
      QVERIFY2(antes.contains(QString::fromLatin1(k)), k);
    const int kiosko = e.servidor.srv.kioscos().front().id;

    e.abrir();
    e.tocar("BotonDesvincular");
    DialogoKiosko* d = e.dialogo(QStringLiteral("DialogoDesvincular"));
    QVERIFY(d);
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("TextoDesvincular"))->text(),
             QStringLiteral(
                 "Hay 2 registros sin enviar que se perderán. Conéctalo a internet y envíalos antes de desvincular."));
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("BotonConfirmarDesvincular")), Qt::LeftButton);
    QTRY_COMPARE(e.desvinculaciones, 1);
    QTRY_VERIFY(!e.pagina);
    QCOMPARE(e.nav->count(), 1);
    QCOMPARE(e.nav->currentWidget(), e.inicio.data());

    QMap<QString, QString> esperado{{QStringLiteral("cola"), QStringLiteral("[]")},
                                    {QStringLiteral("rechazadas"), QStringLiteral("[]")}};
    QCOMPARE(e.claves(), esperado);
    QVERIFY(!e.s().almacen.vinculado());
    QVERIFY(!e.s().almacen.adminHash);
    QVERIFY(e.s().cola.pendientes().empty());
    QVERIFY(e.s().cola.rechazados().empty());
    QVERIFY(!e.s().cola.temporizadorActivo());
    QCOMPARE(e.s().plantilla.total(), 0);
    QVERIFY(!e.s().plantilla.fecha);
    QVERIFY(e.s().recientes.registros().empty());
    QVERIFY(!e.s().api.token);
    QVERIFY(!correr(e.s().claves.leer(QStringLiteral("token"))));

    // Whatever asks the server now goes without the old token.
    const size_t hasta = e.servidor.srv.solicitudes().size();
    QVERIFY(!correr(e.s().plantilla.sincronizar()));
    QCOMPARE(correr(e.s().cola.sincronizar()), 0);
    try {
      correr(e.s().api.get(QStringLiteral("/kiosko/config")));
      QFAIL("el servidor respondió sin token");
    } catch (const ApiError& error) {
      QCOMPARE(error.status, std::optional<int>(401));
    }
    const auto solicitudes = e.servidor.srv.solicitudes();
    QVERIFY(solicitudes.size() > hasta);
    int conToken = 0;
    for (size_t k = 0; k < solicitudes.size(); ++k) {
      if (solicitudes[k].kiosko == kiosko) ++conToken;
      if (k >= hasta) QCOMPARE(solicitudes[k].kiosko, 0);
    }
    QVERIFY(conToken > 0);  // the log does tell the kiosk's token apart
  }

  // The page closed while its send or its unlink runs: the outcome is not shown, the unlink still
  // completes its storage steps, and no page is closed on its behalf.
  void cerrarDuranteElEnvio() {
    Escena e;
    e.agregar(2);
    e.abrir();
    e.servidor.srv.fijarFalla(Falla::colgar, 503, {"/api/kiosko/sincronizar"});
    e.tocar("BotonEnviar");
    QTRY_COMPARE(e.servidor.srv.colgadas(), 1);
    e.tocar("BotonAtras");
    QTRY_VERIFY(!e.pagina);
    e.servidor.srv.fijarFalla(Falla::ninguna);
    // To its end, the queue's writes included: the services go with the test.
    QTRY_VERIFY(!e.s().cola.enviando());
    QVERIFY(e.s().cola.pendientes().empty());
    QCOMPARE(e.nav->count(), 1);
  }

  // While the unlink waits for a roster download under way, no way out of the screen works (its
  // buttons, by mouse or finger, Escape); once it ends, the shell is told and the first page is shown.
  void ningunaSalidaDuranteLaDesvinculacion_data() {
    QTest::addColumn<QString>("salida");
    QTest::newRow("Volver al kiosko") << "BotonVolverKiosko";
    QTest::newRow("control de la barra") << "BotonAtras";
    QTest::newRow("Cerrar la aplicación") << "BotonCerrarAplicacion";
    QTest::newRow("dedo en Volver al kiosko") << "dedo:BotonVolverKiosko";
    QTest::newRow("Escape") << "Escape";
  }
  void ningunaSalidaDuranteLaDesvinculacion() {
    QFETCH(QString, salida);
    Escena e;
    e.abrir();
    // A roster download still on its way: the unlink waits for it, so it cannot write the old
    // company's employees into the emptied store.
    e.servidor.srv.fijarFalla(Falla::colgar, 503, {"/api/kiosko/empleados"});
    auto descarga = std::make_shared<int>(-1);
    lanzar(guardarResultado(e.s().plantilla.sincronizar(), descarga), "Descarga de la plantilla");
    QTRY_COMPARE(e.servidor.srv.colgadas(), 1);
    e.tocar("BotonDesvincular");
    DialogoKiosko* d = e.dialogo(QStringLiteral("DialogoDesvincular"));
    QVERIFY(d);
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("BotonConfirmarDesvincular")), Qt::LeftButton);
    QTRY_COMPARE(e.textoBoton("BotonDesvincular"), QStringLiteral("Desvinculando…"));
    QVERIFY(e.s().desvinculando);
    QVERIFY(!e.hijo<QPushButton>("BotonDesvincular")->isEnabled());

    if (salida == QLatin1String("Escape")) {
      QTest::keyClick(e.ventana->windowHandle(), Qt::Key_Escape);
    } else if (salida.startsWith(QLatin1String("dedo:"))) {
      auto* b = e.hijo<QPushButton>(salida.mid(5));
      QVERIFY(b);
      QVERIFY(!b->isEnabled());
      pruebas::tocar(b);
    } else {
      auto* b = e.hijo<QPushButton>(salida);
      QVERIFY(b);
      QVERIFY(!b->isEnabled());
      QTest::mouseClick(b, Qt::LeftButton);
    }
    QTest::qWait(100);
    QVERIFY(e.pagina);
    QCOMPARE(e.nav->currentWidget(), e.pagina.data());
    QVERIFY(e.s().almacen.vinculado());  // still waiting for the download

    e.servidor.srv.fijarFalla(Falla::ninguna);
    QTRY_COMPARE(*descarga, 1);
    QTRY_COMPARE(e.desvinculaciones, 1);
    QVERIFY(!e.s().desvinculando);
    QVERIFY(!e.s().api.token);
    QMap<QString, QString> esperado{{QStringLiteral("cola"), QStringLiteral("[]")},
                                    {QStringLiteral("rechazadas"), QStringLiteral("[]")}};
    QTRY_COMPARE(e.claves(), esperado);
    QCOMPARE(e.s().plantilla.total(), 0);
    QCOMPARE(e.nav->currentWidget(), e.inicio.data());
  }

  // When the stored token cannot be erased nothing is: the PC stays linked with its records, the
  // queue sends again on its own, and the screen says so and can be left.
  void desvincularSinBorrarElTokenSigueVinculado() {
    Escena e({}, "token");
    e.agregar(2);
    e.abrir();
    e.tocar("BotonDesvincular");
    DialogoKiosko* d = e.dialogo(QStringLiteral("DialogoDesvincular"));
    QVERIFY(d);
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("BotonConfirmarDesvincular")), Qt::LeftButton);
    QTRY_VERIFY(e.visible("ErrorDesvincular"));
    QCOMPARE(e.texto("ErrorDesvincular"),
             QStringLiteral("No se pudo desvincular este equipo. Sigue vinculado; inténtalo de nuevo."));
    QCOMPARE(e.desvinculaciones, 0);
    QVERIFY(!e.s().desvinculando);
    QVERIFY(e.s().almacen.vinculado());
    QVERIFY(e.s().api.token);
    QVERIFY(e.s().cola.temporizadorActivo());
    QTRY_COMPARE(e.servidor.srv.registros().size(), size_t(2));  // the queue's restart sent them
    QVERIFY(e.claves().contains(QStringLiteral("token")));
    QVERIFY(e.hijo<QPushButton>("BotonDesvincular")->isEnabled());
    e.tocar("BotonVolverKiosko");
    QTRY_VERIFY(!e.pagina);
  }

  // A send the server holds does not hold the unlink for longer than its limit, and when its answer
  // finally comes it writes nothing back into the emptied store.
  void desvincularNoEsperaMasDeLaCuenta() {
    QCOMPARE(kEsperaDesvincular, std::chrono::milliseconds(5000));
    Escena e;
    e.agregar(2);
    e.servidor.srv.fijarFalla(Falla::colgar, 503, {"/api/kiosko/sincronizar"});
    auto envio = std::make_shared<int>(-1);
    lanzar(guardarResultado(e.s().cola.sincronizar(), envio), "Envío");
    QTRY_COMPARE(e.servidor.srv.colgadas(), 1);
    QVERIFY(correr(desvincularEquipo(e.s(), std::chrono::milliseconds(300))));
    QCOMPARE(e.servidor.srv.colgadas(), 1);  // still held
    QVERIFY(!e.s().almacen.vinculado());
    QMap<QString, QString> esperado{{QStringLiteral("cola"), QStringLiteral("[]")},
                                    {QStringLiteral("rechazadas"), QStringLiteral("[]")}};
    QCOMPARE(e.claves(), esperado);
    e.servidor.srv.fijarFalla(Falla::ninguna);
    QTRY_VERIFY(*envio >= 0);
    QCOMPARE(e.servidor.srv.registros().size(), size_t(2));  // the server took both records
    QVERIFY(e.s().cola.pendientes().empty());
    QTest::qWait(50);
    QCOMPARE(e.claves(), esperado);
  }

  void volver_data() {
    QTest::addColumn<QString>("boton");
    QTest::newRow("Volver al kiosko") << "BotonVolverKiosko";
    QTest::newRow("control de la barra") << "BotonAtras";
  }
  void volver() {
    QFETCH(QString, boton);
    Escena e;
    e.abrir();
    QCOMPARE(e.nav->count(), 2);
    e.tocar(boton);
    QTRY_VERIFY(!e.pagina);
    QCOMPARE(e.nav->count(), 1);
    QCOMPARE(e.nav->currentWidget(), e.inicio.data());
    QVERIFY(e.s().almacen.vinculado());
  }

  // The check-in's sounds: on at first; a tap on the card turns them off and the next one on again,
  // each kept in the store before the switch settles. A store that cannot keep the change says so,
  // and the switch shows what still holds.
  void interruptorDeSonidos_data() {
    QTest::addColumn<bool>("escribe");
    QTest::newRow("se guarda") << true;
    QTest::newRow("el almacén no puede escribir") << false;
  }
  void interruptorDeSonidos() {
    QFETCH(bool, escribe);
    Escena e(QString(), escribe ? std::string() : std::string("sonidos"), false);
    e.abrir();
    auto* interruptor = e.hijo<QPushButton>(QStringLiteral("InterruptorSonidos"));
    QVERIFY(interruptor && interruptor->isVisible());
    QCOMPARE(QAccessible::queryAccessibleInterface(interruptor)->text(QAccessible::Name),
             QStringLiteral("Sonidos al registrar"));
    QVERIFY(QAccessible::queryAccessibleInterface(interruptor)->state().checkable);
    QVERIFY(interruptor->height() >= 48);
    QVERIFY(interruptor->isChecked());
    QCOMPARE(interruptor->accessibleDescription(),
             QStringLiteral("Un tono corto confirma cada registro o avisa si no se hizo."));
    QVERIFY(!e.visible("ErrorSonidos"));

    for (int k = 1; k <= 2; ++k) {
      const bool pedido = k % 2 == 0;
      pruebas::tocar(interruptor, QPoint(3, 2));
      if (escribe) {
        QTRY_COMPARE(e.s().almacen.sonidos, pedido);
        QCOMPARE(e.claves().value(QStringLiteral("sonidos")), QString::fromLatin1(pedido ? "si" : "no"));
        QVERIFY(!e.visible("ErrorSonidos"));
      } else {
        QTRY_VERIFY(e.visible("ErrorSonidos"));
        QVERIFY(e.s().almacen.sonidos);
        QVERIFY(!e.claves().contains(QStringLiteral("sonidos")));
      }
      const bool activos = escribe ? pedido : true;
      QCOMPARE(interruptor->isChecked(), activos);
      QCOMPARE(QAccessible::queryAccessibleInterface(interruptor)->state().checked, activos);
      QCOMPARE(interruptor->accessibleDescription(),
               activos ? QStringLiteral("Un tono corto confirma cada registro o avisa si no se hizo.")
                       : QStringLiteral("Apagados: los registros no suenan."));
      QCOMPARE(e.texto("IconoSonidos"), textoIcono(activos ? iconos::sonido : iconos::silencio));
    }
    // The shell's next start reads what the switch left.
    Almacen leido(e.s().claves);
    correr(leido.cargar());
    QVERIFY(leido.sonidos);
  }

  // On the lowest screen kiosks have, the screen as it usually is (linked, records waiting, nothing
  // refused, no update, not deactivated) shows every card and button whole without scrolling, the
  // sounds' switch among them.
  void cabeSinDesplazarse_data() {
    QTest::addColumn<QSize>("tamano");
    for (const QSize t : {QSize(800, 600), QSize(1024, 600), QSize(1280, 720)})
      QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(t.width()).arg(t.height()))) << t;
  }
  void cabeSinDesplazarse() {
    QFETCH(QSize, tamano);
    Escena e;
    e.agregar(2);
    e.ventana->resize(tamano);
    e.abrir();
    auto* area = e.hijo<QScrollArea>(QStringLiteral("CuerpoAdmin"));
    QTRY_VERIFY(e.visible("InterruptorSonidos"));
    QTest::qWait(50);  // the layout settles on the turn after the page is shown
    QCOMPARE(area->verticalScrollBar()->maximum(), 0);
    const QRect ventana = e.ventana->rect();
    QStringList enteros, cortados;
    for (auto* b : e.pagina->findChildren<QPushButton*>()) {
      if (!b->isVisible()) continue;
      const QRect r(b->mapTo(e.ventana.get(), QPoint(0, 0)), b->size());
      (ventana.contains(r) && b->visibleRegion().boundingRect().size() == b->size() ? enteros : cortados)
          << b->objectName();
      QVERIFY2(b->height() >= 48, qPrintable(b->objectName()));
    }
    QVERIFY2(cortados.isEmpty(), qPrintable(cortados.join(u' ')));
    for (const char* nombre : {"BotonAtras", "BotonEnviar", "InterruptorSonidos", "BotonDesvincular",
                               "BotonCerrarAplicacion", "BotonVolverKiosko"})
      QVERIFY2(enteros.contains(QLatin1String(nombre)), nombre);
  }

  // By touch on a low window: a finger dragged over the screen's background scrolls it; a drag that
  // starts on a button and leaves it never presses it; a tap presses, and every button shows it is
  // pressed before the finger lifts.
  void alTacto() {
    Escena e;
    e.agregar(2);
    e.rechazar({rechazado(QStringLiteral("E1"), QStringLiteral("h"), "PIN incorrecto.")});
    e.ventana->resize(800, 600);
    e.abrir();
    auto* area = e.hijo<QScrollArea>(QStringLiteral("CuerpoAdmin"));
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    auto* desvincular = e.hijo<QPushButton>(QStringLiteral("BotonDesvincular"));
    QTRY_VERIFY(desvincular->isVisible());
    // From the middle, a finger dragged down the background scrolls up; from the top, dragged up it
    // scrolls down.
    QWidget* vista = area->viewport();
    QScrollBar* barra = area->verticalScrollBar();
    const QPoint arriba(6, 40), abajo(6, vista->height() - 20);  // beside the column: the background
    barra->setValue(barra->maximum() / 2);
    QTest::qWait(20);
    const int medio = barra->value();
    pruebas::arrastrar(vista, arriba, arriba + QPoint(0, 100));
    QTRY_VERIFY_WITH_TIMEOUT(barra->value() < medio, 1000);
    barra->setValue(0);
    QTest::qWait(20);
    pruebas::arrastrar(vista, abajo, abajo - QPoint(0, 220));
    QTRY_VERIFY_WITH_TIMEOUT(barra->value() > 0, 1000);
    QTest::qWait(300);
    QSignalSpy pulsado(desvincular, &QPushButton::clicked);
    area->ensureWidgetVisible(desvincular);
    QTest::qWait(20);
    const QPoint inicio = desvincular->rect().center();
    pruebas::arrastrar(desvincular, inicio, inicio + QPoint(0, 220));
    QTest::qWait(50);
    QCOMPARE(pulsado.count(), 0);
    QVERIFY(!desvincular->isDown());
    QCOMPARE(e.dialogosVisibles(), 0);

    QStringList sinSenal;
    for (auto* b : e.pagina->findChildren<QPushButton*>()) {
      if (!b->isVisible() || !b->isEnabled()) continue;
      area->ensureWidgetVisible(b);
      QTest::qWait(20);
      const QImage suelto = b->grab().toImage();
      pruebas::apoyar(b);
      QTest::qWait(30);
      if (!b->isDown() || b->grab().toImage() == suelto) sinSenal << b->objectName();
      pruebas::mover(b, QPoint(b->width() / 2, -400));
      pruebas::levantar(b, QPoint(b->width() / 2, -400));
    }
    QVERIFY2(sinSenal.isEmpty(), qPrintable(sinSenal.join(u' ')));
    QCOMPARE(e.dialogosVisibles(), 0);

    // A tap, with the small slide of a real finger, opens the unlink dialog.
    area->ensureWidgetVisible(desvincular);
    QTest::qWait(20);
    pruebas::tocar(desvincular, QPoint(3, 4));
    QVERIFY(e.dialogo(QStringLiteral("DialogoDesvincular")));
  }

  // Every control of the screen and of its dialog has a name a screen reader can say.
  void nombresAccesibles() {
    Escena e;
    e.agregar(1);
    e.rechazar({rechazado(QStringLiteral("E1"), QStringLiteral("h"), "PIN incorrecto.")});
    e.s().actualizador.disponible = Json{{"version", "1.0.2"}, {"notas", "x"}};
    e.abrir();
    e.tocar("CabeceraTarjeta");
    emit e.s().actualizador.cambio();
    e.tocar("BotonDesvincular");
    QVERIFY(e.dialogo(QStringLiteral("DialogoDesvincular")));
    QStringList sinNombre;
    QStringList controles;
    for (QWidget* w : e.ventana->findChildren<QWidget*>()) {
      if (!w->isVisible() || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QProgressBar*>(w))) continue;
      controles << w->objectName();
      QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
      if (!i || i->text(QAccessible::Name).trimmed().isEmpty()) sinNombre << w->objectName();
    }
    QVERIFY2(controles.size() >= 10, qPrintable(controles.join(", ")));
    QVERIFY2(sinNombre.isEmpty(), qPrintable(sinNombre.join(", ")));
  }

  // What the gesture opens: only the right code pushes the screen over the calling one; closing it
  // runs the caller's step once, an unlink does not.
  void abrirConElCodigo_data() {
    QTest::addColumn<QString>("respuesta");  // the code typed, or "Cancelar" / "fuera"
    QTest::addColumn<bool>("abre");
    QTest::newRow("código correcto") << "482913" << true;
    QTest::newRow("código incorrecto") << "111111" << false;
    QTest::newRow("Cancelar") << "Cancelar" << false;
    QTest::newRow("tocar fuera") << "fuera" << false;
  }
  void abrirConElCodigo() {
    QFETCH(QString, respuesta);
    QFETCH(bool, abre);
    Escena e;
    int recargas = 0;
    auto espera = abrirAdministracion(
        e.inicio, e.s(), [&] { ++e.desvinculaciones; }, [&] { ++recargas; });
    lanzar(std::move(espera), "Administración");
    DialogoKiosko* d = e.dialogo(QStringLiteral("DialogoCodigoAdmin"));
    QVERIFY(d);
    if (respuesta == "Cancelar") {
      QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("BotonCancelar")), Qt::LeftButton);
    } else if (respuesta == "fuera") {
      QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(4, 4));
    } else {
      QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("EditorCodigoAdmin")), respuesta);
      QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("BotonEntrar")), Qt::LeftButton);
    }
    if (!abre) {
      if (respuesta == "111111")
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("BotonCancelar")), Qt::LeftButton);
      QTRY_COMPARE(e.dialogosVisibles(), 0);
      QTest::qWait(50);
      QCOMPARE(e.nav->count(), 1);
      QCOMPARE(recargas, 0);
      return;
    }
    QTRY_COMPARE(e.nav->count(), 2);
    e.pagina = qobject_cast<AdminPage*>(e.nav->currentWidget());
    QVERIFY(e.pagina);
    e.tocar("BotonVolverKiosko");
    QTRY_COMPARE(recargas, 1);
    QCOMPARE(e.nav->currentWidget(), e.inicio.data());
    QTest::qWait(50);
    QCOMPARE(recargas, 1);
  }

  void desvincularNoRecarga() {
    Escena e;
    int recargas = 0;
    // The shell's answer to an unlink: another home screen.
    auto alDesvincular = [&] {
      ++e.desvinculaciones;
      e.nav->ponerInicio(new QWidget);
    };
    lanzar(abrirAdministracion(e.inicio, e.s(), alDesvincular, [&] { ++recargas; }), "Administración");
    DialogoKiosko* d = e.dialogo(QStringLiteral("DialogoCodigoAdmin"));
    QVERIFY(d);
    QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("EditorCodigoAdmin")), QStringLiteral("482913"));
    QTest::keyClick(d->findChild<QLineEdit*>(QStringLiteral("EditorCodigoAdmin")), Qt::Key_Return);
    QTRY_COMPARE(e.nav->count(), 2);
    e.pagina = qobject_cast<AdminPage*>(e.nav->currentWidget());
    e.tocar("BotonDesvincular");
    DialogoKiosko* confirmacion = e.dialogo(QStringLiteral("DialogoDesvincular"));
    QVERIFY(confirmacion);
    QTest::mouseClick(confirmacion->findChild<QPushButton*>(QStringLiteral("BotonConfirmarDesvincular")),
                      Qt::LeftButton);
    QTRY_COMPARE(e.desvinculaciones, 1);
    QTRY_VERIFY(!e.inicio);
    QTest::qWait(50);
    QCOMPARE(recargas, 0);
  }

  // "Cerrar la aplicación" ends the process at once with exit code 0.
  void cerrarLaAplicacion() {
    QTemporaryDir carpeta;
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--cerrar-aplicacion"), carpeta.path()});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(p.readAllStandardOutput().contains("pantalla lista"), "the screen was not shown");
    // The record stored a moment before the tap, on a slow disk, reached it before the end.
    QFile cola(QDir(carpeta.path()).filePath(QStringLiteral("cola")));
    QVERIFY2(cola.open(QIODevice::ReadOnly), "the queue was never written");
    QCOMPARE(decodificarLista(cola.readAll().toStdString()).size(), size_t(1));
  }
};

// Run as a child by cerrarLaAplicacion: shows the screen, stores a record on a slow disk and taps the
// button at once; returning is a failure.
static int cerrarAplicacion(int argc, char** argv, const QString& carpeta) {
  QApplication app(argc, argv);
  aplicarTema(app, temaKiosko());
  pruebas::OpcionesPc o;
  o.carpeta = carpeta;
  o.envolver = [](std::shared_ptr<AlmacenSeguro> real) {
    auto lento = std::make_shared<pruebas::AlmacenLento>(std::move(real));
    lento->escriturasLentas(std::chrono::milliseconds(500));
    return lento;
  };
  pruebas::PcDePrueba pc(o);
  pc->procesos = crearProcesos();
  AdminPage pagina(pc.servicios(), {});
  pagina.resize(800, 600);
  pagina.show();
  auto* boton = pagina.findChild<QPushButton*>(QStringLiteral("BotonCerrarAplicacion"));
  if (!boton || !QTest::qWaitForWindowExposed(&pagina)) return 4;
  std::printf("pantalla lista\n");
  std::fflush(stdout);
  lanzar(pc->cola.agregar(QStringLiteral("2001"), QStringLiteral("246810"), QStringLiteral("entrada")), "Registro");
  QTest::mouseClick(boton, Qt::LeftButton);
  return 3;
}

int main(int argc, char** argv) {
  if (argc > 2 && qstrcmp(argv[1], "--cerrar-aplicacion") == 0)
    return cerrarAplicacion(1, argv, QString::fromLocal8Bit(argv[2]));
  QApplication app(argc, argv);
  PruebaAdminPage prueba;
  return QTest::qExec(&prueba, argc, argv);
}

#include "prueba_admin_page.moc"
