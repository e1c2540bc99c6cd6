// Text that comes from outside the kiosk (the server's answers, the roster, what the store kept) as
// the screens may show it: plain characters only, and never longer than a real company would need.
// Screens draw it as plain text; this also keeps a name from reversing itself with bidirectional
// overrides, from carrying control characters, and from freezing the screen with megabytes of text.
#ifndef TARVELO_CORE_TEXTO_EXTERNO_H
#define TARVELO_CORE_TEXTO_EXTERNO_H

#include <QString>
#include <string_view>

#include "json.h"

namespace tarvelo {

// The longest text kept of each kind, in characters; the rest is cut and ends in "…".
inline constexpr int kLargoNombre = 120;  // an employee's or the company's name, the kiosk's name
inline constexpr int kLargoMensaje = 300;  // a message or error text of the server, a refusal's reason
inline constexpr int kLargoDato = 80;  // a short value: a time text, an identifier, a version
inline constexpr int kLargoAcuerdo = 40000;  // the time-recording agreement: some fifteen pages
// The number field takes no more than this: a badge's whole text, company and other fields
// included, is far shorter; a key held down or a stuck scanner still cannot fill it without end. The
// employee number is taken out of the whole text, never out of a cut one.
inline constexpr int kLargoNumero = 512;

// The text without control characters (line ends become blanks unless `variasLineas`) nor the
// characters that embed, override or isolate the direction of text, cut to `maximo` characters.
QString textoMostrable(QStringView texto, int maximo, bool variasLineas = false);
// The same for UTF-8, which is cut before it is decoded, so a huge value costs no more than its cut.
QString textoMostrable(std::string_view utf8, int maximo, bool variasLineas = false);
// A JSON value's text form (textoDe) made showable; none and null give the empty text.
QString textoMostrable(const Json& valor, int maximo, bool variasLineas = false);

}  // namespace tarvelo

#endif
