// A whole working day at the kiosk by touch alone: the PC linked on its linking screen, the day's
// records with the server up, records stored while it is down and sent once it is back, the
// administration screen opened with the gesture and the code, and the kiosk closed from there. Every
// input is a finger on the screen's own keys and buttons; a filter on the whole application proves
// that no key event and no input-method event reached anything meanwhile.
//
// Closing the kiosk ends its process, so the day runs in a child of this program, with the kiosk's
// own shell and services, against the stand-in server running as its own program. The child checks
// every step on its screens and on the server; this program checks that it ended through the close
// and what the server and the store hold afterwards.
#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

#include "comun/correr.h"
#include "comun/escena.h"
#include "comun/tacto.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/almacen.h"
#include "core/plantilla.h"
#include "core/tema.h"
#include "gestor_ventana_qt.h"
#include "jornada.h"
#include "main.h"
#include "pantallas/kiosko_page.h"
#include "pantallas/navegador.h"
#include "pantallas/texto_recortado.h"
#include "plataforma/plataforma.h"

using namespace tarvelo;
using tarvelo::pruebas::jornada::atarAlPadre;
using tarvelo::pruebas::jornada::ControlServidor;
using tarvelo::pruebas::jornada::Empleado;
using tarvelo::pruebas::jornada::kCodigoAdmin;
using tarvelo::pruebas::jornada::kRosa;
using tarvelo::pruebas::jornada::kTomas;
using tarvelo::pruebas::jornada::ProgramaServidor;

namespace {

const QString kCarpetaPrograma = QStringLiteral(TARVELO_BIN_DIR);
// Said by the child right before its last tap; an exit without it is no close of the kiosk.
constexpr char kAntesDeCerrar[] = "jornada-tactil: se toca \"Cerrar la aplicación\"";
const QString kDesconocido = QStringLiteral("7777");
const QString kPinEquivocado = QStringLiteral("999999");

// The records of the day, in the order the server takes them.
const QStringList kEnLinea{"2001 entrada",   "2002 entrada", "2001 pausa_inicio",
                           "2001 pausa_fin", "2001 salida",  "2002 salida"};
const QString kSinConexion = QStringLiteral("2001 entrada (sin conexión)");

// Every key event (presses, releases, shortcut checks) and every input-method event that reaches any
// object while it lives, by the receiver's class and name.
struct EscuchaDeTeclas : QObject {
  QStringList vistas;
  EscuchaDeTeclas() { qApp->installEventFilter(this); }
  ~EscuchaDeTeclas() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* objeto, QEvent* evento) override {
    const auto tipo = evento->type();
    if (tipo == QEvent::KeyPress || tipo == QEvent::KeyRelease || tipo == QEvent::ShortcutOverride ||
        tipo == QEvent::InputMethod || dynamic_cast<QKeyEvent*>(evento) || dynamic_cast<QInputMethodEvent*>(evento))
      vistas << QStringLiteral("%1 a %2 \"%3\"")
                    .arg(int(tipo))
                    .arg(QLatin1String(objeto->metaObject()->className()), objeto->objectName());
    return false;
  }
};

QString sinCortes(QString texto) { return texto.remove(QChar(0x200B)); }

}  // namespace

// ---- the child: the day itself ------------------------------------------------------------------

class DiaTactil : public QObject {
  Q_OBJECT
public:
  DiaTactil(ControlServidor servidor, QString carpeta) : _srv(std::move(servidor)), _carpeta(std::move(carpeta)) {}

private slots:
  void unDiaSoloConElDedo();

private:
  void vincular();
  // The number on the number's keys and "Continuar"; online, the server is asked about it.
  void teclearNumero(const QString& numero, bool enLinea);
  void teclearPin(const QString& numero, const QString& pin);
  enum class Paso { directo, acuerdo, comida, salida };
  void checarEnLinea(const Empleado& e, Paso paso, const QString& etiqueta, const QStringList& esperados);
  void checarSinConexion(const QString& numero, const QString& pin, const char* opcion, size_t pendientes);
  void volverAlNumero();
  void administrarYCerrar();

  QWidget* visible(QWidget* raiz, const char* nombre) const {
    auto* w = raiz->findChild<QWidget*>(QLatin1String(nombre));
    return w && w->isVisible() ? w : nullptr;
  }
  QString rotulo(const char* nombre) const { return sinCortes(_kiosko->findChild<QLabel*>(nombre)->text()); }
  Navegador* navegador() const { return _app->findChild<Navegador*>(); }
  QString pantalla() const { return navegador()->contextoActual()->objectName(); }

