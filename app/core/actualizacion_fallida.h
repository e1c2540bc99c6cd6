// An update that did not install: the installer (when it could not replace the program) or the
// starter (when the new version did not show its window and the previous one was put back) leaves
// the version for the kiosk to read (docs/windows.md), and it stays until an update succeeds.
#ifndef TARVELO_CORE_ACTUALIZACION_FALLIDA_H
#define TARVELO_CORE_ACTUALIZACION_FALLIDA_H

#include <QString>
#include <optional>

#include "plataforma/plataforma.h"

namespace tarvelo {

class Servicios;

// "La actualización a la versión X no se instaló; el kiosko sigue con la versión Y.", or none when no
// update failed (or the failed version is the one running, installed since by other means).
std::optional<QString> textoActualizacionFallida(const VersionAplicacion& version);

// Reads the version information once and logs the failed update, if there is one.
void registrarActualizacionFallida(Servicios& servicios);

}  // namespace tarvelo

#endif
