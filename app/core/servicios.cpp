#include "servicios.h"

#include "almacen.h"

namespace tarvelo {

Servicios& Servicios::proceso() {
  static auto* s = [] {
    auto* nuevo = new Servicios;
    nuevo->almacen = &Almacen::i();
    return nuevo;
  }();
  return *s;
}

}  // namespace tarvelo
