#pragma once

// The stand-in Tarvelo server: the calls the kiosk makes under "/api", the update notice and the
// installer under "/assets/descargas", and a control interface for tests and demos. It runs on
// 127.0.0.1 in threads of its own, so a test can start one in-process on port 0, drive it through
// these methods or over HTTP, and stop it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo::servidor {

using Instante = std::chrono::system_clock::time_point;
using Reloj = std::function<Instante()>;

struct Opciones {
  int puerto = 0;  // 0: any free port
  int puertoControl = -1;  // control listener: -1 none, 0 any free port
  Reloj reloj;  // empty: the system clock
  // One line per answered request (method, path, status); never a header or a body.
  std::function<void(const std::string&)> registro;
};

struct EmpleadoNuevo {
  std::string numero;
  std::string nombre;
  std::optional<std::string> pin;  // none: the employee has no kiosk PIN
  std::optional<std::string> email;  // an identifier with "@" is looked up here
};

// What the server was seeded with, for the start-up banner and for tests.
struct Demo {
  std::string empresa;
  std::string codigo;
  std::vector<EmpleadoNuevo> empleados;
};

struct Kiosko {
  int id = 0;
  std::string nombre;
  bool revocado = false;
  std::string plataforma, version, equipo, sistema;
};

struct Registro {
  int kiosko = 0;
  std::string numero;
  std::string accion;
  Instante hora;
  bool sinConexion = false;  // arrived through "/kiosko/sincronizar"
  std::string idLocal;  // of an offline record
};

struct Solicitud {
  std::string metodo;
  std::string ruta;
  int status = 0;
  int kiosko = 0;  // the kiosk whose device token the request carried (revoked or not); 0 for none
};

struct Publicacion {
  std::string version;
  std::string notas;
  std::string url;  // empty: the installer served by this server
  std::string sha256;
};

enum class Falla {
  ninguna,
  rechazar,  // the port is closed and open connections are cut
  colgar,  // requests get no answer until the fault is lifted or the server stops
  error,  // requests get an HTML page with a 5xx status
};

class Servidor {
public:
  explicit Servidor(Opciones opciones = {});
  ~Servidor();
  Servidor(const Servidor&) = delete;
  Servidor& operator=(const Servidor&) = delete;

  // Binds 127.0.0.1 and starts serving; throws std::runtime_error when a port cannot be bound.
  void iniciar();
  // Cuts every connection, wakes stalled requests and joins the threads. Safe to call twice.
  void detener();

  int puerto() const;
  int puertoControl() const;
  std::string origen() const;  // "http://127.0.0.1:<puerto>"

  // Changes of state (the control interface offers the same).
  std::string crearCodigo(const std::string& nombreKiosko = {});
  void crearEmpleado(const EmpleadoNuevo& empleado);  // replaces one with the same number
  bool revocarKiosko(int id);
  void fijarAcuerdo(const std::optional<std::string>& texto);  // every employee accepts again
  void fijarEmpresa(const std::string& nombre);
  void fijarLogo(const std::optional<std::string>& logo);
  void fijarComidaModo(const std::string& modo);
  void fijarEsperaEntreRegistros(std::chrono::seconds espera);
  Publicacion publicarVersion(const std::string& version, const std::string& notas, const std::string& archivo,
                              const std::optional<std::string>& url = std::nullopt,
                              const std::optional<std::string>& sha256 = std::nullopt);
  // rutas: path prefixes the fault applies to (all when empty); ignored by Falla::rechazar.
  void fijarFalla(Falla falla, int status = 503, std::vector<std::string> rutas = {});
  void adelantarReloj(std::chrono::seconds cuanto);

  // Reading.
  Demo demo() const;
  std::vector<Kiosko> kioscos() const;
  std::vector<Registro> registros() const;
  std::vector<Solicitud> solicitudes() const;  // answered on the public port, oldest first
  Publicacion version() const;
  int conexionesAceptadas() const;  // on the public port, since start
  int colgadas() const;  // requests held by Falla::colgar right now
  Instante ahora() const;

  struct Impl;

private:
  std::unique_ptr<Impl> _d;
};

}  // namespace tarvelo::servidor
