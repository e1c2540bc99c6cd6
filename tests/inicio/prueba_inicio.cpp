// Start-up and the shell: which screen a PC gets, and what a close request does before and after
// linking. The window is a real widget managed by the real window manager.
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "comun/escena.h"
#include "comun/tacto.h"
#include "comun/correr.h"
#include "comun/servidores_locales.h"
#include "core/actualizador.h"
#include "core/almacen.h"
#include "core/api.h"
#include "core/cola.h"
#include "gestor_ventana_qt.h"
#include "main.h"
#include "pantallas/almacen_ilegible.h"
#include "pantallas/kiosko_page.h"

using namespace tarvelo;
using tarvelo::pruebas::correr;

namespace {

// One start of the application over a store of its own (behind one whose reads can be held or made
// to fail), in a window of its own.
struct Arranque {
  std::shared_ptr<pruebas::AlmacenLento> lento;
  // The update notice's server, which counts the checks; the kiosk's other calls get 404 there.
  std::atomic<int> revisiones = 0;
  pruebas::ServidorLocal aviso;
  std::unique_ptr<QWidget> ventana = std::make_unique<QWidget>();
  std::optional<int> salida;  // the exit code the application ended with
  std::shared_ptr<GestorVentanaQt> gestor =
      std::make_shared<GestorVentanaQt>(ventana.get(), [this](int codigo) { salida = codigo; });
  std::unique_ptr<pruebas::PcDePrueba> pc;
  KioskoApp* app = nullptr;

  // `sinAlmacen`: the store's folder could not be opened.
  explicit Arranque(bool sinAlmacen = false) {
    aviso.srv().Get(kRutaAviso, [this](const httplib::Request&, httplib::Response& res) {
      ++revisiones;
      res.set_content("{}", "application/json");
    });
    aviso.iniciar();
    pruebas::OpcionesPc o;
    o.origen = aviso.origen();
    o.envolver = [this, sinAlmacen](std::shared_ptr<AlmacenSeguro> real) -> std::shared_ptr<AlmacenSeguro> {
      lento = std::make_shared<pruebas::AlmacenLento>(std::move(real));
      if (sinAlmacen) return nullptr;
      return lento;
    };
    pc = std::make_unique<pruebas::PcDePrueba>(o);
    s().ventana = gestor;
  }
  ~Arranque() {
    lento->soltarLecturas();
    ventana.reset();  // the shell goes before the services it uses
  }
  Servicios& s() { return pc->servicios(); }
  AlmacenSeguro& seguro() { return *pc->seguro(); }
  void iniciar() {
    app = correr(main(ventana.get(), &s()));
    QTRY_VERIFY(ventana->isVisible());
  }
  // Start-up held at its first store read; the test lets it go on with lento->soltarLecturas().
  QCoro::Task<KioskoApp*> iniciarRetenido() {
    lento->retenerLecturas();
    auto tarea = main(ventana.get(), &s());
    ventana->show();  // the engine shows the window at its first frame, whatever start-up is doing
    return tarea;
  }
  QWidget* dialogoAbierto(const char* nombre) const {
    auto* d = ventana->findChild<QWidget*>(QString::fromLatin1(nombre));
    return d && d->isVisible() ? d : nullptr;
  }
  QString pantalla() const { return app->findChild<Navegador*>()->contextoActual()->objectName(); }
  void pedirCierre() { ventana->close(); }  // what Alt+F4 or the close button ask
};

}  // namespace

class PruebaInicio : public QObject {
  Q_OBJECT
private slots:
  void sinVinculoMuestraVincularYCierraAlInstante() {
    Arranque a;
    a.iniciar();
    QCOMPARE(a.pantalla(), QStringLiteral("VincularPage"));
    QVERIFY(!a.app->vinculado());
    QTRY_VERIFY(a.gestor->esPantallaCompleta());
    QVERIFY(a.gestor->cierrePrevenido());
    QCOMPARE(a.ventana->windowTitle(), QStringLiteral("Tarvelo Kiosko"));
    QCOMPARE(a.ventana->minimumSize(), QSize(800, 600));

    a.pedirCierre();
    QTRY_VERIFY(!a.ventana->isVisible());
    QVERIFY(!a.gestor->cierrePrevenido());
  }

