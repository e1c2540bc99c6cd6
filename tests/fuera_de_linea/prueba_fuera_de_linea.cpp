// The offline services against the stand-in server: a backlog drains over successive runs, refusals
// reach the refused list, a revoked kiosk is noticed and cleared, and the roster replaces itself and
// survives a restart.
#include <QNetworkAccessManager>
#include <QtTest>
#include <set>

#include "comun/carpeta_temporal.h"
#include "comun/correr.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/plantilla.h"
#include "comun/escena.h"

using namespace tarvelo;
using tarvelo::pruebas::correr;

namespace {

// Declaration order is construction order here: the server starts first because the address of
// `api` is read from it, `http` needs `red`, and the queue and the roster take the store and the
// client built above them.
struct Kiosko {
  pruebas::ServidorVinculado servidor;
  QNetworkAccessManager red;
  Http http{&red};
  Api api{http, QUrl(QString::fromStdString(servidor.srv.origen()) + "/api")};
  pruebas::AlmacenDePrueba almacen;
  Cola cola{almacen.almacen, api, relojSistema()};
  Plantilla plantilla{almacen.almacen, api, relojSistema()};

  Kiosko() {
    // The store and the client hold separate tokens, so both are set; the client sends only its
    // own.
    almacen.almacen.token = QString::fromStdString(servidor.token);
    api.token = almacen.almacen.token;
  }
  // The records share employee, PIN and action, so a test that must tell them apart goes by
  // `idLocal`.
  void agregar(int n, const QString& pin) {
    for (int k = 0; k < n; ++k)
      correr(cola.agregar(QString::fromStdString(servidor.numero), pin, QStringLiteral("entrada")));
  }
};

}  // namespace

// Each test builds its own `Kiosko`, so no records, tokens or roster pass from one to the next.
class PruebaFueraDeLinea : public QObject {
  Q_OBJECT
private slots:
  void unAtrasoSeVaciaEnVariasVueltasSinDuplicados() {
    Kiosko k;
    k.agregar(230, QString::fromStdString(k.servidor.pin));
    // A run returns how many records it settled, and one run takes at most 100: 230 go as 100, 100
    // and 30, and a fourth run finds nothing.
    QCOMPARE(correr(k.cola.sincronizar()), 100);
    QCOMPARE(correr(k.cola.sincronizar()), 100);
    QCOMPARE(correr(k.cola.sincronizar()), 30);
    QCOMPARE(correr(k.cola.sincronizar()), 0);
    QVERIFY(k.cola.pendientes().empty());
    QVERIFY(k.cola.rechazados().empty());
    std::set<std::string> ids;
    for (const auto& r : k.servidor.srv.registros()) {
      QVERIFY(r.sinConexion);
      ids.insert(r.idLocal);
    }
    // Both counts are needed: the set alone would hide a record received twice, the list alone one
    // lost while another was doubled.
    QCOMPARE(ids.size(), size_t(230));
    QCOMPARE(k.servidor.srv.registros().size(), size_t(230));
  }

  void losRechazosLleganALaLista() {
    Kiosko k;
    k.agregar(1, QString::fromStdString(k.servidor.pin));
    k.agregar(2, QStringLiteral("000000"));  // a wrong PIN
    correr(k.cola.agregar(QStringLiteral("9999"), QStringLiteral("123456"), QStringLiteral("salida")));
    // Refused records count as settled too: 1 accepted, 2 with a wrong PIN and 1 with an unknown
    // number make 4, of which 3 are refused.
    QCOMPARE(correr(k.cola.sincronizar()), 4);
    QVERIFY(k.cola.pendientes().empty());
    QCOMPARE(k.cola.rechazados().size(), size_t(3));
    QCOMPARE(textoDe(k.cola.rechazados()[0], "identificador"), k.servidor.numero);
    QCOMPARE(textoDe(k.cola.rechazados()[0], "motivo"), std::string("PIN incorrecto."));
    QCOMPARE(textoDe(k.cola.rechazados()[2], "identificador"), std::string("9999"));
    QVERIFY(leerIso(qtextoDe(miembro(k.cola.rechazados()[2], "hora"))).has_value());
    QCOMPARE(k.servidor.srv.registros().size(), size_t(1));
  }

  void unKioskoRevocadoSeNotaYSeQuitaAlVincularDeNuevo() {
    Kiosko k;
    k.agregar(3, QString::fromStdString(k.servidor.pin));
    QVERIFY(k.servidor.srv.revocarKiosko(k.servidor.srv.kioscos().front().id));
    // Refusing the kiosk is not refusing its records: nothing is settled and all three stay
    // pending for a later link.
    QCOMPARE(correr(k.cola.sincronizar()), 0);
    QVERIFY(k.cola.revocado);
    QCOMPARE(k.cola.pendientes().size(), size_t(3));
    QVERIFY(!correr(k.plantilla.sincronizar()));  // the roster keeps what it had

    // A new code with the old token links the same kiosk again; the records go with the new token.
    const std::string nuevo = k.servidor.vincular(k.servidor.token);
    k.almacen.almacen.token = QString::fromStdString(nuevo);
    k.api.token = k.almacen.almacen.token;
    QCOMPARE(correr(k.cola.sincronizar()), 3);
    QVERIFY(!k.cola.revocado);
    QCOMPARE(k.servidor.srv.registros().size(), size_t(3));
  }

  void laPlantillaSeReemplazaYSobreviveUnReinicio() {
    Kiosko k;
    QVERIFY(correr(k.plantilla.sincronizar()));
    const int antes = k.plantilla.total();
    QVERIFY(antes >= 3);
    const Json* sinPin = nullptr;
    // Without a PIN-less employee in the demo data, or with one absent from the roster, `sinPin`
    // stays null and the check below fails.
    for (const auto& e : k.servidor.srv.demo().empleados)
      if (!e.pin) sinPin = k.plantilla.buscar(QString::fromStdString(e.numero));
    QVERIFY(sinPin && miembro(*sinPin, "conPin") != Json(true));

    k.servidor.srv.crearEmpleado({"N77", "Nuevo Empleado", std::string("246810"), std::nullopt});
    QVERIFY(correr(k.plantilla.sincronizar()));
    // A download replaces the list; appending it would give twice `antes` plus one.
    QCOMPARE(k.plantilla.total(), antes + 1);
    // The lookup ignores case and surrounding spaces.
    QCOMPARE(textoDe(*k.plantilla.buscar(" n77 "), "nombre"), std::string("Nuevo Empleado"));

    // A restart with the server out of reach: the stored copy answers.
    k.servidor.srv.detener();
    // A second roster over the same store starts with nothing in memory, and the server is
    // stopped, so its total can come only from the stored copy.
    Plantilla otra(k.almacen.almacen, k.api, relojSistema());
    correr(otra.iniciar());
    // Wait out any download under way, so the checks also show that a failed one leaves the copy
    // intact.
    QTRY_VERIFY(!otra.descargando());
    QCOMPARE(otra.total(), antes + 1);
    QVERIFY(otra.fecha.has_value());
    otra.borrar();
  }
};

QTEST_GUILESS_MAIN(PruebaFueraDeLinea)
#include "prueba_fuera_de_linea.moc"
