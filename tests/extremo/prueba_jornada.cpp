// A whole working day at the kiosk, end to end. The kiosk program runs in a real X window on a
// virtual screen of its own (Xvfb, no window manager) and gets only what a person gives it: key
// presses and clicks that reach it through the X server (xdotool, XTEST). The stand-in server runs as
// its own program, set up and watched through its control interface. What the kiosk shows is read
// from pictures of the screen; every step leaves one in the folder that a failure names.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using Json = nlohmann::json;

namespace {

const QString kCarpetaPrograma = QStringLiteral(TARVELO_BIN_DIR);
const QString kCarpetaCapturas = QStringLiteral(TARVELO_CAPTURAS_DIR);
constexpr int kAncho = 1280;
constexpr int kAlto = 720;
// What a badge's scanner types: company, employee number and the badge's own secret part.
const QString kCredencial = QStringLiteral("EMP|7|2002|QX7T-9K2M-CREDENCIAL");

// A step that did not happen: the message says which and what was seen instead.
struct Fallo : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void fallar(const QString& mensaje) { throw Fallo(mensaje.toStdString()); }

// The virtual screen, started before this program opens its own connection to it (it reads the
// screen through it) and stopped after that connection is closed.
class PantallaVirtual {
public:
  ~PantallaVirtual() {
    if (_pid > 0) {
      ::kill(_pid, SIGTERM);
      ::waitpid(_pid, nullptr, 0);
    }
  }
  QByteArray iniciar() {
    int tubo[2];
    if (::pipe(tubo) != 0) return {};
    _pid = ::fork();
    if (_pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (tubo[1] == 3) {
        ::fcntl(3, F_SETFD, 0);
      } else {
        ::dup2(tubo[1], 3);
      }
      const int nulo = ::open("/dev/null", O_WRONLY);
      ::dup2(nulo, 1);
      ::dup2(nulo, 2);
      const QByteArray tamano = QByteArray::number(kAncho) + 'x' + QByteArray::number(kAlto) + "x24";
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", tamano.constData(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(tubo[1]);
    QByteArray numero;
    pollfd p{tubo[0], POLLIN, 0};
    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < 15000 && !numero.endsWith('\n')) {
      if (::poll(&p, 1, 200) <= 0) continue;
      char c;
      if (::read(tubo[0], &c, 1) != 1) break;
      numero.append(c);
    }
    ::close(tubo[0]);
    numero = numero.trimmed();
    return numero.isEmpty() ? QByteArray() : ':' + numero;
  }

private:
  pid_t _pid = -1;
};

QProcessEnvironment entornoBase() {
  auto e = QProcessEnvironment::systemEnvironment();
  e.remove(QStringLiteral("WAYLAND_DISPLAY"));
  return e;
}

// Child processes end with this program, even when it is killed.
void atarAlPadre(QProcess& p) {
  p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// A colour within a small distance of another (antialiasing and scaling blur the edges).
bool parecido(QRgb a, QRgb b, int tolerancia = 10) {
  return qAbs(qRed(a) - qRed(b)) <= tolerancia && qAbs(qGreen(a) - qGreen(b)) <= tolerancia &&
         qAbs(qBlue(a) - qBlue(b)) <= tolerancia;
}

int contar(const QImage& imagen, const QRect& zona, QRgb color, int tolerancia = 10) {
  int n = 0;
  const QRect z = zona.intersected(imagen.rect());
  for (int y = z.top(); y <= z.bottom(); ++y) {
    const auto* fila = reinterpret_cast<const QRgb*>(imagen.constScanLine(y));
    for (int x = z.left(); x <= z.right(); ++x)
      if (parecido(fila[x], color, tolerancia)) ++n;
  }
  return n;
}

// Areas of one colour: pixels in horizontal runs of at least `corrida` (gaps of up to kHueco pixels
// included), joined with the runs of the rows above that overlap them. Text strokes are short; buttons
// and cards are long runs.
constexpr int kHueco = 24;
QList<QRect> bloques(const QImage& imagen, const QRect& zona, QRgb color, int corrida, int tolerancia = 6) {
  QList<QRect> hechos;
  QList<QRect> abiertos;
  const QRect z = zona.intersected(imagen.rect());
  for (int y = z.top(); y <= z.bottom(); ++y) {
    const auto* fila = reinterpret_cast<const QRgb*>(imagen.constScanLine(y));
    QList<QRect> siguientes;
    for (int x = z.left(); x <= z.right();) {
      if (!parecido(fila[x], color, tolerancia)) {
        ++x;
        continue;
      }
      // A run goes on across short gaps: the strokes of a label on a button.
      int fin = x;
      for (int k = x + 1; k <= z.right() && k - fin <= kHueco; ++k)
        if (parecido(fila[k], color, tolerancia)) fin = k;
      if (fin - x + 1 >= corrida) {
        QRect tramo(QPoint(x, y), QPoint(fin, y));
        for (qsizetype k = 0; k < abiertos.size();) {
          const QRect& a = abiertos[k];
          if (a.left() <= tramo.right() && tramo.left() <= a.right()) {
            tramo = tramo.united(a);
            abiertos.removeAt(k);
          } else {
            ++k;
          }
        }
        siguientes << tramo;
      }
      x = fin + 1;
    }
    hechos << abiertos;  // no run of this row continues them
    abiertos = siguientes;
  }
  hechos << abiertos;
  return hechos;
}

// The kiosk's colours that tell its screens apart.
const QRgb kMarino = qRgb(0x0F, 0x27, 0x42);
const QRgb kNaranja = qRgb(0xFF, 0x79, 0x00);
const QRgb kVerde = qRgb(0x15, 0x80, 0x3D);
const QRgb kTecla = qRgb(0xE8, 0xEE, 0xF5);
const QRgb kRojo = qRgb(0xBA, 0x1A, 0x1A);  // the unlink dialog's confirmation

}  // namespace

class PruebaJornada : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void cleanupTestCase();
  void unDiaCompleto();

private:
  // ---- the stand-in server ----
  void iniciarServidor();
  Json control(const std::string& ruta, const Json& cuerpo);
  Json controlLeer(const std::string& ruta);
  Json solicitudes() { return controlLeer("/control/solicitudes").at("solicitudes"); }
  int contarSolicitudes(const std::string& metodo, const std::string& ruta, int status = 200);
  void esperarSolicitud(const std::string& metodo, const std::string& ruta, int antes, int status = 200);

