#include "servicios.h"

#include "almacen.h"
#include "api.h"
#include "recientes.h"

namespace tarvelo {

Servicios& Servicios::proceso() {
  static auto* s = [] {
    auto* nuevo = new Servicios;
    nuevo->almacen = &Almacen::i();
    nuevo->recientes = &Recientes::i();
    nuevo->api = &Api::i();
    return nuevo;
  }();
  return *s;
}

}  // namespace tarvelo