  ControlServidor _srv;
  QString _carpeta;
  std::unique_ptr<pruebas::PcDePrueba> _pc;
  std::unique_ptr<QWidget> _ventana;
  KioskoApp* _app = nullptr;
  KioskoPage* _kiosko = nullptr;
  int _idKiosko = 0;
};

void DiaTactil::vincular() {
  auto* pagina = navegador()->contextoActual();
  QCOMPARE(pagina->objectName(), QStringLiteral("VincularPage"));
  const QString codigo = QString::fromStdString(
      _srv.control("/control/codigos", {{"nombre", "Entrada de personal"}}).at("codigo").get<std::string>());
  // Each field tapped, then its text on the keys under the form.
  const std::pair<const char*, QString> campos[] = {
      {"CampoCodigo", codigo}, {"CampoAdmin", kCodigoAdmin}, {"CampoConfirmacion", kCodigoAdmin}};
  for (const auto& [nombre, texto] : campos) {
    QLineEdit* editor = pagina->findChild<CampoTexto*>(nombre)->editor();
    pruebas::tocar(editor);
    QCOMPARE(QApplication::focusWidget(), editor);
    pruebas::teclearEnPantalla(pagina, QStringLiteral("TeclaCodigo"), texto);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(editor->text() == texto, nombre);
  }
  const int antes = _srv.contarSolicitudes("POST", "/api/kiosko/vincular");
  pruebas::tocar(pagina->findChild<QPushButton*>("BotonVincular"));
  QTRY_COMPARE_WITH_TIMEOUT(pantalla(), QStringLiteral("KioskoPage"), 15000);
  _kiosko = qobject_cast<KioskoPage*>(navegador()->contextoActual());
  QCOMPARE(_srv.contarSolicitudes("POST", "/api/kiosko/vincular"), antes + 1);
  const auto estado = _srv.leer("/control/estado");
  const auto& kioscos = estado.at("kioscos");
  QCOMPARE(kioscos.size(), size_t(1));
  QCOMPARE(kioscos.at(0).at("nombre").get<std::string>(), std::string("Entrada de personal"));
  _idKiosko = kioscos.at(0).at("id").get<int>();
  QVERIFY(_pc->servicios().almacen.verificarAdmin(kCodigoAdmin));
  // The company's name over the kiosk screen, as the server gave it.
  const QString empresa = QString::fromStdString(estado.at("empresa").get<std::string>());
  QVERIFY(!empresa.isEmpty());
  QTRY_COMPARE(_kiosko->findChild<TextoRecortado*>("NombreEmpresa")->text(), empresa);
  // The roster arrives: offline, the kiosk checks numbers against it.
  QTRY_VERIFY_WITH_TIMEOUT(_srv.contarSolicitudes("GET", "/api/kiosko/empleados") > 0, 10000);
  QTRY_VERIFY(_pc->servicios().plantilla.cargada());
}

void DiaTactil::teclearNumero(const QString& numero, bool enLinea) {
  QTRY_VERIFY_WITH_TIMEOUT(visible(_kiosko, "PaginaId"), 10000);
  auto* editor = _kiosko->findChild<QLineEdit*>("EditorNumero");
  QCOMPARE(editor->text(), QString());
  pruebas::teclearEnPantalla(_kiosko, QStringLiteral("TeclaNumero"), numero);
  if (QTest::currentTestFailed()) return;
  QCOMPARE(editor->text(), numero);
  const int antes = _srv.contarSolicitudes("POST", "/api/kiosko/verificar");
  pruebas::tocar(_kiosko->findChild<QPushButton*>("BotonContinuar"));
  if (enLinea) QTRY_COMPARE_WITH_TIMEOUT(_srv.contarSolicitudes("POST", "/api/kiosko/verificar"), antes + 1, 10000);
}

void DiaTactil::teclearPin(const QString& numero, const QString& pin) {
  QTRY_VERIFY_WITH_TIMEOUT(visible(_kiosko, "PaginaPin"), 10000);
  QCOMPARE(rotulo("TextoNumero"), QStringLiteral("Número: ") + numero);
  pruebas::teclearEnPantalla(_kiosko->findChild<QWidget*>("PaginaPin"), QStringLiteral("Tecla"), pin);
}

