#include "json.h"

namespace tarvelo {
namespace {

void espacios(std::string_view t, size_t& p) {
  while (p < t.size() && (t[p] == ' ' || t[p] == '\n' || t[p] == '\r' || t[p] == '\t')) ++p;
}

// p at '"': moves past the text. Its escapes are checked when it is decoded.
bool saltarTexto(std::string_view t, size_t& p) {
  for (++p; p < t.size(); ++p) {
    const auto c = static_cast<unsigned char>(t[p]);
    if (c == '"') {
      ++p;
      return true;
    }
    if (c == '\\')
      ++p;
    else if (c < 0x20)
      return false;
  }
  return false;
}

// A number, true, false or null: its characters. Decoding checks it whole.
bool saltarEscalar(std::string_view t, size_t& p) {
  const size_t inicio = p;
  while (p < t.size() && ((t[p] >= '0' && t[p] <= '9') || (t[p] >= 'a' && t[p] <= 'z') || t[p] == '-' || t[p] == '+' ||
                          t[p] == '.' || t[p] == 'E'))
    ++p;
  return p > inicio;
}

// A member's name and its colon; p then at the value.
bool nombreDeMiembro(std::string_view t, size_t& p) {
  espacios(t, p);
  if (p >= t.size() || t[p] != '"' || !saltarTexto(t, p)) return false;
  espacios(t, p);
  if (p >= t.size() || t[p] != ':') return false;
  ++p;
  return true;
}

// Moves past one value, nested `profundidad` deep already, checking its shape. Without recursion, so
// that no text can exhaust the stack.
bool saltarValor(std::string_view t, size_t& p, int profundidad) {
  std::string cierres;  // of the containers open, innermost last
  for (;;) {
    espacios(t, p);
    if (p >= t.size()) return false;
    if (t[p] == '{' || t[p] == '[') {
      if (profundidad + int(cierres.size()) >= kProfundidadMaxima) return false;
      cierres.push_back(t[p] == '{' ? '}' : ']');
      ++p;
      espacios(t, p);
      if (p < t.size() && t[p] == cierres.back()) {
        ++p;
        cierres.pop_back();
      } else {
        if (cierres.back() == '}' && !nombreDeMiembro(t, p)) return false;
        continue;
      }
    } else if (!(t[p] == '"' ? saltarTexto(t, p) : saltarEscalar(t, p))) {
      return false;
    }
    // A value ended: another one follows, or containers close.
    for (;;) {
      if (cierres.empty()) return true;
      espacios(t, p);
      if (p >= t.size()) return false;
      if (t[p] == ',') {
        ++p;
        if (cierres.back() == '}' && !nombreDeMiembro(t, p)) return false;
        break;
      }
      if (t[p] != cierres.back()) return false;
      ++p;
      cierres.pop_back();
    }
  }
}

}  // namespace

std::optional<std::vector<MiembroEnTexto>> miembrosDeObjeto(std::string_view t) {
  size_t p = t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;  // a byte order mark, as the decoder allows
  espacios(t, p);
  if (p >= t.size() || t[p] != '{') return std::nullopt;
  ++p;
  std::vector<MiembroEnTexto> miembros;
  espacios(t, p);
  if (p < t.size() && t[p] == '}') {
    ++p;
  } else {
    for (;;) {
      espacios(t, p);
      const size_t inicioNombre = p;
      if (!nombreDeMiembro(t, p)) return std::nullopt;
      const std::string_view nombre = t.substr(inicioNombre, p - 1 - inicioNombre);
      const auto decodificado = decodificarJson(nombre);
      if (!decodificado || !decodificado->is_string()) return std::nullopt;
      espacios(t, p);
      const size_t inicioValor = p;
      if (!saltarValor(t, p, 1)) return std::nullopt;
      miembros.emplace_back(decodificado->get<std::string>(), t.substr(inicioValor, p - inicioValor));
      espacios(t, p);
      if (p < t.size() && t[p] == ',') {
        ++p;
        continue;
      }
      if (p >= t.size() || t[p] != '}') return std::nullopt;
      ++p;
      break;
    }
  }
  espacios(t, p);
  if (p != t.size()) return std::nullopt;
  return miembros;
}

std::optional<Json> decodificarJson(std::string_view texto) {
  if (anidaMasDe(texto)) return std::nullopt;
  Json valor = Json::parse(texto.begin(), texto.end(), nullptr, false);
  if (valor.is_discarded()) return std::nullopt;
  return valor;
}

std::string textoDe(const Json& valor) {
  if (valor.is_string()) return valor.get_ref<const std::string&>();
  return valor.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string textoDe(const Json& objeto, const char* clave) { return textoDe(miembro(objeto, clave)); }

std::string codificar(const Json& valor) { return valor.dump(-1, ' ', false, Json::error_handler_t::replace); }

const Json& miembro(const Json& objeto, const char* clave) {
  static const Json nulo;
  if (!objeto.is_object()) return nulo;
  const auto it = objeto.find(clave);
  return it == objeto.end() ? nulo : *it;
}

}  // namespace tarvelo
