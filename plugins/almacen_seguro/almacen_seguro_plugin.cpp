#include <cstdio>

#include "almacen_seguro_archivos.h"
#include "tarvelo/plataforma/registro_plugins.h"
#include "vorell/registrador.h"

void AlmacenSeguroPluginRegisterWithRegistrar(VorellPluginRegistrarRef ref) {
  auto* registrador = vorell::registrador(ref);
  try {
    registrador->publicar(tarvelo::kServicioAlmacenSeguro,
                          tarvelo::abrirAlmacenSeguro(tarvelo::carpetaAlmacenPorDefecto()));
  } catch (const std::exception& e) {
    // The application reports the missing store when it first needs it.
    std::fprintf(stderr, "AlmacenSeguroPlugin: %s\n", e.what());
  }
}
