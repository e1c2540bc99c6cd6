// The linking screen and the relink dialog, typed into and clicked as an administrator would, against
// the stand-in server: the checks of what was typed, the request, what is stored, the switch to the
// kiosk screen, the server's refusals, outages, a server that stalls, and the relink that keeps the
// records.
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "comun/carpeta_temporal.h"
#include "comun/correr.h"
#include "comun/escena.h"
#include "comun/servidores_locales.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/plantilla.h"
#include "core/recientes.h"
#include "core/tema.h"
#include "core/vinculacion.h"
#include "gestor_ventana_qt.h"
#include "main.h"
#include "comun/tacto.h"
#include "pantallas/codigo_admin.h"
#include "pantallas/revincular.h"
#include "pantallas/teclado_numerico.h"
#include "pantallas/vincular_page.h"
#include "tarvelo/servidor/servidor.h"

using namespace tarvelo;
using tarvelo::pruebas::correr;

namespace {

// A PC running the kiosk against a server at `origen`, in a window of its own.
struct Pc {
  pruebas::PcDePrueba pc;
  std::shared_ptr<AlmacenSeguro> seguro = pc.seguro();
  std::unique_ptr<QWidget> ventana = std::make_unique<QWidget>();

  explicit Pc(const QString& origen, std::string claveQueFalla = {}) : pc(opciones(origen, claveQueFalla)) {
    pc->ventana = std::make_shared<GestorVentanaQt>(ventana.get());
    ventana->resize(1280, 720);
  }
  static pruebas::OpcionesPc opciones(const QString& origen, const std::string& claveQueFalla) {
    pruebas::OpcionesPc o;
    o.origen = origen;
    if (!claveQueFalla.empty())
      o.envolver = [claveQueFalla](std::shared_ptr<AlmacenSeguro> real) {
        return std::make_shared<pruebas::AlmacenQueFalla>(std::move(real), claveQueFalla);
      };
    return o;
  }
  ~Pc() { ventana.reset(); }
  Servicios& s() { return pc.servicios(); }
};

struct Pantalla {
  KioskoApp* app;
  VincularPage* pagina;
  QLineEdit* codigo;
  QLineEdit* admin;
  QLineEdit* confirmacion;
  QPushButton* boton;
  QLabel* aviso;

  explicit Pantalla(Pc& e) {
    e.ventana->show();
    app = correr(main(e.ventana.get(), &e.s()));
    pagina = qobject_cast<VincularPage*>(app->findChild<Navegador*>()->contextoActual());
    QVERIFY2(pagina, "no se mostró la pantalla de vinculación");
    codigo = pagina->findChild<CampoTexto*>("CampoCodigo")->editor();
    admin = pagina->findChild<CampoTexto*>("CampoAdmin")->editor();
    confirmacion = pagina->findChild<CampoTexto*>("CampoConfirmacion")->editor();
    boton = pagina->findChild<QPushButton*>("BotonVincular");
    aviso = pagina->findChild<QLabel*>("TextoError");
  }
  void escribir(const QString& c, const QString& a, const QString& r) {
    const std::pair<QLineEdit*, QString> campos[] = {{codigo, c}, {admin, a}, {confirmacion, r}};
    for (const auto& [campo, texto] : campos) {
      campo->clear();
      QTest::keyClicks(campo, texto);
    }
  }
};

int pedidosDeVinculacion(const servidor::Servidor& srv) {
  int n = 0;
  for (const auto& s : srv.solicitudes()) n += s.ruta == "/api/kiosko/vincular";
  return n;
}

QString texto(const std::string& s) { return QString::fromStdString(s); }

// Counts every key that reaches any object while it lives: a person with a finger alone sends none.
struct ContadorDeTeclas : QObject {
  int teclas = 0;
  ContadorDeTeclas() { qApp->installEventFilter(this); }
  ~ContadorDeTeclas() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* evento) override {
    teclas += evento->type() == QEvent::KeyPress || evento->type() == QEvent::KeyRelease;
    return false;
  }
};

// Taps `campo`, then `escrito` on the keys of the screen under `raiz`, turning their face to letters
// or digits with its own key when needed. An administrator code's field offers no letters.
void teclearConElDedo(QWidget* raiz, QLineEdit* campo, const QString& escrito) {
  pruebas::tocar(campo);
  QCOMPARE(QApplication::focusWidget(), campo);
  auto* teclado = raiz->findChild<TecladoAlfanumerico*>("TeclaCodigo");
  QVERIFY(teclado);
  const bool codigo = campo->objectName() == QLatin1String("EditorCodigo");
  QCOMPARE(raiz->findChild<QPushButton*>("TeclaCodigoLetras")->isVisible(), codigo && !teclado->enLetras());
  if (!codigo) QVERIFY(!teclado->enLetras());
  for (const QChar c : escrito) {
    auto* tecla = raiz->findChild<QPushButton*>(QStringLiteral("TeclaCodigo") + c);
    QVERIFY2(tecla, qPrintable(QString(c)));
    if (!tecla->isVisible())
      pruebas::tocar(raiz->findChild<QPushButton*>(c.isDigit() ? "TeclaCodigoNumeros" : "TeclaCodigoLetras"));
    QVERIFY2(tecla->isVisible(), qPrintable(QString(c)));
    QVERIFY(!tecla->accessibleName().isEmpty());
    pruebas::tocar(tecla);
  }
  QCOMPARE(campo->text(), escrito);
}

