// The one place where a failure becomes what a screen shows. Server calls, the store and the checks of
// an answer throw their own error types; a screen or a flow catches everything at once and asks
// falloActual() what it means for the person in front of the kiosk.
#ifndef TARVELO_CORE_FALLO_H
#define TARVELO_CORE_FALLO_H

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "textos.h"

namespace tarvelo {

enum class TipoFallo {
  sinConexion,  // no answer from the server
  revocado,  // the server says this kiosk's link was revoked
  rechazado,  // the server refused (a wrong PIN, an unknown number...)
  invalida,  // an answer the kiosk cannot use (a successful one, or a redirect of a request that changes something)
  almacen,  // this PC's store failed
  inesperado,  // anything else
};

struct Fallo {
  TipoFallo tipo = TipoFallo::inesperado;
  QString mensaje;  // what a screen shows; the server's own text for a refusal
  std::optional<int> status;  // the answer's HTTP status, when there was an answer
  // No answer came, but the request had gone out whole: the server may have acted on it.
  bool enviada = false;
  // An answer the kiosk cannot use came with a successful status: the server did what was asked.
  bool hecha = false;

  bool sinConexion() const { return tipo == TipoFallo::sinConexion; }
};

// What the exception being handled means; call it inside a catch block. `donde` names the step for
// the log, where the failure's detail goes (never a PIN or a token: no error carries one).
Fallo falloActual(const char* donde);

// Awaits a step whose failure must not stop the ones after it: a failure is reported under `donde`
// and goes no further.
QCoro::Task<> sinDetenerse(QCoro::Task<> paso, const char* donde);

}  // namespace tarvelo

#endif
