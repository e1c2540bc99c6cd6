// Windows details of the secure store that the tests reach directly.
#ifndef TARVELO_ALMACEN_SEGURO_WIN_H
#define TARVELO_ALMACEN_SEGURO_WIN_H

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "tarvelo/plataforma/almacen_seguro.h"

namespace tarvelo {

// Attempts at most for a file operation that another program blocks.
inline constexpr int kIntentosArchivoOcupado = 8;

// True for the errors that mean another program (an antivirus, a backup, the indexer) has the file
// open for a moment, so that trying again shortly is worth it.
bool archivoOcupado(DWORD error);

// Runs operacion, which returns ERROR_SUCCESS or the system's error, until it succeeds, fails for
// another reason, or has been tried kIntentosArchivoOcupado times; esperar(n) runs before attempt
// n + 1. Returns the last result.
DWORD reintentarSiOcupado(const std::function<DWORD()>& operacion, const std::function<void(int)>& esperar);

// The waits between attempts of the real store: 25 ms, 50 ms, ... (0.7 s in all).
void esperaArchivoOcupado(int intento);

// The store in carpeta (UTF-16) with the given wait between attempts on a busy file.
std::shared_ptr<AlmacenSeguro> abrirAlmacenSeguroWin(const std::wstring& carpeta,
                                                     std::function<void(int)> esperar = esperaArchivoOcupado);

}  // namespace tarvelo

#endif
