// The roster's index, read straight from the list's JSON text: each employee stays where it is in
// that text, found by number through a hash table of its own, and becomes a JSON value only when it
// is looked up. A roster of tens of thousands of employees so costs its text and a few bytes per
// employee, instead of a tree of JSON values.
#ifndef TARVELO_CORE_INDICE_PLANTILLA_H
#define TARVELO_CORE_INDICE_PLANTILLA_H

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace tarvelo {

class IndicePlantilla {
public:
  IndicePlantilla() = default;
  IndicePlantilla(IndicePlantilla&&) noexcept = default;
  IndicePlantilla& operator=(IndicePlantilla&&) noexcept = default;

  // The stored list: a JSON array whose elements are all objects; anything else gives an empty index.
  static IndicePlantilla deGuardada(std::string texto);
  // The server's answer, {"data": {"empleados": [objects]}} with any other members; throws
  // RespuestaInvalida for any other text. texto() is then the list as the store keeps it: each
  // entry in the compact encoding. When every entry already is, the list is laid out inside the
  // answer's own text, which the index then keeps, so the roster is never held twice.
  static IndicePlantilla deRespuesta(std::string cuerpo);
  // A list already decoded.
  static IndicePlantilla deLista(const ListaJson& lista);

  // The entry under the lower-cased text form of its "numero" (a later entry replaces an earlier one
  // with the same key), looked up ignoring case and surrounding white space; null when absent. The
  // entry stays valid as long as this index.
  const Json* buscar(const QString& numero) const;
  int total() const { return _total; }
  // The whole list as text.
  const std::string& texto() const;
  // The same text, shared: it never changes, so it can be read on another thread (the store's) and
  // outlive this index.
  std::shared_ptr<const std::string> textoCompartido() const;

private:
  struct Entrada {
    uint32_t inicio;  // in _texto
    uint32_t largo;
    uint32_t clave;  // in _claves
    uint32_t largoClave;
    size_t hash;
  };

  void agregar(size_t inicio, size_t largo, std::string_view claveUtf8);
  void agregar(size_t inicio, size_t largo, const QString& clave);
  void construirTabla();
  const Json* leida(uint32_t k) const;

  std::shared_ptr<const std::string> _texto;  // none while empty
  std::vector<Entrada> _entradas;  // every entry, in list order
  std::vector<char16_t> _claves;  // the lower-cased keys, one after the other
  std::vector<uint32_t> _tabla;  // open addressing: entry number + 1, 0 for a free place
  int _total = 0;
  // Entries already looked up, decoded once.
  mutable std::vector<std::unique_ptr<Json>> _leidas;
};

}  // namespace tarvelo

#endif
