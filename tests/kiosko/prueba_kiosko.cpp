// The kiosk screen driven as employees drive it (keys typed into the number field, the keypad clicked
// by name, physical digit, Backspace and Escape keys) against the stand-in server over real HTTP:
// a working day, the agreement, refusals, outages and offline records, the timers, revocation, the
// clock, the header and the dialogs; and a server whose successful answers have the wrong shape.
#include <QAccessible>
#include <QDir>
#include <QRawFont>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <atomic>
#include <functional>

#include "almacen_seguro_archivos.h"
#include "comun/correr.h"
#include "comun/servidores_locales.h"
#include "core/almacen.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/plantilla.h"
#include "core/plazo_de_marcha.h"
#include "core/recientes.h"
#include "core/servicios.h"
#include "core/tema.h"
#include "comun/escena.h"
#include "core/texto_externo.h"
#include "comun/tacto.h"
#include "pantallas/admin_page.h"
#include "pantallas/codigo_admin.h"
#include "pantallas/dialogo_acuerdo.h"
#include "pantallas/revincular.h"
#include "pantallas/dialogo_recientes.h"
#include "pantallas/puntos_pin.h"
#include "pantallas/reloj_kiosko.h"
#include "pantallas/texto_recortado.h"
#include "pantallas/kiosko_page.h"
#include "tarvelo/servidor/servidor.h"

using namespace tarvelo;
using namespace std::chrono_literals;
using tarvelo::pruebas::correr;
using Fase = KioskoPage::Fase;

namespace {

QString texto(const std::string& s) { return QString::fromStdString(s); }

// Durations short enough for tests; each test lengthens what it does not look at.
DuracionesKiosko rapidas() {
  DuracionesKiosko d;
  d.checada.resultado = 150ms;
  d.checada.error = 60s;
  d.checada.inactividadPin = 60s;
  d.checada.inactividadEleccion = 60s;
  return d;
}

struct Opciones {
  DuracionesKiosko duraciones = rapidas();
  std::string claveQueFalla;
  bool mostrar = true;
  const Reloj* reloj = nullptr;
  QString carpeta;  // the store's folder; a new one by default
  std::shared_ptr<ReproductorSonidos> sonidos;
};

pruebas::OpcionesKiosko opcionesDe(const QString& origen, const QString& token, const Opciones& o) {
  pruebas::OpcionesKiosko k;
  k.pc.origen = origen;
  k.pc.token = token;
  k.pc.silencio = 2s;
  k.pc.reloj = o.reloj;
  if (!o.claveQueFalla.empty())
    k.pc.envolver = [clave = o.claveQueFalla](std::shared_ptr<AlmacenSeguro> real) {
      return std::make_shared<pruebas::AlmacenQueFalla>(std::move(real), clave);
    };
  k.pc.carpeta = o.carpeta;
  k.pc.sonidos = o.sonidos;
  k.duraciones = o.duraciones;
  k.mostrar = o.mostrar;
  return k;
}

// A PC linked to the server at `origen`, showing the kiosk screen in a window of its own.
struct Pc {
  pruebas::KioskoEnVentana escena;
  QWidget* ventana;
  KioskoPage* pagina;

  Pc(const QString& origen, const QString& token, const Opciones& o = {})
      : escena(opcionesDe(origen, token, o)), ventana(escena.ventana()), pagina(escena.pagina()) {}

  Servicios& s() { return escena.servicios(); }
  FlujoChecada& f() const { return pagina->flujo(); }

  template <typename T = QWidget>
  T* w(const char* nombre) const {
    auto* encontrado = ventana->findChild<T*>(QLatin1String(nombre));
    if (!encontrado) qWarning("no existe %s", nombre);
    return encontrado;
  }
  QLineEdit* campo() const { return w<QLineEdit>("EditorNumero"); }
  void numero(const QString& n) {
    campo()->clear();
    QTest::keyClicks(campo(), n);
    QTest::keyClick(campo(), Qt::Key_Return);
  }
  void tocar(const QString& digitos) {
    for (const QChar d : digitos) QTest::mouseClick(w<QPushButton>(qPrintable("Tecla" + QString(d))), Qt::LeftButton);
  }
  // Keys as a physical keyboard sends them, to whatever has the focus.
  void teclear(Qt::Key tecla, Qt::KeyboardModifiers mod = Qt::NoModifier) {
    QWidget* destino = QApplication::focusWidget();
    QVERIFY2(destino, "nada tiene el foco");
    QTest::keyClick(destino, tecla, mod);
  }
  void entrarAlPin(const QString& n) {
    numero(n);
    QTRY_COMPARE(f().fase(), Fase::pin);
  }
  QString error() const { return f().error().value_or(QString()); }
  // The text a person reads: without the zero-width spaces that let a long run wrap.
  QString rotulo(const char* nombre) const { return w<QLabel>(nombre)->text().remove(QChar(0x200B)); }
};

// The stand-in server with employees of known PINs who accepted the agreement, and a kiosk linked to it.
struct Servidor {
  servidor::Servidor srv;
  std::string token;
  Servidor() {
    srv.iniciar();
    srv.fijarEsperaEntreRegistros(0s);
    srv.crearEmpleado({"2001", "Rosa Peña", std::string("246810"), std::nullopt});
    srv.crearEmpleado({"2002", "Iván Soto", std::string("135790"), std::string("ivan@espiga.mx")});
    srv.crearEmpleado({"2003", "Lucía Sin Pin", std::nullopt, std::nullopt});
    const Json r = pruebas::pedir(srv.origen(), "/api/kiosko/vincular",
                                  Json{{"codigo", srv.crearCodigo()},
                                       {"plataforma", "linux"},
                                       {"version", "1.0.1"},
                                       {"equipo", "prueba"},
                                       {"sistema", "prueba"}});
    token = r["token"].get<std::string>();
    aceptar("2001", "246810");
    aceptar("2002", "135790");
  }
  void aceptar(const std::string& numero, const std::string& pin) {
    const Json id =
        pruebas::pedir(srv.origen(), "/api/kiosko/identificar", Json{{"identificador", numero}, {"pin", pin}}, token);
    pruebas::pedir(srv.origen(), "/api/reloj/acuerdo", Json{{"acepto", true}}, id["token"].get<std::string>());
  }
  QString origen() const { return texto(srv.origen()); }
  int pedidos(const std::string& ruta) const {
    int n = 0;
    for (const auto& s : srv.solicitudes()) n += s.ruta == "/api" + ruta;
    return n;
  }
  std::vector<std::string> acciones(const std::string& numero) const {
    std::vector<std::string> a;
    for (const auto& r : srv.registros())
      if (r.numero == numero) a.push_back(r.accion);
    return a;
  }
};

// The sounds asked for, by name, so that a difference reads plainly.
QStringList nombres(const std::vector<Sonido>& sonidos) {
  QStringList r;
  for (const Sonido s : sonidos)
    r << (s == Sonido::registrado            ? QStringLiteral("registrado")
          : s == Sonido::guardadoSinConexion ? QStringLiteral("guardadoSinConexion")
                                             : QStringLiteral("rechazado"));
  return r;
}

// A kiosk whose server never answers, with the clock that times the taps on its header.
struct KioskoDeToques {
  pruebas::PuertoCerrado cerrado;
  RelojManual reloj{Instante::desdeSegundos(1'800'000'000)};
  Pc pc;
  KioskoDeToques() : pc(cerrado.origen(), QStringLiteral("tok"), opciones(&reloj)) {}
  static Opciones opciones(RelojManual* reloj) {
    Opciones o;
    o.duraciones.checada.config = 1h;
    o.reloj = reloj;
    return o;
  }
};

// Takes the kiosk to a phase as employee 2001 would: "pin"; "eleccion" (after an entrada, so the next
// PIN asks for the choice); "sinConexion" (the server refuses every call). Any other name leaves it in
// the number entry.
void llevarA(Pc& pc, Servidor& sv, const QString& vista) {
  if (vista == "eleccion") {
    pc.entrarAlPin("2001");
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QTRY_COMPARE(pc.f().fase(), Fase::id);
  }
  if (vista == "pin" || vista == "eleccion" || vista == "sinConexion") pc.entrarAlPin("2001");
  if (vista == "eleccion") {
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::eleccion);
  }
  if (vista == "sinConexion") {
    sv.srv.fijarFalla(servidor::Falla::rechazar);
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::sinConexion);
  }
}

// The font a button's label is drawn in: a label of its own inside it, or the button's.
QFont fuenteDeEtiqueta(QPushButton* b) {
  for (auto* l : b->findChildren<QLabel*>())
    if (!l->text().isEmpty() && l->text() == QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name))
      return l->font();
  return b->font();
}

// Where a button is drawn on top of its own fill: the bounds of the pixels, away from its edges,
// that differ from the fill.
QRect tintaDe(QWidget* b) {
  const QImage imagen = b->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const qreal escala = imagen.devicePixelRatio();
  const QColor fondo = imagen.pixelColor(imagen.width() / 2, int(5 * escala));
  QRect r;
  for (int y = int(6 * escala); y < imagen.height() - int(6 * escala); ++y)
    for (int x = int(6 * escala); x < imagen.width() - int(6 * escala); ++x) {
      const QColor c = imagen.pixelColor(x, y);
      if (qAbs(c.red() - fondo.red()) + qAbs(c.green() - fondo.green()) + qAbs(c.blue() - fondo.blue()) > 90)
        r |= QRect(int(x / escala), int(y / escala), 1, 1);
    }
  return r;
}

DialogoKiosko* dialogoVisible(QWidget* ventana) {
  for (auto* d : ventana->findChildren<DialogoKiosko*>())
    if (d->isVisible()) return d;
  return nullptr;
}

// The buttons of `raiz` that are shown but not whole in its window (outside it, or cut by a scroll
// area's edge); `vistos` collects the names of those that are.
QStringList noSeVenEnteros(QWidget* raiz, QStringList* vistos = nullptr) {
  QStringList fuera;
  const QRect ventana = raiz->window()->rect();
  for (auto* b : raiz->findChildren<QPushButton*>()) {
    if (!b->isVisible()) continue;
    const QRect r(b->mapTo(raiz->window(), QPoint(0, 0)), b->size());
    if (ventana.contains(r) && b->visibleRegion().boundingRect().size() == b->size()) {
      if (vistos) *vistos << b->objectName();
    } else {
      fuera << QStringLiteral("%1 (%2,%3 %4x%5)")
                   .arg(b->objectName())
                   .arg(r.x())
                   .arg(r.y())
                   .arg(r.width())
                   .arg(r.height());
    }
  }
  return fuera;
}

QCoro::Task<std::optional<bool>> abrirRevincular(QWidget* contexto, Servicios* s) {
  const bool r = co_await revincularConCodigo(contexto, *s);
  co_return r;
}

}  // namespace

