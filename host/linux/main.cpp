// Linux runner of the kiosk: does what the Windows host does, in the same order, with the engine's
// own window (on Linux the view is the top-level window).
#include <string>
#include <vector>

#include "almacen_seguro_archivos.h"
#include "instancia_unica.h"
#include "tarvelo/plataforma/registro_plugins.h"
#include "vorell/motor.h"
#include "tarvelo/registro.h"

namespace {

void presentar(void* vista) { VorellViewShow(static_cast<VorellViewRef>(vista)); }

void registrarPlugins(VorellEngineRef motor) {
  AlmacenSeguroPluginRegisterWithRegistrar(VorellEngineGetPluginRegistrar(motor, TARVELO_PLUGIN_ALMACEN_SEGURO));
  InfoPantallaPluginRegisterWithRegistrar(VorellEngineGetPluginRegistrar(motor, TARVELO_PLUGIN_INFO_PANTALLA));
  GestorVentanaPluginRegisterWithRegistrar(VorellEngineGetPluginRegistrar(motor, TARVELO_PLUGIN_GESTOR_VENTANA));
}

}  // namespace

int main(int argc, char** argv) {
  tarvelo::marcarArranque("programa");
  // One kiosk per store: a second start brings the running one to the front and ends here.
  auto instancia = tarvelo::InstanciaUnica::tomar(tarvelo::carpetaAlmacenPorDefecto());
  if (!instancia) return 0;
  // The program's name is never passed on.
  std::vector<const char*> argumentos(argv + (argc > 0 ? 1 : 0), argv + argc);

  VorellEngineProperties propiedades{};
  propiedades.assets_path = "data/vorell_assets";
  propiedades.icu_data_path = "data/icudtl.dat";
  propiedades.module_path = "data/app.so";
  propiedades.entry_point = "";
  propiedades.entry_point_argc = static_cast<int>(argumentos.size());
  propiedades.entry_point_argv = argumentos.empty() ? nullptr : argumentos.data();

  VorellEngineRef motor = VorellEngineCreate(&propiedades);
  VorellViewControllerRef controlador = motor ? VorellViewControllerCreate(1280, 720, motor) : nullptr;
  if (!controlador || !VorellViewControllerGetView(controlador)) {
    tarvelo::registrar(tarvelo::NivelRegistro::error, "Failed to create view controller.");
    if (controlador) VorellViewControllerDestroy(controlador);
    return 1;
  }
  motor = VorellViewControllerGetEngine(controlador);
  registrarPlugins(motor);
  instancia->anunciar();  // the window manager now turns a second start's request into showing the window

  // The window appears only once the engine has a frame to show.
  VorellViewRef vista = VorellViewControllerGetView(controlador);
  VorellEngineSetNextFrameCallback(motor, presentar, vista);
  VorellViewControllerForceRedraw(controlador);

  VorellRunLoop();
  VorellViewControllerDestroy(controlador);
  return 0;
}
