// The sounds that tell how a check-in ended, for the employee who walks away right after the tap:
// played through the platform's player unless the administrator turned them off.
#ifndef TARVELO_CORE_SONIDOS_H
#define TARVELO_CORE_SONIDOS_H

#include <array>
#include <memory>

#include "plataforma/plataforma.h"

namespace tarvelo {

class Almacen;

class Sonidos {
public:
  // `reproductor` is the services' own piece, read at every sound: none plays nothing.
  Sonidos(const Almacen& almacen, const std::shared_ptr<ReproductorSonidos>& reproductor);

  // Starts the sound and returns at once. Nothing when the sounds are off or there is no player; a
  // sound that cannot play (its file is missing) is reported the first time only, and the check-in
  // goes on as if it had played.
  void sonar(Sonido sonido);

private:
  const Almacen& _almacen;
  const std::shared_ptr<ReproductorSonidos>& _reproductor;
  std::array<bool, 3> _fallidos{};  // by Sonido: already reported
};

}  // namespace tarvelo

#endif
