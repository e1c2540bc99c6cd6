// Dialogs over a screen, driven through the window as a keyboard and a badge scanner would: while a
// dialog is open it holds the keyboard, and it answers with the action chosen.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QtTest>

#include "comun/carpeta_temporal.h"
#include "comun/correr.h"
#include "comun/escena.h"
#include "core/iconos.h"
#include "core/servicios.h"
#include "core/tema.h"
#include "pantallas/ayuda.h"
#include "pantallas/codigo_admin.h"
#include "pantallas/componentes.h"
#include "pantallas/revincular.h"
#include "pantallas/vincular_page.h"

using namespace tarvelo;
using tarvelo::pruebas::correr;

namespace {

// A window with a screen whose number field has the focus, as the kiosk screen's does, counting
// every Enter it receives.
struct Pantalla {
  pruebas::PcDePrueba pc;
  Servicios& servicios = pc.servicios();
  std::unique_ptr<QWidget> ventana = std::make_unique<QWidget>();
  QLineEdit* campo = nullptr;
  QPushButton* boton = nullptr;
  int enters = 0;

  Pantalla() {
    correr(servicios.almacen.definirAdmin(QStringLiteral("482913")));
    auto* capa = new QVBoxLayout(ventana.get());
    campo = new QLineEdit(ventana.get());
    campo->setObjectName(QStringLiteral("CampoNumero"));
    campo->setAccessibleName(QStringLiteral("Número de empleado"));
    boton = new QPushButton(QStringLiteral("Continuar"), ventana.get());
    capa->addWidget(campo);
    capa->addWidget(boton);
    QObject::connect(campo, &QLineEdit::returnPressed, [this] { ++enters; });
    ventana->resize(1024, 700);
    ventana->show();
    campo->setFocus();
  }
  ~Pantalla() { ventana.reset(); }  // the dialogs go before the store

  QWidget* foco() const { return ventana->focusWidget(); }
  // Keys as the platform delivers them: to whatever has the focus in the window.
  void tecla(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(ventana->windowHandle(), k, m); }
  void escanear(const QString& credencial) {
    for (QChar c : credencial) {
      QTest::sendKeyEvent(QTest::Press, ventana->windowHandle(), Qt::Key_unknown, QString(c), {});
      QTest::sendKeyEvent(QTest::Release, ventana->windowHandle(), Qt::Key_unknown, QString(c), {});
    }
    tecla(Qt::Key_Return);
  }
  DialogoKiosko* abierto(const QString& nombre) {
    DialogoKiosko* d = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          d = ventana->findChild<DialogoKiosko*>(nombre);
          return d && d->isVisible();
        },
        5000);
    return d && d->isVisible() ? d : nullptr;
  }
};

QCoro::Task<std::optional<bool>> abrirAyuda(QWidget* contexto, bool vinculado = true) {
  co_await mostrarAyuda(contexto, vinculado);
  co_return std::nullopt;
}
QCoro::Task<std::optional<bool>> abrirRevincular(QWidget* contexto, Servicios* s) {
  const bool r = co_await revincularConCodigo(contexto, *s);
  co_return r;
}

// What a screen reader finds in a window: the names of its controls, the controls without one, and
// every text it would read that holds a private-use character (an icon font's glyph).
struct Lectura {
  QStringList nombres;
  QStringList sinNombre;
  QStringList privados;
};

bool tienePrivado(const QString& texto) {
  return std::any_of(texto.begin(), texto.end(),
                     [](QChar c) { return c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF; });
}

