#include "indice_plantilla.h"

#include <QHashFunctions>
#include <array>
#include <QStringView>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "almacen.h"
#include "api.h"

namespace tarvelo {
namespace {

// Bytes that a text may hold as they are: printable ASCII other than the quote and the backslash.
constexpr auto kSimples = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

bool esDigito(char c) { return c >= '0' && c <= '9'; }

// How an entry's "numero" was written.
enum class FormaNumero {
  ausente,
  texto,  // a text without escapes: its bytes are the key
  crudo,  // an integer in its shortest form, true, false or null: the bytes are the key
  otra,  // anything else: the key comes from the decoded value
};

struct Elemento {
  const char* inicio = nullptr;
  const char* fin = nullptr;
  bool objeto = false;
  // Written exactly as the compact encoding would write it again, so it can be copied as it is.
  bool compacto = false;
  FormaNumero forma = FormaNumero::ausente;
  const char* numero = nullptr;  // the value of the last "numero" member
  const char* finNumero = nullptr;
};

// A validating reader of JSON text, strict in the way the JSON library is (UTF-8 checked, surrogate
// pairs matched, numbers that do not overflow, a byte order mark allowed at the start), that records
// only where the roster's entries are. It also tells whether a stretch of text is already in the
// compact encoding: no white space, no escapes other than the short ones, integers in their
// shortest form, no member twice in an object.
class Lector {
public:
  Lector(const char* inicio, const char* fin) : p(inicio), _fin(fin) {}

  const char* p;
  bool compacto = true;

  bool alFinal() const { return p >= _fin; }
  bool ve(char c) const { return p < _fin && *p == c; }

