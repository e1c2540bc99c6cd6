// Recent results and each employee's last action: the five newest, the suggestion table, the
// 36-hour rule, and what survives a restart.
#include <QSignalSpy>
#include <QtTest>

#include "comun/carpeta_temporal.h"
#include "comun/correr.h"
#include "core/recientes.h"

using namespace tarvelo;
using tarvelo::pruebas::correr;

namespace {
// Instante is built from microseconds since the Unix epoch, so spans added to it must be in
// microseconds too.
constexpr int64_t kHora = 3600 * kMicrosPorSegundo;
const Instante kInicio{1797328800000000};  // 2026-12-15T10:00:00Z
}  // namespace

class PruebaRecientes : public QObject {
  Q_OBJECT
private slots:
  // The expected texts below are local times without a zone, six hours behind UTC: kInicio at
  // 10:00Z must read 04:00. Without a fixed zone they would depend on the machine.
  void initTestCase() {
    qputenv("TZ", "America/Mexico_City");
    // qputenv changes just the environment; tzset makes the C library take up the new zone.
    tzset();
  }

  // Six entries one second apart go into a list that keeps five, so "Empleado 1" drops out and the
  // order runs from 6 at the front to 2 at the back.
  void cincoMasNuevosPrimeroYAvisan() {
    pruebas::AlmacenDePrueba p;
    RelojManual reloj(kInicio);
    Recientes r(p.almacen, reloj);
    QSignalSpy avisos(&r, &Recientes::cambio);
    for (int k = 1; k <= 6; ++k)
      correr(r.agregar(QStringLiteral("Entrada registrada"), kInicio + k * kMicrosPorSegundo,
                       QStringLiteral("Empleado %1").arg(k), k == 6));
    QCOMPARE(avisos.count(), 6);
    QCOMPARE(r.registros().size(), size_t(5));
    QCOMPARE(textoDe(r.registros().front(), "nombre"), std::string("Empleado 6"));
    QCOMPARE(textoDe(r.registros().back(), "nombre"), std::string("Empleado 2"));
    // Pins the stored form, key order included: kInicio plus 6 s is 10:00:06Z, written as
    // 04:00:06.000.
    QCOMPARE(
        codificar(r.registros().front()),
        std::string(
            R"({"nombre":"Empleado 6","accion":"Entrada registrada","cuando":"2026-12-15T04:00:06.000","sinConexion":true})"));

    // A second object on the same store plays the part of the program after a restart.
    Recientes otra(p.almacen, reloj);
    correr(otra.cargar());
    QVERIFY(otra.registros() == r.registros());

    // The per-employee record never notifies.
    avisos.clear();
    correr(r.marcar("7", "entrada"));
    QCOMPARE(avisos.count(), 0);
    // borrar clears both lists but notifies once. Had the mark for "7" survived, the suggestion
    // would be pausa_inicio instead of entrada.
    correr(r.borrar());
    QCOMPARE(avisos.count(), 1);
    QVERIFY(r.registros().empty());
    QCOMPARE(codigoDe(r.sugerida("7")), QStringLiteral("entrada"));
    QCOMPARE(*p.seguro->leer("recientes"), std::string("[]"));
    QCOMPARE(*p.seguro->leer("ultimas"), std::string("[]"));
  }

  void sugerencias_data() {
    QTest::addColumn<QString>("ultima");
    QTest::addColumn<QString>("sugerida");
    // The null QString, as opposed to an empty one, tells the test to skip marcar.
    QTest::newRow("sin registro") << QString() << "entrada";
    QTest::newRow("entrada") << "entrada"
                             << "pausa_inicio";
    QTest::newRow("pausa_inicio") << "pausa_inicio"
                                  << "pausa_fin";
    QTest::newRow("pausa_fin") << "pausa_fin"
                               << "salida";
    QTest::newRow("salida") << "salida"
                            << "entrada";
    QTest::newRow("otra") << "descanso"
                          << "entrada";
  }
  void sugerencias() {
    QFETCH(QString, ultima);
    QFETCH(QString, sugerida);
    pruebas::AlmacenDePrueba p;
    RelojManual reloj(kInicio);
    Recientes r(p.almacen, reloj);
    // The number is marked and looked up with different blanks and case, so both calls must reduce
    // it to the same key.
    if (!ultima.isNull()) correr(r.marcar("  Ab12 ", ultima));
    QCOMPARE(codigoDe(r.sugerida("ab12")), sugerida);
    QCOMPARE(codigoDe(r.sugerida(" AB12\t")), sugerida);
  }

