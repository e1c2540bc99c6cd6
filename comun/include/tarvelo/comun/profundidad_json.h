// How deep JSON from outside may nest, for the kiosk and the stand-in server alike. Printing, copying
// and comparing a decoded value recurse once per level, so a document nested tens of thousands deep
// would overflow the stack; no document of this system comes near this depth.
#ifndef TARVELO_COMUN_PROFUNDIDAD_JSON_H
#define TARVELO_COMUN_PROFUNDIDAD_JSON_H

#include <string_view>

namespace tarvelo {

inline constexpr int kProfundidadMaxima = 256;

// Whether the text nests arrays and objects deeper than `limite` (brackets inside texts do not
// count). Reads the text once, without recursion, so any depth is safe to ask about.
inline bool anidaMasDe(std::string_view texto, int limite = kProfundidadMaxima) {
  int nivel = 0;
  bool enTexto = false, escapado = false;
  for (const char c : texto) {
    if (enTexto) {
      if (escapado)
        escapado = false;
      else if (c == '\\')
        escapado = true;
      else if (c == '"')
        enTexto = false;
    } else if (c == '"') {
      enTexto = true;
    } else if (c == '[' || c == '{') {
      if (++nivel > limite) return true;
    } else if (c == ']' || c == '}') {
      --nivel;
    }
  }
  return false;
}

}  // namespace tarvelo

#endif
