/*
 * Turns the version information the platform gives into one warning in the log when an update did
 * not install; a standard exception while reading it is logged too and does not reach the caller.
 */
#include "actualizacion_fallida.h"

#include <exception>

#include "core/servicios.h"
#include "core/texto_externo.h"
#include "tarvelo/registro.h"

namespace tarvelo {

std::optional<QString> textoActualizacionFallida(const VersionAplicacion& version) {
  if (version.actualizacionFallida.empty() || version.actualizacionFallida == version.version) return std::nullopt;
  // One arg call with both texts replaces the markers in a single pass, so a "%2" inside the first
  // version is not taken for a marker.
  return QStringLiteral("La actualización a la versión %1 no se instaló; el kiosko sigue con la versión %2.")
      .arg(textoMostrable(std::string_view(version.actualizacionFallida), kLargoDato),
           textoMostrable(std::string_view(version.version), kLargoDato));
}

void registrarActualizacionFallida(Servicios& servicios) {
  if (!servicios.version) return;
  try {
    if (const auto texto = textoActualizacionFallida(servicios.version->leer()))
      registrar(NivelRegistro::aviso, "%s", texto->toUtf8().constData());
  } catch (const std::exception& e) {
    registrar(NivelRegistro::aviso, "Inicio: no se pudo leer la versión: %s", e.what());
  }
}

}  // namespace tarvelo
