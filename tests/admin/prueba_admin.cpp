// The administrator-code prompt: wrong-code streaks, the lockout and how it outlives a restart, what
// the code field lets in, and the shell's close guard in a real window under the real window manager.
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QtTest>

#include "comun/carpeta_temporal.h"
#include "comun/escena.h"
#include "comun/tacto.h"
#include "comun/correr.h"
#include "core/tema.h"
#include "gestor_ventana_qt.h"
#include "main.h"
#include "pantallas/codigo_admin.h"
#include "pantallas/componentes.h"

using namespace tarvelo;
using tarvelo::pruebas::correr;

namespace {

const QString kCodigo = QStringLiteral("482913");
// Wrong codes, empty and short ones among them: there is no length check, they are simply wrong.
const QStringList kIncorrectos = {QString(), QStringLiteral("1"), QStringLiteral("482914"), QStringLiteral("00000"),
                                  QStringLiteral("999999")};
constexpr int64_t kSegundo = kMicrosPorSegundo;

Instante inicio() { return *leerIso(u"2026-03-02T09:00:00"); }  // local time

// What a prompt that nobody awaits answered, once it has.
struct Respuesta {
  bool hecha = false;
  std::optional<bool> valor;
  std::exception_ptr error;
};

QCoro::Task<> recoger(QCoro::Task<std::optional<bool>> tarea, std::shared_ptr<Respuesta> r) {
  try {
    r->valor = co_await std::move(tarea);
  } catch (...) {
    r->error = std::current_exception();
  }
  r->hecha = true;
}

// The visible dialog of that name in the window, waiting for it to appear (null when it does not).
DialogoKiosko* dialogo(QWidget* ventana, const QString& nombre) {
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

int dialogosVisibles(QWidget* ventana) {
  int n = 0;
  for (auto* d : ventana->findChildren<DialogoKiosko*>())
    if (d->isVisible()) ++n;
  return n;
}

// The code dialog, as a person sees it.
struct Codigo {
  QPointer<DialogoKiosko> d;
  QLineEdit* editor = nullptr;
  QPushButton* entrar = nullptr;
  QPushButton* cancelar = nullptr;
  QLabel* error = nullptr;

  explicit Codigo(QWidget* ventana) : d(dialogo(ventana, QStringLiteral("DialogoCodigoAdmin"))) {
    if (!d) return;
    editor = d->findChild<QLineEdit*>(QStringLiteral("EditorCodigoAdmin"));
    entrar = d->findChild<QPushButton*>(QStringLiteral("BotonEntrar"));
    cancelar = d->findChild<QPushButton*>(QStringLiteral("BotonCancelar"));
    error = d->findChild<QLabel*>(QStringLiteral("ErrorCodigoAdmin"));
  }
  bool abierto() const { return d && d->isVisible(); }
  // Key by key, as a keyboard or a scanner sends them; characters beyond ASCII as key text.
  void escribir(const QString& texto) {
    for (QChar ch : texto) {
      if (ch.unicode() < 128) {
        QTest::keyClick(editor, char(ch.unicode()));
      } else {
        QTest::sendKeyEvent(QTest::Press, editor, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, editor, Qt::Key_unknown, QString(ch), Qt::NoModifier);
      }
    }
  }
  void enviar(bool conEnter = true) {
    if (conEnter)
      QTest::keyClick(editor, Qt::Key_Return);
    else
      QTest::mouseClick(entrar, Qt::LeftButton);
  }
  void probar(const QString& codigo, bool conEnter = true) {
    escribir(codigo);
    enviar(conEnter);
  }
  void tocarFuera() { QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(4, 4)); }
};

// How the store behaves under a calling screen.
enum class Disco {
  normal,
  puerta,  // reads wait at a gate the test opens
  roto,  // no store at all: every operation fails
};

// A calling screen in a window of its own, over a store that holds an administrator code.
struct Escena {
  RelojManual reloj{inicio()};
  std::shared_ptr<pruebas::AlmacenConPuerta> puerta;
  pruebas::PcDePrueba pc;
  std::unique_ptr<QWidget> ventana = std::make_unique<QWidget>();
  QPointer<QWidget> pantalla = new QWidget(ventana.get());

