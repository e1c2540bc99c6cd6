// The update checker and installer against a real HTTPS server on this machine, whose certificate
// authority only this test trusts: which notices give an offer, what a failed check leaves behind,
// and an installation from download to the start of a real program that records how it was started.
#include <QCryptographicHash>
#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>
#include <mutex>

#include "comun/certificados_prueba.h"
#include "comun/correr.h"
#include "comun/servidores_locales.h"
#include "core/actualizador.h"
#include "core/servicios.h"
#include "core/api.h"
#include "core/version.h"
#include "plataforma/plataforma.h"

using namespace tarvelo;
using namespace std::chrono_literals;
using pruebas::correr;

namespace {

const char* const kRutaInstalador = "/descargas/instalador.exe";

std::string leerArchivo(const QString& ruta) {
  QFile f(ruta);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

std::string sha256(const std::string& datos) {
  return QCryptographicHash::hash(QByteArrayView(datos.data(), qsizetype(datos.size())), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// The test program, with a megabyte after it (a program file runs the same with data appended) so
// that a download reports its progress more than once.
const std::string& programaDePrueba() {
  static const std::string datos = [] {
    std::string d = leerArchivo(QStringLiteral(INSTALADOR_PRUEBA));
    std::string relleno(1024 * 1024, '\0');
    for (size_t k = 0; k < relleno.size(); ++k) relleno[k] = char((k * 131) % 251);
    return d.empty() ? d : d + relleno;
  }();
  return datos;
}

Json aviso(const Json& version, const std::string& url, const std::string& huella) {
  return Json{{"kiosko", {{"version", version}, {"url", url}, {"sha256", huella}, {"notas", "Arreglos"}}}};
}

class DirectoriosDePrueba final : public Directorios {
public:
  explicit DirectoriosDePrueba(QString ruta) : _ruta(std::move(ruta)) {}
  std::string temporal() override { return _ruta.toStdString(); }

private:
  QString _ruta;
};

// How the installer route answers.
enum class Entrega { ConTamano, ATrozos, NoExiste, AMedias };

// The vendor's server: the notice and the installer, both changeable while it runs.
struct Servidor {
  explicit Servidor(const pruebas::CertificadosDePrueba& certificados) : local(certificados.servidor(), "https") {
    local.srv().Get(kRutaAviso, [this](const httplib::Request& req, httplib::Response& res) {
      ++pedidosAviso;
      if (req.has_header("Authorization")) ++conAutorizacion;
      std::lock_guard l(m);
      res.status = statusAviso;
      res.set_content(cuerpoAviso, tipoAviso);
    });
    local.srv().Get(kRutaInstalador, [this](const httplib::Request& req, httplib::Response& res) {
      ++pedidosInstalador;
      if (req.has_header("Authorization")) ++conAutorizacion;
      std::lock_guard l(m);
      switch (entrega) {
        case Entrega::ConTamano:
          // In pieces with a pause between them, so that progress is reported more than once (Qt
          // reports it at most every 100 ms).
          res.set_content_provider(instalador.size(), "application/octet-stream",
                                   [this](size_t desde, size_t, httplib::DataSink& sink) {
                                     const size_t n = std::min<size_t>(32 * 1024, instalador.size() - desde);
                                     if (desde > 0) std::this_thread::sleep_for(12ms);
                                     sink.write(instalador.data() + desde, n);
                                     return true;
                                   });
          break;
        case Entrega::ATrozos:
          res.set_chunked_content_provider("application/octet-stream", [this](size_t desde, httplib::DataSink& sink) {
            const size_t n = std::min<size_t>(32 * 1024, instalador.size() - desde);
            sink.write(instalador.data() + desde, n);
            if (desde + n == instalador.size()) sink.done();
            return true;
          });
          break;
        case Entrega::NoExiste:
          res.status = 404;
          res.set_content("<html>no</html>", "text/html");
          break;
        case Entrega::AMedias:
          res.set_content_provider(instalador.size(), "application/octet-stream",
                                   [this](size_t desde, size_t, httplib::DataSink& sink) {
                                     if (desde > 0) return false;
                                     sink.write(instalador.data(), instalador.size() / 2);
                                     local.esperarLiberacion();
                                     return false;
                                   });
          break;
      }
    });
    local.iniciar();
  }

  void publicar(const Json& cuerpo, std::string tipo = "application/json", int status = 200) {
    publicarTexto(cuerpo.dump(), std::move(tipo), status);
  }
  void publicarTexto(std::string cuerpo, std::string tipo = "application/json", int status = 200) {
    std::lock_guard l(m);
    cuerpoAviso = std::move(cuerpo);
    tipoAviso = std::move(tipo);
    statusAviso = status;
  }
  void servirInstalador(std::string datos, Entrega modo = Entrega::ConTamano) {
    std::lock_guard l(m);
    instalador = std::move(datos);
    entrega = modo;
  }
  std::string urlInstalador() const { return local.origen().toStdString() + kRutaInstalador; }

  pruebas::ServidorLocal local;
  std::mutex m;
  std::string cuerpoAviso = "{}";
  std::string tipoAviso = "application/json";
  int statusAviso = 200;
  std::string instalador;
  Entrega entrega = Entrega::ConTamano;
  std::atomic<int> pedidosAviso = 0;
  std::atomic<int> pedidosInstalador = 0;
  std::atomic<int> conAutorizacion = 0;
};

// One updater over its own server, temporary folder and HTTP access; the exit is recorded instead of
// ending the test.
struct Entorno {
  explicit Entorno(const pruebas::CertificadosDePrueba& certificados, AjustesActualizador ajustes = rapidos())
      : servidor(certificados), http(&red, certificados.autoridad()) {
    QDir(raiz.path()).mkdir(QStringLiteral("tmp"));
    qputenv("TARVELO_PRUEBA_REGISTRO", registro().toUtf8());
    ajustes.salir = [this](int estado) { sucesos << QStringLiteral("salir %1").arg(estado); };
    ajustes.antesDeSalir = [this] {
      sucesos << QStringLiteral("vaciar");
      return vaciar();
    };
    act = std::make_unique<Actualizador>(http, QUrl(servidor.local.origen()),
                                         std::make_shared<DirectoriosDePrueba>(temporal()), crearProcesos(),
                                         std::move(ajustes));
    QObject::connect(act.get(), &Actualizador::cambio, act.get(), [this] { progresos.push_back(act->progreso); });
  }

  static AjustesActualizador rapidos() {
    AjustesActualizador a;
    a.aviso = limitesHttp(5s, 5s);
    a.descarga = limitesHttp(5s, 5s);
    return a;
  }
  static QCoro::Task<> vaciar() { co_return; }

  QString temporal() const { return raiz.filePath(QStringLiteral("tmp")); }
  QString registro() const { return carpetaRegistro.filePath(QStringLiteral("argumentos.txt")); }
  int cambios() const { return int(progresos.size()); }
  void revisar() { correr(act->revisar(), 30s); }
  void instalar() { correr(act->instalar(), 30s); }

  // Offers the test program, served as `modo`, with its digest written as `huella` says.
  void ofrecerPrograma(Entrega modo = Entrega::ConTamano, bool mayusculas = false) {
    servidor.servirInstalador(programaDePrueba(), modo);
    std::string huella = sha256(programaDePrueba());
    if (mayusculas) huella = QString::fromStdString(huella).toUpper().toStdString();
    act->disponible = aviso("9.0.0", servidor.urlInstalador(), huella)["kiosko"];
  }

  // Every file under the root folder, by path relative to it.
  QStringList archivos() const {
    QStringList lista;
    QDirIterator it(raiz.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) lista << QDir(raiz.path()).relativeFilePath(it.next());
    lista.sort();
    return lista;
  }

  // What the test program recorded: its working folder, its own path, then its arguments.
  QStringList registrado() const {
    return QString::fromStdString(leerArchivo(registro())).split(u'\n', Qt::SkipEmptyParts);
  }

  QTemporaryDir raiz;  // "tmp" inside is the updater's temporary folder
  QTemporaryDir carpetaRegistro;  // where the test program writes, apart from the folder watched
  Servidor servidor;
  QNetworkAccessManager red;
  Http http;
  QStringList sucesos;  // "vaciar" and "salir N", in order
  std::vector<double> progresos;  // `progreso` at each notification
  std::unique_ptr<Actualizador> act;
};

const QStringList kArgumentos = {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                                 "/ACTUALIZACION=1"};

}  // namespace

class PruebaActualizador : public QObject {
  Q_OBJECT

  pruebas::CertificadosDePrueba _certificados;

private slots:
  void initTestCase() {
    QString error;
    QVERIFY2(_certificados.crear(&error), qPrintable(error));
    QVERIFY2(!programaDePrueba().empty(), "falta el programa de prueba");
  }

  void esMayor_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("mayor");
    QTest::newRow("1.0.2") << "1.0.2" << true;
    QTest::newRow("1.1") << "1.1" << true;
    QTest::newRow("2") << "2" << true;
    QTest::newRow("1.0.10 (números, no texto)") << "1.0.10" << true;
    QTest::newRow("1.0.2-rc1") << "1.0.2-rc1" << true;
    QTest::newRow("1.x.5: la parte ilegible cuenta 0") << "1.x.5" << true;
    QTest::newRow("1.x") << "1.x" << false;
    QTest::newRow("1.1.x") << "1.1.x" << true;
    QTest::newRow("número enorme") << "123456789012345678901234567890" << true;
    QTest::newRow("ceros a la izquierda") << "01.00.002" << true;
    QTest::newRow("igual") << "1.0.1" << false;
    QTest::newRow("cuarta parte ignorada") << "1.0.1+7" << false;
    QTest::newRow("1.0.1-beta") << "1.0.1-beta" << false;
    QTest::newRow("1.0") << "1.0" << false;
    QTest::newRow("1.0.0") << "1.0.0" << false;
    QTest::newRow("0.9.9") << "0.9.9" << false;
    QTest::newRow("empieza con letra") << "v2.0.0" << false;
    QTest::newRow("vacía") << "" << false;
    QTest::newRow("null") << "null" << false;
  }
  // Against this build's 1.0.1.
  void esMayor() {
    QFETCH(QString, texto);
    QFETCH(bool, mayor);
    // The table is written against 1.0.1; the updater compares with this build's own version.
    QCOMPARE(tarvelo::esMayor(texto, QStringLiteral("1.0.1")), mayor);
    const QString actual = QString::fromLatin1(versionActual);
    QCOMPARE(Actualizador::esMayor(texto), tarvelo::esMayor(texto, actual));
    QVERIFY(!Actualizador::esMayor(actual));
    // Against another version the same rule holds both ways.
    QVERIFY(!tarvelo::esMayor(QStringLiteral("2.0"), QStringLiteral("2.0.0")));
    QVERIFY(tarvelo::esMayor(QStringLiteral("2.0.0.1-3"), QStringLiteral("1.99.99")));
  }

  void revisar_data() {
    QTest::addColumn<QByteArray>("cuerpo");
    QTest::addColumn<QByteArray>("tipo");
    QTest::addColumn<int>("status");
    // What is expected: "oferta" (the notice's "kiosko" object), "ninguna" (an earlier offer withdrawn,
    // listeners told) or "igual" (a failed check: nothing changes, nobody is told).
    QTest::addColumn<QString>("esperado");
    const std::string url = "https://descargas.example/Tarvelo-Kiosko-Setup.exe";
    const std::string huella(64, 'a');
    auto con = [&](Json version, std::string u, std::string h) {
      return QByteArray::fromStdString(aviso(std::move(version), std::move(u), std::move(h)).dump());
    };
    const QByteArray json = "application/json";
    QTest::newRow("más nueva") << con("1.2.0", url, huella) << json << 200 << "oferta";
    QTest::newRow("huella en mayúsculas") << con("1.2.0", url, std::string(64, 'F')) << json << 200 << "oferta";
    QTest::newRow("versión como número") << con(2, url, huella) << json << 200 << "oferta";
    QTest::newRow("tipo con parámetros") << con("1.2.0", url, huella) << QByteArray("application/json; charset=utf-8")
                                         << 200 << "oferta";
    QTest::newRow("igual a la actual") << con("1.0.1", url, huella) << json << 200 << "ninguna";
    QTest::newRow("más vieja") << con("0.9", url, huella) << json << 200 << "ninguna";
    QTest::newRow("versión vacía") << con("", url, huella) << json << 200 << "ninguna";
    QTest::newRow("sin versión") << QByteArray(R"({"kiosko":{"url":"https://x/a.exe","sha256":")" +
                                               QByteArray(64, 'a') + "\"}}")
                                 << json << 200 << "ninguna";
    QTest::newRow("url http") << con("1.2.0", "http://descargas.example/a.exe", huella) << json << 200 << "ninguna";
    QTest::newRow("huella de 63") << con("1.2.0", url, std::string(63, 'a')) << json << 200 << "ninguna";
    QTest::newRow("huella de 65") << con("1.2.0", url, std::string(65, 'a')) << json << 200 << "ninguna";
    QTest::newRow("sin kiosko") << QByteArray(R"({"otro":{}})") << json << 200 << "ninguna";
    QTest::newRow("kiosko no es objeto") << QByteArray(R"({"kiosko":"1.2.0"})") << json << 200 << "ninguna";
    QTest::newRow("un arreglo") << QByteArray("[1,2]") << json << 200 << "ninguna";
    QTest::newRow("tipo que no es JSON") << con("1.2.0", url, huella) << QByteArray("text/plain") << 200 << "ninguna";
    QTest::newRow("JSON ilegible") << QByteArray(R"({"kiosko":)") << json << 200 << "igual";
    // Nesting: the notice, "kiosko" and n arrays make 2 + n levels; the limit is 256. Too deep a
    // notice is unreadable, like a broken one, and the kiosk keeps starting.
    auto anidado = [&](const char* miembro, int n) {
      QByteArray texto = con("1.2.0", url, huella);
      texto.chop(2);  // the two closing braces
      if (std::string(miembro) == "version")
        texto = QByteArray("{\"kiosko\":{\"url\":\"") + url.c_str() + "\",\"sha256\":\"" + huella.c_str() + "\"";
      return texto + ",\"" + miembro + "\":" + QByteArray(n, '[') + QByteArray(n, ']') + "}}";
    };
    QTest::newRow("anidado hasta el límite") << anidado("extra", 254) << json << 200 << "oferta";
    QTest::newRow("anidado un nivel más") << anidado("extra", 255) << json << 200 << "igual";
    QTest::newRow("versión anidada 100000") << anidado("version", 100000) << json << 200 << "igual";
    QTest::newRow("error del servidor") << con("1.2.0", url, huella) << json << 503 << "igual";
    QTest::newRow("no existe") << QByteArray(R"({"error":"No existe"})") << json << 404 << "igual";
  }
  // Each notice after an earlier one that offered 9.0.0.
  void revisar() {
    QFETCH(QByteArray, cuerpo);
    QFETCH(QByteArray, tipo);
    QFETCH(int, status);
    QFETCH(QString, esperado);
    Entorno e(_certificados);
    const Json anterior = aviso("9.0.0", "https://descargas.example/9.exe", std::string(64, 'b'));
    e.servidor.publicar(anterior);
    e.revisar();
    QCOMPARE(e.act->disponible, std::optional<Json>(anterior["kiosko"]));
    QCOMPARE(e.cambios(), 1);

    e.servidor.publicarTexto(cuerpo.toStdString(), tipo.toStdString(), status);
    e.revisar();
    QCOMPARE(e.servidor.pedidosAviso.load(), 2);
    QCOMPARE(e.servidor.conAutorizacion.load(), 0);
    if (esperado == u"igual") {
      QCOMPARE(e.act->disponible, std::optional<Json>(anterior["kiosko"]));
      QCOMPARE(e.cambios(), 1);
    } else if (esperado == u"ninguna") {
      QVERIFY(!e.act->disponible);
      QCOMPARE(e.cambios(), 2);
    } else {
      // Held whole, member order and all.
      QVERIFY(e.act->disponible);
      QCOMPARE(e.act->disponible->dump(), Json::parse(cuerpo.toStdString())["kiosko"].dump());
      QCOMPARE(e.cambios(), 2);
    }
    QVERIFY(!e.act->instalando);
    QVERIFY(!e.act->error);
  }

  void servidorQueNoContesta_data() {
    QTest::addColumn<int>("caso");
    QTest::newRow("acepta y calla") << 0;
    QTest::newRow("nunca acepta") << 1;
  }
  // After the (here short) limits the check ends and nothing changes.
  void servidorQueNoContesta() {
    QFETCH(int, caso);
    pruebas::SocketCallado callado;
    pruebas::SocketLleno lleno;
    AjustesActualizador ajustes = Entorno::rapidos();
    ajustes.aviso = limitesHttp(300ms, 300ms);
    Entorno e(_certificados, ajustes);
    const QString origen = caso == 0 ? callado.origen() : lleno.origen();
    Actualizador act(e.http, QUrl(origen), std::make_shared<DirectoriosDePrueba>(e.temporal()), crearProcesos(),
                     ajustes);
    int cambios = 0;
    connect(&act, &Actualizador::cambio, this, [&cambios] { ++cambios; });
    const Json oferta = aviso("9.0.0", "https://x/9.exe", std::string(64, 'c'))["kiosko"];
    act.disponible = oferta;
    correr(act.revisar(), 10s);
    QCOMPARE(act.disponible, std::optional<Json>(oferta));
    QCOMPARE(cambios, 0);
  }

  // The process's own instance and a default one use the production figures.
  void valoresDeProduccion() {
    const AjustesActualizador normales;
    QCOMPARE(normales.periodo, std::chrono::milliseconds(21600s));
    QCOMPARE(normales.aviso.conexion, std::chrono::milliseconds(8s));
    QCOMPARE(normales.aviso.silencio, std::chrono::milliseconds(15s));
    QCOMPARE(normales.descarga.conexion, std::chrono::milliseconds(600s));
    QCOMPARE(normales.descarga.silencio, std::chrono::milliseconds(600s));

    Servicios servicios(piezasDelProceso(nullptr, nullptr));
    const auto& proceso = servicios.actualizador.ajustes();
    QCOMPARE(proceso.periodo, normales.periodo);
    QCOMPARE(proceso.aviso.conexion, normales.aviso.conexion);
    QCOMPARE(proceso.aviso.silencio, normales.aviso.silencio);
    QCOMPARE(proceso.descarga.conexion, normales.descarga.conexion);
    QCOMPARE(proceso.descarga.silencio, normales.descarga.silencio);
    QVERIFY(proceso.antesDeSalir);
    QCOMPARE(servicios.actualizador.urlAviso(),
             origenDelProceso().resolved(QUrl(QStringLiteral("/assets/descargas/version.json"))));

    Entorno e(_certificados, AjustesActualizador{});
    e.servidor.publicar(aviso("9.0.0", "https://x/9.exe", std::string(64, 'd')));
    e.act->iniciar();
    QVERIFY(e.act->temporizadorActivo());
    QCOMPARE(e.act->periodo(), std::chrono::milliseconds(21600s));
    QTRY_COMPARE(e.cambios(), 1);  // the first check runs at once
    QVERIFY(e.act->disponible);
  }

  // Every tick checks again.
  void revisionPeriodica() {
    AjustesActualizador ajustes = Entorno::rapidos();
    ajustes.periodo = 50ms;
    Entorno e(_certificados, ajustes);
    e.servidor.publicar(aviso("1.0.1", "https://x/a.exe", std::string(64, 'a')));
    e.act->iniciar();
    QTRY_VERIFY(e.servidor.pedidosAviso.load() >= 3);
    QVERIFY(!e.act->disponible);
    e.servidor.publicar(aviso("1.3.0", "https://x/a.exe", std::string(64, 'a')));
    QTRY_VERIFY(e.act->disponible.has_value());
    QCOMPARE(textoDe(*e.act->disponible, "version"), std::string("1.3.0"));
    e.act.reset();  // no tick after the test
  }

  void instalacion_data() {
    QTest::addColumn<int>("entrega");
    QTest::addColumn<bool>("mayusculas");
    QTest::newRow("con tamaño") << int(Entrega::ConTamano) << false;
    QTest::newRow("huella en mayúsculas") << int(Entrega::ConTamano) << true;
    QTest::newRow("tamaño desconocido") << int(Entrega::ATrozos) << false;
  }
  // A verified download starts the installer with its five switches, after the store has been
  // emptied, and then the application is asked to end with status 0.
  void instalacion() {
    QFETCH(int, entrega);
    QFETCH(bool, mayusculas);
    Entorno e(_certificados);
    e.ofrecerPrograma(Entrega(entrega), mayusculas);
    e.instalar();

    QCOMPARE(e.sucesos, QStringList({"vaciar", "salir 0"}));
    QTRY_VERIFY(QFileInfo::exists(e.registro()));
    const QString archivo = e.temporal() + QStringLiteral("/Tarvelo-Kiosko-Setup-9.0.0.exe");
    const QStringList registrado = e.registrado();
    QCOMPARE(registrado.mid(2), kArgumentos);
    QCOMPARE(registrado.value(1), archivo);
    QCOMPARE(registrado.value(0), QDir::currentPath());  // the default working folder
    // The installer stays where it was run from, and nothing else was left behind.
    QCOMPARE(e.archivos(), QStringList{"tmp/Tarvelo-Kiosko-Setup-9.0.0.exe"});
    QVERIFY(leerArchivo(archivo) == programaDePrueba());
    QVERIFY(e.act->instalando);  // the application is ending: no second installation
    QVERIFY(!e.act->error);
    QCOMPARE(e.servidor.conAutorizacion.load(), 0);

    // Told when it started and at every known fraction; never when the size is unknown.
    QVERIFY(!e.progresos.empty());
    QCOMPARE(e.progresos.front(), 0.0);
    if (Entrega(entrega) == Entrega::ATrozos) {
      QCOMPARE(e.progresos, std::vector<double>{0.0});
      QCOMPARE(e.act->progreso, 0.0);
    } else {
      QVERIFY(e.progresos.size() > 2);
      QVERIFY(std::is_sorted(e.progresos.begin(), e.progresos.end()));
      QCOMPARE(e.progresos.back(), 1.0);
    }
  }

  // A mismatch deletes the file, runs nothing and keeps the offer; the next attempt can succeed.
  void huellaQueNoCoincide() {
    Entorno e(_certificados);
    e.ofrecerPrograma();
    std::string alterado = programaDePrueba();
    alterado[alterado.size() / 2] ^= 1;
    e.servidor.servirInstalador(alterado);
    const Json oferta = *e.act->disponible;
    e.instalar();

    QCOMPARE(e.act->error, std::optional<QString>(QStringLiteral(
                               "El archivo descargado no coincide con su huella de seguridad. No se instaló.")));
    QVERIFY(!e.act->instalando);
    QCOMPARE(e.act->disponible, std::optional<Json>(oferta));
    QCOMPARE(e.act->progreso, 1.0);  // keeps its last value
    QCOMPARE(e.progresos.back(), 1.0);
    QCOMPARE(e.archivos(), QStringList{});
    QVERIFY(e.sucesos.isEmpty());
    QTest::qWait(100);
    QVERIFY(!QFileInfo::exists(e.registro()));

    // Try again, now with the right file.
    e.servidor.servirInstalador(programaDePrueba());
    const size_t antes = e.progresos.size();
    e.instalar();
    QCOMPARE(e.progresos[antes], 0.0);  // a fresh start
    QVERIFY(!e.act->error);
    QCOMPARE(e.sucesos, QStringList({"vaciar", "salir 0"}));
    QTRY_VERIFY(QFileInfo::exists(e.registro()));
    QCOMPARE(e.registrado().mid(2), kArgumentos);
  }

  void fallasDeDescarga_data() {
    QTest::addColumn<int>("caso");
    QTest::newRow("no existe") << 0;
    QTest::newRow("se detiene a medias") << 1;
    QTest::newRow("acepta y calla") << 2;
    QTest::newRow("rechaza la conexión") << 3;
    QTest::newRow("certificado desconocido") << 4;
  }
  // The network's failures give the one message; the old file of the same name is gone, the offer stays.
  void fallasDeDescarga() {
    QFETCH(int, caso);
    pruebas::SocketCallado callado;
    pruebas::PuertoCerrado cerrado;
    AjustesActualizador ajustes = Entorno::rapidos();
    ajustes.descarga = limitesHttp(400ms, 400ms);
    Entorno e(_certificados, ajustes);
    e.ofrecerPrograma(caso == 0 ? Entrega::NoExiste : Entrega::AMedias);
    auto enHttps = [](const QString& origen) {
      QUrl u(origen + QString::fromLatin1(kRutaInstalador));
      u.setScheme(QStringLiteral("https"));
      return u.toString().toStdString();
    };
    if (caso == 2) (*e.act->disponible)["url"] = enHttps(callado.origen());
    if (caso == 3) (*e.act->disponible)["url"] = enHttps(cerrado.origen());
    std::unique_ptr<Actualizador> desconfiado;
    QNetworkAccessManager otraRed;
    Http sinAutoridad(&otraRed);  // trusts only the system's authorities
    Actualizador* act = e.act.get();
    if (caso == 4) {
      desconfiado =
          std::make_unique<Actualizador>(sinAutoridad, QUrl(e.servidor.local.origen()),
                                         std::make_shared<DirectoriosDePrueba>(e.temporal()), crearProcesos(), ajustes);
      desconfiado->disponible = e.act->disponible;
      e.servidor.servirInstalador(programaDePrueba());
      act = desconfiado.get();
    }
    const Json oferta = *act->disponible;
    const QString viejo = e.temporal() + QStringLiteral("/Tarvelo-Kiosko-Setup-9.0.0.exe");
    {
      QFile f(viejo);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("#!/bin/sh\nexit 0\n");
      f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }

    correr(act->instalar(), 30s);
    QCOMPARE(act->error,
             std::optional<QString>(QStringLiteral("No se pudo descargar la actualización. Revisa el internet.")));
    QVERIFY(!act->instalando);
    QCOMPARE(act->disponible, std::optional<Json>(oferta));
    if (caso == 1) {
      QVERIFY(act->progreso > 0.0 && act->progreso < 1.0);  // where it stopped
      QCOMPARE(e.progresos.back(), e.act->progreso);
    } else {
      QCOMPARE(act->progreso, 0.0);
    }
    QCOMPARE(e.archivos(), QStringList{});
    QVERIFY(e.sucesos.isEmpty());
  }

  // A second request while one runs, or one without an offer, does nothing at all.
  void guardas() {
    Entorno e(_certificados);
    e.instalar();
    QCOMPARE(e.cambios(), 0);
    QVERIFY(!e.act->instalando);

    e.ofrecerPrograma(Entrega::AMedias);
    auto primera = e.act->instalar();
    QVERIFY(e.act->instalando);
    QTRY_COMPARE(e.servidor.pedidosInstalador.load(), 1);
    const int cambios = e.cambios();
    e.instalar();
    QCOMPARE(e.cambios(), cambios);
    QCOMPARE(e.servidor.pedidosInstalador.load(), 1);
    QVERIFY(e.act->instalando);

    // A check during the download replaces the offer; the attempt keeps what it started with.
    e.servidor.publicar(aviso("9.5.0", "https://x/b.exe", std::string(64, 'e')));
    e.revisar();
    QCOMPARE(textoDe(*e.act->disponible, "version"), std::string("9.5.0"));

    e.servidor.local.liberar();
    correr(std::move(primera), 30s);
    QVERIFY(!e.act->instalando);
    QCOMPARE(e.act->error,
             std::optional<QString>(QStringLiteral("No se pudo descargar la actualización. Revisa el internet.")));
    QCOMPARE(e.servidor.pedidosInstalador.load(), 1);
    QCOMPARE(e.archivos(), QStringList{});
  }

  // A verified file that cannot be started: the system's reason, and the application stays.
  void noSePuedeIniciar() {
    Entorno e(_certificados);
    const std::string noPrograma(4096, 'z');
    e.servidor.servirInstalador(noPrograma);
    e.act->disponible = aviso("9.0.0", e.servidor.urlInstalador(), sha256(noPrograma))["kiosko"];
    e.instalar();
    QVERIFY(e.act->error);
    QVERIFY(!e.act->error->isEmpty());
    QVERIFY(*e.act->error != QStringLiteral("No se pudo descargar la actualización. Revisa el internet."));
    QVERIFY(!e.act->instalando);
    QCOMPARE(e.sucesos, QStringList{"vaciar"});  // never "salir"
    QVERIFY(e.act->disponible);
  }

  void versionHostil_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("trampa");  // a folder a careless path would go through
    QTest::newRow("sube dos carpetas") << "9.0.0/../../x"
                                       << "Tarvelo-Kiosko-Setup-9.0.0";
    QTest::newRow("../../x") << "../../x"
                             << "Tarvelo-Kiosko-Setup-..";
    QTest::newRow("a/b") << "a/b"
                         << "Tarvelo-Kiosko-Setup-a";
    QTest::newRow("..") << ".."
                        << "";
    QTest::newRow("ruta absoluta") << "9.0.0//tmp/x"
                                   << "Tarvelo-Kiosko-Setup-9.0.0";
    QTest::newRow("separador de Windows") << "9.0.0\\..\\..\\x"
                                          << "";
    QTest::newRow("muy larga") << QString(5000, u'9') << "";
    QTest::newRow("espacios y acentos") << "9.0 versión final"
                                        << "";
  }
  // Whatever the notice calls the version, the installer is one plain file in the temporary folder.
  void versionHostil() {
    QFETCH(QString, version);
    QFETCH(QString, trampa);
    Entorno e(_certificados);
    if (!trampa.isEmpty()) QVERIFY(QDir(e.temporal()).mkdir(trampa));
    e.servidor.servirInstalador(programaDePrueba(), Entrega::ATrozos);
    const Json notice = aviso(version.toStdString(), e.servidor.urlInstalador(), sha256(programaDePrueba()));
    if (Actualizador::esMayor(version)) {
      e.servidor.publicar(notice);
      e.revisar();
      QCOMPARE(e.act->disponible, std::optional<Json>(notice["kiosko"]));  // the offer shows it as given
    } else {
      e.act->disponible = notice["kiosko"];
    }
    e.instalar();
    QVERIFY2(!e.act->error, e.act->error ? qPrintable(*e.act->error) : "");
    QTRY_VERIFY(QFileInfo::exists(e.registro()));

    const QStringList archivos = e.archivos();
    QCOMPARE(archivos.size(), 1);
    const QFileInfo instalador(e.raiz.filePath(archivos.first()));
    QCOMPARE(instalador.absolutePath(), QFileInfo(e.temporal()).absoluteFilePath());
    QVERIFY(instalador.fileName().startsWith(QStringLiteral("Tarvelo-Kiosko-Setup-")));
    QVERIFY(instalador.fileName().endsWith(QStringLiteral(".exe")));
    QVERIFY(!instalador.fileName().contains(QStringLiteral("..")));
    QVERIFY(instalador.fileName().size() <= 80);
    QCOMPARE(e.registrado().value(1), instalador.absoluteFilePath());
    QCOMPARE(e.registrado().mid(2), kArgumentos);
    // Nothing was written next to the temporary folder or above it.
    QCOMPARE(QDir(e.raiz.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"tmp"});
  }
};

QTEST_MAIN(PruebaActualizador)
#include "prueba_actualizador.moc"
