// What the working-day tests share: the stand-in server run as its own program and read through its
// control interface, the people of the day with their PINs, and the administrator code.
#ifndef TARVELO_PRUEBAS_JORNADA_H
#define TARVELO_PRUEBAS_JORNADA_H

#include <QProcess>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace tarvelo::pruebas::jornada {

using Json = nlohmann::json;

// A step that did not happen: the message says which and what was seen instead.
struct Fallo : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void fallar(const QString& mensaje);

// The environment of this program without a Wayland display: the programs it starts use X or none.
QProcessEnvironment entornoBase();
// Child processes end with this program, even when it is killed.
void atarAlPadre(QProcess& p);

// The employees of the day and the code the PC is linked with.
struct Empleado {
  QString numero;
  QString nombre;
  QString pin;
};
inline const Empleado kRosa{QStringLiteral("2001"), QStringLiteral("Rosa Peña"), QStringLiteral("246810")};
inline const Empleado kTomas{QStringLiteral("2002"), QStringLiteral("Tomás Ibarra"), QStringLiteral("135790")};
inline const QString kCodigoAdmin = QStringLiteral("482915");

// The control interface of a running stand-in server, over HTTP; every failure throws Fallo.
class ControlServidor {
public:
  ControlServidor() = default;
  ControlServidor(QString origen, int puertoControl) : _origen(std::move(origen)), _puertoControl(puertoControl) {}

  const QString& origen() const { return _origen; }
  int puertoControl() const { return _puertoControl; }

  Json control(const std::string& ruta, const Json& cuerpo) const;
  Json leer(const std::string& ruta) const;
  Json solicitudes() const { return leer("/control/solicitudes").at("solicitudes"); }
  int contarSolicitudes(const std::string& metodo, const std::string& ruta, int status = 200) const;
  // Seeds the day: no wait between two records of one employee, and both employees.
  void prepararDia() const;
  // The server's record of the day, oldest first: "numero accion", with " (sin conexión)" when it came
  // through the offline queue. Fails when one came from a kiosk other than `idKiosko`.
  QStringList registros(int idKiosko) const;

protected:
  QString _origen;
  int _puertoControl = 0;
};

// The stand-in server as its own program (`tarvelo-servidor` in `carpetaPrograma`), both ports free ones.
class ProgramaServidor : public ControlServidor {
public:
  explicit ProgramaServidor(QString carpetaPrograma) : _carpeta(std::move(carpetaPrograma)) {}
  ~ProgramaServidor();
  ProgramaServidor(const ProgramaServidor&) = delete;
  ProgramaServidor& operator=(const ProgramaServidor&) = delete;
  // Starts it and reads both ports from its greeting.
  void iniciar();
  void detener();

private:
  QString _carpeta;
  QProcess _proceso;
};

}  // namespace tarvelo::pruebas::jornada

#endif