  void marcaDeOrden() {
    if (_fin - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  }

  void espacios() {
    const char* a = p;
    while (p < _fin && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    if (p != a) compacto = false;
  }

  bool valor(int profundidad) {
    if (p >= _fin) return false;
    switch (*p) {
      case '{': return objeto(profundidad + 1, nullptr);
      case '[': return arreglo(profundidad + 1, nullptr);
      case '"': {
        bool escapes;
        return texto(&escapes);
      }
      case 't': return literal("true", 4);
      case 'f': return literal("false", 5);
      case 'n': return literal("null", 4);
      default: return numero(nullptr);
    }
  }

  // p at '"'.
  bool texto(bool* escapes) {
    ++p;
    *escapes = false;
    for (;;) {
      while (p < _fin && kSimples[static_cast<unsigned char>(*p)]) ++p;
      if (p >= _fin) return false;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        ++p;
        return true;
      }
      if (c == '\\') {
        *escapes = true;
        if (++p >= _fin) return false;
        switch (*p++) {
          case '"':
          case '\\':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't': break;
          case '/': compacto = false; break;
          case 'u': {
            compacto = false;
            unsigned cp;
            if (!hex4(&cp)) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              unsigned bajo;
              if (_fin - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
              p += 2;
              if (!hex4(&bajo) || bajo < 0xDC00 || bajo > 0xDFFF) return false;
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              return false;
            }
            break;
          }
          default: return false;
        }
        continue;
      }
      if (c < 0x20 || !utf8()) return false;
    }
  }

  // p at the first character of a number. `crudo` (when given) tells whether the number is an
  // integer written in its shortest form.
  bool numero(bool* crudo) {
    const char* a = p;
    bool entero = true;
    if (ve('-')) ++p;
    if (p >= _fin) return false;
    if (*p == '0') {
      ++p;
    } else if (*p >= '1' && *p <= '9') {
      while (p < _fin && esDigito(*p)) ++p;
    } else {
      return false;
    }
    if (ve('.')) {
      entero = false;
      ++p;
      if (p >= _fin || !esDigito(*p)) return false;
      while (p < _fin && esDigito(*p)) ++p;
    }
    if (ve('e') || ve('E')) {
      entero = false;
      ++p;
      if (ve('+') || ve('-')) ++p;
      if (p >= _fin || !esDigito(*p)) return false;
      while (p < _fin && esDigito(*p)) ++p;
    }
    const size_t digitos = size_t(p - a) - (*a == '-');
    // Up to 18 digits always fit the library's integers; "-0" is written again as "0".
    const bool corto = entero && digitos <= 18 && !(*a == '-' && a[1] == '0');
    if (crudo) *crudo = corto;
    if (corto) return true;
    compacto = false;
    return finito(a, p);
  }

  // p at '{'. With `elemento`, the member "numero" is recorded.
  bool objeto(int profundidad, Elemento* elemento) {
    if (profundidad > kProfundidadMaxima) return false;
    ++p;
    espacios();
    if (ve('}')) {
      ++p;
      return true;
    }
    const size_t base = _miembros.size();
    bool vigilar = true;  // members are compared for repeats while the object is small
    for (;;) {
      if (!ve('"')) return false;
      const char* clave = p;
      bool escapes;
      if (!texto(&escapes)) return false;
      const std::string_view nombre(clave, size_t(p - clave));
      if (vigilar) {
        if (escapes || _miembros.size() - base >= 32) {
          compacto = false;
          vigilar = false;
        } else {
          for (size_t k = base; k < _miembros.size(); ++k)
            if (_miembros[k] == nombre) compacto = false;
          _miembros.push_back(nombre);
        }
      }
      espacios();
      if (!ve(':')) return false;
      ++p;
      espacios();
      if (elemento && nombre == "\"numero\"") {
        elemento->numero = p;
        bool crudo = false;
        if (ve('"')) {
          bool escapesNumero;
          if (!texto(&escapesNumero)) return false;
          elemento->forma = escapesNumero ? FormaNumero::otra : FormaNumero::texto;
        } else if (ve('t') || ve('f') || ve('n')) {
          if (!valor(profundidad)) return false;
          elemento->forma = FormaNumero::crudo;
        } else if (ve('{') || ve('[')) {
          if (!valor(profundidad)) return false;
          elemento->forma = FormaNumero::otra;
        } else {
          if (!numero(&crudo)) return false;
          elemento->forma = crudo ? FormaNumero::crudo : FormaNumero::otra;
        }
        elemento->finNumero = p;
      } else if (!valor(profundidad)) {
        return false;
      }
      const Tras t = tras('}');
      if (t == Tras::otro) continue;
      if (t == Tras::error) return false;
      _miembros.resize(base);
      return true;
    }
  }

  // p at '['. With `elementos`, each element's place is recorded.
  bool arreglo(int profundidad, std::vector<Elemento>* elementos) {
    if (profundidad > kProfundidadMaxima) return false;
    ++p;
    espacios();
    if (ve(']')) {
      ++p;
      return true;
    }
    for (;;) {
      if (elementos) {
        Elemento e;
        e.inicio = p;
        compacto = true;
        if (ve('{')) {
          e.objeto = true;
          if (!objeto(profundidad + 1, &e)) return false;
        } else if (!valor(profundidad)) {
          return false;
        }
        e.fin = p;
        e.compacto = compacto;
        elementos->push_back(e);
      } else if (!valor(profundidad)) {
        return false;
      }
      const Tras t = tras(']');
      if (t == Tras::otro) continue;
      return t == Tras::fin;
    }
  }

private:
  // What follows a member or an element: ',' and another one, the closing `cierre`, or text that is
  // not JSON. p ends past what was read.
  enum class Tras { otro, fin, error };
  Tras tras(char cierre) {
    espacios();
    if (ve(',')) {
      ++p;
      espacios();
      return Tras::otro;
    }
    if (!ve(cierre)) return Tras::error;
    ++p;
    return Tras::fin;
  }

  bool literal(const char* palabra, size_t largo) {
    if (size_t(_fin - p) < largo || std::memcmp(p, palabra, largo) != 0) return false;
    p += largo;
    return true;
  }

  bool hex4(unsigned* cp) {
    if (_fin - p < 4) return false;
    *cp = 0;
    for (int k = 0; k < 4; ++k, ++p) {
      const char c = *p;
      *cp <<= 4;
      if (c >= '0' && c <= '9')
        *cp |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f')
        *cp |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        *cp |= unsigned(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  // One well-formed UTF-8 sequence of two to four bytes at p.
  bool utf8() {
    const auto b = [&](ptrdiff_t k) { return static_cast<unsigned char>(p[k]); };
    const auto sigue = [&](ptrdiff_t k, unsigned char desde = 0x80, unsigned char hasta = 0xBF) {
      return _fin - p > k && b(k) >= desde && b(k) <= hasta;
    };
    const unsigned char c = b(0);
    int largo;
    if (c >= 0xC2 && c <= 0xDF)
      largo = sigue(1) ? 2 : 0;
    else if (c == 0xE0)
      largo = sigue(1, 0xA0) && sigue(2) ? 3 : 0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
      largo = sigue(1) && sigue(2) ? 3 : 0;
    else if (c == 0xED)
      largo = sigue(1, 0x80, 0x9F) && sigue(2) ? 3 : 0;
    else if (c == 0xF0)
      largo = sigue(1, 0x90) && sigue(2) && sigue(3) ? 4 : 0;
    else if (c >= 0xF1 && c <= 0xF3)
      largo = sigue(1) && sigue(2) && sigue(3) ? 4 : 0;
    else if (c == 0xF4)
      largo = sigue(1, 0x80, 0x8F) && sigue(2) && sigue(3) ? 4 : 0;
    else
      largo = 0;
    p += largo;
    return largo > 0;
  }

  // The JSON library refuses a number that does not fit a double.
  static bool finito(const char* a, const char* b) {
    std::string copia(a, b);
    const char punto = *std::localeconv()->decimal_point;
    for (char& c : copia)
      if (c == '.') c = punto;
    return std::isfinite(std::strtod(copia.c_str(), nullptr));
  }

  const char* _fin;
  std::vector<std::string_view> _miembros;  // member names of the objects open, for repeats
};

// The text as the library decodes it; a member name with escapes is rare and decoded by it.
bool esNombre(std::string_view crudo, bool escapes, const char* nombre) {
  if (!escapes) return crudo.substr(1, crudo.size() - 2) == nombre;
  const Json decodificado = Json::parse(crudo.begin(), crudo.end(), nullptr, false);
  return decodificado.is_string() && decodificado.get_ref<const std::string&>() == nombre;
}

[[noreturn]] void invalida(const char* detalle) { throw RespuestaInvalida(detalle); }

}  // namespace

IndicePlantilla IndicePlantilla::deGuardada(std::string texto) {
  const char* const base = texto.data();
  Lector lector(base, base + texto.size());
  lector.marcaDeOrden();
  lector.espacios();
  std::vector<Elemento> elementos;
  if (!lector.ve('[') || !lector.arreglo(1, &elementos)) return {};
  lector.espacios();
  if (!lector.alFinal()) return {};
  for (const Elemento& e : elementos)
    if (!e.objeto) return {};

  IndicePlantilla indice;
  indice._entradas.reserve(elementos.size());
  for (const Elemento& e : elementos) {
    const size_t inicio = size_t(e.inicio - base), largo = size_t(e.fin - e.inicio);
    if (e.compacto && e.forma != FormaNumero::otra) {
      indice.agregar(inicio, largo,
                     e.forma == FormaNumero::ausente ? std::string_view("null")
                     : e.forma == FormaNumero::texto
                         ? std::string_view(e.numero + 1, size_t(e.finNumero - e.numero - 2))
                         : std::string_view(e.numero, size_t(e.finNumero - e.numero)));
    } else {
      const Json entrada = Json::parse(e.inicio, e.fin, nullptr, false);
      if (entrada.is_discarded()) return {};
      indice.agregar(inicio, largo, qtextoDe(miembro(entrada, "numero")).toLower());
    }
  }
  indice._texto = std::make_shared<const std::string>(std::move(texto));
  indice.construirTabla();
  return indice;
}

IndicePlantilla IndicePlantilla::deRespuesta(std::string cuerpo) {
  Lector lector(cuerpo.data(), cuerpo.data() + cuerpo.size());
  lector.marcaDeOrden();
  lector.espacios();
  const char* noEsObjeto = "La respuesta a /kiosko/empleados no es un objeto JSON.";
  if (!lector.ve('{')) invalida(noEsObjeto);

  // One pass over the answer; a member that appears again replaces the earlier one, as it does when
  // the library decodes the answer.
  bool dataEsObjeto = false;
  std::optional<std::vector<Elemento>> empleados;  // none: "empleados" missing or not an array
  const auto miembros = [&](int profundidad, const auto& alNombre) {
    ++lector.p;
    lector.espacios();
    if (lector.ve('}')) {
      ++lector.p;
      return true;
    }
    for (;;) {
      if (!lector.ve('"')) return false;
      const char* clave = lector.p;
      bool escapes;
      if (!lector.texto(&escapes)) return false;
      const std::string_view nombre(clave, size_t(lector.p - clave));
      lector.espacios();
      if (!lector.ve(':')) return false;
      ++lector.p;
      lector.espacios();
      if (!alNombre(nombre, escapes, profundidad)) return false;
      lector.espacios();
      if (lector.ve(',')) {
        ++lector.p;
        lector.espacios();
        continue;
      }
      if (lector.ve('}')) {
        ++lector.p;
        return true;
      }
      return false;
    }
  };
  const auto enData = [&](std::string_view nombre, bool escapes, int profundidad) {
    if (!esNombre(nombre, escapes, "empleados")) return lector.valor(profundidad);
    empleados.reset();
    if (!lector.ve('[')) return lector.valor(profundidad);
    std::vector<Elemento> lista;
    if (!lector.arreglo(profundidad + 1, &lista)) return false;
    empleados = std::move(lista);
    return true;
  };
  const auto enRaiz = [&](std::string_view nombre, bool escapes, int profundidad) {
    if (!esNombre(nombre, escapes, "data")) return lector.valor(profundidad);
    empleados.reset();
    dataEsObjeto = lector.ve('{');
    if (!dataEsObjeto) return lector.valor(profundidad);
    return miembros(profundidad + 1, enData);
  };
  if (!miembros(1, enRaiz)) invalida(noEsObjeto);
  lector.espacios();
  if (!lector.alFinal()) invalida(noEsObjeto);
  if (!dataEsObjeto) invalida("La lista de empleados no trae \"data\".");
  if (!empleados) invalida("La lista de empleados no trae \"empleados\".");
  for (const Elemento& e : *empleados)
    if (!e.objeto) invalida("Un empleado de la lista no es un objeto.");

  IndicePlantilla indice;
  indice._entradas.reserve(empleados->size());
  const auto clave = [](const Elemento& e) {
    return e.forma == FormaNumero::ausente ? std::string_view("null")
           : e.forma == FormaNumero::texto ? std::string_view(e.numero + 1, size_t(e.finNumero - e.numero - 2))
                                           : std::string_view(e.numero, size_t(e.finNumero - e.numero));
  };
  bool todasCompactas = true;
  for (const Elemento& e : *empleados) todasCompactas = todasCompactas && e.compacto && e.forma != FormaNumero::otra;

  if (todasCompactas) {
    // The list is laid out at the start of the answer's own text: the '[' and the ',' before each
    // entry in the answer come before it, so every entry moves towards the start (or stays) and
    // never over one not moved yet. Its key is taken before it moves.
    char* const base = cuerpo.data();
    size_t escrito = 0;
    base[escrito++] = '[';
    for (const Elemento& e : *empleados) {
      if (escrito > 1) base[escrito++] = ',';
      const size_t largo = size_t(e.fin - e.inicio);
      indice.agregar(escrito, largo, clave(e));
      std::memmove(base + escrito, e.inicio, largo);
      escrito += largo;
    }
    base[escrito++] = ']';
    cuerpo.resize(escrito);
    // An answer with much besides the list (other members, white space) does not keep that room.
    if (cuerpo.capacity() - escrito > escrito / 4 + 4096) cuerpo.shrink_to_fit();
    indice._texto = std::make_shared<const std::string>(std::move(cuerpo));
    indice.construirTabla();
    return indice;
  }

  // Otherwise the list is written anew: entries already in the compact encoding are copied, the
  // others are decoded and encoded again.
  std::string texto;
  size_t largoTotal = 2;
  for (const Elemento& e : *empleados) largoTotal += size_t(e.fin - e.inicio) + 1;
  texto.reserve(largoTotal);
  texto += '[';
  for (const Elemento& e : *empleados) {
    if (texto.size() > 1) texto += ',';
    const size_t inicio = texto.size();
    if (e.compacto && e.forma != FormaNumero::otra) {
      texto.append(e.inicio, e.fin);
      indice.agregar(inicio, texto.size() - inicio, clave(e));
    } else {
      const Json entrada = Json::parse(e.inicio, e.fin, nullptr, false);
      if (entrada.is_discarded()) invalida(noEsObjeto);
      texto += codificar(entrada);
      indice.agregar(inicio, texto.size() - inicio, qtextoDe(miembro(entrada, "numero")).toLower());
    }
  }
  texto += ']';
  indice._texto = std::make_shared<const std::string>(std::move(texto));
  indice.construirTabla();
  return indice;
}

IndicePlantilla IndicePlantilla::deLista(const ListaJson& lista) {
  IndicePlantilla indice;
  indice._entradas.reserve(lista.size());
  std::string texto = "[";
  for (const Json& e : lista) {
    if (texto.size() > 1) texto += ',';
    const size_t inicio = texto.size();
    texto += codificar(e);
    indice.agregar(inicio, texto.size() - inicio, qtextoDe(miembro(e, "numero")).toLower());
  }
  texto += ']';
  indice._texto = std::make_shared<const std::string>(std::move(texto));
  indice.construirTabla();
  return indice;
}

const std::string& IndicePlantilla::texto() const {
  static const std::string vacio;
  return _texto ? *_texto : vacio;
}

std::shared_ptr<const std::string> IndicePlantilla::textoCompartido() const {
  return _texto ? _texto : std::make_shared<const std::string>();
}

void IndicePlantilla::agregar(size_t inicio, size_t largo, std::string_view claveUtf8) {
  bool ascii = true;
  for (const char c : claveUtf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) {
    agregar(inicio, largo, QString::fromUtf8(claveUtf8.data(), qsizetype(claveUtf8.size())).toLower());
    return;
  }
  // Lower-casing ASCII text changes A-Z only, as QString::toLower does.
  const size_t clave = _claves.size();
  for (const char c : claveUtf8) _claves.push_back(char16_t(c >= 'A' && c <= 'Z' ? c + 32 : c));
  _entradas.push_back({uint32_t(inicio), uint32_t(largo), uint32_t(clave), uint32_t(claveUtf8.size()), 0});
}

void IndicePlantilla::agregar(size_t inicio, size_t largo, const QString& clave) {
  const size_t desde = _claves.size();
  _claves.insert(_claves.end(), clave.utf16(), clave.utf16() + clave.size());
  _entradas.push_back({uint32_t(inicio), uint32_t(largo), uint32_t(desde), uint32_t(clave.size()), 0});
}

void IndicePlantilla::construirTabla() {
  size_t lugares = 16;
  while (lugares < _entradas.size() * 2) lugares *= 2;
  _tabla.assign(lugares, 0);
  _leidas.resize(_entradas.size());
  const size_t mascara = lugares - 1;
  _total = 0;
  for (uint32_t k = 0; k < _entradas.size(); ++k) {
    Entrada& e = _entradas[k];
    const QStringView clave(_claves.data() + e.clave, qsizetype(e.largoClave));
    e.hash = qHash(clave, 0);
    for (size_t i = e.hash & mascara;; i = (i + 1) & mascara) {
      if (_tabla[i] == 0) {
        _tabla[i] = k + 1;
        ++_total;
        break;
      }
      const Entrada& otra = _entradas[_tabla[i] - 1];
      if (otra.hash == e.hash && QStringView(_claves.data() + otra.clave, qsizetype(otra.largoClave)) == clave) {
        _tabla[i] = k + 1;  // a later entry with the same number replaces the earlier
        break;
      }
    }
  }
}

const Json* IndicePlantilla::buscar(const QString& numero) const {
  if (_tabla.empty()) return nullptr;
  const QString clave = numero.trimmed().toLower();
  const size_t hash = qHash(QStringView(clave), 0);
  const size_t mascara = _tabla.size() - 1;
  for (size_t i = hash & mascara;; i = (i + 1) & mascara) {
    const uint32_t lugar = _tabla[i];
    if (lugar == 0) return nullptr;
    const Entrada& e = _entradas[lugar - 1];
    if (e.hash == hash && QStringView(_claves.data() + e.clave, qsizetype(e.largoClave)) == clave)
      return leida(lugar - 1);
  }
}

const Json* IndicePlantilla::leida(uint32_t k) const {
  if (!_leidas[k]) {
    const Entrada& e = _entradas[k];
    const char* inicio = _texto->data() + e.inicio;
    Json entrada = Json::parse(inicio, inicio + e.largo, nullptr, false);
    if (entrada.is_discarded()) return nullptr;
    _leidas[k] = std::make_unique<Json>(std::move(entrada));
  }
  return _leidas[k].get();
}

}  // namespace tarvelo