void DiaTactil::volverAlNumero() {
  // The result stays its time on the screen, then the next employee types a number.
  QTRY_VERIFY_WITH_TIMEOUT(visible(_kiosko, "PaginaId"), 10000);
  QCOMPARE(_kiosko->findChild<QLineEdit*>("EditorNumero")->text(), QString());
}

void DiaTactil::checarEnLinea(const Empleado& e, Paso paso, const QString& etiqueta, const QStringList& esperados) {
  teclearNumero(e.numero, true);
  if (QTest::currentTestFailed()) return;
  teclearPin(e.numero, e.pin);
  if (QTest::currentTestFailed()) return;
  if (paso == Paso::acuerdo) {
    QWidget* dialogo = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialogo = visible(_ventana.get(), "DialogoAcuerdo")), 10000);
    pruebas::tocar(dialogo->findChild<QPushButton*>("BotonAcepto"));
  } else if (paso == Paso::comida || paso == Paso::salida) {
    QTRY_VERIFY_WITH_TIMEOUT(visible(_kiosko, "PaginaEleccion"), 10000);
    QCOMPARE(rotulo("Saludo"), QStringLiteral("Hola, ") + e.nombre);
    pruebas::tocar(_kiosko->findChild<QPushButton*>(paso == Paso::comida ? "BotonComida" : "BotonSalida"));
  }
  QTRY_VERIFY_WITH_TIMEOUT(visible(_kiosko, "PaginaResultado"), 10000);
  QCOMPARE(rotulo("ResultadoNombre"), e.nombre);
  QCOMPARE(rotulo("ResultadoEtiqueta"), etiqueta);
  QVERIFY(!rotulo("ResultadoHora").isEmpty());
  QCOMPARE(_srv.registros(_idKiosko), esperados);
  if (paso == Paso::acuerdo) {
    bool aceptado = false;
    const auto estado = _srv.leer("/control/estado");
    for (const auto& emp : estado.at("empleados"))
      if (emp.at("numero") == e.numero.toStdString()) aceptado = emp.at("acuerdoAceptado") == true;
    QVERIFY(aceptado);
  }
  volverAlNumero();
}

void DiaTactil::checarSinConexion(const QString& numero, const QString& pin, const char* opcion, size_t pendientes) {
  teclearNumero(numero, false);
  if (QTest::currentTestFailed()) return;
  teclearPin(numero, pin);
  if (QTest::currentTestFailed()) return;
  QTRY_VERIFY_WITH_TIMEOUT(visible(_kiosko, "PaginaSinConexion"), 10000);
  QPushButton* boton = nullptr;
  QTRY_VERIFY((boton = qobject_cast<QPushButton*>(visible(_kiosko, opcion))));
  pruebas::tocar(boton);
  QTRY_VERIFY_WITH_TIMEOUT(visible(_kiosko, "PaginaResultado"), 10000);
  QVERIFY(rotulo("ResultadoEtiqueta").endsWith(QStringLiteral(" · sin conexión")));
  QCOMPARE(_pc->servicios().cola.pendientes().size(), pendientes);
  QCOMPARE(rotulo("InsigniaPendientes"), QStringLiteral("%1 por enviar").arg(pendientes));
  QVERIFY(visible(_kiosko, "InsigniaPendientes"));
  volverAlNumero();
}