// The buttons of `raiz` shown but not whole in the window or lower than a finger hits.
QStringList fueraDeAlcance(QWidget* raiz) {
  QStringList fuera;
  const QRect ventana = raiz->window()->rect();
  for (auto* b : raiz->findChildren<QPushButton*>()) {
    if (!b->isVisible()) continue;
    const QRect r(b->mapTo(raiz->window(), QPoint(0, 0)), b->size());
    if (!ventana.contains(r) || b->visibleRegion().boundingRect().size() != b->size() || b->height() < 48)
      fuera << QStringLiteral("%1 (%2,%3 %4x%5 en %6x%7)")
                   .arg(b->objectName())
                   .arg(r.x())
                   .arg(r.y())
                   .arg(r.width())
                   .arg(r.height())
                   .arg(ventana.width())
                   .arg(ventana.height());
  }
  return fuera;
}

// Both faces of the code's keys reach within `raiz` with nothing to scroll in `desplazable`.
void todoAlAlcance(QWidget* raiz, QScrollArea* desplazable) {
  QVERIFY(desplazable);
  for (const char* cara : {"TeclaCodigoNumeros", "TeclaCodigoLetras"}) {
    QStringList fuera;
    (void)QTest::qWaitFor(
        [&] {
          fuera = fueraDeAlcance(raiz);
          return fuera.isEmpty() && desplazable->verticalScrollBar()->maximum() == 0;
        },
        3000);
    QVERIFY2(fuera.isEmpty(), qPrintable(fuera.join(u' ')));
    QVERIFY2(
        desplazable->verticalScrollBar()->maximum() == 0,
        qPrintable(QStringLiteral("%1 %2").arg(raiz->objectName()).arg(desplazable->verticalScrollBar()->maximum())));
    QVERIFY(raiz->findChild<QPushButton*>("TeclaCodigoA")->isVisible() !=
            raiz->findChild<QPushButton*>("TeclaCodigo0")->isVisible());
    pruebas::tocar(raiz->findChild<QPushButton*>(cara));
  }
}

}  // namespace

