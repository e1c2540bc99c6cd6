// Linking this PC to a company with a linking code: the checks of what was typed, the request, and
// storing the link and the new administrator code.
#ifndef TARVELO_CORE_VINCULACION_H
#define TARVELO_CORE_VINCULACION_H

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "almacen.h"
#include "json.h"
#include "version.h"

namespace tarvelo {

struct Servicios;

// What the kiosk tells the server it runs on.
inline constexpr const char* kPlataforma = TARVELO_PLATAFORMA;

// The linking code as sent: trimmed and in capitals.
QString normalizarCodigo(const QString& codigo);

// The first of the three checks that fails, with its message; none when all pass. The administrator
// code is checked as typed, not trimmed.
std::optional<QString> revisarCodigos(const QString& codigo, const QString& admin, const QString& repetido);

// What the screens show when the link could not be stored on this PC (an ErrorAlmacen).
inline const QString kNoSeGuardo =
    QStringLiteral("No se pudo guardar la vinculación en este equipo. Intenta de nuevo.");

// The link in the server's answer, or none when the answer lacks the company or the kiosk.
std::optional<Vinculo> vinculoDeRespuesta(const Json& respuesta);

// Sends the code, then stores the link and the administrator code and hands the new token to the
// server client. Throws ApiError when the server refuses or cannot be reached, RespuestaInvalida for
// an answer that is not a link, ErrorAlmacen when the link could not be stored. When
// `deshacerSiFalla`, a link that could not be stored whole is taken back, so the PC stays unlinked.
QCoro::Task<> vincularEquipo(Servicios* servicios, QString codigo, QString admin, bool deshacerSiFalla);

}  // namespace tarvelo

#endif
