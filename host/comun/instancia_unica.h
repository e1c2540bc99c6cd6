// One kiosk per store. The first start holds an operating-system lock on a file in the store's folder
// for as long as it runs; the system lets it go when the process ends, however it ends (a crash, a
// kill), so the next start never finds a stale guard. A second start on the same store asks the first
// to come to the front and ends without touching the store. Two stores on one PC are two guards.
#ifndef TARVELO_HOST_INSTANCIA_UNICA_H
#define TARVELO_HOST_INSTANCIA_UNICA_H

#include <chrono>
#include <memory>
#include <string>

#include "tarvelo/plataforma/almacen_seguro.h"  // kArchivoInstancia, the guard's file

namespace tarvelo {

// How long a second start waits for a holder that shows no window yet (one that is starting or
// ending, as the old kiosk does while an update's installer reopens the new one).
inline constexpr std::chrono::milliseconds kEsperaInstancia{10000};

class InstanciaUnica {
public:
  virtual ~InstanciaUnica() = default;

  // Takes the guard of `carpeta` (created when missing). When another kiosk holds it, that kiosk is
  // asked to come to the front and none is returned. A holder that cannot be asked yet (no window)
  // is waited for, up to `espera`: once it lets the guard go this start takes it; once it can be
  // asked it is; when the wait runs out this start gives way. A folder or file that cannot be opened
  // gives a guard that holds nothing: the kiosk runs, and its store reports the problem.
  static std::unique_ptr<InstanciaUnica> tomar(const std::string& carpeta,
                                               std::chrono::milliseconds espera = kEsperaInstancia);

  // This kiosk can now be asked to come to the front (its window exists and listens).
  virtual void anunciar() = 0;
};

}  // namespace tarvelo

#endif