class PruebaKiosko : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    pruebas::cargarFuentes();
    aplicarTema(*qApp, temaKiosko());
  }

  // ---- online ---------------------------------------------------------------------------------

  void unDiaCompletoEnLinea() {
    Servidor sv;
    Pc pc(sv.origen(), texto(sv.token));
    QTRY_COMPARE(pc.f().fase(), Fase::id);
    QVERIFY(pc.campo()->hasFocus());

    // Entrada: typed into the field, Enter, PIN on the keypad.
    pc.entrarAlPin("2001");
    QCOMPARE(pc.rotulo("TextoNumero"), QStringLiteral("Número: 2001"));
    QCOMPARE(pc.campo()->text(), QStringLiteral("2001"));  // kept until the reset
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QCOMPARE(pc.rotulo("ResultadoEtiqueta"), QStringLiteral("Entrada registrada"));
    QCOMPARE(pc.rotulo("ResultadoNombre"), QStringLiteral("Rosa Peña"));
    QVERIFY(pc.w("ResultadoHora")->isVisible());
    QVERIFY(!pc.rotulo("ResultadoHora").isEmpty());
    QVERIFY(pc.w("ResultadoMensaje")->isVisible());
    QVERIFY(!pc.f().ocupado());
    // The result timer returns to the number entry with everything cleared.
    QTRY_COMPARE(pc.f().fase(), Fase::id);
    QVERIFY(pc.campo()->text().isEmpty());
    QVERIFY(pc.f().digitos() == 0 && pc.f().identificador().isEmpty());

    // Salida with a meal break possible: the choice; "Salida a comida".
    pc.entrarAlPin("2001");
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::eleccion);
    QCOMPARE(pc.rotulo("Saludo"), QStringLiteral("Hola, Rosa Peña"));
    QTest::mouseClick(pc.w<QPushButton>("BotonComida"), Qt::LeftButton);
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QCOMPARE(pc.rotulo("ResultadoEtiqueta"), QStringLiteral("Salida a comida"));
    QTRY_COMPARE(pc.f().fase(), Fase::id);

    // pausa_fin is recorded without asking, typed on the physical keyboard this time.
    pc.entrarAlPin("2001");
    for (const Qt::Key k : {Qt::Key_2, Qt::Key_4, Qt::Key_6, Qt::Key_8, Qt::Key_1, Qt::Key_0}) pc.teclear(k);
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QCOMPARE(pc.rotulo("ResultadoEtiqueta"), QStringLiteral("Regreso de comida"));
    QTRY_COMPARE(pc.f().fase(), Fase::id);

    // Salida after the break: no choice.
    pc.entrarAlPin("2001");
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QCOMPARE(pc.rotulo("ResultadoEtiqueta"), QStringLiteral("Salida registrada"));
    QCOMPARE(sv.acciones("2001"), (std::vector<std::string>{"entrada", "pausa_inicio", "pausa_fin", "salida"}));

    // Another employee takes "Registrar salida" from the choice.
    QTRY_COMPARE(pc.f().fase(), Fase::id);
    for (int k = 0; k < 2; ++k) {
      pc.entrarAlPin("2002");
      pc.tocar("135790");
      if (k == 1) {
        QTRY_COMPARE(pc.f().fase(), Fase::eleccion);
        QTest::mouseClick(pc.w<QPushButton>("BotonSalida"), Qt::LeftButton);
      }
      QTRY_COMPARE(pc.f().fase(), Fase::resultado);
      QTRY_COMPARE(pc.f().fase(), Fase::id);
    }
    QCOMPARE(sv.acciones("2002"), (std::vector<std::string>{"entrada", "salida"}));

    // The recent records hold the result labels, newest first.
    QTRY_COMPARE(pc.s().recientes.registros().size(), size_t(5));
    QCOMPARE(textoDe(pc.s().recientes.registros()[0], "accion"), std::string("Salida registrada"));
    QCOMPARE(textoDe(pc.s().recientes.registros()[0], "nombre"), std::string("Iván Soto"));
    QCOMPARE(textoDe(pc.s().recientes.registros()[1], "accion"), std::string("Entrada registrada"));
    QCOMPARE(textoDe(pc.s().recientes.registros()[2], "accion"), std::string("Salida registrada"));
    QCOMPARE(textoDe(pc.s().recientes.registros()[3], "accion"), std::string("Regreso de comida"));
    QCOMPARE(pc.s().recientes.sugerida("2001"), Accion::entrada);
  }

  void conModoSinComidaLaSalidaSeRegistraSinPreguntar() {
    Servidor sv;
    sv.srv.fijarComidaModo("no");
    Pc pc(sv.origen(), texto(sv.token));
    QTRY_COMPARE(pc.s().almacen.comidaModo, QStringLiteral("no"));
    // The kiosk records no meal breaks even though the server would now allow one.
    sv.srv.fijarComidaModo("opcional");
    for (const char* esperada : {"Entrada registrada", "Salida registrada"}) {
      pc.entrarAlPin("2001");
      pc.tocar("246810");
      QTRY_COMPARE(pc.f().fase(), Fase::resultado);
      QCOMPARE(pc.rotulo("ResultadoEtiqueta"), QString::fromUtf8(esperada));
      QTRY_COMPARE(pc.f().fase(), Fase::id);
    }
    QCOMPARE(sv.acciones("2001"), (std::vector<std::string>{"entrada", "salida"}));
  }

  void elAcuerdoRechazadoNoRegistraYAceptadoSi() {
    Servidor sv;
    sv.srv.fijarAcuerdo(std::string("Acepto que mis registros de jornada se guarden."));
    Pc pc(sv.origen(), texto(sv.token));
    pc.entrarAlPin("2001");
    pc.tocar("246810");
    DialogoAcuerdo* d = nullptr;
    QTRY_VERIFY((d = pc.ventana->findChild<DialogoAcuerdo*>()) && d->isVisible());
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("TituloDialogo"))->text(),
             QStringLiteral("Acuerdo de registro de jornada"));
    QCOMPARE(pc.w<QPlainTextEdit>("TextoAcuerdo")->toPlainText(),
             QStringLiteral("Acepto que mis registros de jornada se guarden."));
    QVERIFY(pc.f().ocupado());
    // The keyboard is the dialog's: digits and Escape never reach the keypad beneath.
    QVERIFY(!pc.w("Tarjeta")->hasFocus());
    pc.teclear(Qt::Key_5);
    pc.teclear(Qt::Key_Escape);
    QCOMPARE(pc.f().fase(), Fase::pin);
    QVERIFY(d->isVisible());
    // A tap outside does not close it.
    QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(d->isVisible());
    QTest::mouseClick(pc.w<QPushButton>("BotonNoAcepto"), Qt::LeftButton);
    QTRY_COMPARE(pc.f().fase(), Fase::id);
    QVERIFY(pc.campo()->text().isEmpty());
    QVERIFY(!pc.f().ocupado());
    QCOMPARE(sv.pedidos("/reloj/acuerdo"), 2);  // the two of the fixture
    QCOMPARE(sv.pedidos("/reloj/checar"), 0);

    pc.entrarAlPin("2001");
    pc.tocar("246810");
    QPushButton* acepto = nullptr;
    QTRY_VERIFY((acepto = pc.w<QPushButton>("BotonAcepto")) && acepto->isVisible());
    QTest::mouseClick(acepto, Qt::LeftButton);
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QCOMPARE(pc.rotulo("ResultadoEtiqueta"), QStringLiteral("Entrada registrada"));
    QCOMPARE(sv.pedidos("/reloj/acuerdo"), 3);
  }

  void unPinIncorrectoYLasTeclasFisicas() {
    Servidor sv;
    Pc pc(sv.origen(), texto(sv.token));
    pc.entrarAlPin("2001");
    QVERIFY(pc.w("Tarjeta")->hasFocus());
    // Main row and numeric keypad digits, Backspace; letters do nothing.
    pc.teclear(Qt::Key_1);
    pc.teclear(Qt::Key_2, Qt::KeypadModifier);
    pc.teclear(Qt::Key_A);
    pc.teclear(Qt::Key_Space);
    QCOMPARE(pc.f().digitos(), 2);
    QCOMPARE(pc.w<PuntosPin>("PuntosPin")->llenos(), 2);
    QCOMPARE(pc.w("PuntosPin")->accessibleName(), QStringLiteral("2 de 6 dígitos"));
    pc.teclear(Qt::Key_Backspace);
    QCOMPARE(pc.f().digitos(), 1);
    QTest::mouseClick(pc.w<QPushButton>("TeclaBorrar"), Qt::LeftButton);
    QCOMPARE(pc.f().digitos(), 0);
    pc.teclear(Qt::Key_Backspace);  // nothing to delete
    // A key held down repeats itself: only its first press types.
    pc.teclear(Qt::Key_7);
    for (int k = 0; k < 8; ++k) {
      QKeyEvent repetida(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"), true);
      QApplication::sendEvent(QApplication::focusWidget(), &repetida);
    }
    QCOMPARE(pc.f().digitos(), 1);
    pc.teclear(Qt::Key_Backspace);
    QCOMPARE(pc.f().fase(), Fase::pin);

    pc.tocar("000000");
    QTRY_VERIFY(!pc.f().ocupado());
    QCOMPARE(pc.f().fase(), Fase::pin);
    QCOMPARE(pc.error(), QStringLiteral("PIN incorrecto. Vuelve a intentarlo."));
    QVERIFY(pc.w("ErrorPin")->isVisible());
    QVERIFY(pc.f().digitos() == 0);
    QCOMPARE(pc.w<PuntosPin>("PuntosPin")->llenos(), 0);
    // A typed digit clears the banner; a seventh digit cannot exist.
    pc.tocar("2");
    QVERIFY(!pc.f().error());
    QVERIFY(!pc.w("ErrorPin")->isVisible());

    // Escape and the keypad's close key both reset.
    pc.teclear(Qt::Key_Escape);
    QCOMPARE(pc.f().fase(), Fase::id);
    QTRY_VERIFY(pc.campo()->hasFocus());
    pc.entrarAlPin("2001");
    QTest::mouseClick(pc.w<QPushButton>("TeclaCancelar"), Qt::LeftButton);
    QCOMPARE(pc.f().fase(), Fase::id);
    // In the number entry, digits and Backspace edit the field.
    QTest::keyClicks(pc.campo(), "20011");
    QTest::keyClick(pc.campo(), Qt::Key_Backspace);
    QCOMPARE(pc.campo()->text(), QStringLiteral("2001"));
    QCOMPARE(pc.f().fase(), Fase::id);
  }

  // Each text of the failure table with the phase it leaves.
  // The whole keypad and "Cancelar" are on screen without scrolling on the screens kiosks have, with
  // the revocation banner raised as well: the clock gives up height before the card scrolls.
  // Every phase and dialog shows all its buttons whole, without scrolling, on the screens kiosks have,
  // with the deactivation banner or without it; the card gives up height in the order the screen
  // says, never below what a finger hits. A 1920 x 1080 screen keeps every full size.
  // The pages after the number entry are built once the screen is on view; a number confirmed before
  // that (a window not yet painted) builds the PIN's page on the spot, and the record goes through.
  void unNumeroAntesDelPrimerCuadroLlegaAlPin() {
    Servidor sv;
    Opciones o;
    o.mostrar = false;
    Pc pc(sv.origen(), texto(sv.token), o);
    QVERIFY(!pc.ventana->findChild<QWidget*>(QStringLiteral("PaginaPin")));
    pc.entrarAlPin("2001");
    pc.ventana->show();
    QVERIFY(QTest::qWaitForWindowExposed(pc.ventana));
    QVERIFY(pc.w("PaginaPin")->isVisible());
    QVERIFY(!pc.w("PaginaId")->isVisible());
    QCOMPARE(pc.rotulo("TextoNumero"), QStringLiteral("Número: 2001"));
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QVERIFY(pc.w("PaginaResultado")->isVisible());
    QCOMPARE(sv.acciones("2001"), std::vector<std::string>{"entrada"});
  }

  void todoSeAlcanza_data() {
    QTest::addColumn<QSize>("tamano");
    QTest::addColumn<bool>("revocado");
    QTest::addColumn<QString>("vista");
    const QStringList vistas{"numero",    "pin",   "eleccion",    "sinConexion", "acuerdo",
                             "recientes", "ayuda", "codigoAdmin", "revincular"};
    const QList<QSize> tamanos{{800, 600},  {1024, 600},  {1093, 614}, {1280, 720},
                               {1366, 768}, {1920, 1080}, {1080, 1920}};
    for (const QSize& tamano : tamanos)
      for (const bool revocado : {false, true})
        for (const QString& vista : vistas)
          QTest::newRow(qPrintable(QStringLiteral("%1x%2%3 %4")
                                       .arg(tamano.width())
                                       .arg(tamano.height())
                                       .arg(revocado ? QStringLiteral(" desactivado") : QString(), vista)))
              << tamano << revocado << vista;
  }
  void todoSeAlcanza() {
    QFETCH(QSize, tamano);
    QFETCH(bool, revocado);
    QFETCH(QString, vista);
    Servidor sv;
    sv.srv.crearEmpleado({"2004", "Marta Ruiz", std::string("112233"), std::nullopt});
    // A company name on two lines of the header.
    sv.srv.fijarEmpresa("Panificadora y Repostería Industrial Hermanos Castañeda de Occidente, Planta Norte");
    Pc pc(sv.origen(), texto(sv.token));
    pc.ventana->resize(tamano);
    QTRY_VERIFY(pc.s().almacen.empresaNombre.has_value());
    llevarA(pc, sv, vista);
    if (vista == "sinConexion") QCOMPARE(pc.f().opcionesSinConexion().size(), size_t(4));
    std::optional<QCoro::Task<std::optional<bool>>> tarea;
    if (vista == "acuerdo") {
      QString largo;
      for (int k = 0; k < 200; ++k)
        largo += QStringLiteral("Cláusula %1: el registro de jornada es obligatorio. ").arg(k);
      tarea.emplace(abrirDialogo(std::make_unique<DialogoAcuerdo>(pc.pagina, largo)));
    } else if (vista == "recientes") {
      for (int k = 0; k < 5; ++k)
        correr(pc.s().recientes.agregar(QStringLiteral("Entrada registrada"), relojSistema().ahora(),
                                        QStringLiteral("Persona con un nombre bastante largo %1").arg(k), false));
      QTest::mouseClick(pc.w("BotonRecientes"), Qt::LeftButton);
    } else if (vista == "ayuda") {
      QTest::mouseClick(pc.w("BotonAyuda"), Qt::LeftButton);
    } else if (vista == "codigoAdmin") {
      tarea.emplace(pedirCodigoAdmin(pc.pagina, pc.s()));
    } else if (vista == "revincular") {
      tarea.emplace(abrirRevincular(pc.pagina, &pc.s()));
    }
    QTest::qWait(100);  // the configuration's answer may clear the revocation; raise it after
    pc.s().cola.marcarRevocado(revocado);
    QVERIFY(pc.w("BannerRevocado")->isVisible() == revocado);

    // What is on top: the open dialog, or the screen.
    QWidget* arriba = pc.pagina;
    if (vista != "numero" && vista != "pin" && vista != "eleccion" && vista != "sinConexion") {
      DialogoKiosko* d = nullptr;
      QTRY_VERIFY((d = dialogoVisible(pc.ventana)));
      arriba = d;
    }
    QStringList fuera;
    QStringList botones;
    (void)QTest::qWaitFor(
        [&] {
          fuera = noSeVenEnteros(arriba, &botones);
          return fuera.isEmpty();
        },
        3000);
    QVERIFY2(fuera.isEmpty(), qPrintable(fuera.join(u' ')));
    QVERIFY2(!botones.isEmpty(), qPrintable(botones.join(u' ')));
    if (arriba == pc.pagina) {
      // The heights are fitted on the turn after a change (here, the banner raised above).
      QTRY_COMPARE(pc.w<QScrollArea>("DesplazableTarjeta")->verticalScrollBar()->maximum(), 0);
      // Never below what a finger hits.
      for (auto* b : pc.pagina->findChildren<QPushButton*>())
        if (b->isVisible()) QVERIFY2(b->height() >= 44, qPrintable(b->objectName()));
      for (auto* t : pc.pagina->findChildren<QPushButton*>())
        if (t->isVisible() && t->property("tipo").toString() == QLatin1String("tecla"))
          QVERIFY2(t->height() >= 48, qPrintable(t->objectName()));
      if (vista == "pin") QVERIFY(pc.w("Tecla0")->isVisible());
      if (vista == "numero") QVERIFY(pc.w("TeclaNumero0")->isVisible());
      if (tamano.height() >= 1080 && vista == "pin") QCOMPARE(pc.w("Tecla0")->height(), 74);
      if (tamano.height() >= 1080 && vista == "sinConexion")
        QCOMPARE(pc.w("OpcionesSinConexion")->findChildren<QPushButton*>().first()->height(), 70);
    } else if (vista == "codigoAdmin" || vista == "revincular") {
      QCOMPARE(arriba->findChild<QScrollArea*>(QStringLiteral("ContenidoDialogo"))->verticalScrollBar()->maximum(), 0);
    }
    for (auto* d : pc.ventana->findChildren<DialogoKiosko*>()) d->done(DialogoKiosko::kDescartado);
    if (tarea) (void)correr(std::move(*tarea));
  }

  // The longest texts the bounds let in, wrapped inside the card and never over a key or a button: a
  // refusal of 300 characters without a space over the PIN's keys, a name of 120 characters on the
  // result; nothing cut, nothing scrolled.
  void losTextosMasLargosCaben_data() {
    QTest::addColumn<QSize>("tamano");
    for (const QSize t : {QSize(1280, 800), QSize(1366, 768), QSize(1080, 1920)})
      QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(t.width()).arg(t.height()))) << t;
  }
  void losTextosMasLargosCaben() {
    QFETCH(QSize, tamano);
    const std::string error(kLargoMensaje, 'X');
    std::string nombre;
    while (int(nombre.size()) < kLargoNombre) nombre += "Maximiliana ";
    nombre.resize(kLargoNombre);
    pruebas::ServidorLocal raro;
    std::atomic<bool> rechazar = true;
    raro.srv().Post("/api/kiosko/verificar",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    raro.srv().Post("/api/kiosko/identificar", [&](const httplib::Request&, httplib::Response& res) {
      if (rechazar) {
        res.status = 422;
        res.set_content(Json{{"error", error}}.dump(), "application/json");
      } else {
        res.set_content(Json{{"token", "t1"}, {"nombre", nombre}}.dump(), "application/json");
      }
    });
    raro.srv().Get("/api/reloj/estado", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"data":{"acuerdoAceptado":true,"siguiente":"entrada"}})", "application/json");
    });
    raro.srv().Post("/api/reloj/checar", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(Json{{"data", {{"mensaje", error}, {"hora", "08:00"}}}}.dump(), "application/json");
    });
    raro.iniciar();
    Opciones o;
    o.duraciones.checada.resultado = 1h;
    Pc pc(raro.origen(), QStringLiteral("tok"), o);
    pc.ventana->resize(tamano);

    // Every shown text of the card whole (as high as its wrapped lines) and clear of every shown button.
    const auto revisar = [&] {
      QStringList mal;
      auto* area = pc.w<QScrollArea>("DesplazableTarjeta");
      if (area->verticalScrollBar()->maximum() != 0) mal << QStringLiteral("se desplaza");
      const QRect vista(area->viewport()->mapTo(pc.ventana, QPoint(0, 0)), area->viewport()->size());
      const auto enVentana = [&](QWidget* w) { return QRect(w->mapTo(pc.ventana, QPoint(0, 0)), w->size()); };
      for (auto* l : pc.w("Tarjeta")->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty()) continue;
        const QRect r = enVentana(l);
        if (l->wordWrap() && l->height() < l->heightForWidth(l->width())) mal << l->objectName() + " cortado";
        if (!vista.contains(r)) mal << l->objectName() + " fuera";
        for (auto* b : pc.pagina->findChildren<QPushButton*>())
          if (b->isVisible() && enVentana(b).intersects(r)) mal << l->objectName() + " sobre " + b->objectName();
      }
      for (auto* b : pc.pagina->findChildren<QPushButton*>())
        if (b->isVisible() && b->property("tipo").toString() == QLatin1String("tecla") && b->height() < 48)
          mal << b->objectName() + " bajo";
      return mal;
    };
    QStringList mal;
    pc.entrarAlPin("2001");
    pc.tocar("246810");
    QTRY_COMPARE(pc.error(), QString::fromStdString(error));
    QVERIFY(pc.w("ErrorPin")->isVisible());
    (void)QTest::qWaitFor([&] { return (mal = revisar()).isEmpty(); }, 3000);
    QVERIFY2(mal.isEmpty(), qPrintable(mal.join(u", ")));

    rechazar = false;
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QCOMPARE(pc.rotulo("ResultadoNombre"), QString::fromStdString(nombre));
    (void)QTest::qWaitFor([&] { return (mal = revisar()).isEmpty(); }, 3000);
    QVERIFY2(mal.isEmpty(), qPrintable(mal.join(u", ")));
  }

  // A button with an icon draws its label itself, at its type's size and weight (20 / 800 filled,
  // 18 / 700 outlined), with the icon beside the label and the two together in the middle.
  void losBotonesConIconoLlevanSuEtiquetaALaMedida() {
    Servidor sv;
    Pc pc(sv.origen(), texto(sv.token));
    llevarA(pc, sv, QStringLiteral("eleccion"));
    QList<QPair<QPushButton*, int>> botones{{pc.w<QPushButton>("BotonComida"), 20},
                                            {pc.w<QPushButton>("BotonSalida"), 20}};
    const auto revisar = [&] {
      for (const auto& [b, tamano] : botones) {
        QTRY_VERIFY(b->isVisible());
        const QString nombre = b->objectName();
        const QFont f = fuenteDeEtiqueta(b);
        QCOMPARE(f.pixelSize(), tamano);
        QCOMPARE(f.weight(), tamano == 20 ? 800 : 700);
        QVERIFY2(!b->icon().isNull(), qPrintable(nombre));
        QCOMPARE(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), b->text());
        // The ink: the icon and the label, side by side, centred.
        const QRect tinta = tintaDe(b);
        const int ancho = b->iconSize().width() + QFontMetrics(f).horizontalAdvance(b->text());
        QVERIFY2(tinta.width() >= ancho - b->iconSize().width() / 2 && tinta.width() <= ancho + 12,
                 qPrintable(QStringLiteral("%1: tinta %2, esperado %3").arg(nombre).arg(tinta.width()).arg(ancho)));
        QVERIFY2(qAbs(tinta.center().x() - b->width() / 2) <= 8,
                 qPrintable(QStringLiteral("%1: centro %2 de %3").arg(nombre).arg(tinta.center().x()).arg(b->width())));
      }
    };
    revisar();
    QTest::mouseClick(pc.w<QPushButton>("BotonCancelarEleccion"), Qt::LeftButton);
    QTRY_COMPARE(pc.f().fase(), Fase::id);

    pc.entrarAlPin("2001");
    sv.srv.fijarFalla(servidor::Falla::rechazar);
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::sinConexion);
    botones.clear();
    for (auto* b : pc.w("OpcionesSinConexion")->findChildren<QPushButton*>())
      botones.append({b, b->property("opcion").toString() == QLatin1String("principal") ? 20 : 18});
    QCOMPARE(botones.size(), 4);
    revisar();
  }

  // Fingers on the keypad: a tap types its digit, also when the finger slides a few pixels before it
  // lifts; a drag off the key types nothing; two fingers at once type one digit, never two.
  void elTecladoAlTacto_data() {
    QTest::addColumn<QString>("gesto");
    QTest::addColumn<int>("digitos");
    QTest::newRow("toque") << "toque" << 1;
    QTest::newRow("toque que se desliza") << "desliza" << 1;
    QTest::newRow("arrastre fuera de la tecla") << "fuera" << 0;
    QTest::newRow("dos dedos a la vez") << "dos" << 1;
    QTest::newRow("dos dedos en la misma tecla") << "dosMisma" << 1;
  }
  void elTecladoAlTacto() {
    QFETCH(QString, gesto);
    QFETCH(int, digitos);
    pruebas::PuertoCerrado cerrado;
    Pc pc(cerrado.origen(), QStringLiteral("tok"));
    pc.entrarAlPin("2001");
    auto* uno = pc.w("Tecla1");
    auto* cinco = pc.w("Tecla5");
    QWidget* v = pc.ventana;
    auto* dedos = pruebas::pantallaTactil();
    const QPoint p1 = pruebas::enVentana(uno, uno->rect().center());
    const QPoint p5 = pruebas::enVentana(cinco, cinco->rect().center());
    if (gesto == "toque") pruebas::tocar(uno);
    if (gesto == "desliza") pruebas::tocar(uno, QPoint(6, 5));
    if (gesto == "fuera") pruebas::arrastrar(uno, uno->rect().center(), uno->rect().center() + QPoint(0, 200), 6);
    if (gesto == "dos" || gesto == "dosMisma") {
      const QPoint segundo = gesto == "dos" ? p5 : p1 + QPoint(10, 6);
      QTest::touchEvent(v, dedos).press(0, p1, v);
      QTest::touchEvent(v, dedos).stationary(0).press(1, segundo, v);
      QTest::touchEvent(v, dedos).release(0, p1, v).stationary(1);
      QTest::touchEvent(v, dedos).release(1, segundo, v);
    }
    QTest::qWait(20);
    QCOMPARE(pc.f().digitos(), digitos);
    // The keyboard stays with the card: the physical keys go on typing.
    pc.teclear(Qt::Key_7);
    QCOMPARE(pc.f().digitos(), digitos + 1);
  }

  // The header, the choice and the banner by touch: five taps on the header open the administrator
  // prompt; the header's buttons open their dialogs and do not count; a tap chooses.
  void elEncabezadoYLosBotonesAlTacto() {
    KioskoDeToques k;
    Pc& pc = k.pc;
    RelojManual& relojToques = k.reloj;
    correr(pc.s().almacen.definirAdmin(QStringLiteral("482913")));
    QSignalSpy gesto(pc.pagina, &KioskoPage::gestoAdministrador);
    auto* encabezado = pc.w("Encabezado");
    for (int k = 0; k < 4; ++k) {
      pruebas::tocar(encabezado, QPoint(3, 2), QPoint(8 + k, 8));
      relojToques.avanzar(kMicrosPorSegundo);
    }
    pruebas::tocar(pc.w("BotonRecientes"));
    DialogoKiosko* d = nullptr;
    QTRY_VERIFY((d = dialogoVisible(pc.ventana)));
    QCOMPARE(d->objectName(), QStringLiteral("DialogoRecientes"));
    pruebas::tocar(pc.w("BotonCerrar"));
    QTRY_VERIFY(!dialogoVisible(pc.ventana));
    QCOMPARE(gesto.count(), 0);
    pruebas::tocar(encabezado, {}, QPoint(20, 20));
    QCOMPARE(gesto.count(), 1);
    QTRY_VERIFY((d = dialogoVisible(pc.ventana)) && d->objectName() == QStringLiteral("DialogoCodigoAdmin"));
    // The code on the prompt's own keys, by touch.
    for (const QChar c : QStringLiteral("482913")) pruebas::tocar(d->findChild<QWidget*>(QStringLiteral("Tecla") + c));
    QCOMPARE(d->findChild<QLineEdit*>(QStringLiteral("EditorCodigoAdmin"))->text(), QStringLiteral("482913"));
    pruebas::tocar(d->findChild<QWidget*>(QStringLiteral("BotonCancelar")));
    QTRY_VERIFY(!dialogoVisible(pc.ventana));

    // The banner's button by touch opens the relink dialog.
    pc.s().cola.marcarRevocado(true);
    QTRY_VERIFY(pc.w("BotonRevincular")->isVisible());
    pruebas::tocar(pc.w("BotonRevincular"), QPoint(4, -3));
    QTRY_VERIFY((d = dialogoVisible(pc.ventana)) && d->objectName() == QStringLiteral("DialogoRevincular"));
    pruebas::tocar(d->findChild<QWidget*>(QStringLiteral("BotonCancelar")));
    QTRY_VERIFY(!dialogoVisible(pc.ventana));
    QTRY_VERIFY(pc.campo()->hasFocus());
  }

  // What scrolls follows a finger, and a drag that starts on a control never presses it: the help and
  // the agreement on a low window.
  void arrastrarDesplaza_data() {
    QTest::addColumn<QString>("vista");
    QTest::newRow("ayuda") << "ayuda";
    QTest::newRow("acuerdo") << "acuerdo";
  }
  void arrastrarDesplaza() {
    QFETCH(QString, vista);
    pruebas::PuertoCerrado cerrado;
    Pc pc(cerrado.origen(), QStringLiteral("tok"));
    pc.ventana->resize(800, 600);
    std::optional<QCoro::Task<std::optional<bool>>> tarea;
    if (vista == "ayuda") {
      pruebas::tocar(pc.w("BotonAyuda"));
    } else {
      QString largo;
      for (int k = 0; k < 200; ++k)
        largo += QStringLiteral("Cláusula %1: el registro de jornada es obligatorio.\n").arg(k);
      tarea.emplace(abrirDialogo(std::make_unique<DialogoAcuerdo>(pc.pagina, largo)));
    }
    DialogoKiosko* d = nullptr;
    QTRY_VERIFY((d = dialogoVisible(pc.ventana)));
    QAbstractScrollArea* area =
        vista == "ayuda"
            ? static_cast<QAbstractScrollArea*>(d->findChild<QScrollArea*>(QStringLiteral("ContenidoDialogo")))
            : d->findChild<QPlainTextEdit*>(QStringLiteral("TextoAcuerdo"));
    QVERIFY(area);
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    QWidget* vista_ = area->viewport();
    const QPoint abajo(vista_->width() / 2, vista_->height() - 20);
    pruebas::arrastrar(vista_, abajo, abajo - QPoint(0, vista_->height() / 2));
    QTRY_VERIFY(area->verticalScrollBar()->value() > 0);
    QVERIFY(d->isVisible());
    for (auto* dd : pc.ventana->findChildren<DialogoKiosko*>()) dd->done(DialogoKiosko::kDescartado);
    if (tarea) (void)correr(std::move(*tarea));
  }

  // Every key and button shows that it is pressed while the finger is still down, and a finger that
  // slides off before it lifts presses nothing.
  void cadaBotonSeVePresionado_data() {
    QTest::addColumn<QString>("vista");
    for (const char* v : {"numero", "pin", "eleccion", "sinConexion", "codigoAdmin", "revincular", "acuerdo"})
      QTest::newRow(v) << QString::fromLatin1(v);
  }
  void cadaBotonSeVePresionado() {
    QFETCH(QString, vista);
    Servidor sv;
    Pc pc(sv.origen(), texto(sv.token));
    llevarA(pc, sv, vista);
    QTest::qWait(100);
    pc.s().cola.marcarRevocado(true);  // the banner's button as well
    std::optional<QCoro::Task<std::optional<bool>>> tarea;
    if (vista == "codigoAdmin") tarea.emplace(pedirCodigoAdmin(pc.pagina, pc.s()));
    if (vista == "revincular") tarea.emplace(abrirRevincular(pc.pagina, &pc.s()));
    if (vista == "acuerdo")
      tarea.emplace(abrirDialogo(std::make_unique<DialogoAcuerdo>(pc.pagina, QStringLiteral("Acepto el registro."))));
    QWidget* arriba = pc.pagina;
    if (tarea) {
      DialogoKiosko* d = nullptr;
      QTRY_VERIFY((d = dialogoVisible(pc.ventana)));
      arriba = d;
    }
    QTest::qWait(50);
    const int faseAntes = int(pc.f().fase());
    const int digitosAntes = pc.f().digitos();
    QStringList sinSenal;
    int revisados = 0;
    for (auto* b : arriba->findChildren<QPushButton*>()) {
      if (!b->isVisible() || !b->isEnabled()) continue;
      ++revisados;
      const QImage suelto = b->grab().toImage();
      pruebas::apoyar(b);
      QTest::qWait(30);
      const QImage presionado = b->grab().toImage();
      if (!b->isDown() || presionado == suelto) sinSenal << b->objectName();
      // Off the button before it lifts: nothing happens.
      pruebas::mover(b, QPoint(b->width() / 2, b->height() + 300));
      pruebas::levantar(b, QPoint(b->width() / 2, b->height() + 300));
      QTest::qWait(10);
      QVERIFY2(!b->isDown(), qPrintable(b->objectName()));
    }
    QVERIFY2(sinSenal.isEmpty(), qPrintable(sinSenal.join(u' ')));
    QVERIFY(revisados >= 2);
    QCOMPARE(int(pc.f().fase()), faseAntes);
    QCOMPARE(pc.f().digitos(), digitosAntes);
    QVERIFY(!tarea || dialogoVisible(pc.ventana));
    for (auto* d : pc.ventana->findChildren<DialogoKiosko*>()) d->done(DialogoKiosko::kDescartado);
    if (tarea) (void)correr(std::move(*tarea));
  }

  // The kiosk draws in the face the package ships: a file of it for every weight the theme uses (and
  // none it does not), and the screen's texts in it.
  void laLetraEsLaDelPaquete() {
    QDir carpeta(QStringLiteral(TARVELO_CARPETA_FUENTES));
    const QStringList archivos = carpeta.entryList({QStringLiteral("%1-*.otf").arg(kFamiliaTexto)}, QDir::Files);
    QCOMPARE(archivos.size(), qsizetype(std::size(kPesosTexto)));
    for (const QString& archivo : archivos)
      QVERIFY2(QRawFont(carpeta.filePath(archivo), 20).isValid(), qPrintable(archivo));
    QVERIFY(carpeta.exists(QStringLiteral("LICENCIA-Inter.txt")));

    pruebas::PuertoCerrado cerrado;
    Pc pc(cerrado.origen(), QStringLiteral("tok"));
    for (const char* nombre : {"BotonContinuar", "NombreEmpresa", "Reloj"})
      QCOMPARE(QFontInfo(pc.w(nombre)->font()).family(), QString::fromLatin1(kFamiliaTexto));
    for (const int peso : kPesosTexto) {
      QFont f(QString::fromLatin1(kFamiliaTexto));
      f.setPixelSize(20);
      f.setWeight(QFont::Weight(peso));
      QCOMPARE(int(QFontInfo(f).weight()), peso);
    }
  }

  void losTextosDeError() {
    Servidor sv;
    Pc pc(sv.origen(), texto(sv.token));

    // A stuck key or scanner fills the field no further than a badge ever needs.
    QTest::keyClicks(pc.campo(), QString(kLargoNumero + 100, QLatin1Char('7')));
    QCOMPARE(pc.campo()->text().size(), kLargoNumero);

    // Empty after trimming.
    pc.numero("   ");
    QCOMPARE(pc.error(), QStringLiteral("Escribe tu número de empleado o escanea tu credencial."));
    QCOMPARE(pc.f().fase(), Fase::id);
    QVERIFY(pc.w("ErrorNumero")->isVisible());
    QCOMPARE(sv.pedidos("/kiosko/verificar"), 0);

    // Refused by "/kiosko/verificar": the server's text; the field keeps the number, selected.
    pc.numero("9999");
    QTRY_VERIFY(!pc.f().ocupado());
    QCOMPARE(pc.f().fase(), Fase::id);
    QVERIFY(!pc.error().isEmpty());
    QCOMPARE(pc.campo()->selectedText(), QStringLiteral("9999"));
    QVERIFY(pc.campo()->hasFocus());

    // "/reloj/checar" refused: the employee's session ran out while choosing. The server's text, back
    // to the PIN.
    pc.entrarAlPin("2001");
    QVERIFY(!pc.f().error());  // moving to the PIN clears the banner
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QTRY_COMPARE(pc.f().fase(), Fase::id);
    pc.entrarAlPin("2001");
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::eleccion);
    sv.srv.adelantarReloj(std::chrono::minutes(11));
    QTest::mouseClick(pc.w<QPushButton>("BotonSalida"), Qt::LeftButton);
    QTRY_VERIFY(!pc.f().ocupado());
    QCOMPARE(pc.f().fase(), Fase::pin);
    QVERIFY(!pc.error().isEmpty());
    QVERIFY(pc.error() != QStringLiteral("Se perdió la conexión. Vuelve a intentarlo."));
    QVERIFY(pc.w("ErrorPin")->isVisible());
    QVERIFY(pc.f().digitos() == 0);

    // The server takes "/reloj/checar" and never answers: the kiosk cannot say whether the record was
    // made and says so; nothing stored.
    sv.srv.fijarFalla(servidor::Falla::colgar, 503, {"/api/reloj/checar"});
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::eleccion);
    QTest::mouseClick(pc.w<QPushButton>("BotonSalida"), Qt::LeftButton);
    QTRY_COMPARE(sv.srv.colgadas(), 1);
    QVERIFY(pc.f().ocupado());
    QVERIFY(!pc.w<QPushButton>("BotonSalida")->isEnabled());
    QTRY_COMPARE(pc.error(), kSinConfirmar);
    QCOMPARE(pc.f().fase(), Fase::pin);
    QVERIFY(pc.f().digitos() == 0);
    QVERIFY(pc.s().cola.pendientes().empty());
    for (auto* t : pc.w("Teclado")->findChildren<QPushButton*>()) QVERIFY(t->isEnabled());
    // The server still holds the request: nothing new is recorded while the kiosk says so.
    QCOMPARE(sv.acciones("2001"), std::vector<std::string>{"entrada"});
  }

  void mientrasEsperaTodoSeDesactivaYEscapeSaleSinQueLaRespuestaTardiaMande() {
    Servidor sv;
    Pc pc(sv.origen(), texto(sv.token));
    sv.srv.fijarFalla(servidor::Falla::colgar, 503, {"/api/kiosko/verificar"});
    pc.numero("2001");
    QTRY_COMPARE(sv.srv.colgadas(), 1);
    auto* continuar = pc.w<QPushButton>("BotonContinuar");
    QCOMPARE(continuar->text(), QStringLiteral("Verificando…"));
    QVERIFY(!continuar->isEnabled());
    // The employee may already be typing the PIN: it never lands in the number field, in clear.
    QTest::keyClicks(pc.campo(), "4821");
    QCOMPARE(pc.campo()->text(), QStringLiteral("2001"));
    sv.srv.fijarFalla(servidor::Falla::colgar, 503, {"/api/kiosko/identificar"});
    QTRY_COMPARE(pc.f().fase(), Fase::pin);
    QCOMPARE(continuar->text(), QStringLiteral("Continuar"));

    pc.tocar("246810");
    QTRY_COMPARE(sv.srv.colgadas(), 1);
    for (auto* t : pc.w("Teclado")->findChildren<QPushButton*>())
      QVERIFY2(!t->isEnabled(), qPrintable(t->objectName()));
    QVERIFY(!pc.w<QPushButton>("BotonCancelarPin")->isEnabled());
    pc.teclear(Qt::Key_Backspace);  // refused while busy
    QCOMPARE(pc.f().digitos(), 6);
    // Escape works while busy; when the answer comes, the next employee's screen stays theirs.
    pc.teclear(Qt::Key_Escape);
    QCOMPARE(pc.f().fase(), Fase::id);
    QVERIFY(!pc.f().ocupado());
    QTest::keyClicks(pc.campo(), "20");
    sv.srv.fijarFalla(servidor::Falla::ninguna);
    QTRY_COMPARE(sv.pedidos("/kiosko/identificar"), 3);  // two of the fixture and this one
    QTest::qWait(300);
    QCOMPARE(pc.f().fase(), Fase::id);
    QCOMPARE(pc.campo()->text(), QStringLiteral("20"));
    QCOMPARE(sv.pedidos("/reloj/estado"), 0);
    QCOMPARE(sv.pedidos("/reloj/checar"), 0);
  }

  void unLectorDeCredencialesConEnterRepetidoVerificaUnaVez() {
    Servidor sv;
    sv.srv.fijarFalla(servidor::Falla::colgar, 503, {"/api/kiosko/verificar"});
    Pc pc(sv.origen(), texto(sv.token));
    const QString credencial = QStringLiteral("EMP|77|2001|Rosa Pena");
    // The scanner types the whole text in one burst and ends with Enter; a worn key repeats Enter.
    QTest::keyClicks(pc.campo(), credencial);
    for (int k = 0; k < 4; ++k) QTest::keyClick(pc.campo(), Qt::Key_Return);
    QCOMPARE(pc.campo()->text(), credencial);
    QTRY_COMPARE(sv.srv.colgadas(), 1);
    sv.srv.fijarFalla(servidor::Falla::ninguna);
    QTRY_COMPARE(pc.f().fase(), Fase::pin);
    for (int k = 0; k < 3; ++k) QTest::keyClick(pc.campo(), Qt::Key_Return);  // late Enters
    QTest::qWait(100);
    QCOMPARE(sv.pedidos("/kiosko/verificar"), 1);
    QCOMPARE(pc.f().identificador(), QStringLiteral("2001"));
    QCOMPARE(pc.f().fase(), Fase::pin);
  }

  // The employee number is read out of the badge's whole text: a long company field before it never
  // pushes the number past the field's bound (where a cut text would send another employee's number).
  void unaCredencialLargaDaSuNumero_data() {
    QTest::addColumn<int>("empresa");
    QTest::newRow("57 letras") << 57;
    QTest::newRow("200 letras") << 200;
  }
  void unaCredencialLargaDaSuNumero() {
    QFETCH(int, empresa);
    Servidor sv;
    Pc pc(sv.origen(), texto(sv.token));
    const QString credencial = QStringLiteral("EMP|%1|2001|X").arg(QString(empresa, QLatin1Char('A')));
    QTest::keyClicks(pc.campo(), credencial);
    QCOMPARE(pc.campo()->text(), credencial);
    QTest::keyClick(pc.campo(), Qt::Key_Return);
    QTRY_COMPARE(pc.f().fase(), Fase::pin);
    QCOMPARE(pc.f().identificador(), QStringLiteral("2001"));
    QCOMPARE(sv.pedidos("/kiosko/verificar"), 1);
  }

  // ---- offline --------------------------------------------------------------------------------

  void sinConexionAlIdentificarSeEligeYSeEnviaUnaVez_data() {
    QTest::addColumn<QString>("modo");
    QTest::addColumn<QStringList>("opciones");
    QTest::addColumn<QString>("principal");
    QTest::addColumn<QString>("elegida");
    QTest::addColumn<QString>("etiqueta");
    QTest::newRow("opcional") << "opcional" << QStringList{"pausa_inicio", "entrada", "pausa_fin", "salida"}
                              << "pausa_inicio"
                              << "pausa_inicio"
                              << "Salida a comida · sin conexión";
    QTest::newRow("sin comida") << "no" << QStringList{"entrada", "salida"} << ""
                                << "salida"
                                << "Salida · sin conexión";
  }
  void sinConexionAlIdentificarSeEligeYSeEnviaUnaVez() {
    QFETCH(QString, modo);
    QFETCH(QStringList, opciones);
    QFETCH(QString, principal);
    QFETCH(QString, elegida);
    QFETCH(QString, etiqueta);
    Servidor sv;
    sv.srv.fijarComidaModo(modo.toStdString());
    Pc pc(sv.origen(), texto(sv.token));
    QTRY_COMPARE(pc.s().almacen.comidaModo, modo);
    pc.entrarAlPin("2001");
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);  // entrada, online
    QTRY_COMPARE(pc.f().fase(), Fase::id);
    QCOMPARE(pc.s().recientes.sugerida("2001"), Accion::pausaInicio);

    pc.entrarAlPin("2001");
    sv.srv.fijarFalla(servidor::Falla::rechazar);
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::sinConexion);
    QVERIFY(!pc.f().ocupado());
    QStringList vistas;
    QString primaria;
    for (auto* b : pc.w("OpcionesSinConexion")->findChildren<QPushButton*>()) {
      if (b->isHidden()) continue;
      const QString accion = b->objectName().mid(QStringLiteral("Opcion_").size());
      vistas << accion;
      if (b->property("opcion").toString() == QLatin1String("principal")) primaria += accion;
    }
    QCOMPARE(vistas, opciones);
    QCOMPARE(primaria, principal);

    // A double tap stores one record.
    auto* boton = pc.w<QPushButton>(qPrintable("Opcion_" + elegida));
    QTest::mouseClick(boton, Qt::LeftButton);
    QTest::mouseClick(boton, Qt::LeftButton);
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QCOMPARE(pc.rotulo("ResultadoEtiqueta"), etiqueta);
    QCOMPARE(pc.rotulo("ResultadoMensaje"),
             QStringLiteral("Se guardó en este equipo y se enviará solo cuando haya internet."));
    QVERIFY(!pc.w("ResultadoHora")->isVisible());
    QCOMPARE(pc.w<QLabel>("IconoResultado")->text(), textoIcono(iconos::nubeApagada));
    QCOMPARE(pc.s().cola.pendientes().size(), size_t(1));
    QCOMPARE(textoDe(pc.s().cola.pendientes()[0], "accion"), elegida.toStdString());
    QCOMPARE(textoDe(pc.s().cola.pendientes()[0], "pin"), std::string("246810"));
    QCOMPARE(pc.rotulo("InsigniaPendientes"), QStringLiteral("1 por enviar"));
    QVERIFY(pc.w("InsigniaPendientes")->isVisible());
    QCOMPARE(pc.s().recientes.sugerida("2001"), elegida == "salida" ? Accion::entrada : Accion::pausaFin);
    QTRY_COMPARE(pc.f().fase(), Fase::id);

    // The queue's next run delivers it, once.
    sv.srv.fijarFalla(servidor::Falla::ninguna);
    QCOMPARE(correr(pc.s().cola.sincronizar()), 1);
    QCOMPARE(correr(pc.s().cola.sincronizar()), 0);
    QCOMPARE(sv.acciones("2001"), (std::vector<std::string>{"entrada", elegida.toStdString()}));
    QVERIFY(sv.srv.registros().back().sinConexion);
    QVERIFY(!pc.w("InsigniaPendientes")->isVisible());
  }

  void sinConexionConLaPlantilla() {
    Servidor sv;
    Pc pc(sv.origen(), texto(sv.token));
    // No roster yet: any number goes on to the PIN.
    sv.srv.fijarFalla(servidor::Falla::rechazar);
    pc.entrarAlPin("4242");
    QCOMPARE(pc.f().identificador(), QStringLiteral("4242"));
    QTest::mouseClick(pc.w<QPushButton>("BotonCancelarPin"), Qt::LeftButton);
    QCOMPARE(pc.f().fase(), Fase::id);

    sv.srv.fijarFalla(servidor::Falla::ninguna);
    QVERIFY(correr(pc.s().plantilla.sincronizar()));
    sv.srv.fijarFalla(servidor::Falla::rechazar);
    struct Caso {
      const char* numero;
      const char* error;  // none: on to the PIN
    };
    const Caso casos[] = {
        {"4242", "No encontramos ese número de empleado. Revísalo o pregunta a tu encargado."},
        {"2003", "Todavía no tienes PIN para el kiosko. Pídelo a tu encargado."},
        {"ivan@espiga.mx", nullptr},
        {" 2001 ", nullptr},
    };
    for (const Caso& c : casos) {
      pc.numero(QString::fromUtf8(c.numero));
      QTRY_VERIFY(!pc.f().ocupado());
      if (c.error) {
        QCOMPARE(pc.f().fase(), Fase::id);
        QCOMPARE(pc.error(), QString::fromUtf8(c.error));
        QCOMPARE(pc.campo()->selectedText(), QString::fromUtf8(c.numero));
      } else {
        QCOMPARE(pc.f().fase(), Fase::pin);
        QCOMPARE(pc.f().identificador(), QString::fromUtf8(c.numero).trimmed());
        pc.teclear(Qt::Key_Escape);
      }
    }
    // The roster's name goes with the offline record.
    pc.entrarAlPin("2001");
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::sinConexion);
    QTest::mouseClick(pc.w<QPushButton>("Opcion_entrada"), Qt::LeftButton);
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QCOMPARE(pc.rotulo("ResultadoNombre"), QStringLiteral("Rosa Peña"));
    QCOMPARE(pc.rotulo("ResultadoEtiqueta"), QStringLiteral("Entrada · sin conexión"));
    // An identifier with "@" has no roster name: the recent record says so.
    QTRY_COMPARE(pc.f().fase(), Fase::id);
    pc.entrarAlPin("ivan@espiga.mx");
    pc.tocar("135790");
    QTRY_COMPARE(pc.f().fase(), Fase::sinConexion);
    QTest::mouseClick(pc.w<QPushButton>("Opcion_entrada"), Qt::LeftButton);
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QVERIFY(!pc.w("ResultadoNombre")->isVisible());
    QTRY_COMPARE(textoDe(pc.s().recientes.registros()[0], "nombre"), std::string("Registro sin nombre"));
    QCOMPARE(pc.s().cola.pendientes().size(), size_t(2));
  }

  void unAlmacenQueFallaAlGuardarNoInvitaARepetir() {
    Servidor sv;
    Opciones o;
    o.claveQueFalla = "cola";
    Pc pc(sv.origen(), texto(sv.token), o);
    pc.entrarAlPin("2001");
    sv.srv.fijarFalla(servidor::Falla::rechazar);
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::sinConexion);
    QTest::mouseClick(pc.w<QPushButton>("Opcion_entrada"), Qt::LeftButton);
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QVERIFY(pc.rotulo("ResultadoMensaje").contains(QStringLiteral("No hace falta registrarlo otra vez.")));
    QCOMPARE(pc.rotulo("ResultadoEtiqueta"), QStringLiteral("Entrada · sin conexión"));
    QCOMPARE(pc.s().cola.pendientes().size(), size_t(1));
    QCOMPARE(pc.rotulo("InsigniaPendientes"), QStringLiteral("1 por enviar"));
    QVERIFY(pc.w("InsigniaPendientes")->isVisible());
    QTRY_COMPARE(pc.f().fase(), Fase::id);
    // Kept in memory, it still reaches the server.
    sv.srv.fijarFalla(servidor::Falla::ninguna);
    try {
      correr(pc.s().cola.sincronizar());
    } catch (const ErrorAlmacen&) {
      // the store still fails after the send; the server has the record all the same
    }
    QCOMPARE(sv.acciones("2001"), std::vector<std::string>{"entrada"});
  }

  // ---- sounds ---------------------------------------------------------------------------------

  // Whoever walks away right after the tap hears how it ended: each outcome asks once for its own
  // sound, and nothing before it (the number, the PIN's digits). Once the administration screen's
  // switch is off, as the store keeps it through a restart of the services, no outcome makes a sound.
  void cadaDesenlaceSuenaUnaVez_data() {
    QTest::addColumn<QString>("desenlace");
    QTest::addColumn<int>("sonido");  // a Sonido
    QTest::addColumn<int>("toques");  // taps on the switch before the restart
    const std::pair<const char*, Sonido> desenlaces[] = {{"registrado en línea", Sonido::registrado},
                                                         {"guardado sin conexión", Sonido::guardadoSinConexion},
                                                         {"PIN rechazado por el servidor", Sonido::rechazado},
                                                         {"error del servidor al registrar", Sonido::rechazado}};
    for (const auto& [desenlace, sonido] : desenlaces)
      for (const int toques : {0, 1, 2})
        QTest::newRow(qPrintable(QStringLiteral("%1, %2 toque(s)").arg(QString::fromUtf8(desenlace)).arg(toques)))
            << QString::fromUtf8(desenlace) << static_cast<int>(sonido) << toques;
  }
  void cadaDesenlaceSuenaUnaVez() {
    QFETCH(QString, desenlace);
    QFETCH(int, sonido);
    QFETCH(int, toques);
    const bool suena = toques % 2 == 0;
    Servidor sv;
    QTemporaryDir carpeta;
    Opciones o;
    o.carpeta = carpeta.path();
    {
      // The first run: the administrator taps the switch on the administration screen.
      Opciones primera = o;
      primera.mostrar = false;
      Pc antes(sv.origen(), texto(sv.token), primera);
      AdminPage admin(antes.s(), {});
      admin.resize(800, 600);
      admin.show();
      QVERIFY(QTest::qWaitForWindowExposed(&admin));
      auto* interruptor = admin.findChild<QPushButton*>(QStringLiteral("InterruptorSonidos"));
      QVERIFY(interruptor && interruptor->isChecked());
      for (int k = 1; k <= toques; ++k) {
        pruebas::tocar(interruptor, QPoint(2, 3));
        QTRY_COMPARE(antes.s().almacen.sonidos, k % 2 == 0);
        QCOMPARE(interruptor->isChecked(), k % 2 == 0);
      }
    }

    auto sonidos = std::make_shared<pruebas::SonidosAnotados>();
    o.sonidos = sonidos;
    Pc pc(sv.origen(), texto(sv.token), o);
    correr(pc.s().almacen.cargar());
    QCOMPARE(pc.s().almacen.sonidos, suena);

    pc.entrarAlPin("2001");
    pc.tocar("24681");
    QVERIFY(sonidos->pedidos.empty());
    if (desenlace.startsWith(u"registrado")) {
      pc.tocar("0");
      QTRY_COMPARE(pc.f().fase(), Fase::resultado);
      QCOMPARE(pc.rotulo("ResultadoEtiqueta"), QStringLiteral("Entrada registrada"));
    } else if (desenlace.startsWith(u"guardado")) {
      sv.srv.fijarFalla(servidor::Falla::rechazar);
      pc.tocar("0");
      QTRY_COMPARE(pc.f().fase(), Fase::sinConexion);
      QVERIFY(sonidos->pedidos.empty());  // the choice is still to be made
      QTest::mouseClick(pc.w<QPushButton>("Opcion_entrada"), Qt::LeftButton);
      QTRY_COMPARE(pc.f().fase(), Fase::resultado);
      QCOMPARE(pc.rotulo("ResultadoEtiqueta"), QStringLiteral("Entrada · sin conexión"));
    } else {
      if (desenlace.startsWith(u"error")) sv.srv.fijarFalla(servidor::Falla::error, 500, {"/api/reloj/checar"});
      pc.tocar(desenlace.startsWith(u"PIN") ? "9" : "0");
      QTRY_VERIFY(pc.f().error().has_value());
      QVERIFY(!pc.f().ocupado());
      QCOMPARE(pc.f().fase(), Fase::pin);
      QCOMPARE(sv.acciones("2001"), std::vector<std::string>{});
    }
    // Back to the number (the result's time is short here) or a moment after the error: still one.
    if (pc.f().fase() == Fase::resultado) QTRY_COMPARE(pc.f().fase(), Fase::id);
    QTest::qWait(50);
    QCOMPARE(nombres(sonidos->pedidos), suena ? nombres({static_cast<Sonido>(sonido)}) : QStringList());
  }

  // A sound that cannot play (its file is missing) never holds up a check-in, and the log says so the
  // first time only.
  void unSonidoQueNoSuenaSeDiceUnaVez() {
    const QString carpetaRegistro = qEnvironmentVariable("TARVELO_REGISTRO");
    if (carpetaRegistro.isEmpty()) QSKIP("Sin TARVELO_REGISTRO (CTest lo fija): no se sabe dónde está el registro.");
    const QString marca = QStringLiteral("falta-%1.wav").arg(QRandomGenerator::global()->generate64());
    Servidor sv;
    auto sonidos = std::make_shared<pruebas::SonidosAnotados>();
    sonidos->falla = ("No se encontró el sonido C:\\Kiosko\\data\\sonidos\\" + marca).toStdString();
    Opciones o;
    o.sonidos = sonidos;
    Pc pc(sv.origen(), texto(sv.token), o);
    for (const char* numero : {"2001", "2002"}) {
      pc.entrarAlPin(QString::fromLatin1(numero));
      pc.tocar(numero == std::string("2001") ? "246810" : "135790");
      QTRY_COMPARE(pc.f().fase(), Fase::resultado);
      QCOMPARE(pc.rotulo("ResultadoEtiqueta"), QStringLiteral("Entrada registrada"));
      QTRY_COMPARE(pc.f().fase(), Fase::id);
    }
    QCOMPARE(nombres(sonidos->pedidos), nombres({Sonido::registrado, Sonido::registrado}));
    QFile registro(QDir(carpetaRegistro).filePath(QStringLiteral("kiosko.log")));
    QVERIFY(registro.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(registro.readAll()).count(marca), 1);
  }

  // ---- timers ---------------------------------------------------------------------------------

  void lasDuracionesDeProduccion() {
    Servidor sv;
    Opciones o;
    o.duraciones = DuracionesKiosko{};
    Pc pc(sv.origen(), texto(sv.token), o);
    // The clock and the configuration are plain timers; what a person sees counts only running time.
    auto intervalo = [&](const char* nombre) {
      if (auto* t = pc.pagina->findChild<QTimer*>(QLatin1String(nombre))) return t->interval();
      return int(pc.pagina->findChild<PlazoDeMarcha*>(QLatin1String(nombre))->duracion().count());
    };
    auto activo = [&](const char* nombre) {
      if (auto* t = pc.pagina->findChild<QTimer*>(QLatin1String(nombre))) return t->isActive();
      return pc.pagina->findChild<PlazoDeMarcha*>(QLatin1String(nombre))->activo();
    };
    // The configuration is asked for once the screen is on view.
    QTRY_VERIFY(activo("TemporizadorReloj") && activo("TemporizadorConfig"));
    QCOMPARE(intervalo("TemporizadorReloj"), 1000);
    QCOMPARE(intervalo("TemporizadorConfig"), 120000);
    pc.numero("");
    QVERIFY(activo("TemporizadorError"));
    QCOMPARE(intervalo("TemporizadorError"), 6000);
    pc.entrarAlPin("2001");
    QVERIFY(activo("TemporizadorInactividad"));
    QCOMPARE(intervalo("TemporizadorInactividad"), 45000);
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QVERIFY(activo("TemporizadorResultado"));
    QCOMPARE(intervalo("TemporizadorResultado"), 5000);
    QVERIFY(!activo("TemporizadorInactividad"));  // nothing times out in the result
    pc.teclear(Qt::Key_Escape);  // nothing to do outside the PIN
    pc.pagina->findChild<PlazoDeMarcha*>(QStringLiteral("TemporizadorResultado"))->iniciar(1ms);
    QTRY_COMPARE(pc.f().fase(), Fase::id);
    pc.entrarAlPin("2001");
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::eleccion);
    QVERIFY(activo("TemporizadorInactividad"));
    QCOMPARE(intervalo("TemporizadorInactividad"), 30000);
  }

  void laInactividadSoloCuentaToques() {
    Servidor sv;
    Opciones o;
    o.duraciones.checada.inactividadPin = 600ms;
    Pc pc(sv.origen(), texto(sv.token), o);
    pc.entrarAlPin("2001");
    QElapsedTimer reloj;
    reloj.start();
    // Keys typed do not extend it.
    QTest::qWait(350);
    pc.teclear(Qt::Key_1);
    QTRY_COMPARE_WITH_TIMEOUT(pc.f().fase(), Fase::id, 2000);
    QVERIFY(pc.f().digitos() == 0);
    QVERIFY(pc.campo()->text().isEmpty());

    // A press anywhere on the screen re-arms it; in the number entry nothing times out.
    pc.entrarAlPin("2001");
    auto* temporizador = pc.pagina->findChild<PlazoDeMarcha*>(QStringLiteral("TemporizadorInactividad"));
    QTest::qWait(350);
    QTest::mousePress(pc.w("Reloj"), Qt::LeftButton);
    QTest::mouseRelease(pc.w("Reloj"), Qt::LeftButton);
    QVERIFY(temporizador->restante() > 400ms);
    QTRY_COMPARE_WITH_TIMEOUT(pc.f().fase(), Fase::id, 2000);
    QTest::mouseClick(pc.w("Reloj"), Qt::LeftButton);
    QVERIFY(!temporizador->activo());
  }

  void unSegundoErrorReemplazaAlPrimeroYDuraCompleto() {
    Servidor sv;
    Opciones o;
    o.duraciones.checada.error = 500ms;
    Pc pc(sv.origen(), texto(sv.token), o);
    pc.numero("");
    const QString primero = pc.error();
    QVERIFY(!primero.isEmpty());
    QTest::qWait(300);
    pc.numero("9999");
    QTRY_VERIFY(pc.error() != primero && !pc.error().isEmpty());
    const QString segundo = pc.error();
    auto* temporizador = pc.pagina->findChild<PlazoDeMarcha*>(QStringLiteral("TemporizadorError"));
    QVERIFY(temporizador->restante() > 300ms);  // restarted in full
    QTest::qWait(250);  // past the first one's end
    QCOMPARE(pc.error(), segundo);
    QTRY_VERIFY(!pc.f().error());
    QVERIFY(!pc.w("ErrorNumero")->isVisible());
  }

  // ---- revocation, configuration, clock -------------------------------------------------------

  void laRevocacionSeMuestraYSeQuita() {
    Servidor sv;
    Pc pc(sv.origen(), texto(sv.token));
    QTRY_COMPARE(sv.pedidos("/kiosko/config"), 1);
    QVERIFY(!pc.w("BannerRevocado")->isVisible());
    QVERIFY(sv.srv.revocarKiosko(sv.srv.kioscos().front().id));

    // 401 on the configuration.
    correr(pc.f().cargarConfig());
    QVERIFY(pc.s().cola.revocado);
    QVERIFY(pc.w("BannerRevocado")->isVisible());
    QCOMPARE(pc.w<QPushButton>("BotonRevincular")->text(), QStringLiteral("Vincular con código nuevo"));
    // The flow goes on: the server's own refusal is shown.
    pc.s().cola.marcarRevocado(false);
    QVERIFY(!pc.w("BannerRevocado")->isVisible());
    pc.numero("2001");
    QTRY_VERIFY(!pc.f().ocupado());
    QVERIFY(pc.s().cola.revocado);  // "revocado" in the refusal of "/kiosko/verificar"
    QVERIFY(pc.w("BannerRevocado")->isVisible());
    QCOMPARE(pc.f().fase(), Fase::id);

    // Linked again: the next good load removes it.
    const Json r = pruebas::pedir(sv.srv.origen(), "/api/kiosko/vincular",
                                  Json{{"codigo", sv.srv.crearCodigo()},
                                       {"plataforma", "linux"},
                                       {"version", "1.0.1"},
                                       {"equipo", "prueba"},
                                       {"sistema", "prueba"}},
                                  sv.token);
    pc.s().api.token = qtexto(r["token"].get<std::string>());
    correr(pc.f().cargarConfig());
    QVERIFY(!pc.s().cola.revocado);
    QVERIFY(!pc.w("BannerRevocado")->isVisible());
  }

  // The banner's button links the kiosk again with a new code; the screen then reads its
  // configuration again (the company may have changed its name meanwhile) and the banner goes.
  void vincularDesdeElAvisoRecargaLaConfiguracion() {
    Servidor sv;
    Pc pc(sv.origen(), texto(sv.token));
    QTRY_COMPARE(sv.pedidos("/kiosko/config"), 1);
    QVERIFY(sv.srv.revocarKiosko(sv.srv.kioscos().front().id));
    correr(pc.f().cargarConfig());
    QVERIFY(pc.w("BannerRevocado")->isVisible());
    sv.srv.fijarEmpresa("Taller Ruiz Hermanos");
    QTest::mouseClick(pc.w<QPushButton>("BotonRevincular"), Qt::LeftButton);
    QWidget* d = nullptr;
    QTRY_VERIFY((d = pc.w("DialogoRevincular")) && d->isVisible());
    const std::pair<const char*, QString> campos[] = {{"CampoCodigo", texto(sv.srv.crearCodigo())},
                                                      {"CampoAdmin", QStringLiteral("271828")},
                                                      {"CampoConfirmacion", QStringLiteral("271828")}};
    for (const auto& [campo, valor] : campos) QTest::keyClicks(d->findChild<CampoTexto*>(campo)->editor(), valor);
    QTest::mouseClick(d->findChild<QPushButton*>("BotonVincular"), Qt::LeftButton);
    QTRY_VERIFY(!pc.w("DialogoRevincular") || !pc.w("DialogoRevincular")->isVisible());
    QTRY_COMPARE(sv.pedidos("/kiosko/config"), 3);
    QTRY_COMPARE(pc.w<TextoRecortado>("NombreEmpresa")->text(), QStringLiteral("Taller Ruiz Hermanos"));
    QVERIFY(!pc.w("BannerRevocado")->isVisible());
    QVERIFY(pc.s().almacen.verificarAdmin(QStringLiteral("271828")));
  }

  void elRelojSigueLaHoraDelServidor() {
    QCOMPARE(textoHora(leerIso(u"2025-03-03T09:05:07").value()), QStringLiteral("09:05:07"));
    QCOMPARE(textoFecha(leerIso(u"2025-03-03T09:05:07").value()), QStringLiteral("lunes 3 de marzo de 2025"));
    QCOMPARE(textoFecha(leerIso(u"2026-09-13T23:59:59").value()), QStringLiteral("domingo 13 de septiembre de 2026"));
    QCOMPARE(textoHora(leerIso(u"2026-12-31T23:00:00").value()), QStringLiteral("23:00:00"));

    // The clock shows the time from the first frame, not from the first tick a second later.
    {
      pruebas::PuertoCerrado cerrado;
      Pc pc(cerrado.origen(), QStringLiteral("tok"));
      QCOMPARE(pc.w<RelojKiosko>("Reloj")->hora().size(), 8);
    }

    // A server two hours ahead: the offset, and the clock on it.
    servidor::Opciones o;
    o.reloj = [] { return std::chrono::system_clock::now() + 2h; };
    servidor::Servidor srv(o);
    srv.iniciar();
    const Json r = pruebas::pedir(srv.origen(), "/api/kiosko/vincular",
                                  Json{{"codigo", srv.crearCodigo()},
                                       {"plataforma", "linux"},
                                       {"version", "1.0.1"},
                                       {"equipo", "prueba"},
                                       {"sistema", "prueba"}});
    Pc pc(texto(srv.origen()), qtexto(r["token"].get<std::string>()));
    QTRY_VERIFY(pc.s().cola.desfase != 0);
    QVERIFY(qAbs(pc.s().cola.desfase - 7200 * kMicrosPorSegundo) < 5 * kMicrosPorSegundo);
    auto* reloj = pc.w<RelojKiosko>("Reloj");
    QTRY_COMPARE(reloj->hora(), textoHora(pc.s().cola.ahora()));
    QCOMPARE(reloj->fecha(), textoFecha(pc.s().cola.ahora()));
    // Windows high enough for the number's keys under a full clock.
    pc.ventana->resize(1280, 1000);
    QTRY_COMPARE(reloj->tamanoHora(), 150);  // 15 % of 1280, at most 150
    pc.ventana->resize(900, 1000);
    QTRY_COMPARE(reloj->tamanoHora(), 135);
  }

  // ---- answers of the wrong shape -------------------------------------------------------------

  void respuestasMalFormadas_data() {
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("cuerpo");
    QTest::addColumn<int>("fase");  // where the employee is left
    QTest::addColumn<QString>("mensaje");
    const QString inesperado = kRespuestaInesperada;
    QTest::newRow("verificar no es JSON") << "/api/kiosko/verificar"
                                          << "<html>ok</html>" << int(Fase::id) << inesperado;
    QTest::newRow("identificar no es JSON") << "/api/kiosko/identificar"
                                            << "ok" << int(Fase::pin) << inesperado;
    QTest::newRow("identificar sin token") << "/api/kiosko/identificar"
                                           << R"({"nombre":"Rosa"})" << int(Fase::pin) << inesperado;
    QTest::newRow("identificar token nulo") << "/api/kiosko/identificar"
                                            << R"({"token":null,"nombre":"Rosa"})" << int(Fase::pin) << inesperado;
    QTest::newRow("estado data no es objeto") << "/api/reloj/estado"
                                              << R"({"data":[1,2]})" << int(Fase::pin) << inesperado;
    QTest::newRow("estado sin siguiente") << "/api/reloj/estado"
                                          << R"({"data":{"acuerdoAceptado":true}})" << int(Fase::pin) << inesperado;
    QTest::newRow("estado siguiente nulo")
        << "/api/reloj/estado"
        << R"({"data":{"acuerdoAceptado":true,"siguiente":null}})" << int(Fase::pin) << inesperado;
    // The server took the record: its result is shown, without the texts it did not send.
    QTest::newRow("checar no es JSON") << "/api/reloj/checar"
                                       << "[]" << int(Fase::resultado) << QString();
    QTest::newRow("checar data no es objeto") << "/api/reloj/checar"
                                              << R"({"data":"ok"})" << int(Fase::resultado) << QString();
  }
  void respuestasMalFormadas() {
    QFETCH(QString, ruta);
    QFETCH(QString, cuerpo);
    QFETCH(int, fase);
    QFETCH(QString, mensaje);
    std::atomic<int> identificaciones = 0;
    pruebas::ServidorLocal raro;
    auto responder = [&](const std::string& r, const std::string& normal) {
      return [&, r, normal](const httplib::Request&, httplib::Response& res) {
        if (r == "/api/kiosko/identificar") ++identificaciones;
        if (ruta.toStdString() == r) {
          res.set_content(cuerpo.toStdString(), "application/json");
        } else {
          res.set_content(normal, "application/json");
        }
      };
    };
    raro.srv().Get("/api/kiosko/config", responder("/api/kiosko/config", R"({"data":{"empresa":"Taller Ruiz"}})"));
    raro.srv().Post("/api/kiosko/verificar", responder("/api/kiosko/verificar", R"({"ok":true})"));
    raro.srv().Post("/api/kiosko/identificar",
                    responder("/api/kiosko/identificar", R"({"token":"t1","nombre":"Rosa"})"));
    raro.srv().Get("/api/reloj/estado",
                   responder("/api/reloj/estado", R"({"data":{"acuerdoAceptado":true,"siguiente":"entrada"}})"));
    raro.srv().Post("/api/reloj/checar",
                    responder("/api/reloj/checar", R"({"data":{"mensaje":"Bien","hora":"08:00"}})"));
    raro.iniciar();
    Pc pc(raro.origen(), QStringLiteral("tok"));
    pc.numero("2001");
    QTRY_VERIFY(!pc.f().ocupado());
    if (pc.f().fase() == Fase::pin) {
      pc.tocar("246810");
      QTRY_VERIFY(!pc.f().ocupado());
    }
    QCOMPARE(int(pc.f().fase()), fase);
    QCOMPARE(pc.error(), mensaje);
    if (fase == int(Fase::resultado)) {
      QCOMPARE(pc.rotulo("ResultadoEtiqueta"), QStringLiteral("Entrada registrada"));
      QVERIFY(!pc.w("ResultadoHora")->isVisible());
      QTRY_COMPARE(pc.f().fase(), Fase::id);
      return;
    }
    // Usable: another attempt goes out.
    if (fase == int(Fase::pin)) {
      QVERIFY(pc.f().digitos() == 0);
      const int antes = identificaciones;
      pc.tocar("246810");
      QTRY_COMPARE(int(identificaciones), antes + 1);
      QTRY_VERIFY(!pc.f().ocupado());
    } else {
      QVERIFY(pc.w<QPushButton>("BotonContinuar")->isEnabled());
      pc.numero("2001");
      QTRY_VERIFY(!pc.f().ocupado());
    }
  }

  // What the server sends is drawn as the text it is, wherever it shows: the result, the banner of an
  // error, the recent records; markup is never read (an <img> would read files onto the screen).
  void elTextoDelServidorNoEsMarcado() {
    const std::string marcado = R"(<img src="/dev/zero"><b>Ana</b>)";
    pruebas::ServidorLocal raro;
    bool rechazar = true;
    raro.srv().Post("/api/kiosko/verificar", [&](const httplib::Request&, httplib::Response& res) {
      if (rechazar) {
        res.status = 422;
        res.set_content(Json{{"error", marcado}}.dump(), "application/json");
      } else {
        res.set_content("{}", "application/json");
      }
    });
    raro.srv().Post("/api/kiosko/identificar", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(Json{{"token", "t1"}, {"nombre", marcado}}.dump(), "application/json");
    });
    raro.srv().Get("/api/reloj/estado", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"data":{"acuerdoAceptado":true,"siguiente":"entrada"}})", "application/json");
    });
    raro.srv().Post("/api/reloj/checar", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(Json{{"data", {{"mensaje", marcado}, {"hora", "<i>08:00</i>"}}}}.dump(), "application/json");
    });
    raro.iniciar();
    Opciones o;
    o.duraciones.checada.resultado = 1h;
    Pc pc(raro.origen(), QStringLiteral("tok"), o);
    auto sinMarcado = [&] {
      QStringList leidas;
      for (auto* l : pc.ventana->findChildren<QLabel*>())
        if (l->isVisible() && l->text().contains(u'<') && l->textFormat() != Qt::PlainText) leidas << l->objectName();
      return leidas;
    };
    pc.numero("2001");
    QTRY_COMPARE(pc.error(), QString::fromStdString(marcado));
    QCOMPARE(pc.rotulo("ErrorNumero"), QString::fromStdString(marcado));
    QCOMPARE(sinMarcado(), QStringList());
    rechazar = false;
    pc.entrarAlPin("2001");
    pc.tocar("246810");
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QCOMPARE(pc.rotulo("ResultadoNombre"), QString::fromStdString(marcado));
    QCOMPARE(pc.rotulo("ResultadoMensaje"), QString::fromStdString(marcado));
    QCOMPARE(pc.rotulo("ResultadoHora"), QStringLiteral("<i>08:00</i>"));
    QCOMPARE(sinMarcado(), QStringList());
    QTest::mouseClick(pc.w("BotonRecientes"), Qt::LeftButton);
    QTRY_VERIFY(pc.w("DialogoRecientes") && pc.w("DialogoRecientes")->isVisible());
    QTRY_COMPARE(pc.rotulo("NombreReciente"), QString::fromStdString(marcado));
    QCOMPARE(sinMarcado(), QStringList());
  }

  void unaConfiguracionMalFormadaNoCambiaNada_data() {
    QTest::addColumn<QString>("cuerpo");
    QTest::newRow("data no es objeto") << R"({"data":"x"})";
    QTest::newRow("no es JSON") << "<html></html>";
    QTest::newRow("hora ilegible y valores nulos")
        << R"({"data":{"horaServidor":"mañana","empresa":null,"comidaModo":null,"logo":null}})";
    // Readable, but no server's clock: the offset it would give makes records the server refuses.
    QTest::newRow("hora del año 1") << R"({"data":{"horaServidor":"0001-01-01T00:00:00Z"}})";
    QTest::newRow("hora del año 9999") << R"({"data":{"horaServidor":"9999-12-31T23:59:59.999Z"}})";
  }
  void unaConfiguracionMalFormadaNoCambiaNada() {
    QFETCH(QString, cuerpo);
    pruebas::ServidorLocal raro;
    raro.srv().Get("/api/kiosko/config", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(cuerpo.toStdString(), "application/json");
    });
    raro.iniciar();
    Opciones o;
    o.mostrar = false;
    Pc pc(raro.origen(), QStringLiteral("tok"), o);
    pc.s().almacen.empresaNombre = QStringLiteral("Taller Ruiz");
    pc.s().almacen.comidaModo = QStringLiteral("no");
    pc.s().cola.desfase = 42;
    correr(pc.f().cargarConfig());
    QCOMPARE(pc.s().cola.desfase, int64_t(42));
    QCOMPARE(*pc.s().almacen.empresaNombre, QStringLiteral("Taller Ruiz"));
    QCOMPARE(pc.s().almacen.comidaModo, QStringLiteral("no"));
    QCOMPARE(pc.w<TextoRecortado>("NombreEmpresa")->text(), QStringLiteral("Taller Ruiz"));
  }

  // ---- header and dialogs ---------------------------------------------------------------------

  void elEncabezado() {
    KioskoDeToques k;
    Pc& pc = k.pc;
    RelojManual& relojToques = k.reloj;
    auto* nombre = pc.w<TextoRecortado>("NombreEmpresa");
    QCOMPARE(nombre->text(), QStringLiteral("Tarvelo"));
    QVERIFY(!pc.w("LogoEmpresa")->isVisible());
    QVERIFY(!pc.w("InsigniaPendientes")->isVisible());

    // A long name: two lines, the second cut with an ellipsis; a logo that does not decode: no tile.
    pc.s().almacen.empresaNombre = QStringLiteral(
        "Panificadora y Repostería Industrial Hermanos Castañeda de Occidente, "
        "Sociedad Anónima de Capital Variable, Planta Guadalajara Norte, Nave Industrial Número Tres, "
        "Turno Matutino, Vespertino y Nocturno, Departamento de Empaque y Distribución");
    pc.s().almacen.empresaLogo = QStringLiteral("data:image/png;base64,no es base64");
    correr(pc.f().cargarConfig());  // the header is drawn again after every configuration load
    QVERIFY(!pc.w("LogoEmpresa")->isVisible());
    const QStringList lineas = nombre->lineasVisibles();
    QCOMPARE(lineas.size(), 2);
    QVERIFY(lineas.last().endsWith(QChar(0x2026)));
    QCOMPARE(nombre->accessibleName(), textoMostrable(*pc.s().almacen.empresaNombre, kLargoNombre));
    // A real picture: the tile.
    QImage imagen(8, 8, QImage::Format_RGB32);
    imagen.fill(Qt::red);
    QByteArray png;
    QBuffer b(&png);
    imagen.save(&b, "PNG");
    pc.s().almacen.empresaLogo = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    correr(pc.f().cargarConfig());
    QVERIFY(pc.w("LogoEmpresa")->isVisible());

    // Twelve records waiting.
    for (int k = 0; k < 12; ++k)
      correr(pc.s().cola.agregar(QStringLiteral("2001"), QStringLiteral("246810"), QStringLiteral("entrada")));
    QCOMPARE(pc.rotulo("InsigniaPendientes"), QStringLiteral("12 por enviar"));
    QVERIFY(pc.w("InsigniaPendientes")->isVisible());

    // The administrator gesture: five quick taps anywhere on the row; the buttons do not count.
    QSignalSpy gesto(pc.pagina, &KioskoPage::gestoAdministrador);
    auto* encabezado = pc.w("Encabezado");
    auto tocar = [&](QWidget* donde, QPoint punto = {}) {
      QTest::mouseClick(donde, Qt::LeftButton, {}, punto.isNull() ? donde->rect().center() : punto);
      relojToques.avanzar(3 * kMicrosPorSegundo + 900'000);  // 3.9 s
    };
    for (int k = 0; k < 4; ++k)
      tocar(k % 2 ? encabezado : static_cast<QWidget*>(nombre), k == 2 ? QPoint(2, 2) : QPoint());
    QCOMPARE(gesto.count(), 0);
    tocar(pc.w("BotonAyuda"));  // not a tap of the gesture
    QCOMPARE(gesto.count(), 0);
    QTRY_VERIFY(pc.ventana->findChild<DialogoKiosko*>());
    for (auto* d : pc.ventana->findChildren<DialogoKiosko*>()) d->done(DialogoKiosko::kDescartado);
    relojToques.fijar(relojToques.ahora() + (-3 * kMicrosPorSegundo - 900'000));
    tocar(encabezado);
    QCOMPARE(gesto.count(), 1);
    // The gesture asks for the administrator code; dismissed, the kiosk stays as it was and the count
    // starts again from nothing.
    auto codigoVisible = [&]() -> DialogoKiosko* {
      for (auto* d : pc.ventana->findChildren<DialogoKiosko*>(QStringLiteral("DialogoCodigoAdmin")))
        if (d->isVisible()) return d;
      return nullptr;
    };
    QTRY_VERIFY(codigoVisible());
    codigoVisible()->done(DialogoKiosko::kDescartado);
    QTRY_VERIFY(!codigoVisible());
    for (int k = 0; k < 4; ++k) tocar(encabezado);
    QCOMPARE(gesto.count(), 1);
    // A pause of 4 s starts over: four more quick taps are not enough, a fifth is.
    relojToques.avanzar(100'000);
    tocar(encabezado);
    for (int k = 0; k < 3; ++k) tocar(encabezado);
    QCOMPARE(gesto.count(), 1);
    tocar(encabezado);
    QCOMPARE(gesto.count(), 2);
    QTRY_VERIFY(codigoVisible());
    codigoVisible()->done(DialogoKiosko::kDescartado);
  }

  void losUltimosRegistros() {
    pruebas::PuertoCerrado cerrado;
    Pc pc(cerrado.origen(), QStringLiteral("tok"));
    QTest::mouseClick(pc.w("BotonRecientes"), Qt::LeftButton);
    DialogoRecientes* d = nullptr;
    QTRY_VERIFY((d = pc.ventana->findChild<DialogoRecientes*>()) && d->isVisible());
    QCOMPARE(d->findChild<QLabel*>(QStringLiteral("TituloDialogo"))->text(), QStringLiteral("Últimos 5 registros"));
    QCOMPARE(pc.rotulo("SinRecientes"), QStringLiteral("Todavía no hay registros en este kiosko."));
    // Rows follow the list while it is open, newest first.
    correr(pc.s().recientes.agregar(QStringLiteral("Entrada registrada"), relojSistema().ahora(),
                                    QStringLiteral("Rosa Peña"), false));
    correr(pc.s().recientes.agregar(QStringLiteral("Salida · sin conexión"), relojSistema().ahora(),
                                    QStringLiteral("Iván Soto"), true));
    QTRY_COMPARE(d->findChildren<QWidget*>(QStringLiteral("FilaReciente")).size(), 2);
    const auto filas = d->findChildren<QWidget*>(QStringLiteral("FilaReciente"));
    QCOMPARE(filas[0]->findChild<QLabel*>(QStringLiteral("NombreReciente"))->text(), QStringLiteral("Iván Soto"));
    auto* icono = filas[0]->findChild<QLabel*>(QStringLiteral("IconoReciente"));
    QCOMPARE(icono->text(), textoIcono(iconos::nubeApagada));
    QVERIFY(icono->property("sinConexion").toBool());
    QCOMPARE(filas[1]->findChild<QLabel*>(QStringLiteral("IconoReciente"))->text(), textoIcono(iconos::entrar));
    QVERIFY(!d->findChild<QLabel*>(QStringLiteral("SinRecientes")));
    // A tap outside closes it.
    QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3));
    QTRY_VERIFY(!pc.ventana->findChild<DialogoRecientes*>() ||
                !pc.ventana->findChild<DialogoRecientes*>()->isVisible());
    QTRY_VERIFY(pc.campo()->hasFocus());

    // Icons by the label; the row time in local hours and minutes.
    QCOMPARE(DialogoRecientes::icono(QStringLiteral("Entrada · sin conexión")), iconos::entrar);
    QCOMPARE(DialogoRecientes::icono(QStringLiteral("Regreso de comida")), iconos::comida);
    QCOMPARE(DialogoRecientes::icono(QStringLiteral("Salida a comida · sin conexión")), iconos::comida);
    QCOMPARE(DialogoRecientes::icono(QStringLiteral("Salida · sin conexión")), iconos::nubeApagada);
    QCOMPARE(DialogoRecientes::icono(QStringLiteral("Salida registrada")), iconos::salir);
    QCOMPARE(DialogoRecientes::icono(QStringLiteral("Registrado")), iconos::salir);
    const Instante utc = leerIso(u"2026-03-05T14:03:00Z").value();
    QCOMPARE(DialogoRecientes::hora(QStringLiteral("2026-03-05T14:03:00Z"), {}),
             QDateTime::fromMSecsSinceEpoch(utc.us / 1000, Qt::LocalTime).toString(QStringLiteral("HH:mm")));
    QCOMPARE(DialogoRecientes::hora(QStringLiteral("2026-03-05T14:03:00.000"), {}), QStringLiteral("14:03"));
    QCOMPARE(DialogoRecientes::hora(QStringLiteral("ayer"), leerIso(u"2026-03-05T07:09:00").value()),
             QStringLiteral("07:09"));
  }

  // A touch screen and nothing else: the number on the screen's keys, letters through the letters key,
  // the delete key, "Continuar" by touch, then the PIN. The field keeps the focus, never asks for the
  // system's keyboard (also once it is editable again after the number was verified), and the
  // physical keys and a badge reader type into it as before.
  void elNumeroConLasTeclasDeLaPantalla() {
    Servidor sv;
    sv.srv.crearEmpleado({"E205", "Elena Mora", std::string("650013"), std::nullopt});
    sv.aceptar("E205", "650013");
    Pc pc(sv.origen(), texto(sv.token));
    const auto tecla = [&](const QString& nombre) {
      QWidget* t = pc.w(qPrintable(QStringLiteral("TeclaNumero") + nombre));
      QVERIFY2(t && t->isVisible(), qPrintable(nombre));
      pruebas::tocar(t);
    };
    const auto tomaMetodoDeEntrada = [&] {
      QInputMethodQueryEvent consulta(Qt::ImEnabled | Qt::ImHints);
      QApplication::sendEvent(pc.campo(), &consulta);
      return consulta.value(Qt::ImEnabled).toBool();
    };
    QTRY_VERIFY(pc.campo()->hasFocus());
    QVERIFY(!tomaMetodoDeEntrada());

    tecla("Letras");
    QVERIFY(!pc.w("TeclaNumero2")->isVisible());
    tecla("E");
    tecla("Numeros");
    QVERIFY(!pc.w("TeclaNumeroE")->isVisible());
    for (const char* t : {"2", "0", "9", "Borrar", "5"}) tecla(QString::fromLatin1(t));
    QCOMPARE(pc.campo()->text(), QStringLiteral("E205"));
    QVERIFY(pc.campo()->hasFocus());
    // A physical key types at the cursor, between keys of the screen.
    pc.teclear(Qt::Key_Backspace);
    pc.teclear(Qt::Key_5);
    QCOMPARE(pc.campo()->text(), QStringLiteral("E205"));
    tecla("Letras");  // left on the letters: the next employee starts on the digits
    pruebas::tocar(pc.w("BotonContinuar"));
    QTRY_COMPARE(pc.f().fase(), Fase::pin);
    QCOMPARE(pc.rotulo("TextoNumero"), QStringLiteral("Número: E205"));
    for (const QChar d : QStringLiteral("650013")) pruebas::tocar(pc.w(qPrintable(QStringLiteral("Tecla") + d)));
    QTRY_COMPARE(pc.f().fase(), Fase::resultado);
    QCOMPARE(sv.acciones("E205"), std::vector<std::string>{"entrada"});
    QTRY_COMPARE(pc.f().fase(), Fase::id);
    QTRY_VERIFY(pc.w("TeclaNumero1")->isVisible());
    QVERIFY(!pc.w("TeclaNumeroE")->isVisible());
    QVERIFY(pc.campo()->text().isEmpty());
    QTRY_VERIFY(pc.campo()->hasFocus());
    QVERIFY(!tomaMetodoDeEntrada());

    // A badge reader: its text and Enter, as before.
    QTest::keyClicks(pc.campo(), QStringLiteral("E205"));
    QTest::keyClick(pc.campo(), Qt::Key_Return);
    QTRY_COMPARE(pc.f().fase(), Fase::pin);
    QCOMPARE(pc.rotulo("TextoNumero"), QStringLiteral("Número: E205"));

    // Every key of both faces has a Spanish name and a finger's height.
    QStringList sinNombre;
    for (auto* t : pc.w("TeclaNumero")->findChildren<QPushButton*>())
      if (t->accessibleName().isEmpty() || t->height() < 48) sinNombre << t->objectName();
    QVERIFY2(sinNombre.isEmpty(), qPrintable(sinNombre.join(u' ')));
    QCOMPARE(pc.w("TeclaNumeroLetras")->accessibleName(), QStringLiteral("Letras"));
    QCOMPARE(pc.w("TeclaNumeroNumeros")->accessibleName(), QStringLiteral("Números"));
    QCOMPARE(pc.w("TeclaNumeroBorrar")->accessibleName(), QStringLiteral("Borrar"));
    QCOMPARE(pc.w("TeclaNumeroBorrarLetra")->accessibleName(), QStringLiteral("Borrar"));
  }

  // While the number is verified the screen's keys type nothing, as the field takes nothing.
  void mientrasSeVerificaLasTeclasNoEscriben() {
    Servidor sv;
    Pc pc(sv.origen(), texto(sv.token));
    sv.srv.fijarFalla(servidor::Falla::colgar, 503, {"/api/kiosko/verificar"});
    pruebas::tocar(pc.w("TeclaNumero2"));
    pruebas::tocar(pc.w("BotonContinuar"));
    QTRY_VERIFY(pc.f().ocupado());
    pruebas::tocar(pc.w("TeclaNumero7"));
    QCOMPARE(pc.campo()->text(), QStringLiteral("2"));
    QVERIFY(!pc.w("TeclaNumero7")->isEnabled());
    QTRY_COMPARE(sv.srv.colgadas(), 1);
  }

  void cadaControlTieneNombreAccesible() {
    Servidor sv;
    Pc pc(sv.origen(), texto(sv.token));
    pc.entrarAlPin("2001");
    for (const char* d : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"})
      QCOMPARE(pc.w(qPrintable(QStringLiteral("Tecla") + d))->accessibleName(), QString::fromLatin1(d));
    QCOMPARE(pc.w("TeclaBorrar")->accessibleName(), QStringLiteral("Borrar"));
    QCOMPARE(pc.w("TeclaCancelar")->accessibleName(), QStringLiteral("Cancelar"));
    QCOMPARE(pc.w("PuntosPin")->accessibleName(), QStringLiteral("0 de 6 dígitos"));
    QCOMPARE(pc.campo()->accessibleName(), QStringLiteral("Número de empleado"));
    QCOMPARE(pc.w("BotonRecientes")->accessibleName(), QStringLiteral("Últimos registros"));
    QCOMPARE(pc.w("BotonAyuda")->accessibleName(), QStringLiteral("Ayuda"));
    for (auto* b : pc.pagina->findChildren<QPushButton*>())
      QVERIFY2(!b->accessibleName().isEmpty() || !b->text().isEmpty(), qPrintable(b->objectName()));
  }
};

QTEST_MAIN(PruebaKiosko)
#include "prueba_kiosko.moc"