  // The screen shows before the network work begins (the queue's send, the roster, the
  // configuration, the update check); an employee who types at once still checks in, and that work
  // starts once the screen is on view.
  void unaChecadaAlArrancarLlegaAlServidor() {
    pruebas::ServidorVinculado sv;
    sv.srv.fijarComidaModo("no");
    pruebas::OpcionesPc o;
    o.origen = sv.origen();
    o.token = QString::fromStdString(sv.token);
    pruebas::PcDePrueba pc(o);
    QWidget ventana;
    pc.servicios().ventana = std::make_shared<GestorVentanaQt>(&ventana, [](int) {});
    KioskoApp* app = correr(main(&ventana, &pc.servicios()));
    auto* pagina = app->findChild<KioskoPage*>();
    QVERIFY(pagina);
    auto* campo = pagina->findChild<QLineEdit*>(QStringLiteral("EditorNumero"));
    QTest::keyClicks(campo, QString::fromStdString(sv.numero));
    QTest::keyClick(campo, Qt::Key_Return);
    QTRY_COMPARE(pagina->flujo().fase(), KioskoPage::Fase::pin);
    for (const char c : sv.pin)
      QTest::mouseClick(pagina->findChild<QPushButton*>(QStringLiteral("Tecla") + QLatin1Char(c)), Qt::LeftButton);
    QTRY_COMPARE(pagina->flujo().fase(), KioskoPage::Fase::resultado);
    const auto registros = sv.srv.registros();
    QCOMPARE(registros.size(), size_t(1));
    QCOMPARE(registros[0].accion, std::string("entrada"));
    QVERIFY(!registros[0].sinConexion);
    QTRY_VERIFY(pc.servicios().actualizador.temporizadorActivo());
    QTRY_VERIFY(pc.servicios().cola.temporizadorActivo());
  }

  void tokenVacioCuentaComoSinVinculo() {
    Arranque a;
    a.seguro().escribir("token", "");
    a.iniciar();
    QCOMPARE(a.pantalla(), QStringLiteral("VincularPage"));
  }

  void conVinculoMuestraElKioskoYNoSeCierraSinCodigo() {
    Arranque a;
    a.seguro().escribir("token", "tok");
    a.seguro().escribir("empresaNombre", "Panadería La Espiga");
    a.iniciar();
    QCOMPARE(a.pantalla(), QStringLiteral("KioskoPage"));
    QCOMPARE(*a.s().almacen.empresaNombre, QStringLiteral("Panadería La Espiga"));

    a.pedirCierre();
    QTest::qWait(50);
    QVERIFY(a.ventana->isVisible());
    QVERIFY(a.gestor->esPantallaCompleta());
    QVERIFY(a.gestor->cierrePrevenido());
  }

  void elTokenGuardadoPasaAlCliente_data() {
    QTest::addColumn<bool>("guardado");
    QTest::addColumn<QString>("token");
    QTest::newRow("sin token") << false << "";
    QTest::newRow("token vacío") << true << "";
    QTest::newRow("con token") << true << "tok-7";
  }
  void elTokenGuardadoPasaAlCliente() {
    QFETCH(bool, guardado);
    QFETCH(QString, token);
    Arranque a;
    a.s().api.token = QStringLiteral("de antes");
    if (guardado) a.seguro().escribir("token", token.toStdString());
    a.iniciar();
    QCOMPARE(a.s().api.token, guardado ? std::optional<QString>(token) : std::nullopt);
  }

  void elActualizadorArrancaSiempre_data() {
    QTest::addColumn<bool>("vinculado");
    QTest::newRow("sin vincular") << false;
    QTest::newRow("vinculado") << true;
  }
  // Linked or not, start-up starts the periodic check and one check, once the screen is on view.
  void elActualizadorArrancaSiempre() {
    QFETCH(bool, vinculado);
    Arranque a;
    if (vinculado) a.seguro().escribir("token", "tok");
    a.iniciar();
    QTRY_VERIFY(a.s().actualizador.temporizadorActivo());
    QCOMPARE(a.s().actualizador.periodo(), std::chrono::milliseconds(std::chrono::hours(6)));
    QTRY_COMPARE(a.revisiones.load(), 1);
  }

  // No store at all (its folder could not be opened) is no proof that nothing is linked.
  void sinAlmacenMuestraQueNoSePuedeLeer() {
    Arranque a(true);
    a.iniciar();
    QCOMPARE(a.pantalla(), QStringLiteral("AlmacenIlegiblePage"));
  }

