// The engine's embedding interface as a host uses it: plug-in registrars, services handed to the
// module, top-level messages offered to plug-ins before the host handles them, and the first frame.
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "tarvelo/plataforma/registro_plugins.h"
#include "vorell/motor.h"
#include "vorell/registrador.h"

namespace {

// What the host saw when the engine handed it the first frame.
struct AlPresentar {
  int veces = 0;
  bool completa = false;
  QSize tamano;
};

// The engine on the application module beside the test program, with a view of 640 x 480, as the
// host makes them; none if either cannot be made.
VorellViewControllerRef motorConVista() {
  VorellEngineProperties p{};
  p.assets_path = "data/vorell_assets";
  p.module_path = "data/app.so";
  VorellEngineRef motor = VorellEngineCreate(&p);
  return motor ? VorellViewControllerCreate(640, 480, motor) : nullptr;
}

}  // namespace

class PruebaMotor : public QObject {
  Q_OBJECT
private slots:
  void mensajesPasanPorLosDelegadosEnOrden() {
    VorellViewControllerRef c = motorConVista();
    QVERIFY(c);
    VorellEngineRef motor = VorellViewControllerGetEngine(c);
    auto* r = vorell::registrador(VorellEngineGetPluginRegistrar(motor, "PluginDePrueba"));
    QVERIFY(r->vista() != nullptr);

    std::vector<int> vistos;
    const int primero =
        r->agregarDelegadoMensajes([&](void*, unsigned m, uintptr_t, intptr_t) -> std::optional<intptr_t> {
          vistos.push_back(1);
          if (m == 0x0010) return 0;  // claims WM_CLOSE
          return std::nullopt;
        });
    r->agregarDelegadoMensajes([&](void*, unsigned, uintptr_t, intptr_t) -> std::optional<intptr_t> {
      vistos.push_back(2);
      return std::nullopt;
    });

    intptr_t resultado = -1;
    QVERIFY(VorellViewControllerHandleTopLevelWindowProc(c, nullptr, 0x0010, 0, 0, &resultado));
    QCOMPARE(resultado, intptr_t(0));
    QCOMPARE(vistos, (std::vector<int>{1}));  // the second never sees a claimed message

    vistos.clear();
    QVERIFY(!VorellViewControllerHandleTopLevelWindowProc(c, nullptr, 0x0005, 0, 0, &resultado));
    QCOMPARE(vistos, (std::vector<int>{1, 2}));

    r->quitarDelegadoMensajes(primero);
    vistos.clear();
    QVERIFY(!VorellViewControllerHandleTopLevelWindowProc(c, nullptr, 0x0010, 0, 0, &resultado));
    QCOMPARE(vistos, (std::vector<int>{2}));
    VorellViewControllerDestroy(c);
  }

  // The host shows its window when the first frame is ready. The module asks for full screen on its
  // first turn; by the time the frame reaches the host that has applied to the still hidden window,
  // which therefore appears once, at its size, and not at the host's size first.
  void elPrimerCuadroLlegaConLaVentanaYaAPantallaCompleta() {
    QTemporaryDir datos;
    qputenv("TARVELO_DATOS", datos.path().toUtf8());
    VorellViewControllerRef c = motorConVista();
    QVERIFY(c);
    VorellEngineRef motor = VorellViewControllerGetEngine(c);
    AlmacenSeguroPluginRegisterWithRegistrar(VorellEngineGetPluginRegistrar(motor, TARVELO_PLUGIN_ALMACEN_SEGURO));
    InfoPantallaPluginRegisterWithRegistrar(VorellEngineGetPluginRegistrar(motor, TARVELO_PLUGIN_INFO_PANTALLA));
    GestorVentanaPluginRegisterWithRegistrar(VorellEngineGetPluginRegistrar(motor, TARVELO_PLUGIN_GESTOR_VENTANA));
    auto* vista = reinterpret_cast<QWidget*>(VorellViewControllerGetView(c));
    QVERIFY(vista);
    QVERIFY(!vista->isVisible());

    static AlPresentar visto;
    visto = {};
    VorellEngineSetNextFrameCallback(
        motor,
        [](void* datos) {
          auto* v = static_cast<QWidget*>(datos);
          ++visto.veces;
          visto.completa = v->windowState().testFlag(Qt::WindowFullScreen);
          visto.tamano = v->size();
          v->show();
        },
        vista);
    VorellViewControllerForceRedraw(c);
    QTRY_COMPARE(visto.veces, 1);
    QVERIFY(visto.completa);
    QCOMPARE(visto.tamano, vista->screen()->geometry().size());
    QVERIFY(vista->screen()->geometry().size() != QSize(640, 480));
    QTest::qWait(100);
    QCOMPARE(visto.veces, 1);  // once
    VorellViewControllerDestroy(c);
    qunsetenv("TARVELO_DATOS");
  }
};

QTEST_MAIN(PruebaMotor)
#include "prueba_motor.moc"