  // The server's record of the day, oldest first: "numero accion" and " (sin conexión)" when it came
  // through the offline queue; each kept by the kiosk it came from.
  QStringList registrosDelServidor();
  void esperarRegistros(const QStringList& esperados);

  // ---- the kiosk ----
  void iniciarKiosko();
  void terminarKiosko();

  // ---- a person at the screen ----
  void xdotool(const QStringList& argumentos);
  void escribir(const QString& texto) { xdotool({"type", "--delay", "40", texto}); }
  void tecla(const QString& nombre) { xdotool({"key", nombre}); }
  void tocar(QPoint punto) {
    xdotool({"mousemove", QString::number(punto.x()), QString::number(punto.y()), "click", "1"});
  }

  // ---- what the screen shows ----
  QImage pantalla();
  void captura(const QString& nombre);
  void esperar(const QString& que, const std::function<bool(const QImage&)>& condicion, int limiteMs = 15000);
  void esperar(const QString& que, const std::function<bool()>& condicion, int limiteMs = 15000);
  static bool esKiosko(const QImage& i);
  static bool enFaseNumero(const QImage& i);
  static bool enFasePin(const QImage& i);
  static bool enResultado(const QImage& i);
  static bool enSinConexion(const QImage& i);
  static bool enResultadoSinConexion(const QImage& i);
  static bool conPendientes(const QImage& i);
  static QRect tarjeta(const QImage& i);
  static QList<QRect> botonesEnTarjeta(const QImage& i, QRgb color);
  static bool conDialogo(const QImage& i);
  static bool conDialogoClaro(const QImage& i);
  // Filled buttons of a colour in a zone, top to bottom.
  static QList<QRect> botones(const QImage& i, const QRect& zona, QRgb color);
  QRect esperarBoton(const QString& que, const std::function<QRect(const QImage&)>& buscar, int limiteMs = 15000);

  // ---- the day ----
  void vincular();
  // What the employee meets after the PIN.
  enum class Paso { nada, aceptarAcuerdo, comida, salida };
  void checarEnLinea(const QString& numero, const QString& pin, Paso paso);
  // Offline: the action the kiosk suggests (opcion 0) or the n-th of the others below it.
  void checarSinConexion(const QString& numero, const QString& pin, int opcion, const std::string& accion);
  Json colaGuardada();
  void administrar();
  QByteArray leerAlmacen(const QString& clave);
  void revisarRegistro();