  explicit Escena(Disco disco = Disco::normal) : pc(opciones(disco)) {
    ventana->resize(800, 600);
    pantalla->resize(800, 600);
    ventana->show();
    if (disco == Disco::roto) {
      // The digest as a working store would hold it.
      pruebas::AlmacenDePrueba otro;
      correr(otro.almacen.definirAdmin(kCodigo));
      s().almacen.adminHash = otro.almacen.adminHash;
    } else {
      correr(s().almacen.definirAdmin(kCodigo));
    }
  }
  ~Escena() {
    ventana.reset();  // the dialogs go before the store
    if (puerta) puerta->abrir();  // the store's worker must not stay waiting at the gate
  }
  pruebas::OpcionesPc opciones(Disco disco) {
    pruebas::OpcionesPc o;
    o.reloj = &reloj;
    o.envolver = [this, disco](std::shared_ptr<AlmacenSeguro> real) -> std::shared_ptr<AlmacenSeguro> {
      if (disco == Disco::roto) return nullptr;
      if (disco == Disco::normal) return real;
      puerta = std::make_shared<pruebas::AlmacenConPuerta>(std::move(real));
      return puerta;
    };
    return o;
  }
  Servicios& s() { return pc.servicios(); }
  AlmacenSeguro& seguro() { return *pc.seguro(); }

  // A new run of the application over the same store.
  void reiniciar() { s().codigoAdmin = AccesoAdmin(); }
  const AccesoAdmin& estado() { return s().codigoAdmin; }

  std::shared_ptr<Respuesta> pedir() {
    auto r = std::make_shared<Respuesta>();
    recoger(pedirCodigoAdmin(pantalla, s()), r);
    return r;
  }
  std::optional<std::string> guardado() { return seguro().leer(kClaveBloqueoAdmin); }

  // Wrong codes in the open dialog, short of a lock: each leaves "Código incorrecto." and an empty field.
  void fallar(Codigo& c, int veces) {
    for (int i = 0; i < veces; ++i) {
      c.probar(kIncorrectos[i % kIncorrectos.size()]);
      QVERIFY(c.abierto());
      QVERIFY(c.error->isVisible());
      QCOMPARE(c.editor->text(), QString());
    }
  }
};

#define ESPERAR_RESPUESTA(r, esperado)                     \
  do {                                                     \
    QTRY_VERIFY((r)->hecha);                               \
    QVERIFY(!(r)->error);                                  \
    QCOMPARE((r)->valor, (std::optional<bool>(esperado))); \
  } while (0)

// Answers the lock dialog with "Cerrar"; the prompt answers false.
#define CERRAR_BLOQUEO(ventana)                                                                                 \
  do {                                                                                                          \
    auto* aviso_ = dialogo((ventana), QStringLiteral("DialogoBloqueado"));                                      \
    QVERIFY(aviso_);                                                                                            \
    QCOMPARE(aviso_->findChild<QLabel*>(QStringLiteral("TituloDialogo"))->text(), QStringLiteral("Bloqueado")); \
    QCOMPARE(aviso_->findChild<QLabel*>(QStringLiteral("TextoBloqueado"))->text(),                              \
             QStringLiteral("Demasiados intentos. Espera unos minutos."));                                      \
    QCOMPARE(dialogosVisibles(ventana), 1);                                                                     \
    QTest::mouseClick(aviso_->findChild<QPushButton*>(QStringLiteral("BotonCerrar")), Qt::LeftButton);          \
  } while (0)

using Rachas = QList<int>;

// One start of the application over a store that holds an administrator code, in a window of its own.
struct Arranque {
  pruebas::PcDePrueba pc;
  std::unique_ptr<QWidget> ventana = std::make_unique<QWidget>();
  std::shared_ptr<GestorVentana> gestor = std::make_shared<GestorVentanaQt>(ventana.get());
  KioskoApp* app = nullptr;

