// The engine's embedding interface as a host uses it: plug-in registrars, services handed to the
// module, and top-level messages offered to plug-ins before the host handles them.
#include <QtTest>

#include "vorell/motor.h"
#include "vorell/registrador.h"

class PruebaMotor : public QObject {
  Q_OBJECT
private slots:
  void mensajesPasanPorLosDelegadosEnOrden() {
    VorellEngineProperties p{};
    p.assets_path = "data/vorell_assets";
    p.module_path = "data/app.so";
    VorellEngineRef motor = VorellEngineCreate(&p);
    QVERIFY(motor);
    VorellViewControllerRef c = VorellViewControllerCreate(640, 480, motor);
    QVERIFY(c);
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
};

QTEST_MAIN(PruebaMotor)
#include "prueba_motor.moc"
