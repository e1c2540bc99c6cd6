#include "json.h"

namespace tarvelo {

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