  // A store that holds a link but cannot be read: a screen of its own, nothing linked or started,
  // the window kept open; read again by itself and on a tap until it can, then the kiosk carries on.
  void unAlmacenIlegibleNoVinculaYSeReintenta_data() {
    QTest::addColumn<bool>("alTocar");
    QTest::newRow("por sí solo") << false;
    QTest::newRow("al tocar") << true;
  }
  void unAlmacenIlegibleNoVinculaYSeReintenta() {
    QFETCH(bool, alTocar);
    Arranque a;
    a.seguro().escribir("token", "tok");
    a.lento->fallarLecturas(true);
    a.iniciar();
    QCOMPARE(a.pantalla(), QStringLiteral("AlmacenIlegiblePage"));
    QVERIFY(!a.app->vinculado());
    QVERIFY(!a.s().api.token);
    auto* pagina = a.app->findChild<AlmacenIlegiblePage*>();
    QVERIFY(pagina->findChild<QLabel*>("TituloAlmacenIlegible")->isVisible());
    QCOMPARE(pagina->temporizador().interval(), 5000);
    QVERIFY(pagina->temporizador().isActive());

    // A close request asks for a confirmation, not for the code; cancelled, nothing changes.
    a.pedirCierre();
    QTRY_VERIFY(a.dialogoAbierto("DialogoCerrarAlmacenIlegible"));
    QVERIFY(!a.dialogoAbierto("DialogoCodigoAdmin"));
    QTest::mouseClick(a.dialogoAbierto("DialogoCerrarAlmacenIlegible")->findChild<QPushButton*>("BotonCancelar"),
                      Qt::LeftButton);
    QTRY_VERIFY(!a.dialogoAbierto("DialogoCerrarAlmacenIlegible"));
    QVERIFY(a.ventana->isVisible());
    QVERIFY(a.gestor->cierrePrevenido());

    auto* boton = pagina->findChild<QPushButton*>("BotonReintentar");
    QTest::mouseClick(boton, Qt::LeftButton);  // still unreadable: the page stays and can be tapped again
    QTRY_VERIFY(boton->isEnabled());
    QCOMPARE(a.pantalla(), QStringLiteral("AlmacenIlegiblePage"));

    a.lento->fallarLecturas(false);
    if (alTocar)
      QTest::mouseClick(boton, Qt::LeftButton);
    else
      pagina->temporizador().setInterval(10);
    QTRY_COMPARE(a.pantalla(), QStringLiteral("KioskoPage"));
    QVERIFY(a.app->vinculado());
    QCOMPARE(a.s().api.token, std::optional<QString>(QStringLiteral("tok")));
  }

