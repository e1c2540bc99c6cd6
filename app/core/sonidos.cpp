#include "sonidos.h"

#include <exception>

#include "almacen.h"
#include "tarvelo/registro.h"

namespace tarvelo {

Sonidos::Sonidos(const Almacen& almacen, const std::shared_ptr<ReproductorSonidos>& reproductor)
    : _almacen(almacen), _reproductor(reproductor) {}

void Sonidos::sonar(Sonido sonido) {
  if (!_almacen.sonidos || !_reproductor) return;
  try {
    _reproductor->reproducir(sonido);
  } catch (const std::exception& e) {
    // A file that is missing stays missing: once in the log is enough.
    bool& dicho = _fallidos[static_cast<size_t>(sonido)];
    if (dicho) return;
    dicho = true;
    registrar(NivelRegistro::aviso, "Sonido del registro: %s. Se sigue sin él.", e.what());
  }
}

}  // namespace tarvelo