  explicit Arranque(bool vinculado) {
    pc->ventana = gestor;
    if (vinculado) pc.seguro()->escribir("token", "tok");
    correr(pc->almacen.definirAdmin(kCodigo));
    app = correr(tarvelo::main(ventana.get(), &pc.servicios()));
  }
  ~Arranque() { ventana.reset(); }  // the shell goes before the services it uses
  void pedirCierre() { ventana->close(); }  // what Alt+F4 or the close button ask
  bool sigueAbierta() const {
    return ventana->isVisible() && gestor->esPantallaCompleta() && gestor->cierrePrevenido();
  }
};

}  // namespace

Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace QTest {
template <>
char* toString(const std::optional<bool>& v) {
  return qstrdup(!v ? "ninguno" : *v ? "true" : "false");
}
template <>
char* toString(const std::optional<std::string>& v) {
  return qstrdup(v ? ("\"" + *v + "\"").c_str() : "ninguno");
}
template <>
char* toString(const std::optional<Instante>& v) {
  return qstrdup(v ? textoLocal(*v).toUtf8().constData() : "ninguno");
}
}  // namespace QTest

class PruebaCodigoAdmin : public QObject {
  Q_OBJECT
private slots:
  // The application's look, which draws hidden characters as "•".
  void initTestCase() { aplicarTema(*qApp, temaKiosko()); }

  void codigoCorrecto_data() {
    QTest::addColumn<bool>("conEnter");
    QTest::newRow("Enter") << true;
    QTest::newRow("Entrar") << false;
  }
  void codigoCorrecto() {
    QFETCH(bool, conEnter);
    Escena e;
    auto r = e.pedir();
    Codigo c(e.ventana.get());
    QVERIFY(c.abierto());
    QCOMPARE(c.d->findChild<QLabel*>(QStringLiteral("TituloDialogo"))->text(),
             QStringLiteral("Administración del kiosko"));
    QCOMPARE(c.d->findChild<CampoTexto*>(QStringLiteral("CampoCodigoAdmin"))->etiqueta()->text(),
             QStringLiteral("Código de administrador"));
    QTRY_VERIFY(c.editor->hasFocus());
    QVERIFY(c.entrar->isEnabled());
    QVERIFY(c.error->isHidden());
    QVERIFY(c.editor->inputMethodHints().testFlag(Qt::ImhDigitsOnly));

    c.escribir(kCodigo);
    QCOMPARE(c.editor->displayText(), QString(6, QChar(0x2022)));  // "•"
    c.enviar(conEnter);
    ESPERAR_RESPUESTA(r, true);
    QVERIFY(!c.abierto());
    QCOMPARE(e.estado().intentosFallidos(), 0);
  }

