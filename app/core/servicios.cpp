#include "servicios.h"

#include "actualizador.h"
#include "almacen.h"
#include "api.h"
#include "cola.h"
#include "plantilla.h"
#include "recientes.h"
#include "tarvelo/registro.h"

namespace tarvelo {
namespace {

// A platform service of this build, or null when the system refuses it: that is reported and the
// application goes on without it.
template <typename F>
auto crear(const char* nombre, F fabrica) -> decltype(fabrica()) {
  try {
    return fabrica();
  } catch (const std::exception& e) {
    registrar(NivelRegistro::aviso, "No se pudo registrar %s: %s. La aplicación puede no funcionar como se espera.",
              nombre, e.what());
    return nullptr;
  }
}

}  // namespace

Servicios& Servicios::proceso() {
  static auto* s = [] {
    auto* nuevo = new Servicios;
    nuevo->equipo = crear("información del equipo", crearEquipo);
    nuevo->version = crear("información de versión", crearInfoVersion);
    nuevo->directorios = crear("directorios de la aplicación", crearDirectorios);
    nuevo->procesos = crear("procesos", crearProcesos);
    nuevo->despierto = crear("bloqueo de pantalla", crearBloqueoPantalla);
    nuevo->almacen = &Almacen::i();
    nuevo->recientes = &Recientes::i();
    nuevo->api = &Api::i();
    nuevo->cola = &Cola::i();
    nuevo->plantilla = &Plantilla::i();
    Actualizador::Ajustes ajustes;
    // TerminateProcess on Windows drops whatever the store's worker has not written yet.
    ajustes.antesDeSalir = [] { return clavesProceso().vaciar(); };
    nuevo->actualizador =
        new Actualizador(Http::i(), origenDelProceso(), nuevo->directorios, nuevo->procesos, std::move(ajustes));
    return nuevo;
  }();
  return *s;
}

}  // namespace tarvelo
