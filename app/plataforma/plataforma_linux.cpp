// Linux implementations of the in-module platform services.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QSysInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plataforma.h"

extern char** environ;

namespace tarvelo {
namespace {

class InfoVersionLinux final : public InfoVersion {
public:
  // The Linux build has no version resource; the build writes its version into the program.
  VersionAplicacion leer() override { return {TARVELO_VERSION, TARVELO_BUILD}; }
};

class DirectoriosLinux final : public Directorios {
public:
  std::string temporal() override {
    QString ruta = QDir::tempPath();
    while (ruta.size() > 1 && ruta.endsWith(QLatin1Char('/'))) ruta.chop(1);
    return ruta.toStdString();
  }
};

// Asks the desktop's screen saver not to blank the display while the kiosk runs.
class BloqueoPantallaLinux final : public BloqueoPantalla {
public:
  void activar() override {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
      throw ErrorPlataforma("no hay bus de sesión de D-Bus para inhibir el protector de pantalla");
    QDBusInterface protector(QStringLiteral("org.freedesktop.ScreenSaver"),
                             QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), bus);
    QDBusReply<uint> r = protector.call(QStringLiteral("Inhibit"), QStringLiteral("Tarvelo Kiosko"),
                                        QStringLiteral("Kiosko de asistencia en uso"));
    if (!r.isValid()) throw ErrorPlataforma(r.error().message().toStdString());
    _cookie = r.value();
  }

private:
  uint _cookie = 0;
};

class EquipoLinux final : public Equipo {
public:
  std::string nombreHost() override { return QSysInfo::machineHostName().toStdString(); }
  std::string descripcionSistema() override { return QSysInfo::prettyProductName().toStdString(); }
};

class ProcesosLinux final : public Procesos {
public:
  void iniciar(const std::string& programa, const std::vector<std::string>& argumentos) override {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programa.c_str()));
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn reports a failed exec, so returning means the program is running.
    const int r = ::posix_spawn(&pid, programa.c_str(), nullptr, nullptr, argv.data(), environ);
    if (r != 0) throw ErrorPlataforma(std::strerror(r));
  }
  [[noreturn]] void salir(int estado) override {
    std::fflush(nullptr);
    std::exit(estado);
  }
};

}  // namespace

std::shared_ptr<InfoVersion> crearInfoVersion() { return std::make_shared<InfoVersionLinux>(); }
std::shared_ptr<Directorios> crearDirectorios() { return std::make_shared<DirectoriosLinux>(); }
std::shared_ptr<BloqueoPantalla> crearBloqueoPantalla() { return std::make_shared<BloqueoPantallaLinux>(); }
std::shared_ptr<Equipo> crearEquipo() { return std::make_shared<EquipoLinux>(); }
std::shared_ptr<Procesos> crearProcesos() { return std::make_shared<ProcesosLinux>(); }
// The Linux build serves development and tests; a kiosk runs on Windows.
std::shared_ptr<ReproductorSonidos> crearReproductorSonidos() { return nullptr; }

}  // namespace tarvelo
