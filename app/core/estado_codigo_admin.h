// What the administrator prompt remembers while the application runs: the wrong codes in a row and
// the end of the lockout. The running application has one (in Servicios::proceso()); a fresh one is a
// fresh start of the application over the same store.
#ifndef TARVELO_CORE_ESTADO_CODIGO_ADMIN_H
#define TARVELO_CORE_ESTADO_CODIGO_ADMIN_H

#include <optional>

#include "tiempo.h"

namespace tarvelo {

class EstadoCodigoAdmin {
public:
  int intentosFallidos() const { return _intentosFallidos; }
  std::optional<Instante> bloqueadoHasta() const { return _bloqueadoHasta; }
  bool bloqueoLeido() const { return _bloqueoLeido; }

private:
  // Only the prompt changes it.
  friend class PreguntaCodigoAdmin;

  // Wrong codes since the last correct code or the last lockout; cancelling does not reset it.
  int _intentosFallidos = 0;
  // End of the current or last lockout; never cleared, it simply lies in the past once over.
  std::optional<Instante> _bloqueadoHasta;
  // The stored lockout is read at most once per run, even when that read fails.
  bool _bloqueoLeido = false;
};

}  // namespace tarvelo

#endif