  // On a PC with a touch screen alone: the prompt's own keys type the code into its field (through the
  // same rule: digits only, six at most), the delete key takes the last one away, the field keeps the
  // keyboard so physical keys still work between taps, and "Entrar" by touch lets the code in.
  void elTecladoDelDialogo_data() {
    QTest::addColumn<QStringList>("gestos");  // "t5": tap key 5, "k5": physical key 5, "t<": delete key
    QTest::addColumn<QString>("queda");
    QTest::addColumn<bool>("correcto");
    QTest::newRow("solo toques") << QStringList{"t4", "t8", "t2", "t9", "t1", "t3"} << kCodigo << true;
    QTest::newRow("toques y teclas") << QStringList{"t4", "k8", "t2", "k9", "t1", "k3"} << kCodigo << true;
    QTest::newRow("borrar al tacto") << QStringList{"t4", "t8", "t7", "t<", "t2", "t9", "t1", "t3"} << kCodigo << true;
    QTest::newRow("no más de seis") << QStringList{"t4", "t8", "t2", "t9", "t1", "t3", "t3", "t5"} << kCodigo << true;
    QTest::newRow("incorrecto") << QStringList{"t1", "t1", "t1"} << "111" << false;
  }
  void elTecladoDelDialogo() {
    QFETCH(QStringList, gestos);
    QFETCH(QString, queda);
    QFETCH(bool, correcto);
    Escena e;
    auto r = e.pedir();
    Codigo c(e.ventana.get());
    QVERIFY(c.abierto());
    QTRY_VERIFY(c.editor->hasFocus());
    for (const QString& g : gestos) {
      const QChar tecla = g.at(1);
      if (g.startsWith(u'k')) {
        QTest::keyClick(e.ventana->windowHandle(), tecla.toLatin1());
      } else {
        auto* boton = c.d->findChild<QPushButton*>(tecla == u'<' ? QStringLiteral("TeclaBorrar")
                                                                 : QStringLiteral("Tecla") + tecla);
        QVERIFY2(boton && boton->isVisible(), qPrintable(g));
        QCOMPARE(boton->focusPolicy(), Qt::NoFocus);
        pruebas::tocar(boton, QPoint(3, 2));
      }
      QVERIFY(c.editor->hasFocus());
    }
    QCOMPARE(c.editor->text(), queda);
    QCOMPARE(c.editor->displayText(), QString(queda.size(), QChar(0x2022)));
    pruebas::tocar(c.entrar);
    if (correcto) {
      ESPERAR_RESPUESTA(r, true);
    } else {
      QVERIFY(c.abierto());
      QVERIFY(c.error->isVisible());
      QVERIFY(c.editor->text().isEmpty());
      QCOMPARE(e.estado().intentosFallidos(), 1);
      pruebas::tocar(c.cancelar);
      ESPERAR_RESPUESTA(r, false);
    }
  }

  // The title a caller passes is the dialog's title.
  void tituloDelLlamador() {
    Escena e;
    auto r = std::make_shared<Respuesta>();
    recoger(pedirCodigoAdmin(e.pantalla, e.s(), QStringLiteral("Cerrar el kiosko")), r);
    Codigo c(e.ventana.get());
    QVERIFY(c.abierto());
    QCOMPARE(c.d->findChild<QLabel*>(QStringLiteral("TituloDialogo"))->text(), QStringLiteral("Cerrar el kiosko"));
    QTest::mouseClick(c.cancelar, Qt::LeftButton);
    ESPERAR_RESPUESTA(r, false);
  }

  void envioVacioEsUnCodigoIncorrecto_data() { codigoCorrecto_data(); }
  void envioVacioEsUnCodigoIncorrecto() {
    QFETCH(bool, conEnter);
    Escena e;
    auto r = e.pedir();
    Codigo c(e.ventana.get());
    c.enviar(conEnter);
    QVERIFY(c.abierto());
    QVERIFY(c.error->isVisible());
    QCOMPARE(c.error->text(), QStringLiteral("Código incorrecto."));
    QCOMPARE(c.error->font().weight(), QFont::Bold);
    QCOMPARE(e.estado().intentosFallidos(), 1);
    QVERIFY(!r->hecha);
  }

  // Leaving the dialog without a code answers false ("Cancelar") or nothing (a tap outside, Escape),
  // and keeps the wrong codes counted.
  void salirSinCodigo_data() {
    QTest::addColumn<QString>("como");
    QTest::addColumn<std::optional<bool>>("esperado");
    QTest::newRow("Cancelar") << "cancelar" << std::optional<bool>(false);
    QTest::newRow("tocar fuera") << "fuera" << std::optional<bool>();
    QTest::newRow("Escape") << "escape" << std::optional<bool>();
  }
  void salirSinCodigo() {
    QFETCH(QString, como);
    QFETCH(std::optional<bool>, esperado);
    Escena e;
    auto r = e.pedir();
    Codigo c(e.ventana.get());
    e.fallar(c, 2);
    if (como == "cancelar")
      QTest::mouseClick(c.cancelar, Qt::LeftButton);
    else if (como == "fuera")
      c.tocarFuera();
    else
      QTest::keyClick(c.editor, Qt::Key_Escape);
    QTRY_VERIFY(r->hecha);
    QCOMPARE(r->valor, esperado);
    QVERIFY(!c.abierto());
    QCOMPARE(e.estado().intentosFallidos(), 2);
    QVERIFY(!e.estado().bloqueadoHasta());
  }