  QProcess _servidor;
  int _puertoControl = 0;
  QString _origen;
  QString _codigo;
  QProcess _kiosko;
  QTemporaryDir _datos;
  QTemporaryDir _registro;
  int _pasos = 0;
  int _idKiosko = 0;
  int _arranques = 0;
  QByteArray _token;
};

// ---- set-up --------------------------------------------------------------------------------------

void PruebaJornada::initTestCase() {
  for (const char* programa : {"xdotool"}) {
    if (QStandardPaths::findExecutable(QLatin1String(programa)).isEmpty())
      QFAIL(qPrintable(QStringLiteral("Falta %1; scripts/dependencias lo instala.").arg(QLatin1String(programa))));
  }
  QDir(kCarpetaCapturas).removeRecursively();
  QVERIFY(QDir().mkpath(kCarpetaCapturas));
  QVERIFY(_datos.isValid());
  QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, kAncho, kAlto));
  // The pointer rests in the middle of the screen, over the kiosk's window.
  xdotool({"mousemove", "640", "360"});
}

void PruebaJornada::cleanupTestCase() {
  terminarKiosko();
  if (_servidor.state() != QProcess::NotRunning) {
    _servidor.terminate();
    if (!_servidor.waitForFinished(5000)) _servidor.kill();
  }
}