  // Comparison ignores case, but the text stored is the trimmed number of the latest marcar.
  void guardaElNumeroRecortadoConSuCaja() {
    pruebas::AlmacenDePrueba p;
    RelojManual reloj(kInicio);
    Recientes r(p.almacen, reloj);
    correr(r.marcar("  Ab12 ", "entrada"));
    correr(r.marcar("AB12", "pausa_inicio"));  // same employee: replaced, not added
    QCOMPARE(*p.seguro->leer("ultimas"),
             std::string(R"([{"numero":"AB12","accion":"pausa_inicio","cuando":"2026-12-15T04:00:00.000"}])"));
  }

  // Old entries are removed by marcar, not by sugerida. Age counts in whole hours: "limite" at 36
  // h 59 min still passes as 36 and stays, and goes at 37 h.
  void vigenciaDe36Horas() {
    pruebas::AlmacenDePrueba p;
    RelojManual reloj(kInicio);
    Recientes r(p.almacen, reloj);
    correr(r.marcar("viejo", "entrada"));
    reloj.avanzar(1 * kHora);
    correr(r.marcar("limite", "pausa_inicio"));
    reloj.avanzar(36 * kHora);  // "viejo" is 37 h old, "limite" exactly 36 h
    // Without a new marcar, an old entry still drives the suggestion.
    QCOMPARE(codigoDe(r.sugerida("viejo")), QStringLiteral("pausa_inicio"));
    reloj.avanzar(59 * 60 * kMicrosPorSegundo);  // "limite" is now 36 h 59 min
    correr(r.marcar("otro", "salida"));
    QCOMPARE(codigoDe(r.sugerida("viejo")), QStringLiteral("entrada"));
    QCOMPARE(codigoDe(r.sugerida("limite")), QStringLiteral("pausa_fin"));
    reloj.avanzar(60 * kMicrosPorSegundo);  // 37 h
    correr(r.marcar("otro", "entrada"));
    QCOMPARE(codigoDe(r.sugerida("limite")), QStringLiteral("entrada"));
  }

  void fechasIlegiblesYFuturasSeQuedan() {
    pruebas::AlmacenDePrueba p;
    p.seguro->escribir("ultimas", R"([{"numero":"X","accion":"entrada","cuando":"no es fecha"},)"
                                  R"({"numero":"A","accion":"entrada","cuando":"2026-12-15T03:00:00.000"},)"
                                  R"({"numero":"B","accion":"pausa_fin","cuando":"2030-01-01T00:00:00.000"},)"
                                  R"({"numero":"a","accion":"pausa_inicio","cuando":"2026-12-15T03:00:00.000"}])");
    // 1000 hours is over 41 days, which puts the clock in January 2027: far past "A", still before
    // the 2030 date of "B".
    RelojManual reloj(kInicio + 1000 * kHora);
    Recientes r(p.almacen, reloj);
    correr(r.cargarUltimas());
    // The same employee twice in different case: the later element wins.
    QCOMPARE(codigoDe(r.sugerida("A")), QStringLiteral("pausa_fin"));
    // This marcar triggers the removal of old entries; until then "A" still drives its suggestion
    // despite its age.
    correr(r.marcar("C", "entrada"));
    QCOMPARE(codigoDe(r.sugerida("x")), QStringLiteral("pausa_inicio"));  // unreadable date: never too old
    QCOMPARE(codigoDe(r.sugerida("b")), QStringLiteral("salida"));  // in the future: kept
    QCOMPARE(codigoDe(r.sugerida("a")), QStringLiteral("entrada"));  // 1000 h old: dropped
    QVERIFY(QString::fromStdString(*p.seguro->leer("ultimas")).contains(QStringLiteral("no es fecha")));
  }
};

QTEST_GUILESS_MAIN(PruebaRecientes)
#include "prueba_recientes.moc"
