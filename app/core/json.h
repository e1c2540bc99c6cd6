// JSON as the kiosk stores and sends it: objects keep their member order.
#ifndef TARVELO_CORE_JSON_H
#define TARVELO_CORE_JSON_H

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvelo/comun/profundidad_json.h"

namespace tarvelo {

using Json = nlohmann::ordered_json;
using ListaJson = std::vector<Json>;

// The decoded text; none when it is not JSON or nests deeper than kProfundidadMaxima.
std::optional<Json> decodificarJson(std::string_view texto);

// The members of the JSON object `texto` holds, in order: each one's name, decoded, and its value's
// text as it stands, not decoded; none when `texto` is not one object (white space around it aside)
// or nests deeper than kProfundidadMaxima. Values are only checked for their shape (brackets that
// match, texts that end), so that a caller decodes the members it needs with decodificarJson and can
// leave a huge one aside without ever building it.
using MiembroEnTexto = std::pair<std::string, std::string_view>;
std::optional<std::vector<MiembroEnTexto>> miembrosDeObjeto(std::string_view texto);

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
