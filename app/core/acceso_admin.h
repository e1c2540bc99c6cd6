// The administrator code's rule: five wrong codes in a row lock the code for five minutes, also
// across a restart, as the end of the lockout is kept in the store. What it remembers lives as long
// as the application runs: the running application has one (in Servicios::proceso()); a fresh one is
// a fresh start of the application over the same store.
#ifndef TARVELO_CORE_ACCESO_ADMIN_H
#define TARVELO_CORE_ACCESO_ADMIN_H

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tiempo.h"

namespace tarvelo {

class Almacen;

// The administrator code: this many digits.
inline constexpr int kDigitosCodigoAdmin = 6;
inline constexpr int kIntentosAntesDeBloquear = 5;
inline constexpr int64_t kDuracionBloqueoAdmin = 300 * kMicrosPorSegundo;
inline constexpr const char* kClaveBloqueoAdmin = "bloqueoAdmin";

class AccesoAdmin {
public:
  enum class Resultado { Correcto, Incorrecto, Bloqueado };

  // Reads the stored lockout the first time it is asked in a run; later calls do nothing, also when
  // that read failed (it throws ErrorAlmacen then).
  QCoro::Task<> leerBloqueo(Almacen& almacen);

  bool bloqueado(Instante ahora) const { return _bloqueadoHasta && ahora < *_bloqueadoHasta; }

  // Checks a code against the stored digest. A correct code clears the wrong ones; a wrong one
  // counts, and the fifth in a row locks the code until five minutes after `ahora`: at once in
  // memory, and in the store without waiting (a failed write leaves the lock to this run alone).
  // While locked no code is checked.
  Resultado probar(Almacen& almacen, const QString& codigo, Instante ahora);

  int intentosFallidos() const { return _intentosFallidos; }
  std::optional<Instante> bloqueadoHasta() const { return _bloqueadoHasta; }
  bool bloqueoLeido() const { return _bloqueoLeido; }

private:
  // Wrong codes since the last correct code or the last lockout; leaving a prompt does not reset it.
  int _intentosFallidos = 0;
  // End of the current or last lockout; never cleared, it simply lies in the past once over.
  std::optional<Instante> _bloqueadoHasta;
  bool _bloqueoLeido = false;
};

}  // namespace tarvelo

#endif
