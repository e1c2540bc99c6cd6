
/*
 * When the host registers the plug-in, the store in the default folder is opened and published
 * under kServicioAlmacenSeguro; if opening throws, the error is logged and nothing is published.
 */
#include "almacen_seguro_archivos.h"
#include "tarvelo/plataforma/registro_plugins.h"
#include "vorell/registrador.h"
#include "tarvelo/registro.h"

void AlmacenSeguroPluginRegisterWithRegistrar(VorellPluginRegistrarRef ref) {
  auto* registrador = vorell::registrador(ref);
  try {
    registrador->publicar(tarvelo::kServicioAlmacenSeguro,
                          tarvelo::abrirAlmacenSeguro(tarvelo::carpetaAlmacenPorDefecto()));
  } catch (const std::exception& e) {
    // The application reports the missing store when it first needs it.
    tarvelo::registrar(tarvelo::NivelRegistro::error, "AlmacenSeguroPlugin: %s", e.what());
  }
}