void DiaTactil::administrarYCerrar() {
  // Five taps on the header, on the company's name.
  auto* nombre = _kiosko->findChild<QWidget*>("NombreEmpresa");
  for (int k = 0; k < 5; ++k) pruebas::tocar(nombre);
  QWidget* dialogo = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((dialogo = visible(_ventana.get(), "DialogoCodigoAdmin")), 5000);
  QLineEdit* editor = dialogo->findChild<QLineEdit*>("EditorCodigoAdmin");
  pruebas::teclearEnPantalla(dialogo, QStringLiteral("Tecla"), kCodigoAdmin);
  if (QTest::currentTestFailed()) return;
  QCOMPARE(editor->text(), kCodigoAdmin);
  pruebas::tocar(dialogo->findChild<QPushButton*>("BotonEntrar"));
  QTRY_COMPARE_WITH_TIMEOUT(pantalla(), QStringLiteral("AdminPage"), 5000);
  QWidget* admin = navegador()->contextoActual();
  // Nothing waits; the record the server refused is listed for the administrator.
  QTRY_COMPARE(sinCortes(admin->findChild<QLabel*>("TituloTarjetaPendientes")->text()),
               QStringLiteral("0 registro(s) por enviar"));
  QCOMPARE(sinCortes(admin->findChild<QLabel*>("TituloRechazados")->text()),
           QStringLiteral("1 registro(s) que el servidor no aceptó"));
  QVERIFY(visible(admin, "TituloRechazados"));

  auto* cerrar = qobject_cast<QPushButton*>(visible(admin, "BotonCerrarAplicacion"));
  QVERIFY(cerrar);
  QVERIFY(pruebas::tieneNombreAccesible(cerrar));
  std::printf("%s\n", kAntesDeCerrar);
  std::fflush(stdout);
  pruebas::tocar(cerrar);
  QFAIL("\"Cerrar la aplicación\" no cerró el kiosko.");
}

void DiaTactil::unDiaSoloConElDedo() {
  EscuchaDeTeclas teclas;
  pruebas::OpcionesPc o;
  o.origen = _srv.origen();
  o.carpeta = _carpeta;
  // The queue sends on its own soon after the server is back.
  o.periodoCola = std::chrono::milliseconds(300);
  _pc = std::make_unique<pruebas::PcDePrueba>(o);
  _ventana = std::make_unique<QWidget>();
  (*_pc)->ventana = std::make_shared<GestorVentanaQt>(_ventana.get());
  (*_pc)->procesos = crearProcesos();
  _ventana->resize(1280, 720);
  _ventana->show();
  _app = pruebas::correr(tarvelo::main(_ventana.get(), &_pc->servicios()));
  QVERIFY(QTest::qWaitForWindowExposed(_ventana.get()));

  vincular();
  if (QTest::currentTestFailed()) return;

  // The day with the server up.
  const auto hasta = [](int n) { return kEnLinea.mid(0, n); };
  checarEnLinea(kRosa, Paso::acuerdo, QStringLiteral("Entrada registrada"), hasta(1));
  if (QTest::currentTestFailed()) return;
  checarEnLinea(kTomas, Paso::acuerdo, QStringLiteral("Entrada registrada"), hasta(2));
  if (QTest::currentTestFailed()) return;
  checarEnLinea(kRosa, Paso::comida, QStringLiteral("Salida a comida"), hasta(3));
  if (QTest::currentTestFailed()) return;
  checarEnLinea(kRosa, Paso::directo, QStringLiteral("Regreso de comida"), hasta(4));
  if (QTest::currentTestFailed()) return;
  checarEnLinea(kRosa, Paso::directo, QStringLiteral("Salida registrada"), hasta(5));
  if (QTest::currentTestFailed()) return;
  checarEnLinea(kTomas, Paso::salida, QStringLiteral("Salida registrada"), hasta(6));
  if (QTest::currentTestFailed()) return;

  // The server goes down.
  _srv.control("/control/falla", {{"modo", "rechazar"}});
  // A number the roster does not hold is refused on the spot, and kept for correcting.
  teclearNumero(kDesconocido, false);
  if (QTest::currentTestFailed()) return;
  QTRY_VERIFY_WITH_TIMEOUT(visible(_kiosko, "ErrorNumero"), 10000);
  QCOMPARE(rotulo("ErrorNumero"), kNoEncontrado);
  QVERIFY(visible(_kiosko, "PaginaId"));
  QCOMPARE(_kiosko->findChild<QLineEdit*>("EditorNumero")->text(), kDesconocido);
  QVERIFY(_pc->servicios().cola.pendientes().empty());
  // Cleared on its own delete key.
  for (int k = 0; k < kDesconocido.size(); ++k) pruebas::tocar(_kiosko->findChild<QPushButton*>("TeclaNumeroBorrar"));
  QCOMPARE(_kiosko->findChild<QLineEdit*>("EditorNumero")->text(), QString());
  // Rosa's next entry, the action the kiosk suggests; Tomás with a PIN the server will not take,
  // another action than the suggested one.
  checarSinConexion(kRosa.numero, kRosa.pin, "Opcion_entrada", 1);
  if (QTest::currentTestFailed()) return;
  checarSinConexion(kTomas.numero, kPinEquivocado, "Opcion_pausa_inicio", 2);
  if (QTest::currentTestFailed()) return;
  QCOMPARE(_srv.registros(_idKiosko), kEnLinea);

  // The server comes back: the queue goes out on its own, once; the badge goes.
  _srv.control("/control/falla", {{"modo", "ninguna"}});
  QTRY_VERIFY_WITH_TIMEOUT(_pc->servicios().cola.pendientes().empty(), 10000);
  QCOMPARE(_srv.registros(_idKiosko), kEnLinea + QStringList{kSinConexion});
  QCOMPARE(_srv.contarSolicitudes("POST", "/api/kiosko/sincronizar"), 1);
  QCOMPARE(_pc->servicios().cola.rechazados().size(), size_t(1));
  QTRY_VERIFY(!visible(_kiosko, "InsigniaPendientes"));

  QVERIFY2(teclas.vistas.isEmpty(), qPrintable(teclas.vistas.join(u'\n')));
  administrarYCerrar();
}

