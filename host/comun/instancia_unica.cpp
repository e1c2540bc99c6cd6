/*
 * Decides whether this start runs or gives way to the kiosk that holds the folder's guard. Each
 * turn of the loop tries the lock, then asks an announced holder to show itself, then checks the
 * deadline and sleeps. A null result tells the caller to give way.
 */
#include "instancia_unica.h"

#include <thread>

#include "instancia_unica_sistema.h"
#include "tarvelo/registro.h"

namespace tarvelo {

std::unique_ptr<InstanciaUnica> InstanciaUnica::tomar(const std::string& carpeta, std::chrono::milliseconds espera) {
  std::unique_ptr<ArchivoInstancia> archivo;
  try {
    archivo = ArchivoInstancia::abrir(carpeta);
  } catch (const std::exception& e) {
    registrar(NivelRegistro::aviso, "Sin guardia de un solo kiosko: %s", e.what());
    return ArchivoInstancia::sinGuardia();
  }
  const auto fin = std::chrono::steady_clock::now() + espera;
  bool avisado = false;
  for (;;) {
    if (archivo->bloquear()) {
      if (avisado) registrar(NivelRegistro::info, "El kiosko anterior terminó; este inicio sigue");
      return archivo;
    }
    // Only a holder that has announced itself can be asked: before that its window does not listen.
    if (const auto proceso = archivo->procesoAnunciado(); proceso && mostrarProceso(*proceso)) {
      registrar(NivelRegistro::info, "El kiosko ya está abierto en este equipo (proceso %llu): se muestra ese",
                static_cast<unsigned long long>(*proceso));
      return nullptr;
    }
    // Checked after both attempts, so even a wait of zero tries the lock and the holder once;
    // 10000 ms gives at most about 100 turns.
    if (std::chrono::steady_clock::now() >= fin) {
      registrar(NivelRegistro::aviso, "Otro kiosko tiene el almacén y no se pudo mostrar; este inicio termina");
      return nullptr;
    }
    if (!avisado) registrar(NivelRegistro::info, "Otro kiosko tiene el almacén; se espera a que se muestre o termine");
    // Keeps the waiting message to one per start, and lets the lock branch report a takeover only
    // after a wait.
    avisado = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace tarvelo
