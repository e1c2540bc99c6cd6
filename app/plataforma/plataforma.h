// Platform services that live inside the application module (the native plug-ins of the host bring
// the secure store, the screen information and the window management). Each has a Linux and a
// Windows implementation chosen by the build; the interfaces are Qt-free so the Windows ones can be
// built and tested without Qt.
#ifndef TARVELO_PLATAFORMA_PLATAFORMA_H
#define TARVELO_PLATAFORMA_PLATAFORMA_H

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvelo {

class ErrorPlataforma : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The application's version information, as the program file declares it.
struct VersionAplicacion {
  std::string version;  // "1.0.1"
  std::string build;  // "2"
  // The version an update to did not install, as the installer or the starter left it; empty when
  // none did since the last update that went in. Windows only.
  std::string actualizacionFallida = {};
};

class InfoVersion {
public:
  virtual ~InfoVersion() = default;
  virtual VersionAplicacion leer() = 0;  // throws ErrorPlataforma when it cannot be read
};

class Directorios {
public:
  virtual ~Directorios() = default;
  virtual std::string temporal() = 0;  // UTF-8, without a trailing separator
};

// Keeps the display on while the application runs.
class BloqueoPantalla {
public:
  virtual ~BloqueoPantalla() = default;
  virtual void activar() = 0;  // throws ErrorPlataforma when the system refuses
};

// The PC as the operating system describes it.
class Equipo {
public:
  virtual ~Equipo() = default;
  virtual std::string nombreHost() = 0;
  virtual std::string descripcionSistema() = 0;
};

class Procesos {
public:
  virtual ~Procesos() = default;
  // Starts a program with exactly these arguments (no shell), returning once it has started.
  // Throws ErrorPlataforma with the system's text when it cannot be started.
  virtual void iniciar(const std::string& programa, const std::vector<std::string>& argumentos) = 0;
  // Ends this process at once with the given status.
  [[noreturn]] virtual void salir(int estado) = 0;
};

// The short sounds that tell a person who walks away how the check-in ended.
enum class Sonido {
  registrado,  // the server took the record
  guardadoSinConexion,  // the record waits on this PC for the connection
  rechazado,  // refused, or an error: nothing was recorded
};

// Plays the outcome sounds from the files the package ships beside the program.
class ReproductorSonidos {
public:
  virtual ~ReproductorSonidos() = default;
  // Starts the sound and returns at once, cutting one still playing. Throws ErrorPlataforma naming
  // the file when it is missing or the system will not play it.
  virtual void reproducir(Sonido sonido) = 0;
};

// Factories of the implementations the build chose for this platform.
std::shared_ptr<InfoVersion> crearInfoVersion();
std::shared_ptr<Directorios> crearDirectorios();
std::shared_ptr<BloqueoPantalla> crearBloqueoPantalla();
std::shared_ptr<Equipo> crearEquipo();
std::shared_ptr<Procesos> crearProcesos();
// None on Linux: that build plays no sounds.
std::shared_ptr<ReproductorSonidos> crearReproductorSonidos();

}  // namespace tarvelo

#endif