class PruebaVincular : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { aplicarTema(*qApp, temaKiosko()); }

  void unCodigoEnMinusculasVinculaYElKioskoArrancaDespuesDeLaColaYLaPlantilla() {
    servidor::Servidor srv;
    srv.iniciar();
    Pc e(texto(srv.origen()));
    e.seguro->escribir("empresaLogo", "data:image/png;base64,QUJD");  // left by an earlier company
    srv.fijarLogo(std::nullopt);
    Pantalla p(e);
    QCOMPARE(p.codigo->maxLength(), 8);
    QCOMPARE(p.admin->echoMode(), QLineEdit::Password);

    p.escribir(" " + texto(srv.demo().codigo).toLower().left(7), "482913", "482913");
    QCOMPARE(p.codigo->text().size(), 8);  // the blank counts toward the limit of 8
    p.escribir(texto(srv.demo().codigo).toLower(), "482913", "482913");
    // The shell switches only once the queue and the roster are running.
    bool listosAlCambiar = false;
    QObject::connect(p.app->findChild<Navegador*>(), &QStackedWidget::currentChanged, [&] {
      listosAlCambiar = e.s().cola.temporizadorActivo() && e.s().plantilla.temporizadorActivo();
    });
    QTest::mouseClick(p.boton, Qt::LeftButton);
    QCOMPARE(p.boton->text(), QStringLiteral("Vinculando…"));
    QVERIFY(!p.boton->isEnabled());
    QTRY_COMPARE(p.app->findChild<Navegador*>()->contextoActual()->objectName(), QStringLiteral("KioskoPage"));
    QVERIFY(listosAlCambiar);

    const auto kioscos = srv.kioscos();
    QCOMPARE(kioscos.size(), size_t(1));
    QCOMPARE(texto(kioscos[0].plataforma), QStringLiteral(TARVELO_PLATAFORMA));
    QCOMPARE(texto(kioscos[0].version), QStringLiteral("1.0.1"));
    QVERIFY(!kioscos[0].equipo.empty());
    QVERIFY(e.s().almacen.vinculado());
    QCOMPARE(e.s().api.token, e.s().almacen.token);
    QCOMPARE(*e.s().almacen.empresaNombre, texto(srv.demo().empresa));
    QVERIFY(!e.seguro->leer("empresaLogo").has_value());  // the new company has no logo
    QVERIFY(!e.s().almacen.empresaLogo);
    QVERIFY(e.seguro->leer("adminHash").has_value());

    // The administrator code typed here is the one the prompt accepts.
    auto pregunta = pedirCodigoAdmin(e.ventana.get(), e.s());
    QLineEdit* campo = nullptr;
    QTRY_VERIFY((campo = e.ventana->findChild<QLineEdit*>("EditorCodigoAdmin")) && campo->isVisible());
    QTest::keyClicks(campo, "482913");
    QTest::keyClick(campo, Qt::Key_Return);
    QCOMPARE(correr(std::move(pregunta)), std::optional<bool>(true));
  }

  // What a keyboard or a badge reader types first lands in the code field, without a tap.
  void alMostrarseLoTecleadoVaAlCampoDelCodigo() {
    Pc e(QStringLiteral("http://127.0.0.1:9"));
    Pantalla p(e);
    QTRY_VERIFY(QApplication::focusWidget() == p.codigo);
    QTest::keyClicks(static_cast<QWidget*>(nullptr), "k7rm");
    QCOMPARE(p.codigo->text(), QStringLiteral("k7rm"));
  }

  // A tap anywhere that is not a field (the background, a text, the margins, a button) leaves the
  // keyboard in the field that has it: what is typed next lands there. By touch and by mouse.
  void unToqueNoQuitaElTeclado_data() {
    QTest::addColumn<QString>("donde");
    QTest::addColumn<bool>("tactil");
    for (const bool tactil : {true, false})
      for (const char* donde : {"fondo", "margen", "texto", "boton", "ayudaCerrada"})
        QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(donde, tactil ? "dedo" : "ratón")))
            << QString::fromLatin1(donde) << tactil;
  }
  void unToqueNoQuitaElTeclado() {
    QFETCH(QString, donde);
    QFETCH(bool, tactil);
    Pc e(QStringLiteral("http://127.0.0.1:9"));
    Pantalla p(e);
    QTRY_VERIFY(QApplication::focusWidget() == p.codigo);
    // The second field, tapped as a person would, takes the keyboard; then the tap under test.
    pruebas::tocar(p.admin);
    QTRY_VERIFY(QApplication::focusWidget() == p.admin);
    QWidget* blanco = p.pagina;
    QPoint punto;
    if (donde == "fondo") punto = QPoint(40, p.pagina->height() / 2);
    if (donde == "margen") {
      blanco = p.pagina->findChild<QWidget*>("Lienzo");
      punto = QPoint(blanco->width() / 2, 4);
    }
    if (donde == "texto") {
      for (auto* l : p.pagina->findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("Define el código"))) blanco = l;
      punto = blanco->rect().center();
    }
    if (donde == "boton") {
      blanco = p.boton;  // with the fields empty it only says what is missing
      punto = blanco->rect().center();
    }
    if (donde == "ayudaCerrada") {
      auto* ayuda = p.pagina->findChild<QPushButton*>("BotonAyuda");
      if (tactil)
        pruebas::tocar(ayuda);
      else
        QTest::mouseClick(ayuda, Qt::LeftButton);
      DialogoKiosko* d = nullptr;
      QTRY_VERIFY((d = p.pagina->window()->findChild<DialogoKiosko*>()) && d->isVisible());
      blanco = d->findChild<QPushButton*>("BotonEntendido");
      punto = blanco->rect().center();
    }
    QVERIFY(blanco);
    if (tactil)
      pruebas::tocar(blanco, {}, punto);
    else
      QTest::mouseClick(blanco, Qt::LeftButton, {}, punto);
    QTest::qWait(20);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(p.admin));
    QTest::keyClicks(QApplication::focusWidget(), "48");
    QCOMPARE(p.admin->text(), QStringLiteral("48"));
    QVERIFY(p.codigo->text().isEmpty());
  }

  void laPeticionLlevaElCodigoEnMayusculasYSusMiembrosEnOrden() {
    const std::string cuerpo = R"({"token":"tok-nuevo","empresa":{"id":7,"nombre":"Taller Ruiz","logo":null},)"
                               R"("dispositivo":{"nombre":"Entrada norte"}})";
    pruebas::ServidorCrudo crudo("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(cuerpo.size()) + "\r\nConnection: close\r\n\r\n" + cuerpo);
    Pc e(crudo.origen());
    Pantalla p(e);
    p.escribir("abcd1234", "482913", "482913");
    QTest::keyClick(p.confirmacion, Qt::Key_Return);
    QTRY_COMPARE(p.app->findChild<Navegador*>()->contextoActual()->objectName(), QStringLiteral("KioskoPage"));
    // The link's request (the update check and the roster's first download go to the same server).
    const auto peticiones = crudo.peticiones();
    const auto vincular = std::find_if(peticiones.begin(), peticiones.end(), [](const std::string& p) {
      return p.rfind("POST /api/kiosko/vincular ", 0) == 0;
    });
    QVERIFY(vincular != peticiones.end());
    const std::string& pedido = *vincular;
    const Json enviado = Json::parse(pedido.substr(pedido.find("\r\n\r\n") + 4));
    std::vector<std::string> miembros;
    for (const auto& [clave, valor] : enviado.items()) miembros.push_back(clave);
    QCOMPARE(miembros, (std::vector<std::string>{"codigo", "plataforma", "version", "equipo", "sistema"}));
    QCOMPARE(textoDe(enviado, "codigo"), std::string("ABCD1234"));
    QCOMPARE(textoDe(enviado, "plataforma"), std::string(TARVELO_PLATAFORMA));
    QCOMPARE(textoDe(enviado, "version"), std::string("1.0.1"));
    QCOMPARE(*e.s().almacen.empresaNombre, QStringLiteral("Taller Ruiz"));
    QCOMPARE(*e.seguro->leer("empresaId"), std::string("7"));
    QCOMPARE(*e.s().almacen.dispositivo, QStringLiteral("Entrada norte"));
    QCOMPARE(*e.s().almacen.token, QStringLiteral("tok-nuevo"));
  }

  void loEscritoMalNoLlegaAlServidor_data() {
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("admin");
    QTest::addColumn<QString>("repetido");
    QTest::addColumn<QString>("aviso");
    const QString malCodigo = QStringLiteral("El código tiene 8 letras y números.");
    QTest::newRow("siete caracteres") << "ABCD123"
                                      << "123456"
                                      << "123456" << malCodigo;
    QTest::newRow("guion") << "ABCD-123"
                           << "123456"
                           << "123456" << malCodigo;
    QTest::newRow("blanco dentro") << "ABC D123"
                                   << "123456"
                                   << "123456" << malCodigo;
    QTest::newRow("vacio") << ""
                           << ""
                           << "" << malCodigo;
    QTest::newRow("cinco numeros y un blanco") << "ABCD1234"
                                               << "12345 "
                                               << "12345 "
                                               << "El código de administrador son 6 números.";
    QTest::newRow("letras en el codigo de administrador") << "ABCD1234"
                                                          << "12345a"
                                                          << "12345a"
                                                          << "El código de administrador son 6 números.";
    QTest::newRow("no coinciden") << "ABCD1234"
                                  << "123456"
                                  << "123465"
                                  << "Los códigos de administrador no coinciden.";
  }
  void loEscritoMalNoLlegaAlServidor() {
    QFETCH(QString, codigo);
    QFETCH(QString, admin);
    QFETCH(QString, repetido);
    QFETCH(QString, aviso);
    servidor::Servidor srv;
    srv.iniciar();
    Pc e(texto(srv.origen()));
    Pantalla p(e);
    p.escribir(codigo, admin, repetido);
    QTest::keyClick(p.confirmacion, Qt::Key_Return);
    QCOMPARE(p.aviso->text(), aviso);
    QVERIFY(p.aviso->isVisible());
    QVERIFY(p.boton->isEnabled());
    QCOMPARE(p.codigo->text(), codigo);  // what was typed stays
    QCOMPARE(pedidosDeVinculacion(srv), 0);
    QVERIFY(!e.s().almacen.vinculado());
  }

  void elServidorRechazaOFaltaLaConexion() {
    servidor::Servidor srv;
    srv.iniciar();
    Pc e(texto(srv.origen()));
    Pantalla p(e);
    p.escribir("ZZZZ9999", "111111", "111111");  // a code the server never issued
    QTest::mouseClick(p.boton, Qt::LeftButton);
    QTRY_VERIFY(p.boton->isEnabled());
    QVERIFY(p.aviso->isVisible());
    QVERIFY(!p.aviso->text().isEmpty());
    QCOMPARE(p.boton->text(), QStringLiteral("Vincular este equipo"));
    QCOMPARE(p.codigo->text(), QStringLiteral("ZZZZ9999"));
    QVERIFY(!e.s().almacen.vinculado());

    srv.fijarFalla(servidor::Falla::rechazar);
    QTest::mouseClick(p.boton, Qt::LeftButton);
    QTRY_COMPARE(p.aviso->text(), QStringLiteral("No hay conexión con el servidor. Revisa el internet."));
    QVERIFY(p.boton->isEnabled());
    QVERIFY(!e.seguro->leer("token"));  // nothing stored before the server accepts
  }

  void mientrasEsperaNiElBotonNiEnterEnvianOtraVez() {
    servidor::Servidor srv;
    srv.iniciar();
    srv.fijarFalla(servidor::Falla::colgar, 503, {"/api/kiosko/vincular"});
    Pc e(texto(srv.origen()));
    Pantalla p(e);
    p.escribir(texto(srv.demo().codigo), "654321", "654321");
    QTest::keyClick(p.confirmacion, Qt::Key_Return);
    QTRY_COMPARE(srv.colgadas(), 1);
    QTest::mouseClick(p.boton, Qt::LeftButton);
    QTest::keyClick(p.confirmacion, Qt::Key_Return);
    // Nor do the screen's keys type meanwhile.
    auto* teclado = p.pagina->findChild<TecladoAlfanumerico*>("TeclaCodigo");
    QVERIFY(!teclado->isEnabled());
    pruebas::tocar(p.pagina->findChild<QPushButton*>("TeclaCodigoBorrar"));
    QCOMPARE(p.confirmacion->text(), QStringLiteral("654321"));
    QTest::qWait(100);
    QCOMPARE(srv.colgadas(), 1);
    QCOMPARE(p.boton->text(), QStringLiteral("Vinculando…"));
    srv.fijarFalla(servidor::Falla::ninguna);
    QTRY_COMPARE(p.app->findChild<Navegador*>()->contextoActual()->objectName(), QStringLiteral("KioskoPage"));
    QCOMPARE(srv.kioscos().size(), size_t(1));
  }

  void respuestasInesperadasYUnAlmacenQueFalla() {
    // A success that lacks the company or the kiosk.
    pruebas::ServidorLocal raro;
    raro.srv().Post("/api/kiosko/vincular", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"token":"t","empresa":{"id":1}})", "application/json; charset=utf-8");
    });
    raro.iniciar();
    {
      Pc e(raro.origen());
      Pantalla p(e);
      p.escribir("ABCD1234", "123456", "123456");
      QTest::mouseClick(p.boton, Qt::LeftButton);
      QTRY_VERIFY(p.boton->isEnabled());
      QCOMPARE(p.aviso->text(), kRespuestaInesperada);
      QVERIFY(!e.s().almacen.vinculado());
    }
    // The server accepts but the link cannot be stored whole: an error, and the PC stays unlinked.
    servidor::Servidor srv;
    srv.iniciar();
    Pc e(texto(srv.origen()), "adminHash");
    Pantalla p(e);
    p.escribir(texto(srv.demo().codigo), "123456", "123456");
    QTest::mouseClick(p.boton, Qt::LeftButton);
    QTRY_VERIFY(p.boton->isEnabled());
    QCOMPARE(p.aviso->text(), kNoSeGuardo);
    QVERIFY(!e.s().almacen.vinculado());
    QVERIFY(!e.seguro->leer("token"));
    QCOMPARE(p.app->findChild<Navegador*>()->contextoActual(), p.pagina);
  }

  // A device token becomes header text on every request, so one that is not header-safe is an
  // unexpected answer on the linking screen and in the relink dialog, and a stored one is no link.
  void tokensQueNoSonCabeceras_data() {
    QTest::addColumn<QString>("donde");  // "pantalla", "dialogo" or "guardado"
    QTest::addColumn<QString>("token");
    QTest::newRow("pantalla, CR LF") << "pantalla"
                                     << "t\r\nX-Inyectada: 1";
    QTest::newRow("pantalla, espacio") << "pantalla"
                                       << "t 1";
    QTest::newRow("diálogo, CR LF") << "dialogo"
                                    << "t\r\nX-Inyectada: 1";
    QTest::newRow("diálogo, solo LF") << "dialogo"
                                      << "t\nX-Inyectada: 1";
    QTest::newRow("guardado, CR LF") << "guardado"
                                     << "t\r\nX-Inyectada: 1";
  }
  void tokensQueNoSonCabeceras() {
    QFETCH(QString, donde);
    QFETCH(QString, token);
    pruebas::ServidorLocal raro;
    std::atomic<int> pedidos = 0;
    raro.srv().Post("/api/kiosko/vincular", [&](const httplib::Request&, httplib::Response& res) {
      ++pedidos;
      const Json r = {{"token", token.toStdString()},
                      {"empresa", {{"id", 1}, {"nombre", "Acme"}}},
                      {"dispositivo", {{"nombre", "Entrada"}}}};
      res.set_content(r.dump(), "application/json; charset=utf-8");
    });
    raro.iniciar();
    Pc e(raro.origen());

    if (donde == u"guardado") {
      e.seguro->escribir("token", token.toStdString());
      e.seguro->escribir("adminHash", "x:y");
      Pantalla p(e);  // the linking screen: the PC is not linked
      QVERIFY(!e.s().almacen.vinculado());
      QVERIFY(!e.s().api.token);
      return;
    }
    if (donde == u"pantalla") {
      Pantalla p(e);
      p.escribir("ABCD1234", "123456", "123456");
      QTest::mouseClick(p.boton, Qt::LeftButton);
      QTRY_VERIFY(p.boton->isEnabled());
      QCOMPARE(p.aviso->text(), kRespuestaInesperada);
      QCOMPARE(pedidos.load(), 1);
      QVERIFY(!e.s().almacen.vinculado());
      QVERIFY(!e.s().api.token);
      QVERIFY(!e.seguro->leer("token"));
      return;
    }
    // The relink dialog of a linked PC keeps the link it has.
    e.seguro->escribir("token", "viejo");
    correr(e.s().almacen.cargar());
    e.s().api.token = e.s().almacen.token;
    e.ventana->show();
    auto tarea = revincularConCodigo(e.ventana.get(), e.s());
    DialogoRevincular* d = nullptr;
    QTRY_VERIFY((d = e.ventana->findChild<DialogoRevincular*>()) && d->isVisible());
    auto campo = [&](const char* n) { return d->findChild<CampoTexto*>(n)->editor(); };
    QTest::keyClicks(campo("CampoCodigo"), "ABCD1234");
    QTest::keyClicks(campo("CampoAdmin"), "222222");
    QTest::keyClicks(campo("CampoConfirmacion"), "222222");
    QTest::mouseClick(d->findChild<QPushButton*>("BotonVincular"), Qt::LeftButton);
    QTRY_COMPARE(d->findChild<QLabel*>("TextoError")->text(), kRespuestaInesperada);
    QVERIFY(d->findChild<QPushButton*>("BotonCancelar")->isEnabled());
    QCOMPARE(e.s().almacen.token, std::optional<QString>(QStringLiteral("viejo")));
    QCOMPARE(*e.seguro->leer("token"), std::string("viejo"));
    QCOMPARE(e.s().api.token, e.s().almacen.token);
    QTest::mouseClick(d->findChild<QPushButton*>("BotonCancelar"), Qt::LeftButton);
    QCOMPARE(correr(std::move(tarea)), false);
  }

  // The linking flow on its own, with no screen: each way a link ends, on a first link and on a new
  // link of a deactivated kiosk, against the stand-in server.
  void elFlujoDeVinculacion_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<bool>("nueva");
    QTest::addColumn<int>("resultado");
    QTest::addColumn<int>("tipoFallo");
    QTest::addColumn<QString>("aviso");  // empty: the server's own text, checked to be there
    using R = FlujoVinculacion::Resultado;
    const int ninguno = -1;
    for (const bool nueva : {false, true}) {
      const char* k = nueva ? "nueva" : "primera";
      QTest::addRow("%s aceptada", k) << "aceptada" << nueva << int(R::vinculado) << ninguno << QString();
      QTest::addRow("%s mal escrita", k) << "mal escrita" << nueva << int(R::revision) << ninguno
                                         << QStringLiteral("El código tiene 8 letras y números.");
      QTest::addRow("%s codigos distintos", k) << "codigos distintos" << nueva << int(R::revision) << ninguno
                                               << QStringLiteral("Los códigos de administrador no coinciden.");
      QTest::addRow("%s rechazada", k) << "rechazada" << nueva << int(R::fallo) << int(TipoFallo::rechazado)
                                       << QString();
      QTest::addRow("%s sin conexion", k) << "sin conexion" << nueva << int(R::fallo) << int(TipoFallo::sinConexion)
                                          << (nueva ? kNoHayConexion : kNoHayConexionInternet);
      QTest::addRow("%s respuesta rara", k)
          << "respuesta rara" << nueva << int(R::fallo) << int(TipoFallo::invalida) << kRespuestaInesperada;
    }
    // The store refuses the administrator code (a full or broken disk): the PC stays unlinked.
    QTest::addRow("primera almacen") << "almacen" << false << int(R::fallo) << int(TipoFallo::almacen) << kNoSeGuardo;
  }

  void elFlujoDeVinculacion() {
    QFETCH(QString, caso);
    QFETCH(bool, nueva);
    QFETCH(int, resultado);
    QFETCH(int, tipoFallo);
    QFETCH(QString, aviso);

    pruebas::ServidorVinculado sv;
    pruebas::ServidorLocal raro;  // a link that lacks the company and the kiosk; this kiosk is revoked there
    raro.srv().Post("/api/kiosko/vincular", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"token":"t","empresa":{"id":1}})", "application/json; charset=utf-8");
    });
    raro.srv().Post("/api/kiosko/sincronizar", [](const httplib::Request&, httplib::Response& res) {
      res.status = 401;
      res.set_content(R"({"error":"revocado"})", "application/json; charset=utf-8");
    });
    raro.iniciar();
    pruebas::OpcionesPc o;
    o.origen = caso == "respuesta rara" ? raro.origen() : sv.origen();
    if (caso == "almacen")
      o.envolver = [](std::shared_ptr<AlmacenSeguro> real) {
        return std::make_shared<pruebas::AlmacenQueFalla>(std::move(real), "adminHash");
      };
    pruebas::PcDePrueba pc(o);
    Servicios& s = pc.servicios();
    if (nueva) {  // a kiosk the company deactivated, with a record waiting
      pc.seguro()->escribir("token", sv.token);
      correr(s.almacen.cargar());
      correr(s.almacen.definirAdmin("111111"));
      s.api.token = s.almacen.token;
      correr(s.cola.agregar(texto(sv.numero), texto(sv.pin), "entrada"));
      QVERIFY(sv.srv.revocarKiosko(sv.srv.kioscos().front().id));
      QCOMPARE(correr(s.cola.sincronizar()), 0);
      QVERIFY(s.cola.revocado);
    }
    if (caso == "sin conexion") sv.srv.fijarFalla(servidor::Falla::rechazar);
    const QString codigo = caso == "mal escrita" ? QStringLiteral("ABC-12")
                           : caso == "rechazada" ? QStringLiteral("ZZZZ9999")
                                                 : texto(sv.srv.crearCodigo()).toLower();
    const QString repetido = caso == "codigos distintos" ? QStringLiteral("222223") : QStringLiteral("222222");
    const size_t vinculacionesAntes = size_t(pedidosDeVinculacion(sv.srv));

    FlujoVinculacion flujo(s, nueva ? TipoVinculacion::nueva : TipoVinculacion::primera);
    int vinculados = 0;
    std::vector<bool> ocupaciones;
    connect(&flujo, &FlujoVinculacion::vinculado, this, [&] { ++vinculados; });
    connect(&flujo, &FlujoVinculacion::cambio, this, [&] { ocupaciones.push_back(flujo.ocupado()); });
    auto tarea = flujo.vincular(codigo, QStringLiteral("222222"), repetido);
    const bool enviada = caso != "mal escrita" && caso != "codigos distintos";
    if (enviada) {
      QVERIFY(flujo.ocupado());
      correr(flujo.vincular(codigo, QStringLiteral("222222"), repetido));  // a second try while busy: nothing
    }
    correr(std::move(tarea));

    QCOMPARE(int(flujo.resultado()), resultado);
    const bool vinculada = resultado == int(FlujoVinculacion::Resultado::vinculado);
    QCOMPARE(vinculados, vinculada ? 1 : 0);
    QCOMPARE(flujo.ocupado(), vinculada);  // busy until the screen gives way; free again after a failure
    QCOMPARE(ocupaciones.front(), enviada);
    if (tipoFallo >= 0) QCOMPARE(int(flujo.tipoFallo()), tipoFallo);
    if (vinculada) {
      QVERIFY(!flujo.aviso());
    } else {
      QVERIFY(flujo.aviso() && !flujo.aviso()->isEmpty());
      if (!aviso.isEmpty()) QCOMPARE(*flujo.aviso(), aviso);
    }
    if (caso != "respuesta rara" && caso != "sin conexion")
      QCOMPARE(size_t(pedidosDeVinculacion(sv.srv)), vinculacionesAntes + (enviada ? 1 : 0));
    QCOMPARE(s.almacen.verificarAdmin("222222"), vinculada);
    if (nueva) {
      // A failed new link keeps the old link and its record; a new one sends the record at once.
      QCOMPARE(s.cola.revocado, !vinculada);
      QCOMPARE(s.almacen.verificarAdmin("111111"), !vinculada);
      if (vinculada) {
        QTRY_VERIFY(s.cola.pendientes().empty());
        QTRY_COMPARE(sv.srv.registros().size(), size_t(1));
      } else {
        QCOMPARE(s.cola.pendientes().size(), size_t(1));
      }
    } else {
      QCOMPARE(s.almacen.vinculado(), vinculada);
    }
  }

  void vincularDeNuevoConservaLosRegistrosYLosEnvia() {
    pruebas::ServidorVinculado sv;
    Pc e(texto(sv.srv.origen()));
    e.seguro->escribir("token", sv.token);
    correr(e.s().almacen.cargar());
    correr(e.s().almacen.definirAdmin("111111"));
    e.s().api.token = e.s().almacen.token;
    for (int k = 0; k < 3; ++k) correr(e.s().cola.agregar(texto(sv.numero), texto(sv.pin), "entrada"));
    QVERIFY(sv.srv.revocarKiosko(sv.srv.kioscos().front().id));
    QCOMPARE(correr(e.s().cola.sincronizar()), 0);
    QVERIFY(e.s().cola.revocado);
    e.ventana->show();

    // Cancelling changes nothing.
    auto cancelada = revincularConCodigo(e.ventana.get(), e.s());
    DialogoRevincular* d = nullptr;
    QTRY_VERIFY((d = e.ventana->findChild<DialogoRevincular*>()) && d->isVisible());
    QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3));  // a tap outside does not close it
    QVERIFY(d->isVisible());
    QTest::mouseClick(d->findChild<QPushButton*>("BotonCancelar"), Qt::LeftButton);
    QCOMPARE(correr(std::move(cancelada)), false);
    QCOMPARE(e.s().almacen.token, std::optional<QString>(texto(sv.token)));
    QCOMPARE(e.s().cola.pendientes().size(), size_t(3));
    // Whatever stopped them (here: nothing ever started them), a new link starts both timers again.
    QVERIFY(!e.s().cola.temporizadorActivo());
    QVERIFY(!e.s().plantilla.temporizadorActivo());

    // Without a connection: the dialog's shorter message.
    sv.srv.fijarFalla(servidor::Falla::rechazar);
    auto tarea = revincularConCodigo(e.ventana.get(), e.s());
    QTRY_VERIFY((d = e.ventana->findChild<DialogoRevincular*>()) && d->isVisible());
    auto campo = [&](const char* n) { return d->findChild<CampoTexto*>(n)->editor(); };
    const std::string codigo = sv.srv.crearCodigo();
    QTest::keyClicks(campo("CampoCodigo"), texto(codigo));
    QTest::keyClicks(campo("CampoAdmin"), "222222");
    QTest::keyClicks(campo("CampoConfirmacion"), "222222");
    QTest::mouseClick(d->findChild<QPushButton*>("BotonVincular"), Qt::LeftButton);
    QTRY_COMPARE(d->findChild<QLabel*>("TextoError")->text(), QStringLiteral("No hay conexión con el servidor."));
    QVERIFY(d->findChild<QPushButton*>("BotonCancelar")->isEnabled());

    sv.srv.fijarFalla(servidor::Falla::ninguna);
    QTest::keyClick(campo("CampoConfirmacion"), Qt::Key_Return);
    QCOMPARE(correr(std::move(tarea)), true);
    QVERIFY(!e.s().cola.revocado);
    QVERIFY(e.s().almacen.token != std::optional<QString>(texto(sv.token)));
    QCOMPARE(e.s().api.token, e.s().almacen.token);
    QVERIFY(e.s().almacen.verificarAdmin("222222"));
    QVERIFY(!e.s().almacen.verificarAdmin("111111"));
    QTRY_VERIFY(e.s().cola.pendientes().empty());  // sent at once with the new token
    QTRY_COMPARE(sv.srv.registros().size(), size_t(3));
    QTRY_VERIFY(e.s().plantilla.cargada());
    QVERIFY(e.s().cola.temporizadorActivo());
    QVERIFY(e.s().plantilla.temporizadorActivo());
  }

  // A touch screen alone: the code on the screen's letters and digits, both administrator codes on
  // the digits, the button tapped; not one key event, and the kiosk screen at the end.
  void seVinculaSoloConElDedo() {
    servidor::Servidor srv;
    srv.iniciar();
    Pc e(texto(srv.origen()));
    Pantalla p(e);
    ContadorDeTeclas contador;
    const QString codigo = texto(srv.demo().codigo).toUpper();
    teclearConElDedo(p.pagina, p.codigo, codigo);
    teclearConElDedo(p.pagina, p.admin, "482913");
    teclearConElDedo(p.pagina, p.confirmacion, "482913");
    // The code's field keeps what was typed there while the others took the keys.
    QCOMPARE(p.codigo->text(), codigo);
    auto* teclado = p.pagina->findChild<TecladoAlfanumerico*>("TeclaCodigo");
    pruebas::tocar(p.boton);
    QVERIFY(!teclado->isEnabled());  // busy: the keys type nothing
    QTRY_COMPARE(p.app->findChild<Navegador*>()->contextoActual()->objectName(), QStringLiteral("KioskoPage"));
    QCOMPARE(contador.teclas, 0);
    QVERIFY(e.s().almacen.vinculado());
    QVERIFY(e.s().almacen.verificarAdmin("482913"));
  }

  void elDialogoSeLlenaSoloConElDedo() {
    pruebas::ServidorVinculado sv;
    Pc e(texto(sv.srv.origen()));
    e.seguro->escribir("token", sv.token);
    correr(e.s().almacen.cargar());
    correr(e.s().almacen.definirAdmin("111111"));
    e.s().api.token = e.s().almacen.token;
    QVERIFY(sv.srv.revocarKiosko(sv.srv.kioscos().front().id));
    e.ventana->show();
    ContadorDeTeclas contador;
    auto tarea = revincularConCodigo(e.ventana.get(), e.s());
    DialogoRevincular* d = nullptr;
    QTRY_VERIFY((d = e.ventana->findChild<DialogoRevincular*>()) && d->isVisible());
    auto campo = [&](const char* n) { return d->findChild<CampoTexto*>(n)->editor(); };
    QTRY_COMPARE(QApplication::focusWidget(), campo("CampoCodigo"));
    teclearConElDedo(d, campo("CampoCodigo"), texto(sv.srv.crearCodigo()).toUpper());
    teclearConElDedo(d, campo("CampoAdmin"), "222222");
    teclearConElDedo(d, campo("CampoConfirmacion"), "222222");
    pruebas::tocar(d->findChild<QPushButton*>("BotonVincular"));
    QCOMPARE(correr(std::move(tarea)), true);
    QCOMPARE(contador.teclas, 0);
    QVERIFY(!e.s().cola.revocado);
    QVERIFY(e.s().almacen.verificarAdmin("222222"));
  }

  // Every key and button of the linking screen and of the relink dialog in reach and big enough for
  // a finger, with nothing to scroll, from the smallest window to a tall one.
  void todoSeAlcanza_data() {
    QTest::addColumn<QSize>("tamano");
    for (const QSize t : {QSize(800, 600), QSize(1024, 600), QSize(1093, 614), QSize(1280, 720), QSize(1366, 768),
                          QSize(1920, 1080), QSize(1080, 1920)})
      QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(t.width()).arg(t.height()))) << t;
  }
  void todoSeAlcanza() {
    QFETCH(QSize, tamano);
    Pc e(QStringLiteral("http://127.0.0.1:9"));
    Pantalla p(e);
    // After the start, which asks for the whole screen.
    QTest::qWait(1);
    e.ventana->resize(tamano);
    QTRY_COMPARE(e.ventana->size(), tamano);
    todoAlAlcance(p.pagina, p.pagina->findChild<QScrollArea*>());
    // With a message under the fields as well.
    p.escribir("ABC", "1", "1");
    QTest::mouseClick(p.boton, Qt::LeftButton);
    QVERIFY(p.aviso->isVisible());
    todoAlAlcance(p.pagina, p.pagina->findChild<QScrollArea*>());

    auto tarea = revincularConCodigo(e.ventana.get(), e.s());
    DialogoRevincular* d = nullptr;
    QTRY_VERIFY((d = e.ventana->findChild<DialogoRevincular*>()) && d->isVisible());
    todoAlAlcance(d, d->findChild<QScrollArea*>("ContenidoDialogo"));
    QTest::mouseClick(d->findChild<QPushButton*>("BotonVincular"), Qt::LeftButton);
    QTRY_VERIFY(d->findChild<QLabel*>("TextoError")->isVisible());
    todoAlAlcance(d, d->findChild<QScrollArea*>("ContenidoDialogo"));
    pruebas::tocar(d->findChild<QPushButton*>("BotonCancelar"));
    QCOMPARE(correr(std::move(tarea)), false);
  }
};

QTEST_MAIN(PruebaVincular)
#include "prueba_vincular.moc"
