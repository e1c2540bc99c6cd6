// The secure store as one file per key in one folder (see almacen_seguro.h for the contract).
#ifndef TARVELO_ALMACEN_SEGURO_ARCHIVOS_H
#define TARVELO_ALMACEN_SEGURO_ARCHIVOS_H

#include <memory>
#include <string>

#include "tarvelo/plataforma/almacen_seguro.h"
#include "tarvelo/plataforma/registro_plugins.h"

namespace tarvelo {

// The store's folder: TARVELO_DATOS when set; otherwise $XDG_DATA_HOME/tarvelo-kiosko/almacen on Linux
// (~/.local/share/... when unset) and %LOCALAPPDATA%\Tarvelo\Kiosko\almacen on Windows. UTF-8.
// Exported: the host takes the one-kiosk guard in this folder before the engine starts.
TARVELO_PLUGIN_EXPORT std::string carpetaAlmacenPorDefecto();

// Opens (creating it when needed) the store in that folder and removes temporary files left by an
// interrupted write. Throws ErrorAlmacen when the folder cannot be created.
std::shared_ptr<AlmacenSeguro> abrirAlmacenSeguro(const std::string& carpeta);

}  // namespace tarvelo

#endif
