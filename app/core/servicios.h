// The services a screen works with. The running application hands out the process-wide instances;
// tests build fresh ones and pass them in, so no two tests share state.
#ifndef TARVELO_CORE_SERVICIOS_H
#define TARVELO_CORE_SERVICIOS_H

#include <memory>

#include "acceso_admin.h"
#include "plataforma/plataforma.h"
#include "tarvelo/plataforma/gestor_ventana.h"
#include "tiempo.h"

namespace tarvelo {

class Actualizador;
class Almacen;
class Api;
class Cola;
class Plantilla;
class Recientes;

struct Servicios {
  Almacen* almacen = nullptr;
  Api* api = nullptr;
  Cola* cola = nullptr;
  Plantilla* plantilla = nullptr;
  Recientes* recientes = nullptr;
  Actualizador* actualizador = nullptr;
  Reloj* reloj = &relojSistema();
  // The administrator code's lockout as this run knows it; each set of services starts with its own.
  std::shared_ptr<AccesoAdmin> codigoAdmin = std::make_shared<AccesoAdmin>();

  // Platform services: the process-wide set makes them (the window manager comes from the host
  // program, through the module's entry point), and the services above that need one, the updater
  // among them, are built over these.
  std::shared_ptr<GestorVentana> ventana;
  std::shared_ptr<Equipo> equipo;
  std::shared_ptr<InfoVersion> version;
  std::shared_ptr<Directorios> directorios;
  std::shared_ptr<Procesos> procesos;
  std::shared_ptr<BloqueoPantalla> despierto;

  // The process-wide set: every service's single instance.
  static Servicios& proceso();
};

}  // namespace tarvelo

#endif