void recorrer(QAccessibleInterface* i, Lectura& l, int profundidad = 0) {
  if (!i || !i->isValid() || profundidad > 64 || i->state().invisible) return;
  const QString nombre = i->text(QAccessible::Name);
  for (auto t : {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
    if (tienePrivado(i->text(t))) l.privados << QStringLiteral("%1 (%2)").arg(i->object()->objectName(), i->text(t));
  static const QList<QAccessible::Role> controles{
      QAccessible::PushButton, QAccessible::EditableText, QAccessible::CheckBox, QAccessible::RadioButton,
      QAccessible::ComboBox,   QAccessible::SpinBox,      QAccessible::Slider,   QAccessible::ButtonMenu};
  if (controles.contains(i->role())) {
    if (nombre.trimmed().isEmpty())
      l.sinNombre << i->object()->objectName() + "/" + i->object()->metaObject()->className();
    else
      l.nombres << nombre;
  }
  for (int k = 0; k < i->childCount(); ++k) recorrer(i->child(k), l, profundidad + 1);
}

Lectura leer(QWidget* raiz) {
  Lectura l;
  recorrer(QAccessible::queryAccessibleInterface(raiz), l);
  return l;
}

enum class Eleccion { Salida = 3, Comida = 7, Quedarse = 9 };

}  // namespace

Q_DECLARE_METATYPE(std::optional<Eleccion>)

class PruebaDialogos : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { aplicarTema(*qApp, temaKiosko()); }

  // Every dialog of the screens: a scan and Enter typed while it is open never reach the screen
  // beneath, not even once something beneath took the focus back; Tab goes round the dialog; Escape
  // closes it where a tap outside would, and the focus returns to the number field.
  void elTecladoEsDelDialogo_data() {
    QTest::addColumn<QString>("dialogo");
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<bool>("escapeCierra");
    QTest::newRow("ayuda") << "ayuda"
                           << "DialogoAyuda" << true;
    QTest::newRow("código de administrador") << "admin"
                                             << "DialogoCodigoAdmin" << true;
    QTest::newRow("vincular con código nuevo") << "revincular"
                                               << "DialogoRevincular" << false;
  }
  void elTecladoEsDelDialogo() {
    QFETCH(QString, dialogo);
    QFETCH(QString, nombre);
    QFETCH(bool, escapeCierra);
    Pantalla p;
    QTRY_COMPARE(p.foco(), p.campo);
    auto tarea = dialogo == "ayuda"   ? abrirAyuda(p.ventana.get())
                 : dialogo == "admin" ? pedirCodigoAdmin(p.ventana.get(), p.servicios)
                                      : abrirRevincular(p.ventana.get(), &p.servicios);
    QPointer<DialogoKiosko> d = p.abierto(nombre);
    QVERIFY(d);
    QVERIFY(p.foco() && d->isAncestorOf(p.foco()));

    p.escanear(QStringLiteral("EMP|1|4821"));
    QCOMPARE(p.campo->text(), QString());
    QCOMPARE(p.enters, 0);
    QVERIFY(d->isVisible());

    // A timer beneath puts the focus back on its field, or keys are sent straight to it: they still
    // end in the dialog.
    p.campo->setFocus();
    p.escanear(QStringLiteral("123"));
    QTest::keyClicks(p.campo, QStringLiteral("45"));
    QTest::keyClick(p.campo, Qt::Key_Enter);
    QCOMPARE(p.campo->text(), QString());
    QCOMPARE(p.enters, 0);
    QVERIFY(p.foco() && d->isAncestorOf(p.foco()));
    if (auto* editor = qobject_cast<QLineEdit*>(p.foco()); editor && dialogo == "revincular")
      QCOMPARE(editor->text(), QStringLiteral("EMP|1|4812345").left(editor->maxLength()));

    // Tab and Shift+Tab never leave the dialog, and reach each of its controls.
    QSet<QWidget*> vistos;
    for (int i = 0; i < 12; ++i) {
      p.tecla(i < 6 ? Qt::Key_Tab : Qt::Key_Backtab, i < 6 ? Qt::NoModifier : Qt::ShiftModifier);
      QVERIFY(p.foco() && d->isAncestorOf(p.foco()));
      vistos.insert(p.foco());
    }
    // Every control the keyboard can reach; the on-screen keys are for fingers and never take it.
    for (auto* b : d->findChildren<QPushButton*>())
      if (b->isVisible() && b->isEnabled() && (b->focusPolicy() & Qt::TabFocus))
        QVERIFY2(vistos.contains(b), qPrintable(b->objectName()));

    p.tecla(Qt::Key_Escape);
    if (escapeCierra) {
      QCOMPARE(correr(std::move(tarea)), std::optional<bool>());
    } else {
      QTest::qWait(20);
      QVERIFY(d->isVisible());
      QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("BotonCancelar")), Qt::LeftButton);
      QCOMPARE(correr(std::move(tarea)), std::optional<bool>(false));
    }
    QTRY_VERIFY(d.isNull());
    QCOMPARE(p.foco(), p.campo);
    QCOMPARE(p.campo->text(), QString());
    p.escanear(QStringLiteral("EMP|1|4821"));
    QCOMPARE(p.campo->text(), QStringLiteral("EMP|1|4821"));
    QCOMPARE(p.enters, 1);
  }

  // Each screen and dialog as a screen reader reads it: every control has a name (fields by their
  // label, buttons by their text) and no icon glyph is read out.
  void nombresAccesibles_data() {
    QTest::addColumn<QString>("que");
    QTest::addColumn<QStringList>("nombres");
    QTest::newRow("pantalla de vinculación")
        << "vincular"
        << QStringList{"Código de vinculación", "Código de administrador", "Repite el código de administrador",
                       "Vincular este equipo", "Ayuda"};
    QTest::newRow("ayuda, vinculado") << "ayuda" << QStringList{"Entendido"};
    QTest::newRow("ayuda, sin vincular") << "ayuda sin vincular" << QStringList{"Entendido"};
    QTest::newRow("código de administrador")
        << "admin" << QStringList{"Código de administrador", "1", "0", "Borrar", "Cancelar", "Entrar"};
    QTest::newRow("bloqueado") << "bloqueado" << QStringList{"Cerrar"};
    QTest::newRow("vincular con código nuevo")
        << "revincular"
        << QStringList{"Código de vinculación", "Nuevo código de administrador", "Repite el código de administrador",
                       "Cancelar", "Vincular"};
  }
  void nombresAccesibles() {
    QFETCH(QString, que);
    QFETCH(QStringList, nombres);
    Pantalla p;
    std::optional<QCoro::Task<std::optional<bool>>> tarea;
    if (que == "vincular") {
      auto* pagina = new VincularPage(
          p.servicios, [] {}, p.ventana.get());
      p.ventana->layout()->addWidget(pagina);
      pagina->show();
      // Typed text and the focus change how a floating label is drawn, not what the field is called.
      QTest::keyClicks(pagina->findChild<CampoTexto*>("CampoCodigo")->editor(), QStringLiteral("K7RM"));
    } else if (que.startsWith("ayuda")) {
      tarea = abrirAyuda(p.ventana.get(), que == "ayuda");
    } else if (que == "admin") {
      tarea = pedirCodigoAdmin(p.ventana.get(), p.servicios);
    } else if (que == "bloqueado") {
      p.pc.seguro()->escribir(kClaveBloqueoAdmin, "2099-01-01T00:00:00.000");
      tarea = pedirCodigoAdmin(p.ventana.get(), p.servicios);
    } else {
      tarea = abrirRevincular(p.ventana.get(), &p.servicios);
    }
    if (tarea)
      QTRY_VERIFY(p.ventana->findChild<DialogoKiosko*>() && p.ventana->findChild<DialogoKiosko*>()->isVisible());
    const Lectura l = leer(p.ventana.get());
    QVERIFY2(l.sinNombre.isEmpty(), qPrintable(l.sinNombre.join(", ")));
    QVERIFY2(l.privados.isEmpty(), qPrintable(l.privados.join(", ")));
    for (const QString& n : nombres)
      QVERIFY2(l.nombres.contains(n), qPrintable(n + " no está en: " + l.nombres.join(", ")));
    // The icons are there to be seen, only not to be read.
    if (que != "admin" && que != "bloqueado" && que != "revincular")
      QVERIFY(!p.ventana->findChildren<Icono*>().isEmpty());
  }

  // A dialog of several actions answers with the one chosen, as the dialog's own enumeration; a
  // dismissal answers none, and a dialog that forbids it stays open.
  void eligeEntreVariasAcciones_data() {
    QTest::addColumn<QString>("como");
    QTest::addColumn<bool>("cerrable");
    QTest::addColumn<std::optional<Eleccion>>("esperado");
    QTest::newRow("Salir") << "BotonSalida" << true << std::optional(Eleccion::Salida);
    QTest::newRow("A comer") << "BotonComida" << true << std::optional(Eleccion::Comida);
    QTest::newRow("Quedarme") << "BotonQuedarse" << false << std::optional(Eleccion::Quedarse);
    QTest::newRow("Escape") << "escape" << true << std::optional<Eleccion>();
    QTest::newRow("tocar fuera") << "fuera" << true << std::optional<Eleccion>();
  }
  void eligeEntreVariasAcciones() {
    QFETCH(QString, como);
    QFETCH(bool, cerrable);
    QFETCH(std::optional<Eleccion>, esperado);
    Pantalla p;
    auto dialogo =
        std::make_unique<DialogoKiosko>(p.ventana.get(), QStringLiteral("¿Qué vas a registrar?"), 400, cerrable);
    dialogo->setObjectName(QStringLiteral("DialogoAcciones"));
    dialogo->agregarAccion(TipoBoton::Texto, QStringLiteral("Quedarme"), Eleccion::Quedarse, "BotonQuedarse");
    dialogo->agregarAccion(TipoBoton::Contorno, QStringLiteral("Salida a comida"), Eleccion::Comida, "BotonComida");
    dialogo->agregarAccion(TipoBoton::Relleno, QStringLiteral("Registrar salida"), Eleccion::Salida, "BotonSalida");
    auto tarea = abrirDialogo<Eleccion>(std::move(dialogo));
    QPointer<DialogoKiosko> d = p.abierto(QStringLiteral("DialogoAcciones"));
    QVERIFY(d);
    if (!cerrable) {
      p.tecla(Qt::Key_Escape);
      QTest::mouseClick(d.data(), Qt::LeftButton, {}, QPoint(4, 4));
      QTest::qWait(20);
      QVERIFY(d->isVisible());
    }
    if (como == "escape")
      p.tecla(Qt::Key_Escape);
    else if (como == "fuera")
      QTest::mouseClick(d.data(), Qt::LeftButton, {}, QPoint(4, 4));
    else
      QTest::mouseClick(d->findChild<QPushButton*>(como), Qt::LeftButton);
    QCOMPARE(correr(std::move(tarea)), esperado);
    QTRY_VERIFY(d.isNull());
    QCOMPARE(p.foco(), p.campo);
  }

  // A dialog opened over another holds the keyboard until it closes; then the one beneath has it
  // back, and after both the screen.
  // Text that appears under a field once the dialog is open (a wrong code) makes the card grow: it is
  // seen whole, not hidden under the actions, on a small window too.
  void unErrorQueApareceSeVeEntero() {
    Pantalla p;
    p.ventana->resize(800, 600);
    auto codigo = pedirCodigoAdmin(p.ventana.get(), p.servicios);
    DialogoKiosko* d = p.abierto(QStringLiteral("DialogoCodigoAdmin"));
    QVERIFY(d);
    p.escanear(QStringLiteral("111111"));
    auto* error = d->findChild<QLabel*>(QStringLiteral("ErrorCodigoAdmin"));
    QVERIFY(error);
    QTRY_VERIFY(error->isVisible());
    QTRY_COMPARE(error->visibleRegion().boundingRect().size(), error->size());
    p.tecla(Qt::Key_Escape);
    QCOMPARE(correr(std::move(codigo)), std::optional<bool>());
  }

  void dialogoSobreDialogo() {
    Pantalla p;
    auto ayuda = abrirAyuda(p.ventana.get());
    QPointer<DialogoKiosko> primero = p.abierto(QStringLiteral("DialogoAyuda"));
    QVERIFY(primero);
    QWidget* focoPrimero = p.foco();
    QVERIFY(focoPrimero && primero->isAncestorOf(focoPrimero));
    auto codigo = pedirCodigoAdmin(primero.data(), p.servicios);
    QPointer<DialogoKiosko> segundo = p.abierto(QStringLiteral("DialogoCodigoAdmin"));
    QVERIFY(segundo);
    p.escanear(QStringLiteral("482913"));
    QCOMPARE(correr(std::move(codigo)), std::optional<bool>(true));
    QVERIFY(primero->isVisible());
    QCOMPARE(p.foco(), focoPrimero);
    p.tecla(Qt::Key_Escape);
    QCOMPARE(correr(std::move(ayuda)), std::optional<bool>());
    QCOMPARE(p.foco(), p.campo);
  }

  void losBotonesMuestranSuTextoEntero_data() {
    QTest::addColumn<int>("tipo");
    QTest::addColumn<bool>("conIcono");
    const std::pair<TipoBoton, const char*> tipos[] = {{TipoBoton::Relleno, "relleno"},
                                                       {TipoBoton::Contorno, "contorno"},
                                                       {TipoBoton::Texto, "texto"},
                                                       {TipoBoton::Flotante, "flotante"}};
    for (const auto& [tipo, nombre] : tipos)
      for (const bool icono : {true, false})
        QTest::addRow("%s, %s", nombre, icono ? "con icono" : "sin icono") << int(tipo) << icono;
  }
  // A button placed at its own width, as the update offer's "Actualizar ahora" is, shows its whole
  // label once on screen, and still after the style is applied anew (as a property rule does): the
  // label is measured in the style sheet's font, and the style's min-width does not replace the room
  // the label needs.
  void losBotonesMuestranSuTextoEntero() {
    QFETCH(int, tipo);
    QFETCH(bool, conIcono);
    const QString texto = QStringLiteral("Actualizar ahora");
    QWidget ventana;
    auto* capa = new QVBoxLayout(&ventana);
    QPushButton* boton = crearBoton(TipoBoton(tipo), texto, &ventana, conIcono ? iconos::descargar : char16_t(0));
    capa->addWidget(boton, 0, Qt::AlignLeft);
    capa->addStretch(1);
    ventana.resize(1024, 400);
    ventana.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ventana));

    auto falta = [&]() -> QString {
      QApplication::processEvents();
      if (boton->text() != texto) return QStringLiteral("sin su texto");
      // Qt draws the text (and the icon beside it) inside the style sheet's padding: 16 px on each
      // side at least.
      const int necesita =
          boton->fontMetrics().horizontalAdvance(texto) + 2 * 16 + (conIcono ? boton->iconSize().width() : 0);
      return boton->width() >= necesita ? QString() : QStringLiteral("%1 < %2").arg(boton->width()).arg(necesita);
    };
    QString antes = falta();
    QVERIFY2(antes.isEmpty(), qPrintable(antes));
    for (QWidget* w : QList<QWidget*>{boton} + boton->findChildren<QWidget*>()) {
      w->style()->unpolish(w);
      w->style()->polish(w);
    }
    const QString despues = falta();
    QVERIFY2(despues.isEmpty(), qPrintable(despues));
  }
};

QTEST_MAIN(PruebaDialogos)
#include "prueba_dialogos.moc"