  // Five wrong codes in a row, however many dialogs they are spread over, lock the prompt for five
  // minutes. The fifth closes its dialog at once with false and no message of its own.
  void cincoSeguidosBloquean_data() {
    QTest::addColumn<Rachas>("rachas");
    QTest::addColumn<QString>("cierre");  // how every dialog but the last is left
    QTest::newRow("3, Cancelar, 2") << Rachas{3, 2} << "cancelar";
    QTest::newRow("4, tocar fuera, 1") << Rachas{4, 1} << "fuera";
    QTest::newRow("2, 2, 1") << Rachas{2, 2, 1} << "cancelar";
    QTest::newRow("5 en un dialogo") << Rachas{5} << "";
  }
  void cincoSeguidosBloquean() {
    QFETCH(Rachas, rachas);
    QFETCH(QString, cierre);
    Escena e;
    for (int i = 0; i < rachas.size(); ++i) {
      auto r = e.pedir();
      Codigo c(e.ventana.get());
      QVERIFY(c.abierto());
      const bool ultima = i == rachas.size() - 1;
      e.fallar(c, ultima ? rachas[i] - 1 : rachas[i]);
      if (!ultima) {
        if (cierre == "cancelar")
          QTest::mouseClick(c.cancelar, Qt::LeftButton);
        else
          c.tocarFuera();
        QTRY_VERIFY(r->hecha);
        continue;
      }
      const bool mensajeAntes = c.error->isVisibleTo(c.d);
      c.probar(kIncorrectos[0]);
      QVERIFY(!c.abierto());
      QCOMPARE(c.error->isVisibleTo(c.d), mensajeAntes);  // the fifth adds no message
      ESPERAR_RESPUESTA(r, false);
      QCOMPARE(dialogosVisibles(e.ventana.get()), 0);
    }
    const Instante fin = inicio() + 300 * kSegundo;
    QCOMPARE(e.estado().bloqueadoHasta(), std::optional<Instante>(fin));
    QCOMPARE(e.estado().intentosFallidos(), 0);
    QTRY_COMPARE(e.guardado(), std::optional<std::string>(textoLocal(fin).toStdString()));

    // Within the five minutes: "Bloqueado", and false.
    for (int64_t despues : {int64_t(0), 299 * kSegundo + 999'999}) {
      e.reloj.fijar(inicio() + despues);
      auto r = e.pedir();
      CERRAR_BLOQUEO(e.ventana.get());
      ESPERAR_RESPUESTA(r, false);
    }
    // At its end the code dialog opens again; nothing is written.
    e.reloj.fijar(fin);
    auto r = e.pedir();
    Codigo c(e.ventana.get());
    QVERIFY(c.abierto());
    c.probar(kCodigo);
    ESPERAR_RESPUESTA(r, true);
    QCOMPARE(e.guardado(), std::optional<std::string>(textoLocal(fin).toStdString()));
  }

  void codigoCorrectoReiniciaLaCuenta() {
    Escena e;
    auto r = e.pedir();
    Codigo c(e.ventana.get());
    e.fallar(c, 4);
    c.probar(kCodigo);
    ESPERAR_RESPUESTA(r, true);
    QCOMPARE(e.estado().intentosFallidos(), 0);

    // A new streak needs five again.
    r = e.pedir();
    Codigo otro(e.ventana.get());
    e.fallar(otro, 4);
    QVERIFY(!e.estado().bloqueadoHasta());
    otro.probar(kIncorrectos[1]);
    ESPERAR_RESPUESTA(r, false);
    QVERIFY(e.estado().bloqueadoHasta());
  }

  void reinicioDuranteElBloqueo() {
    Escena e;
    auto r = e.pedir();
    Codigo c(e.ventana.get());
    e.fallar(c, 4);
    c.probar(kIncorrectos[0]);
    ESPERAR_RESPUESTA(r, false);
    const Instante fin = inicio() + 300 * kSegundo;
    QTRY_VERIFY(e.guardado().has_value());

    e.reiniciar();
    e.reloj.fijar(inicio() + 120 * kSegundo);
    r = e.pedir();
    CERRAR_BLOQUEO(e.ventana.get());
    ESPERAR_RESPUESTA(r, false);
    QVERIFY(e.estado().bloqueoLeido());
    QCOMPARE(e.estado().bloqueadoHasta(), std::optional<Instante>(fin));

    // The record is read once per run: a later change in the store does not reach this run.
    e.seguro().escribir(kClaveBloqueoAdmin, "2099-01-01T00:00:00.000");
    e.reloj.fijar(fin);
    r = e.pedir();
    Codigo despues(e.ventana.get());
    QVERIFY(despues.abierto());
    QTest::mouseClick(despues.cancelar, Qt::LeftButton);
    ESPERAR_RESPUESTA(r, false);
  }

  void fallosSinBloqueoNoSobrevivenAlReinicio() {
    Escena e;
    auto r = e.pedir();
    Codigo c(e.ventana.get());
    e.fallar(c, 4);
    QTest::mouseClick(c.cancelar, Qt::LeftButton);
    ESPERAR_RESPUESTA(r, false);

    e.reiniciar();
    r = e.pedir();
    Codigo otro(e.ventana.get());
    e.fallar(otro, 1);
    QCOMPARE(e.estado().intentosFallidos(), 1);
    QVERIFY(!e.estado().bloqueadoHasta());
    QVERIFY(!e.guardado());
  }

  // What a new run makes of the stored record.
  void registroGuardado_data() {
    QTest::addColumn<std::optional<std::string>>("valor");
    QTest::addColumn<bool>("bloqueado");
    const Instante t = inicio();
    auto texto = [](QString s) { return std::optional<std::string>(s.toStdString()); };
    QTest::newRow("sin registro") << std::optional<std::string>() << false;
    QTest::newRow("vacío") << texto("") << false;
    QTest::newRow("ilegible") << texto("mañana") << false;
    QTest::newRow("fecha imposible") << texto("2026-02-30T10:00:00.000") << false;
    QTest::newRow("ya pasado") << texto(textoLocal(t + -1)) << false;
    QTest::newRow("en curso") << texto(textoLocal(t + 60 * kSegundo)) << true;
    QTest::newRow("en curso, sin fracción") << texto("2026-03-02T09:01:00") << true;
    QTest::newRow("en curso, forma básica") << texto("20260302T090100") << true;
    QTest::newRow("en curso, en UTC") << texto(textoUtc(t + 60 * kSegundo)) << true;
  }
  void registroGuardado() {
    QFETCH(std::optional<std::string>, valor);
    QFETCH(bool, bloqueado);
    Escena e;
    if (valor) e.seguro().escribir(kClaveBloqueoAdmin, *valor);
    auto r = e.pedir();
    if (bloqueado) {
      CERRAR_BLOQUEO(e.ventana.get());
      ESPERAR_RESPUESTA(r, false);
    } else {
      Codigo c(e.ventana.get());
      QVERIFY(c.abierto());
      c.probar(kCodigo);
      ESPERAR_RESPUESTA(r, true);
    }
    QCOMPARE(e.guardado(), valor);  // reading never rewrites it
  }

  // A calling screen that is gone gets false and no dialog, even while a lock is on.
  void pantallaYaCerrada_data() {
    QTest::addColumn<QString>("cuando");
    QTest::addColumn<bool>("bloqueado");
    QTest::newRow("antes de pedir") << "antes" << false;
    QTest::newRow("antes de pedir, con bloqueo") << "antes" << true;
    QTest::newRow("mientras se lee el bloqueo") << "lectura" << false;
    QTest::newRow("sin pantalla") << "nula" << false;
  }
  void pantallaYaCerrada() {
    QFETCH(QString, cuando);
    QFETCH(bool, bloqueado);
    // The store behind a gate, so that the screen can go while the read is under way.
    Escena e(Disco::puerta);
    if (bloqueado) e.seguro().escribir(kClaveBloqueoAdmin, textoLocal(inicio() + 60 * kSegundo).toStdString());
    if (cuando != "lectura") e.puerta->abrir();

    if (cuando == "antes") delete e.pantalla;
    auto r = std::make_shared<Respuesta>();
    recoger(pedirCodigoAdmin(cuando == "nula" ? nullptr : e.pantalla.data(), e.s()), r);
    if (cuando == "lectura") {
      QTest::qWait(20);
      QVERIFY(!r->hecha);
      delete e.pantalla;
      e.puerta->abrir();
    }
    ESPERAR_RESPUESTA(r, false);
    QVERIFY(e.estado().bloqueoLeido());
    QVERIFY(e.ventana->findChildren<DialogoKiosko*>().isEmpty());
  }

  // Only digits reach the field, six at most, typed or pasted; what is left is the code checked.
  void soloDigitos_data() {
    QTest::addColumn<bool>("pegar");
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QString>("queda");
    QTest::newRow("letras tecleadas") << false << "4a8b2c9d1e3f"
                                      << "482913";
    QTest::newRow("solo letras") << false << "abc xyz-+.é"
                                 << "";
    QTest::newRow("dígitos de otra escritura tecleados") << false << QString::fromUtf8("٤٨٢٩١٣") << "";
    QTest::newRow("siete dígitos") << false << "4829137"
                                   << "482913";
    QTest::newRow("pegado con guiones") << true << "48-29-13"
                                        << "482913";
    QTest::newRow("pegado con espacios y letras") << true << " 4 8 2 a 9 1 3 "
                                                  << "482913";
    QTest::newRow("pegado demasiado largo") << true << "48291355555"
                                            << "482913";
    QTest::newRow("pegado sin dígitos") << true << "código"
                                        << "";
    QTest::newRow("dígitos de otra escritura") << true << QString::fromUtf8("٤٨٢٩١٣") << "";
  }
  void soloDigitos() {
    QFETCH(bool, pegar);
    QFETCH(QString, entrada);
    QFETCH(QString, queda);
    Escena e;
    auto r = e.pedir();
    Codigo c(e.ventana.get());
    QVERIFY(c.abierto());
    if (pegar) {
      QGuiApplication::clipboard()->setText(entrada);
      QCOMPARE(QGuiApplication::clipboard()->text(), entrada);
      QTest::keySequence(c.editor, QKeySequence::Paste);
    } else {
      c.escribir(entrada);
    }
    QCOMPARE(c.editor->text(), queda);
    c.enviar();
    if (queda == kCodigo) {
      ESPERAR_RESPUESTA(r, true);
    } else {
      QVERIFY(c.abierto());
      QCOMPARE(e.estado().intentosFallidos(), 1);
    }
  }

  void validadorRecortaLoRecienInsertado() {
    // Typing into the middle of a full code keeps the code as it was.
    Escena e;
    auto r = e.pedir();
    Codigo c(e.ventana.get());
    c.escribir(QStringLiteral("123456"));
    c.editor->setCursorPosition(3);
    QTest::keyClicks(c.editor, QStringLiteral("9"));
    QCOMPARE(c.editor->text(), QStringLiteral("123456"));
    QCOMPARE(c.editor->cursorPosition(), 3);
    // A paste into the middle keeps what fits of it, and what stood after the cursor.
    c.editor->setText(QStringLiteral("12"));
    c.editor->setCursorPosition(1);
    QGuiApplication::clipboard()->setText(QStringLiteral("a34567b"));
    QTest::keySequence(c.editor, QKeySequence::Paste);
    QCOMPARE(c.editor->text(), QStringLiteral("134562"));
  }

  // A store that fails: the first prompt of the run reports it and shows nothing; later prompts open
  // without the stored lock, and a lock whose write fails still holds for this run.
  void almacenQueFalla() {
    Escena e(Disco::roto);

    auto r = e.pedir();
    QTRY_VERIFY(r->hecha);
    QVERIFY_THROWS_EXCEPTION(ErrorAlmacen, std::rethrow_exception(r->error));
    QCOMPARE(dialogosVisibles(e.ventana.get()), 0);
    QVERIFY(e.estado().bloqueoLeido());

    r = e.pedir();
    Codigo c(e.ventana.get());
    QVERIFY(c.abierto());
    e.fallar(c, 4);
    c.probar(kIncorrectos[0]);
    ESPERAR_RESPUESTA(r, false);

    r = e.pedir();
    CERRAR_BLOQUEO(e.ventana.get());
    ESPERAR_RESPUESTA(r, false);
  }

  // ---- The shell's close guard ----

  void sinVinculoCierraAlInstante() {
    Arranque a(false);
    QTRY_VERIFY(a.sigueAbierta());
    a.pedirCierre();
    QTRY_VERIFY(!a.ventana->isVisible());
    QVERIFY(a.ventana->findChildren<DialogoKiosko*>().isEmpty());
  }

  // On a linked PC only the correct code closes the window; anything else leaves it open in full
  // screen, the next request asks again, and a lock answers "Bloqueado".
  void conVinculoPideElCodigo_data() {
    QTest::addColumn<QString>("como");
    QTest::newRow("Cancelar") << "cancelar";
    QTest::newRow("tocar fuera") << "fuera";
    QTest::newRow("cinco incorrectos") << "bloqueo";
    QTest::newRow("codigo correcto") << "correcto";
  }
  void conVinculoPideElCodigo() {
    QFETCH(QString, como);
    Arranque a(true);
    QTRY_VERIFY(a.sigueAbierta());
    a.pedirCierre();
    Codigo c(a.ventana.get());
    QVERIFY(c.abierto());
    QCOMPARE(c.d->findChild<QLabel*>(QStringLiteral("TituloDialogo"))->text(), QStringLiteral("Cerrar el kiosko"));
    // A second request while the prompt is up does not stack another prompt.
    a.pedirCierre();
    QTest::qWait(50);
    QCOMPARE(dialogosVisibles(a.ventana.get()), 1);

    if (como == "correcto") {
      c.probar(kCodigo);
      QTRY_VERIFY(!a.ventana->isVisible());
      QVERIFY(!a.gestor->cierrePrevenido());
      return;
    }
    if (como == "cancelar") {
      QTest::mouseClick(c.cancelar, Qt::LeftButton);
    } else if (como == "fuera") {
      c.tocarFuera();
    } else {
      for (int i = 0; i < 5; ++i) c.probar(kIncorrectos[i]);
    }
    QTRY_VERIFY(!c.abierto());
    QTest::qWait(50);
    QVERIFY(a.sigueAbierta());

    // The next request asks again; after five wrong codes it answers "Bloqueado" instead.
    a.pedirCierre();
    if (como == "bloqueo") {
      CERRAR_BLOQUEO(a.ventana.get());
      QTRY_COMPARE(dialogosVisibles(a.ventana.get()), 0);
      QTest::qWait(50);
      QVERIFY(a.sigueAbierta());
    } else {
      Codigo otra(a.ventana.get());
      QVERIFY(otra.abierto());
      otra.probar(kCodigo);
      QTRY_VERIFY(!a.ventana->isVisible());
    }
  }
};

QTEST_MAIN(PruebaCodigoAdmin)
#include "prueba_admin.moc"