// ---- this program: the day in a child, judged from outside ---------------------------------------

class PruebaJornadaTactil : public QObject {
  Q_OBJECT
private slots:
  void unDiaSoloConElDedo() {
    ProgramaServidor srv(kCarpetaPrograma);
    QTemporaryDir datos;
    QVERIFY(datos.isValid());
    try {
      srv.iniciar();
      srv.prepararDia();
    } catch (const tarvelo::pruebas::jornada::Fallo& f) {
      QFAIL(f.what());
    }
    QProcess dia;
    dia.setProcessChannelMode(QProcess::MergedChannels);
    atarAlPadre(dia);
    dia.start(QCoreApplication::applicationFilePath(),
              {"--dia", srv.origen(), QString::number(srv.puertoControl()), datos.path()});
    QVERIFY(dia.waitForStarted(10000));
    const bool terminado = dia.waitForFinished(200000);
    const QByteArray salida = dia.readAll();
    if (!terminado) dia.kill();
    QVERIFY2(terminado, salida.constData());
    QVERIFY2(dia.exitStatus() == QProcess::NormalExit && dia.exitCode() == 0, salida.constData());
    // It ended through the close, after every step of the day.
    QVERIFY2(salida.contains(kAntesDeCerrar), salida.constData());
    QVERIFY2(!salida.contains("FAIL!"), salida.constData());

    // The server has the day once; the store keeps nothing to send and the one refusal.
    try {
      const auto estado = srv.leer("/control/estado");
      const auto& kioscos = estado.at("kioscos");
      QCOMPARE(kioscos.size(), size_t(1));
      QCOMPARE(srv.registros(kioscos.at(0).at("id").get<int>()), kEnLinea + QStringList{kSinConexion});
    } catch (const tarvelo::pruebas::jornada::Fallo& f) {
      QFAIL(f.what());
    }
    QFile cola(datos.filePath("cola"));
    QVERIFY(cola.open(QIODevice::ReadOnly));
    QCOMPARE(cola.readAll().trimmed(), QByteArray("[]"));
    QFile rechazadas(datos.filePath("rechazadas"));
    QVERIFY(rechazadas.open(QIODevice::ReadOnly));
    const auto lista = decodificarLista(rechazadas.readAll().toStdString());
    QCOMPARE(lista.size(), size_t(1));
    QCOMPARE(lista.front().value("identificador", ""), kTomas.numero.toStdString());
    // What the kiosk said all day holds no PIN and no administrator code.
    for (const QString& secreto : {kRosa.pin, kTomas.pin, kPinEquivocado, kCodigoAdmin})
      QVERIFY2(!salida.contains(secreto.toUtf8()), "un secreto en lo que dijo el kiosko");
  }
};

int main(int argc, char** argv) {
  if (argc == 5 && qstrcmp(argv[1], "--dia") == 0) {
    QApplication app(argc, argv);
    pruebas::cargarFuentes();
    DiaTactil dia(ControlServidor(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]).toInt()),
                  QString::fromLocal8Bit(argv[4]));
    char* argumentos[] = {argv[0]};
    const int fallos = QTest::qExec(&dia, 1, argumentos);
    // Returning at all means the close did not end the kiosk.
    return fallos ? fallos : 3;
  }
  QApplication app(argc, argv);
  PruebaJornadaTactil prueba;
  return QTest::qExec(&prueba, argc, argv);
}

#include "prueba_jornada_tactil.moc"