  // A store that stays unreadable (here a key that is a folder, as a broken disk can leave it) traps
  // nobody: behind its confirmation its data is set aside, whole, into a dated folder beside it and the
  // PC can be linked again; or, behind its own, the application closes. Cancelling changes nothing.
  void unAlmacenIlegibleSeApartaOSeCierra_data() {
    QTest::addColumn<QString>("salida");
    QTest::newRow("apartar y vincular") << "apartar";
    QTest::newRow("cerrar la aplicación") << "cerrar";
    QTest::newRow("petición de cierre") << "peticion";
  }
  void unAlmacenIlegibleSeApartaOSeCierra() {
    QFETCH(QString, salida);
    Arranque a;
    const QString carpeta = QString::fromStdString(a.pc->carpeta());
    const QString cola = QStringLiteral(R"([{"idLocal":"a1","identificador":"1001"}])");
    a.seguro().escribir("cola", cola.toStdString());
    QVERIFY(QDir(carpeta).mkdir(QStringLiteral("token")));
    a.iniciar();
    QCOMPARE(a.pantalla(), QStringLiteral("AlmacenIlegiblePage"));
    auto* pagina = a.app->findChild<AlmacenIlegiblePage*>();
    const char* dialogo = salida == u"apartar" ? "DialogoApartarAlmacen" : "DialogoCerrarAlmacenIlegible";
    const char* confirmar = salida == u"apartar" ? "BotonConfirmarApartar" : "BotonConfirmarCerrar";
    auto pedir = [&] {
      if (salida == u"peticion")
        a.pedirCierre();
      else
        pruebas::tocar(
            pagina->findChild<QPushButton*>(salida == u"apartar" ? "BotonApartarAlmacen" : "BotonCerrarAplicacion"));
      QTRY_VERIFY(a.dialogoAbierto(dialogo));
    };
    pedir();
    pruebas::tocar(a.dialogoAbierto(dialogo)->findChild<QPushButton*>("BotonCancelar"));
    QTRY_VERIFY(!a.dialogoAbierto(dialogo));
    QCOMPARE(a.pantalla(), QStringLiteral("AlmacenIlegiblePage"));
    QVERIFY(QFileInfo(carpeta + "/token").isDir());

    pedir();
    pruebas::tocar(a.dialogoAbierto(dialogo)->findChild<QPushButton*>(confirmar));
    if (salida != u"apartar") {
      QTRY_VERIFY(!a.ventana->isVisible());
      QVERIFY(!a.gestor->cierrePrevenido());
      QVERIFY(QFileInfo(carpeta + "/token").isDir());  // nothing touched
      return;
    }
    QTRY_COMPARE(a.pantalla(), QStringLiteral("VincularPage"));
    QVERIFY(!a.app->vinculado());
    QVERIFY(a.ventana->isVisible());
    QVERIFY(QDir(carpeta).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    const QFileInfo almacen(carpeta);
    const QStringList apartadas =
        almacen.dir().entryList({almacen.fileName() + "-apartado-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(apartadas.size(), 1);
    QDir apartada(almacen.dir().filePath(apartadas.front()));
    QVERIFY(QFileInfo(apartada.filePath("token")).isDir());
    QFile guardada(apartada.filePath("cola"));
    QVERIFY(guardada.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(guardada.readAll()), cola);
    apartada.removeRecursively();
  }

  // A close request while nobody listens yet (the kiosk is still starting) is dropped, not kept for
  // later; the next one reaches the listener. The application's own close is not subject to the guard.
  void cierreSinOyenteSeIgnora() {
    QWidget ventana;
    GestorVentanaQt gestor(&ventana);
    gestor.prevenirCierre(true);
    ventana.show();
    ventana.close();
    QCoreApplication::processEvents();
    QVERIFY(ventana.isVisible());
    int avisos = 0;
    gestor.agregarOyenteCierre([&] { ++avisos; });
    QTest::qWait(20);
    QCOMPARE(avisos, 0);
    ventana.close();
    QTRY_COMPARE(avisos, 1);
    QVERIFY(ventana.isVisible());
    gestor.cerrar();
    QVERIFY(!ventana.isVisible());
  }

  // Requests made while start-up still reads the store: a close request is ignored (linked or not,
  // the kiosk comes up and asks nothing); the system's request to end is kept and acted on once the
  // shell exists.
  void peticionesDuranteElArranque_data() {
    QTest::addColumn<bool>("vinculado");
    QTest::addColumn<bool>("fin");
    QTest::newRow("cierre sin vincular") << false << false;
    QTest::newRow("cierre vinculado") << true << false;
    QTest::newRow("fin vinculado") << true << true;
  }
  void peticionesDuranteElArranque() {
    QFETCH(bool, vinculado);
    QFETCH(bool, fin);
    Arranque a;
    if (vinculado) a.seguro().escribir("token", "tok");
    auto arranque = a.iniciarRetenido();
    QTRY_VERIFY(a.lento->lecturaEsperando());
    if (fin)
      a.gestor->pedirFin();
    else
      a.pedirCierre();
    QCoreApplication::processEvents();
    QVERIFY(a.ventana->isVisible());
    QVERIFY(!a.salida);

    a.lento->soltarLecturas();
    a.app = correr(std::move(arranque));
    if (fin) {
      QTRY_COMPARE(a.salida, std::optional<int>(0));
      return;
    }
    QTest::qWait(50);
    QVERIFY(a.ventana->isVisible());
    QVERIFY(!a.dialogoAbierto("DialogoCodigoAdmin"));
    QCOMPARE(a.pantalla(), vinculado ? QStringLiteral("KioskoPage") : QStringLiteral("VincularPage"));
    QVERIFY(!a.salida);
  }

  // The system ends a linked kiosk without the code and only after what the store was asked to write
  // is on disk; a close request on its window still asks for the code.
  void elFinDelSistemaTerminaLasEscriturasYNoPideCodigo() {
    Arranque a;
    a.seguro().escribir("token", "tok");
    a.iniciar();
    a.pedirCierre();
    QTRY_VERIFY(a.dialogoAbierto("DialogoCodigoAdmin"));

    a.lento->escriturasLentas(std::chrono::milliseconds(300));
    ListaJson lista(20000, Json::parse(R"({"numero":"1001","nombre":"Ana María López"})"));
    auto escritura = a.s().almacen.guardarLista(QStringLiteral("plantilla"), lista);
    QVERIFY(!a.seguro().leer("plantilla"));
    a.gestor->pedirFin();
    QCOMPARE(a.salida, std::optional<int>(0));
    // Read at once, with no event handled in between: the write finished before the end was allowed.
    const auto guardada = a.seguro().leer("plantilla");
    QVERIFY(guardada);
    QCOMPARE(decodificarLista(*guardada).size(), lista.size());
    correr(std::move(escritura));
  }

  void cambiosDePantallaAlVincularYDesvincular() {
    Arranque a;
    a.iniciar();
    QPointer<QWidget> vincular = a.app->findChild<Navegador*>()->contextoActual();
    a.app->alVincular();
    QCOMPARE(a.pantalla(), QStringLiteral("KioskoPage"));
    QVERIFY(a.app->vinculado());
    QTRY_VERIFY(vincular.isNull());  // the old screen is gone, not hidden
  }
};

QTEST_MAIN(PruebaInicio)
#include "prueba_inicio.moc"
