// Texts that more than one screen shows, in one place.
#ifndef TARVELO_CORE_TEXTOS_H
#define TARVELO_CORE_TEXTOS_H

#include <QString>

namespace tarvelo {

// The server could not be reached (what the server client's errors say).
inline const QString kSinConexionServidor = QStringLiteral("Sin conexión con el servidor.");
// A refusal whose answer names no reason.
inline const QString kErrorGenerico = QStringLiteral("Ocurrió un error. Intenta de nuevo.");
// A successful answer the kiosk cannot use.
inline const QString kRespuestaInesperada = QStringLiteral("El servidor respondió algo inesperado. Intenta de nuevo.");
// The linking screen and the relink dialog when the server cannot be reached.
inline const QString kNoHayConexionInternet = QStringLiteral("No hay conexión con el servidor. Revisa el internet.");
inline const QString kNoHayConexion = QStringLiteral("No hay conexión con el servidor.");
// The link could not be stored on this PC.
inline const QString kNoSeGuardo =
    QStringLiteral("No se pudo guardar la vinculación en este equipo. Intenta de nuevo.");
// The kiosk's banner and the administration screen when the server says this kiosk was deactivated.
inline const QString kKioskoDesactivado = QStringLiteral("Este kiosko fue desactivado desde el panel.");

}  // namespace tarvelo

#endif
