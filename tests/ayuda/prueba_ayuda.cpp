// The help dialog in its two variants, in a real window.
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "comun/correr.h"
#include "core/tema.h"
#include "pantallas/ayuda.h"

using namespace tarvelo;

namespace {

// Searches the whole subtree, hidden labels included. A label's accessible name wins over its
// text, so a label that has both is compared only by its accessible name.
QStringList textos(QWidget* raiz) {
  QStringList lista;
  for (auto* l : raiz->findChildren<QLabel*>())
    lista << (l->accessibleName().isEmpty() ? l->text() : l->accessibleName());
  return lista;
}

// Matches by case-sensitive substring, so an expected entry may be a fragment of a label, such as
// those that begin with a space. For the absent entries this is strict: "PIN" fails the row if it
// occurs anywhere inside a label.
bool contiene(const QStringList& lista, const QString& texto) {
  return std::any_of(lista.begin(), lista.end(), [&](const QString& t) { return t.contains(texto); });
}

}  // namespace

// Qt Test runs the private slots as tests, with initTestCase first and variantes once for each row
// that variantes_data adds.
class PruebaAyuda : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { aplicarTema(*qApp, temaKiosko()); }

  void variantes_data() {
    QTest::addColumn<bool>("vinculado");
    QTest::addColumn<QStringList>("presentes");
    QTest::addColumn<QStringList>("ausentes");
    QTest::newRow("kiosko vinculado")
        << true
        << QStringList{"Para registrar tu asistencia",
                       "Para el administrador: cerrar o administrar",
                       "Escribe tu número de empleado y pulsa «Continuar».",
                       "Si no hay internet tu registro se guarda en este equipo y se envía solo cuando regrese la "
                       "conexión.",
                       " también cierra la ventana: pide el código de administrador.",
                       "abre el Administrador de tareas con Ctrl + Shift + Esc, busca «Tarvelo Kiosko» y pulsa "
                       "«Finalizar tarea».",
                       "(Configuración → Cómo checan → Administrar kioscos) pulsa «Vincular otro equipo»"}
        << QStringList{"Para vincular este equipo", "Para cerrar esta ventana", "antes de vincular no pide código"};
    // The absent list holds headings from the linked variant, so a dialog that showed both sets of
    // instructions would fail here.
    QTest::newRow("equipo sin vincular")
        << false
        << QStringList{"Para vincular este equipo",
                       "Para cerrar esta ventana",
                       "En el panel de Tarvelo entra a Configuración → Cómo checan → Administrar kioscos.",
                       "Escribe un nombre y pulsa «Agregar kiosko». Te muestra un código de 8 letras y números.",
                       "El código vence en 30 minutos.",
                       " cierra la ventana (antes de vincular no pide código)."}
        << QStringList{"Para registrar tu asistencia", "Para el administrador", "PIN"};
  }
  void variantes() {
    QFETCH(bool, vinculado);
    QFETCH(QStringList, presentes);
    QFETCH(QStringList, ausentes);
    // Declared before the dialog so that it is destroyed after it; the dialog is built with a
    // pointer to this window.
    QWidget ventana;
    ventana.resize(1280, 720);
    ventana.show();
    auto dialogo = crearDialogoAyuda(&ventana, vinculado);
    QCOMPARE(dialogo->findChild<QLabel*>(QStringLiteral("TituloDialogo"))->text(), QStringLiteral("Ayuda del kiosko"));
    const QStringList t = textos(dialogo.get());
    for (const QString& p : presentes) QVERIFY2(contiene(t, p), qPrintable(p));
    for (const QString& a : ausentes) QVERIFY2(!contiene(t, a), qPrintable(a));
    // Steps are numbered again from 1 under each heading; the key line shows Alt + F4.
    QStringList numeros;
    // The number is read from the first label found inside each step, so it has to come before the
    // step's text label.
    for (auto* paso : dialogo->findChildren<QWidget*>("PasoAyuda")) numeros << paso->findChild<QLabel*>()->text();
    // Comparing the whole list checks count, order and restart together: the linked variant has
    // four steps and then two, the unlinked one a single run of three.
    const QStringList esperados = vinculado ? QStringList{"1", "2", "3", "4", "1", "2"} : QStringList{"1", "2", "3"};
    QCOMPARE(numeros, esperados);
    QStringList teclas;
    for (auto* t2 : dialogo->findChildren<QLabel*>("TeclaAyuda")) teclas << t2->text();
    QCOMPARE(teclas, (QStringList{"Alt", "F4"}));
  }

  void enUnaVentanaChicaSeDesplazaYEntendidoSeVe() {
    QWidget ventana;
    ventana.resize(800, 600);
    ventana.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ventana));
    auto dialogo = crearDialogoAyuda(&ventana, true);
    // Ownership moves into abrirDialogo on the next line, so the test keeps a QPointer, which
    // turns null once the dialog is deleted.
    QPointer<DialogoKiosko> d(dialogo.get());
    auto tarea = abrirDialogo(std::move(dialogo));
    auto* entendido = d->findChild<QPushButton*>("BotonEntendido");
    QTRY_VERIFY(entendido->isVisible());
    // The button's origin is mapped to window coordinates and the whole rectangle must fit. At 800
    // wide, a 140-wide button may start at x = 660 but not at 661.
    const QRect enVentana(entendido->mapTo(&ventana, QPoint(0, 0)), entendido->size());
    QVERIFY2(ventana.rect().contains(enVentana), "Entendido queda fuera de la ventana");
    QVERIFY(entendido->width() >= 140 && entendido->height() >= 52);
    auto* desplazable = d->findChild<QScrollArea*>("ContenidoDialogo");
    QVERIFY(desplazable->verticalScrollBar()->maximum() > 0);  // the content is taller and scrolls

    QTest::mouseClick(entendido, Qt::LeftButton);
    QCOMPARE(pruebas::correr(std::move(tarea)), std::optional<bool>(true));
    // Retries while events are processed, so the deletion may come slightly after the result.
    QTRY_VERIFY(d.isNull());
  }

  void unToqueFueraLoCierra() {
    QWidget ventana;
    ventana.resize(1280, 720);
    ventana.show();
    auto dialogo = crearDialogoAyuda(&ventana, false);
    QPointer<DialogoKiosko> d(dialogo.get());
    auto tarea = abrirDialogo(std::move(dialogo));
    QTRY_VERIFY(d->isVisible());
    // The point is in the dialog's own coordinates, near its top left corner.
    QTest::mouseClick(d.data(), Qt::LeftButton, {}, QPoint(5, 5));
    // An empty optional means dismissed without an answer, which differs from both true and false.
    QCOMPARE(pruebas::correr(std::move(tarea)), std::optional<bool>());
  }
};

// Creates the QApplication that initTestCase reaches through qApp.
QTEST_MAIN(PruebaAyuda)
#include "prueba_ayuda.moc"
