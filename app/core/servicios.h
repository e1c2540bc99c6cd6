// The services of one running kiosk, made once by their owner and passed down as Servicios& to every
// screen and flow. The running application makes one set at start-up over the platform's pieces; a
// test makes its own over a store in a temporary folder, a clock it moves and a server of its own, so
// that no two tests share state.
#ifndef TARVELO_CORE_SERVICIOS_H
#define TARVELO_CORE_SERVICIOS_H

#include <QList>
#include <QSslCertificate>
#include <QUrl>
#include <chrono>
#include <memory>

#include "acceso_admin.h"
#include "actualizador.h"
#include "http.h"
#include "plataforma/plataforma.h"
#include "sonidos.h"
#include "tarvelo/plataforma/almacen_seguro.h"
#include "tarvelo/plataforma/gestor_ventana.h"
#include "tiempo.h"

class QNetworkAccessManager;

namespace tarvelo {

class AlmacenClaves;
class Almacen;
class Api;
class Cola;
class Plantilla;
class Recientes;

// The platform's services; any may be none when the system refuses it.
struct ServiciosPlataforma {
  std::shared_ptr<GestorVentana> ventana;
  std::shared_ptr<Equipo> equipo;
  std::shared_ptr<InfoVersion> version;
  std::shared_ptr<Directorios> directorios;
  std::shared_ptr<Procesos> procesos;
  std::shared_ptr<BloqueoPantalla> despierto;
  // Plays the check-in's outcome sounds; a test puts one that notes what it was asked.
  std::shared_ptr<ReproductorSonidos> reproductorSonidos;
};

// What the services are built over: the platform's services, and these.
struct PiezasServicios : ServiciosPlataforma {
  // The secure key-value store; none: every store operation fails (start-up then says so).
  std::shared_ptr<AlmacenSeguro> almacenSeguro;
  // The server's origin; "/api" is appended for the server interface, and the update notice is read
  // from the origin itself.
  QUrl origen;
  // Certificate authorities trusted besides the system's (tests trust their own).
  QList<QSslCertificate> autoridadesExtra;
  LimitesHttp limitesApi;
  // The device's clock; none: the PC's.
  const Reloj* reloj = nullptr;
  std::chrono::milliseconds periodoCola{30000};
  std::chrono::milliseconds periodoPlantilla{600000};
  AjustesActualizador actualizador;

  PiezasServicios();
};

// The platform's pieces of this process: its services as this build makes them (a refusal is reported
// and leaves the piece out), the origin TARVELO_SERVIDOR names, and the device store emptied of
// pending writes before an update ends the application. The store and the window manager come from
// the host program.
PiezasServicios piezasDelProceso(std::shared_ptr<AlmacenSeguro> almacenSeguro, std::shared_ptr<GestorVentana> ventana);

class Servicios : public ServiciosPlataforma {
  // Owned; declared before the references below, which are bound to them.
  PiezasServicios _piezas;
  std::unique_ptr<AlmacenClaves> _claves;
  std::unique_ptr<Almacen> _almacen;
  std::unique_ptr<QNetworkAccessManager> _red;  // one for the whole life of the services
  std::unique_ptr<Http> _http;
  std::unique_ptr<Api> _api;
  std::unique_ptr<Cola> _cola;
  std::unique_ptr<Plantilla> _plantilla;
  std::unique_ptr<Recientes> _recientes;
  std::unique_ptr<Actualizador> _actualizador;
  AccesoAdmin _codigoAdmin;
  std::unique_ptr<Sonidos> _sonidos;

public:
  explicit Servicios(PiezasServicios piezas);
  ~Servicios();
  Servicios(const Servicios&) = delete;
  Servicios& operator=(const Servicios&) = delete;

  // Waits until the store has written what it was asked to, at most 15 s: for the moment the system
  // ends the process, when nothing can be awaited any more. False when the limit passed first.
  bool terminarEscrituras();
  // Ends the application with `codigo` once the store has written what it was asked to.
  void salir(int codigo);

  const Reloj& reloj;
  AlmacenClaves& claves;
  Almacen& almacen;
  Http& http;
  Api& api;
  Cola& cola;
  Plantilla& plantilla;
  Recientes& recientes;
  Actualizador& actualizador;
  // The administrator code's lockout as this run knows it.
  AccesoAdmin& codigoAdmin;
  // The check-in's outcome sounds, through `reproductorSonidos` unless the store turned them off.
  Sonidos& sonidos;
  // An unlink is under way (desvincularEquipo): until it ends nothing leaves the administration
  // screen and the window does not close, so it cannot be cut half-way.
  bool desvinculando = false;
};

}  // namespace tarvelo

#endif
