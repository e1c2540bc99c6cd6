/*
 * Starts the server program as a child process and drives it from a test through HTTP requests to
 * its control port on 127.0.0.1. Both ports are known only once iniciar has read them from the
 * child's output, so the control requests come after it. The helpers that query the server build
 * on leer, and those that change it on control. A failed step throws through fallar, which ends
 * the test's sequence there.
 */
#include "jornada.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <httplib.h>
#include <sys/prctl.h>

#include <csignal>

namespace tarvelo::pruebas::jornada {

// Does not return: control and leer read the response right after their checks because a bad one
// has already thrown.
void fallar(const QString& mensaje) { throw Fallo(mensaje.toStdString()); }

QProcessEnvironment entornoBase() {
  auto e = QProcessEnvironment::systemEnvironment();
  e.remove(QStringLiteral("WAYLAND_DISPLAY"));
  return e;
}

// Has to be called before start, since the modifier runs in the child just before the program is
// executed. The kernel then kills the child when the thread that started it ends, even if no
// destructor ran.
void atarAlPadre(QProcess& p) {
  p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

Json ControlServidor::control(const std::string& ruta, const Json& cuerpo) const {
  httplib::Client c("127.0.0.1", _puertoControl);
  c.set_connection_timeout(5);
  c.set_read_timeout(10);
  auto r = c.Post(ruta, cuerpo.dump(), "application/json");
  // Integer division accepts the whole 2xx range: 204 / 100 is 2, while 302 / 100 is 3 and fails.
  if (!r || r->status / 100 != 2)
    fallar(
        QStringLiteral("El control %1 no respondió bien: %2")
            .arg(QString::fromStdString(ruta), r ? QString::fromStdString(r->body) : QStringLiteral("sin respuesta")));
  return Json::parse(r->body);
}

Json ControlServidor::leer(const std::string& ruta) const {
  httplib::Client c("127.0.0.1", _puertoControl);
  c.set_connection_timeout(5);
  c.set_read_timeout(10);
  auto r = c.Get(ruta);
  if (!r || r->status != 200) fallar(QStringLiteral("El control %1 no respondió.").arg(QString::fromStdString(ruta)));
  return Json::parse(r->body);
}

int ControlServidor::contarSolicitudes(const std::string& metodo, const std::string& ruta, int status) const {
  int n = 0;
  for (const auto& s : solicitudes())
    if (s.at("metodo") == metodo && s.at("ruta") == ruta && s.at("status") == status) ++n;
  return n;
}

void ControlServidor::prepararDia() const {
  control("/control/empresa", {{"esperaSegundos", 0}});
  for (const Empleado& e : {kRosa, kTomas})
    control("/control/empleados",
            {{"numero", e.numero.toStdString()}, {"nombre", e.nombre.toStdString()}, {"pin", e.pin.toStdString()}});
}

QStringList ControlServidor::registros(int idKiosko) const {
  QStringList lista;
  const Json estado = leer("/control/estado");
  for (const auto& r : estado.at("registros")) {
    // A record from another kiosk fails the whole call instead of being left out of the list.
    if (r.at("kiosko") != idKiosko)
      fallar("Un registro del servidor no viene de este kiosko: " + QString::fromStdString(r.dump()));
    lista << QString::fromStdString(r.at("numero").get<std::string>() + " " + r.at("accion").get<std::string>() +
                                    (r.at("sinConexion") == true ? " (sin conexión)" : ""));
  }
  return lista;
}

ProgramaServidor::~ProgramaServidor() { detener(); }

void ProgramaServidor::iniciar() {
  atarAlPadre(_proceso);
  _proceso.setProcessEnvironment(entornoBase());
  // Port 0 lets the system pick free ports, so a run does not depend on fixed ones.
  _proceso.start(_carpeta + "/tarvelo-servidor", {"--puerto", "0", "--puerto-control", "0"});
  if (!_proceso.waitForStarted(10000)) fallar("No arrancó tarvelo-servidor.");
  // Its greeting names both ports.
  QByteArray salida;
  QElapsedTimer reloj;
  reloj.start();
  static const QRegularExpression origen(QStringLiteral("TARVELO_SERVIDOR=(\\S+)"));
  static const QRegularExpression control(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/control/estado"));
  while (reloj.elapsed() < 10000) {
    _proceso.waitForReadyRead(200);
    // Output accumulates because the greeting may arrive in pieces; the loop ends only when both
    // patterns match.
    salida += _proceso.readAllStandardOutput();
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

// Harmless to repeat, as the destructor does after an explicit stop. A child that ignores
// terminate for 5 seconds is killed.
void ProgramaServidor::detener() {
  if (_proceso.state() == QProcess::NotRunning) return;
  _proceso.terminate();
  if (!_proceso.waitForFinished(5000)) {
    _proceso.kill();
    _proceso.waitForFinished(2000);
  }
}

}  // namespace tarvelo::pruebas::jornada
