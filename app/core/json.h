// JSON as the kiosk stores and sends it: objects keep their member order.
#ifndef TARVELO_CORE_JSON_H
#define TARVELO_CORE_JSON_H

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

using Json = nlohmann::ordered_json;
using ListaJson = std::vector<Json>;

// Deepest nesting of arrays and objects accepted in JSON that comes from outside (server answers, the
// release notice, stored lists). Printing, copying and comparing a value recurse once per level, so a
// document nested tens of thousands deep would overflow the stack; no document of this system comes
// near this depth.
inline constexpr int kProfundidadMaxima = 256;

// Whether the text nests arrays and objects deeper than `limite` (brackets inside texts do not
// count). Reads the text once, without recursion, so any depth is safe to ask about.
bool anidaMasDe(std::string_view texto, int limite = kProfundidadMaxima);

// The decoded text; none when it is not JSON or nests deeper than kProfundidadMaxima.
std::optional<Json> decodificarJson(std::string_view texto);

// Text form of a JSON value: a text is itself; anything else is its printed form (a number as its
// decimal digits, null as "null").
std::string textoDe(const Json& valor);

// Text form of a member; a missing member reads as null.
std::string textoDe(const Json& objeto, const char* clave);

inline QString qtexto(const std::string& s) { return QString::fromStdString(s); }
inline QString qtextoDe(const Json& valor) { return qtexto(textoDe(valor)); }

// Compact encoding; invalid UTF-8 in a text is replaced rather than failing the whole save.
std::string codificar(const Json& valor);

// The member, or null when the value is not an object or lacks it.
const Json& miembro(const Json& objeto, const char* clave);

}  // namespace tarvelo

#endif
