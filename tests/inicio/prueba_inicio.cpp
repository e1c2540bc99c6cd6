// Start-up and the shell: which screen a PC gets, and what a close request does before and after
// linking. The window is a real widget managed by the real window manager.
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "comun/carpeta_temporal.h"
#include "comun/correr.h"
#include "comun/servidores_locales.h"
#include "core/actualizador.h"
#include "core/api.h"
#include "gestor_ventana_qt.h"
#include "main.h"

using namespace tarvelo;
using tarvelo::pruebas::correr;

namespace {

// One start of the application over a store, in a window of its own.
struct Arranque {
  pruebas::AlmacenDePrueba almacen;
  std::unique_ptr<QWidget> ventana = std::make_unique<QWidget>();
  std::shared_ptr<GestorVentana> gestor = std::make_shared<GestorVentanaQt>(ventana.get());
  // The update notice's server, which counts the checks; it goes after the manager, whose open
  // connections would otherwise hold its stop back.
  std::atomic<int> revisiones = 0;
  pruebas::ServidorLocal aviso;
  QNetworkAccessManager red;
  Http http{&red};
  Api api{http, QUrl(QStringLiteral("http://127.0.0.1:9/api"))};
  std::unique_ptr<Actualizador> actualizador;
  Servicios servicios;
  KioskoApp* app = nullptr;

  Arranque() {
    aviso.srv().Get(kRutaAviso, [this](const httplib::Request&, httplib::Response& res) {
      ++revisiones;
      res.set_content("{}", "application/json");
    });
    aviso.iniciar();
    actualizador = std::make_unique<Actualizador>(http, QUrl(aviso.origen()), nullptr, nullptr);
    servicios.almacen = &almacen.almacen;
    servicios.api = &api;
    servicios.ventana = gestor;
    servicios.actualizador = actualizador.get();
  }
  ~Arranque() { ventana.reset(); }  // the shell goes before the services it uses
  void iniciar() {
    app = correr(main(ventana.get(), &servicios));
    QTRY_VERIFY(ventana->isVisible());
  }
  QString pantalla() const { return app->navegador()->contextoActual()->objectName(); }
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

  void tokenVacioCuentaComoSinVinculo() {
    Arranque a;
    a.almacen.seguro->escribir("token", "");
    a.iniciar();
    QCOMPARE(a.pantalla(), QStringLiteral("VincularPage"));
  }

  void conVinculoMuestraElKioskoYNoSeCierraSinCodigo() {
    Arranque a;
    a.almacen.seguro->escribir("token", "tok");
    a.almacen.seguro->escribir("empresaNombre", "Panadería La Espiga");
    a.iniciar();
    QCOMPARE(a.pantalla(), QStringLiteral("KioskoPage"));
    QCOMPARE(*a.almacen.almacen.empresaNombre, QStringLiteral("Panadería La Espiga"));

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
    a.api.token = QStringLiteral("de antes");
    if (guardado) a.almacen.seguro->escribir("token", token.toStdString());
    a.iniciar();
    QCOMPARE(a.api.token, guardado ? std::optional<QString>(token) : std::nullopt);
  }

  void elActualizadorArrancaSiempre_data() {
    QTest::addColumn<bool>("vinculado");
    QTest::newRow("sin vincular") << false;
    QTest::newRow("vinculado") << true;
  }
  // Linked or not, start-up starts the periodic check and one check at once.
  void elActualizadorArrancaSiempre() {
    QFETCH(bool, vinculado);
    Arranque a;
    if (vinculado) a.almacen.seguro->escribir("token", "tok");
    a.iniciar();
    QVERIFY(a.actualizador->temporizadorActivo());
    QCOMPARE(a.actualizador->periodo(), std::chrono::milliseconds(std::chrono::hours(6)));
    QTRY_COMPARE(a.revisiones.load(), 1);
  }

  void unAlmacenIlegibleNoImpideMostrarLaAplicacion() {
    Arranque a;
    AlmacenClaves roto(nullptr);
    Almacen almacen(roto);
    a.servicios.almacen = &almacen;
    a.iniciar();
    QCOMPARE(a.pantalla(), QStringLiteral("VincularPage"));
  }

  void cierreAntesDeConstruirSeIgnora() {
    QWidget ventana;
    GestorVentanaQt gestor(&ventana);
    gestor.prevenirCierre(true);
    ventana.show();
    ventana.close();
    QTest::qWait(20);
    QVERIFY(ventana.isVisible());
    gestor.cerrar();  // the application's own decision is not subject to the guard
    QVERIFY(!ventana.isVisible());
  }

  void cambiosDePantallaAlVincularYDesvincular() {
    Arranque a;
    a.iniciar();
    QPointer<QWidget> vincular = a.app->navegador()->contextoActual();
    correr(a.app->_alVincular());
    QCOMPARE(a.pantalla(), QStringLiteral("KioskoPage"));
    QVERIFY(a.app->vinculado());
    QTRY_VERIFY(vincular.isNull());  // the old screen is gone, not hidden
  }
};

QTEST_MAIN(PruebaInicio)
#include "prueba_inicio.moc"
