#include "servicios.h"

#include "actualizador.h"
#include "almacen.h"
#include "api.h"
#include "cola.h"
#include "plantilla.h"
#include "recientes.h"

namespace tarvelo {

Servicios& Servicios::proceso() {
  static auto* s = [] {
    auto* nuevo = new Servicios;
    nuevo->almacen = &Almacen::i();
    nuevo->recientes = &Recientes::i();
    nuevo->api = &Api::i();
    nuevo->cola = &Cola::i();
    nuevo->plantilla = &Plantilla::i();
    nuevo->actualizador = &Actualizador::i();
    return nuevo;
  }();
  return *s;
}

}  // namespace tarvelo
