// What each system gives the one-kiosk guard: the lock file and a way to bring a process's window
// to the front. One implementation per system, chosen by the build.
#ifndef TARVELO_HOST_INSTANCIA_UNICA_SISTEMA_H
#define TARVELO_HOST_INSTANCIA_UNICA_SISTEMA_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "instancia_unica.h"

namespace tarvelo {

class ArchivoInstancia : public InstanciaUnica {
public:
  // The guard's file in `carpeta`, created with the folder when missing; throws std::runtime_error.
  static std::unique_ptr<ArchivoInstancia> abrir(const std::string& carpeta);
  // A guard that holds nothing, for a store whose folder cannot be opened.
  static std::unique_ptr<ArchivoInstancia> sinGuardia();

  // Takes the lock without waiting; false while another process holds it.
  virtual bool bloquear() = 0;
  // The process the holder wrote once it could be asked to show itself; none before that.
  virtual std::optional<std::uint64_t> procesoAnunciado() = 0;
};

// Asks that process's kiosk window to come to the front; false when it has none that can be asked.
bool mostrarProceso(std::uint64_t proceso);

}  // namespace tarvelo

#endif
