// The module's entry point, as the engine looks it up.
#include <QWidget>

#include "core/almacen.h"
#include "core/tareas.h"
#include "main.h"
#include "tarvelo/plataforma/almacen_seguro.h"
#include "tarvelo/plataforma/gestor_ventana.h"
#include "vorell/entorno.h"
#include "tarvelo/registro.h"

namespace tarvelo {
namespace {

// Registers the module's own platform implementations, each on its own: one that fails is reported
// and the next still runs.
template <typename F>
void registrarImplementacion(const char* nombre, F&& registro) {
  try {
    registro();
  } catch (const std::exception& e) {
    registrar(NivelRegistro::aviso, "No se pudo registrar %s: %s. La aplicación puede no funcionar como se espera.",
              nombre, e.what());
  }
}

QCoro::Task<> arrancar(QWidget* vista, Servicios* servicios) { co_await main(vista, servicios); }

}  // namespace
}  // namespace tarvelo

extern "C" VORELL_MODULO_EXPORT void vorell_entrada_main(vorell::Entorno* entorno) {
  using namespace tarvelo;
  marcarArranque("entrada");
  // The store and the window manager are the host program's.
  std::shared_ptr<AlmacenSeguro> almacen;
  registrarImplementacion("almacén seguro", [&] {
    almacen = entorno->servicioDe<AlmacenSeguro>(kServicioAlmacenSeguro);
    if (!almacen) throw std::runtime_error("el programa no publicó el almacén seguro");
  });
  // The services of this run, made once; they live as long as the process.
  auto* servicios =
      new Servicios(piezasDelProceso(std::move(almacen), entorno->servicioDe<GestorVentana>(kServicioGestorVentana)));
  marcarArranque("servicios");
  lanzar(arrancar(entorno->vista(), servicios), "Inicio");
}