void PruebaJornada::iniciarServidor() {
  atarAlPadre(_servidor);
  _servidor.setProcessEnvironment(entornoBase());
  _servidor.start(kCarpetaPrograma + "/tarvelo-servidor", {"--puerto", "0", "--puerto-control", "0"});
  if (!_servidor.waitForStarted(10000)) fallar("No arrancó tarvelo-servidor.");
  // Its greeting names both ports.
  QByteArray salida;
  QElapsedTimer reloj;
  reloj.start();
  static const QRegularExpression origen(QStringLiteral("TARVELO_SERVIDOR=(\\S+)"));
  static const QRegularExpression control(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/control/estado"));
  while (reloj.elapsed() < 10000) {
    _servidor.waitForReadyRead(200);
    salida += _servidor.readAllStandardOutput();
    const QString texto = QString::fromUtf8(salida);
    const auto mo = origen.match(texto);
    const auto mc = control.match(texto);
    if (mo.hasMatch() && mc.hasMatch()) {
      _origen = mo.captured(1);
      _puertoControl = mc.captured(1).toInt();
      return;
    }
  }
  fallar("tarvelo-servidor no dijo sus puertos: " + QString::fromUtf8(salida));
}

Json PruebaJornada::control(const std::string& ruta, const Json& cuerpo) {
  httplib::Client c("127.0.0.1", _puertoControl);
  c.set_connection_timeout(5);
  c.set_read_timeout(10);
  auto r = c.Post(ruta, cuerpo.dump(), "application/json");
  if (!r || r->status / 100 != 2)
    fallar(
        QStringLiteral("El control %1 no respondió bien: %2")
            .arg(QString::fromStdString(ruta), r ? QString::fromStdString(r->body) : QStringLiteral("sin respuesta")));
  return Json::parse(r->body);
}

Json PruebaJornada::controlLeer(const std::string& ruta) {
  httplib::Client c("127.0.0.1", _puertoControl);
  c.set_connection_timeout(5);
  c.set_read_timeout(10);
  auto r = c.Get(ruta);
  if (!r || r->status != 200) fallar(QStringLiteral("El control %1 no respondió.").arg(QString::fromStdString(ruta)));
  return Json::parse(r->body);
}

int PruebaJornada::contarSolicitudes(const std::string& metodo, const std::string& ruta, int status) {
  int n = 0;
  for (const auto& s : solicitudes())
    if (s.at("metodo") == metodo && s.at("ruta") == ruta && s.at("status") == status) ++n;
  return n;
}

void PruebaJornada::esperarSolicitud(const std::string& metodo, const std::string& ruta, int antes, int status) {
  esperar(QStringLiteral("%1 %2 con respuesta %3 en el servidor")
              .arg(QString::fromStdString(metodo), QString::fromStdString(ruta))
              .arg(status),
          std::function<bool()>([&] { return contarSolicitudes(metodo, ruta, status) > antes; }));
}

QStringList PruebaJornada::registrosDelServidor() {
  QStringList lista;
  const Json estado = controlLeer("/control/estado");
  for (const auto& r : estado.at("registros")) {
    if (r.at("kiosko") != _idKiosko)
      fallar("Un registro del servidor no viene de este kiosko: " + QString::fromStdString(r.dump()));
    lista << QString::fromStdString(r.at("numero").get<std::string>() + " " + r.at("accion").get<std::string>() +
                                    (r.at("sinConexion") == true ? " (sin conexión)" : ""));
  }
  return lista;
}

void PruebaJornada::esperarRegistros(const QStringList& esperados) {
  QStringList vistos;
  try {
    esperar("los registros " + esperados.join(", ") + " en el servidor", std::function<bool()>([&] {
              vistos = registrosDelServidor();
              return vistos == esperados;
            }),
            5000);
  } catch (const Fallo& f) {
    fallar(QString::fromStdString(f.what()) + "; el servidor tiene: " + vistos.join(", "));
  }
}

void PruebaJornada::iniciarKiosko() {
  _kiosko.setProcessChannelMode(QProcess::SeparateChannels);
  // What the kiosk says on standard error goes beside the pictures.
  _kiosko.setStandardErrorFile(QStringLiteral("%1/kiosko-%2.txt").arg(kCarpetaCapturas).arg(++_arranques));
  atarAlPadre(_kiosko);
  auto e = entornoBase();
  e.insert("QT_QPA_PLATFORM", "xcb");
  e.insert("TARVELO_DATOS", _datos.path());
  e.insert("TARVELO_REGISTRO", _registro.path());
  e.insert("TARVELO_SERVIDOR", _origen);
  e.insert("VORELL_AVISAR_PRIMER_CUADRO", "1");
  _kiosko.setProcessEnvironment(e);
  _kiosko.start(kCarpetaPrograma + "/tarvelo_kiosko");
  if (!_kiosko.waitForStarted(10000)) fallar("No arrancó tarvelo_kiosko.");
  QElapsedTimer reloj;
  reloj.start();
  while (reloj.elapsed() < 20000 && _kiosko.state() == QProcess::Running) {
    if (_kiosko.canReadLine() || _kiosko.waitForReadyRead(200)) {
      while (_kiosko.canReadLine())
        if (_kiosko.readLine().trimmed() == "primer-cuadro") return;
    }
  }
  fallar("El kiosko no mostró su primer cuadro.");
}

void PruebaJornada::terminarKiosko() {
  if (_kiosko.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(_kiosko.processId()), SIGTERM);
  if (!_kiosko.waitForFinished(10000)) {
    _kiosko.kill();
    _kiosko.waitForFinished(5000);
    fallar("El kiosko no terminó con SIGTERM en 10 s.");
  }
  if (_kiosko.exitStatus() != QProcess::NormalExit || _kiosko.exitCode() != 0)
    fallar(QStringLiteral("El kiosko terminó con código %1").arg(_kiosko.exitCode()));
}

// ---- the person ----------------------------------------------------------------------------------

void PruebaJornada::xdotool(const QStringList& argumentos) {
  QProcess p;
  p.setProcessEnvironment(entornoBase());
  p.start(QStringLiteral("xdotool"), argumentos);
  if (!p.waitForFinished(15000)) {
    p.kill();
    p.waitForFinished(2000);
    fallar("xdotool no terminó: " + argumentos.join(' '));
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    fallar("xdotool falló: " + argumentos.join(' ') + ": " + QString::fromLocal8Bit(p.readAllStandardError()));
}

// ---- the screen ----------------------------------------------------------------------------------

QImage PruebaJornada::pantalla() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

void PruebaJornada::captura(const QString& nombre) {
  pantalla().save(
      QStringLiteral("%1/%2-%3.png").arg(kCarpetaCapturas).arg(++_pasos, 2, 10, QLatin1Char('0')).arg(nombre));
}

void PruebaJornada::esperar(const QString& que, const std::function<bool(const QImage&)>& condicion, int limiteMs) {
  QElapsedTimer reloj;
  reloj.start();
  for (;;) {
    const QImage imagen = pantalla();
    if (condicion(imagen)) return;
    if (reloj.elapsed() > limiteMs) {
      imagen.save(QStringLiteral("%1/%2-esperaba.png").arg(kCarpetaCapturas).arg(++_pasos, 2, 10, QLatin1Char('0')));
      fallar(QStringLiteral("Esperaba %1 (%2 s)").arg(que).arg(limiteMs / 1000.0));
    }
    if (_kiosko.state() != QProcess::Running) fallar("El kiosko terminó mientras esperaba " + que);
    QThread::msleep(100);
  }
}

void PruebaJornada::esperar(const QString& que, const std::function<bool()>& condicion, int limiteMs) {
  esperar(que, std::function<bool(const QImage&)>([&](const QImage&) { return condicion(); }), limiteMs);
}

// The kiosk screen: dark blue under the header and around the card.
bool PruebaJornada::esKiosko(const QImage& i) { return contar(i, QRect(0, 0, kAncho, 100), kMarino, 4) > kAncho * 60; }

// The white card under the clock (its top part, when it is taller than the screen).
QRect PruebaJornada::tarjeta(const QImage& i) {
  // Below the clock's date (grey-blue) only the card and the clock's digits are white; the clock's
  // size follows the card, and where the height runs out the date is not shown at all. The card is
  // the widest white block there: the digits are separate, narrower blocks above it.
  int arriba = 100;
  for (int y = 100; y < 450; ++y)
    if (contar(i, QRect(300, y, kAncho - 600, 1), qRgb(0xB8, 0xC4, 0xD6), 8) > 3) arriba = y + 4;
  QRect caja;
  for (const QRect& b : bloques(i, QRect(0, arriba, kAncho, kAlto - arriba), qRgb(255, 255, 255), 20, 3))
    if (b.width() > caja.width()) caja = b;
  return caja.width() < 300 ? QRect() : caja.adjusted(6, 6, -6, -6);
}

QList<QRect> PruebaJornada::botonesEnTarjeta(const QImage& i, QRgb color) {
  const QRect t = tarjeta(i);
  return t.isEmpty() ? QList<QRect>() : botones(i, t, color);
}

// The card of the number phase: the number field and "Continuar", nothing orange or green.
bool PruebaJornada::enFaseNumero(const QImage& i) {
  if (!esKiosko(i) || enFasePin(i)) return false;
  const QRect t = tarjeta(i);
  return !t.isEmpty() && botones(i, t, kMarino).size() == 1 && contar(i, t, kNaranja, 30) < 300 &&
         contar(i, t, kVerde, 20) < 300;
}

// The keypad: twelve light keys of 92 x 74, and no filled button under them (the number's keys have
// "Continuar").
bool PruebaJornada::enFasePin(const QImage& i) {
  return contar(i, i.rect(), kTecla, 3) > 40000 && botones(i, tarjeta(i), kMarino).isEmpty();
}

// The green check of a record taken by the server.
bool PruebaJornada::enResultado(const QImage& i) { return esKiosko(i) && contar(i, tarjeta(i), kVerde, 20) > 1500; }

// No connection: the orange cloud over the actions to store, the suggested one filled.
bool PruebaJornada::enSinConexion(const QImage& i) {
  if (!esKiosko(i) || enFasePin(i)) return false;
  const QRect t = tarjeta(i);
  return contar(i, t, kNaranja, 30) > 500 && botones(i, t, kMarino).size() == 1;
}

// A record stored on this PC: the large orange cloud and no button.
bool PruebaJornada::enResultadoSinConexion(const QImage& i) {
  if (!esKiosko(i) || enFasePin(i)) return false;
  const QRect t = tarjeta(i);
  return contar(i, t, kNaranja, 30) > 1500 && botones(i, t, kMarino).isEmpty();
}

// The pending badge at the right end of the header.
bool PruebaJornada::conPendientes(const QImage& i) {
  return esKiosko(i) && contar(i, QRect(kAncho - 400, 0, 400, 92), kNaranja, 30) > 1500;
}

bool PruebaJornada::conDialogo(const QImage& i) {
  // The scrim darkens the kiosk's header.
  return contar(i, QRect(0, 0, kAncho, 10), kMarino, 3) < kAncho &&
         contar(i, QRect(0, 0, kAncho, 10), qRgb(8, 21, 36), 6) > kAncho * 5;
}

// A dialog over the administration screen: its light background darkened by the scrim.
bool PruebaJornada::conDialogoClaro(const QImage& i) {
  const QRgb p = i.pixel(kAncho - 20, kAlto - 20);
  return qRed(p) < 160 && qAbs(qRed(p) - qBlue(p)) < 20;
}

QList<QRect> PruebaJornada::botones(const QImage& i, const QRect& zona, QRgb color) {
  QList<QRect> lista;
  for (const QRect& b : bloques(i, zona, color, 120))
    if (b.height() >= 36) lista << b;
  std::sort(lista.begin(), lista.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
  return lista;
}

// Waits for a control found by `buscar` (an empty rectangle while it is not there) and answers it.
QRect PruebaJornada::esperarBoton(const QString& que, const std::function<QRect(const QImage&)>& buscar, int limiteMs) {
  QRect hallado;
  esperar(que, std::function<bool(const QImage&)>([&](const QImage& i) {
            hallado = buscar(i);
            return !hallado.isEmpty();
          }),
          limiteMs);
  return hallado;
}

// ---- the day -------------------------------------------------------------------------------------

void PruebaJornada::vincular() {
  const Json codigo = control("/control/codigos", {{"nombre", "Entrada de personal"}});
  _codigo = QString::fromStdString(codigo.at("codigo").get<std::string>());
  iniciarKiosko();
  captura("vincular");
  // The code field has the focus from the start; Tab goes to the administrator code and its repetition.
  escribir(_codigo);
  tecla("Tab");
  escribir("482915");
  tecla("Tab");
  escribir("482915");
  captura("vincular-escrito");
  const int antes = contarSolicitudes("POST", "/api/kiosko/vincular");
  tecla("Return");
  esperarSolicitud("POST", "/api/kiosko/vincular", antes);
  esperar("la pantalla del kiosko", &PruebaJornada::esKiosko);
  esperar("la fase del número", &PruebaJornada::enFaseNumero);
  captura("kiosko");
  const Json kioscos = controlLeer("/control/estado").at("kioscos");
  if (kioscos.size() != 1) fallar("El servidor no tiene exactamente un kiosko vinculado.");
  _idKiosko = kioscos.at(0).at("id").get<int>();
}

void PruebaJornada::checarEnLinea(const QString& numero, const QString& pin, Paso paso) {
  escribir(numero);
  tecla("Return");
  esperar("el teclado del PIN para " + numero, &PruebaJornada::enFasePin);
  captura("pin-" + numero);
  escribir(pin);
  if (paso == Paso::aceptarAcuerdo) {
    const QRect acepto = esperarBoton("el acuerdo con su botón \"Acepto\"", [](const QImage& i) {
      if (!conDialogo(i)) return QRect();
      const auto b = botones(i, i.rect(), kMarino);
      return b.size() == 1 ? b.first() : QRect();
    });
    captura("acuerdo-" + numero);
    tocar(acepto.center());
  } else if (paso == Paso::comida || paso == Paso::salida) {
    // The choice between the meal break (orange) and the end of the day (dark blue) on the card.
    const QRect boton = esperarBoton("la elección entre comida y salida", [paso](const QImage& i) {
      if (!esKiosko(i) || enFasePin(i)) return QRect();
      const auto naranjas = botonesEnTarjeta(i, kNaranja);
      const auto marinos = botonesEnTarjeta(i, kMarino);
      if (naranjas.size() != 1 || marinos.isEmpty()) return QRect();
      return paso == Paso::comida ? naranjas.first() : marinos.first();
    });
    captura("eleccion-" + numero);
    tocar(boton.center());
  }
  esperar("el resultado de " + numero, &PruebaJornada::enResultado);
  captura("resultado-" + numero);
  esperar("la vuelta a la fase del número", &PruebaJornada::enFaseNumero, 10000);
}

Json PruebaJornada::colaGuardada() {
  QFile f(_datos.filePath("cola"));
  if (!f.open(QIODevice::ReadOnly)) return Json::array();
  const Json cola = Json::parse(f.readAll().toStdString(), nullptr, false);
  if (!cola.is_array()) fallar("La cola guardada no es una lista: " + QString::fromUtf8(f.readAll()));
  return cola;
}

void PruebaJornada::checarSinConexion(const QString& numero, const QString& pin, int opcion,
                                      const std::string& accion) {
  const size_t antes = colaGuardada().size();
  escribir(numero);
  tecla("Return");
  esperar("el teclado del PIN sin conexión para " + numero, &PruebaJornada::enFasePin);
  escribir(pin);
  const QRect sugerida = esperarBoton("las acciones para guardar sin conexión", [](const QImage& i) {
    return enSinConexion(i) ? botonesEnTarjeta(i, kMarino).first() : QRect();
  });
  captura("sin-conexion-" + numero);
  tocar(sugerida.center());
  esperar("un registro más en la cola guardada",
          std::function<bool()>([&] { return colaGuardada().size() == antes + 1; }));
  const Json r = colaGuardada().back();
  if (r.value("identificador", "") != numero.toStdString() || r.value("pin", "") != pin.toStdString() ||
      r.value("accion", "") != accion)
    fallar("La cola guardó otra cosa: " + QString::fromStdString(r.dump()));
  esperar("el resultado sin conexión de " + numero, &PruebaJornada::enResultadoSinConexion);
  captura("guardado-" + numero);
  esperar("la vuelta a la fase del número", &PruebaJornada::enFaseNumero, 10000);
  Q_UNUSED(opcion);
}

void PruebaJornada::administrar() {
  // Five taps on the header, each well within 4 s of the one before.
  xdotool({"mousemove", "640", "46", "click", "--repeat", "5", "--delay", "300", "1"});
  esperar("el código de administrador", &PruebaJornada::conDialogo);
  captura("codigo-admin");
  escribir("482915");
  tecla("Return");
  // The administration screen: "Enviar ahora" beside the pending count, "Volver al kiosko" below.
  QRect enviar, volver;
  esperarBoton("la pantalla de administración", [&](const QImage& i) {
    if (esKiosko(i) || conDialogo(i)) return QRect();
    enviar = volver = QRect();
    for (const QRect& b : botones(i, i.rect(), kMarino)) (b.width() > 600 ? volver : enviar) = b;
    return enviar.isEmpty() ? QRect() : volver;
  });
  captura("administracion");

  // The server comes back; the records go out from here, once.
  if (contarSolicitudes("POST", "/api/kiosko/sincronizar") != 0) fallar("Algo se envió durante el corte.");
  control("/control/falla", {{"modo", "ninguna"}});
  tocar(enviar.center());
  esperar("la cola guardada vacía tras \"Enviar ahora\"",
          std::function<bool()>([&] { return colaGuardada().empty(); }));
  esperarRegistros({"2001 entrada", "2002 entrada", "2001 pausa_inicio", "2002 salida", "2001 pausa_fin (sin conexión)",
                    "2001 salida (sin conexión)"});
  captura("enviado");

  // "Desvincular este equipo" (left) and "Cerrar la aplicación" (right) share the row above "Volver
  // al kiosko", about as tall as it, 12 apart.
  tocar({volver.left() + volver.width() / 4, volver.top() - 12 - volver.height() / 2});
  const QRect confirmar = esperarBoton("la confirmación de desvincular", [](const QImage& i) {
    if (!conDialogoClaro(i)) return QRect();
    const auto b = botones(i, i.rect(), kRojo);
    return b.size() == 1 ? b.first() : QRect();
  });
  captura("desvincular");
  tocar(confirmar.center());
}

QByteArray PruebaJornada::leerAlmacen(const QString& clave) {
  QFile f(_datos.filePath(clave));
  if (!f.open(QIODevice::ReadOnly)) fallar("No se pudo leer \"" + clave + "\" del almacén.");
  QByteArray valor = f.readAll().trimmed();
  if (valor.size() >= 2 && valor.startsWith('"') && valor.endsWith('"')) valor = valor.mid(1, valor.size() - 2);
  return valor;
}

// The log of the whole day: the kiosk wrote in it, and none of what it handled that must stay
// secret is there: the PINs, the administrator code, the linking code, the badge's text, the device
// token, nor anything shaped like a token (the employees' tokens never leave the kiosk's memory).
void PruebaJornada::revisarRegistro() {
  QByteArray texto;
  for (const QString& nombre : QDir(_registro.path()).entryList(QDir::Files)) {
    QFile f(_registro.filePath(nombre));
    if (f.open(QIODevice::ReadOnly)) texto += f.readAll();
  }
  if (texto.count("inicia") < 2)
    fallar("El registro no tiene los dos arranques del kiosko:\n" + QString::fromUtf8(texto));
  if (!texto.contains("Cola: 2 registro(s) enviados"))
    fallar("El registro no tiene el envío de la cola:\n" + QString::fromUtf8(texto));
  if (_token.size() < 16) fallar("El token del almacén no se leyó.");
  const QList<QByteArray> secretos = {
      "246810", "135790", "482915", _codigo.toUtf8(), kCredencial.toUtf8(), kCredencial.section(u'|', 3).toUtf8(),
      _token};
  for (const QByteArray& secreto : secretos)
    if (texto.contains(secreto)) fallar("El registro contiene un secreto (" + QString::fromUtf8(secreto) + ").");
  static const QRegularExpression fichaLarga(QStringLiteral("[A-Za-z0-9_\\-]{20,}"));
  const auto m = fichaLarga.match(QString::fromUtf8(texto));
  if (m.hasMatch()) fallar("El registro contiene algo con forma de token: " + m.captured());
}

void PruebaJornada::unDiaCompleto() {
  try {
    iniciarServidor();
    control("/control/empresa", {{"esperaSegundos", 0}});
    control("/control/empleados", {{"numero", "2001"}, {"nombre", "Rosa Peña"}, {"pin", "246810"}});
    control("/control/empleados", {{"numero", "2002"}, {"nombre", "Tomás Ibarra"}, {"pin", "135790"}});
    vincular();
    checarEnLinea("2001", "246810", Paso::aceptarAcuerdo);
    // A badge: the scanner types the whole text of the credential.
    checarEnLinea(kCredencial, "135790", Paso::aceptarAcuerdo);
    checarEnLinea("2001", "246810", Paso::comida);
    checarEnLinea("2002", "135790", Paso::salida);
    esperarRegistros({"2001 entrada", "2002 entrada", "2001 pausa_inicio", "2002 salida"});
    for (const auto& e : controlLeer("/control/estado").at("empleados"))
      if (e.at("numero") == "2001" || e.at("numero") == "2002")
        QVERIFY2(e.at("acuerdoAceptado") == true, e.dump().c_str());

    // The server goes away: records stay on this PC, also across a restart of the kiosk.
    control("/control/falla", {{"modo", "rechazar"}});
    _token = leerAlmacen("token");
    checarSinConexion("2001", "246810", 0, "pausa_fin");
    terminarKiosko();
    iniciarKiosko();
    esperar("la fase del número tras el reinicio, con el aviso de pendientes",
            std::function<bool(const QImage&)>([](const QImage& i) { return enFaseNumero(i) && conPendientes(i); }));
    captura("reiniciado");
    esperar("el reloj tras el reinicio", std::function<bool(const QImage&)>([](const QImage& i) {
              return contar(i, QRect(200, 100, 880, 150), qRgb(255, 255, 255), 3) > 2000;
            }),
            6000);
    checarSinConexion("2001", "246810", 0, "salida");

    administrar();

    // Unlinked: the linking screen, and of the store only an empty queue and an empty refused list
    // (beside the running kiosk's guard, which is not the store's).
    QStringList claves;
    esperar("el almacén vacío tras desvincular", std::function<bool()>([&] {
              claves = QDir(_datos.path()).entryList(QDir::Files);
              claves.removeAll(QStringLiteral("kiosko.lock"));
              return claves == QStringList{"cola", "rechazadas"};
            }));
    for (const QString& clave : claves) {
      QFile f(_datos.filePath(clave));
      QVERIFY(f.open(QIODevice::ReadOnly));
      QCOMPARE(f.readAll(), QByteArray("[]"));
    }
    esperar("la pantalla de vinculación", std::function<bool(const QImage&)>([](const QImage& i) {
              return !esKiosko(i) && !conDialogoClaro(i) && botones(i, i.rect(), kMarino).size() == 2;
            }));
    captura("desvinculado");
    // Nothing carries the old device token again.
    const size_t vistas = solicitudes().size();
    QThread::sleep(3);
    const Json despues = solicitudes();
    for (size_t k = vistas; k < despues.size(); ++k)
      QVERIFY2(despues[k].at("kiosko") != _idKiosko, despues[k].dump().c_str());
    // Each offline record reached the server exactly once, in one send.
    QCOMPARE(contarSolicitudes("POST", "/api/kiosko/sincronizar"), 1);
    QCOMPARE(registrosDelServidor(), (QStringList{"2001 entrada", "2002 entrada", "2001 pausa_inicio", "2002 salida",
                                                  "2001 pausa_fin (sin conexión)", "2001 salida (sin conexión)"}));
    terminarKiosko();
    revisarRegistro();
  } catch (const Fallo& f) {
    captura("fallo");
    QFAIL(qPrintable(
        QStringLiteral("%1\nCapturas de cada paso en: %2").arg(QString::fromStdString(f.what()), kCarpetaCapturas)));
  }
}

// Xvfb first: this program reads the screen through its own connection to it.
int main(int argc, char** argv) {
  PantallaVirtual pantalla;
  const QByteArray nombre = pantalla.iniciar();
  if (nombre.isEmpty()) {
    std::fprintf(stderr, "No arrancó Xvfb; scripts/dependencias lo instala.\n");
    return 1;
  }
  qputenv("DISPLAY", nombre);
  qputenv("QT_QPA_PLATFORM", "xcb");
  int resultado = 0;
  {
    QGuiApplication app(argc, argv);
    PruebaJornada prueba;
    resultado = QTest::qExec(&prueba, argc, argv);
  }
  return resultado;
}

#include "prueba_jornada.moc"
