// The secure key-value store of the current user: text keys, text values, kept across restarts.
#ifndef TARVELO_PLATAFORMA_ALMACEN_SEGURO_H
#define TARVELO_PLATAFORMA_ALMACEN_SEGURO_H

#include <optional>
#include <stdexcept>
#include <string>

namespace tarvelo {

// A failure of the store itself (unreadable, undecryptable, unwritable, or a key that is not allowed).
class ErrorAlmacen : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Synchronous and blocking; the application calls it from one worker thread, one operation at a time.
// Keys are 1 to 64 characters of A-Z a-z 0-9 _ -; any other key throws ErrorAlmacen and never becomes
// a path. Every write is atomic and durable: after a crash a key holds its old or its new value.
class AlmacenSeguro {
public:
  virtual ~AlmacenSeguro() = default;
  virtual std::optional<std::string> leer(const std::string& clave) = 0;
  virtual void escribir(const std::string& clave, const std::string& valor) = 0;
  virtual void borrar(const std::string& clave) = 0;
  virtual void borrarTodo() = 0;
  // Sets the whole store aside, for a store that can no longer be read: every file of its folder but
  // the one-kiosk guard's moves, never deleted, into a new folder beside it named after the folder,
  // "-apartado-" and the date and time ("almacen-apartado-20261218-031500"), and the store is empty
  // afterwards. Returns the new folder's path (UTF-8); throws ErrorAlmacen when it cannot.
  virtual std::string apartar() { throw ErrorAlmacen("Este almacén no se puede apartar"); }
};

// The one-kiosk guard's file, which the hosts keep in the store's folder: never a key (keys have no
// dot), never removed or set aside with the store.
inline constexpr const char* kArchivoInstancia = "kiosko.lock";

inline bool claveValida(const std::string& clave) {
  if (clave.empty() || clave.size() > 64) return false;
  for (char c : clave) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

inline constexpr const char* kServicioAlmacenSeguro = "almacen_seguro";

}  // namespace tarvelo

#endif
