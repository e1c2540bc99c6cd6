// The link's life on this PC: linking it to a company with a linking code (the checks of what was
// typed, the request, storing the link and the new administrator code), what follows a new link, and
// unlinking.
#ifndef TARVELO_CORE_VINCULACION_H
#define TARVELO_CORE_VINCULACION_H

#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

#include "acceso_admin.h"
#include "almacen.h"
#include "fallo.h"
#include "json.h"
#include "version.h"

namespace tarvelo {

class Servicios;

// What the kiosk tells the server it runs on.
inline constexpr const char* kPlataforma = TARVELO_PLATAFORMA;

// The linking code: this many capital letters and digits.
inline constexpr int kLargoCodigoVinculacion = 8;

// The linking code as sent: trimmed and in capitals.
QString normalizarCodigo(const QString& codigo);

// The first of the three checks that fails, with its message; none when all pass. The administrator
// code is checked as typed, not trimmed.
std::optional<QString> revisarCodigos(const QString& codigo, const QString& admin, const QString& repetido);

// The link in the server's answer, or none when the answer lacks the company or the kiosk.
std::optional<Vinculo> vinculoDeRespuesta(const Json& respuesta);

// What the linking screens show for a failed link: `sinConexion` when the server could not be reached
// (each screen words it its own way), the server's own text for a refusal.
QString mensajeDeVinculacion(const Fallo& fallo, const QString& sinConexion);

enum class TipoVinculacion {
  primera,  // an unlinked PC becomes a kiosk: its services start
  nueva,  // a kiosk the company deactivated is linked again, keeping its records
};

// Sends the code, stores the link and the administrator code, hands the new token to the server
// client and does what follows a new link: a first link starts the queue and the roster; a new link
// of a deactivated kiosk clears the deactivation and sends the records that piled up, without
// waiting. Throws ApiError when the server refuses or cannot be reached, RespuestaInvalida for an
// answer that is not a link, ErrorAlmacen when the link could not be stored; a first link that could
// not be stored whole is taken back, so the PC stays unlinked.
QCoro::Task<> vincularEquipo(Servicios& servicios, QString codigo, QString admin, TipoVinculacion tipo);

// Linking as the screens show it: the linking screen runs a first link, the relink dialog a new link
// of a deactivated kiosk. Each draws the state (busy, the outcome's text and kind) on `cambio` and
// forwards what was typed to `vincular`; `vinculado` is emitted once the link is stored, and the flow
// then stays busy (the screen that started it gives way).
class FlujoVinculacion : public QObject {
  Q_OBJECT
public:
  enum class Resultado {
    ninguno,  // nothing tried yet, or a try under way
    revision,  // what was typed does not pass the checks; nothing was sent
    fallo,  // the server refused, could not be reached or gave an unusable answer, or the store failed
    vinculado,
  };

  FlujoVinculacion(Servicios& servicios, TipoVinculacion tipo, QObject* padre = nullptr);

  bool ocupado() const { return _ocupado; }
  Resultado resultado() const { return _resultado; }
  // The kind of the last failure (valid when `resultado()` is `fallo`).
  TipoFallo tipoFallo() const { return _tipoFallo; }
  // What the screen shows under the fields: why the codes were not taken or why the link failed.
  const std::optional<QString>& aviso() const { return _aviso; }

  // Checks the codes, then links; a call while busy does nothing.
  QCoro::Task<> vincular(QString codigo, QString admin, QString repetido);

signals:
  void cambio();
  void vinculado();

private:
  void _fijar(bool ocupado, Resultado resultado, std::optional<QString> aviso);

  Servicios& _servicios;
  TipoVinculacion _tipo;
  bool _ocupado = false;
  Resultado _resultado = Resultado::ninguno;
  TipoFallo _tipoFallo = TipoFallo::inesperado;
  std::optional<QString> _aviso;
};

// The services of a linked PC: the queue, then the roster; a failure of one is reported and does not
// stop the other. A new link runs it whole; start-up reads what the store holds before the first
// frame (cargar...) and lets the network work begin right after it (arrancar...).
QCoro::Task<> cargarServiciosDelVinculo(Servicios& servicios);
void arrancarServiciosDelVinculo(Servicios& servicios);
QCoro::Task<> iniciarServiciosDelVinculo(Servicios& servicios);

// Unlinks this PC: the queue stops, the roster and the recent records are forgotten, every key of the
// store is erased and the queue's lists are stored empty; no later request carries the old token.
// A send or a roster download under way is given a few seconds to end (so its records still reach
// the server); one that takes longer is left behind and changes nothing when it ends. The stored
// token is erased first: when that fails, nothing else is touched, the queue starts again and the
// answer is false (the PC stays linked as before). Once it is gone the PC is unlinked, every later
// step runs even when one before it failed (failures are reported, never thrown) and the answer is
// true. `Servicios::desvinculando` is set throughout.
inline constexpr std::chrono::milliseconds kEsperaDesvincular{5000};
QCoro::Task<bool> desvincularEquipo(Servicios& servicios, std::chrono::milliseconds espera = kEsperaDesvincular);

}  // namespace tarvelo

#endif
