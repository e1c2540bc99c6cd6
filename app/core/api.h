// The one gateway to the Tarvelo server: JSON requests under "/api", the device token or an
// employee's token, and one error type whose Spanish message screens show unchanged.
#ifndef TARVELO_CORE_API_H
#define TARVELO_CORE_API_H

#include <QString>
#include <QUrl>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>

#include "http.h"
#include "json.h"
#include "textos.h"

namespace tarvelo {

// The vendor's server, used unless TARVELO_SERVIDOR names another origin.
inline constexpr const char* kServidorProduccion = "https://app.tarvelo.mx";

// Every failure of a server call: no answer, or an answer with an unsuccessful status.
class ApiError : public std::exception {
public:
  ApiError(QString mensaje, std::optional<int> status, bool sinConexion, std::optional<Json> datos,
           bool enviada = false);

  QString mensaje;
  std::optional<int> status;  // none when there was no answer
  bool sinConexion;  // no answer at all
  std::optional<Json> datos;  // the error answer when it was a JSON object
  // With sinConexion: the whole request went out before its answer was lost, so the server may have
  // acted on it (a record made, a link given) and the caller cannot say it did not. False when nothing
  // of it, or only part of it, went out: the server cannot have acted on it, and sending it again is
  // safe. False for an answer with a status.
  bool enviada;

  const char* what() const noexcept override { return _texto.c_str(); }

private:
  std::string _texto;
};

// The one failure for an answer the kiosk cannot use: a successful status whose body is not a JSON
// object, or an object without the members the call relies on, or too large a body; or a redirect
// answered to a request that changes something. The server broke its side of the interface.
// Deliberately not an ApiError, so it is not taken for a refusal or for an outage. `mensaje` is for
// the user; what() says what was wrong, for standard error.
class RespuestaInvalida : public std::runtime_error {
public:
  explicit RespuestaInvalida(const std::string& detalle, bool exitosa = true);
  QString mensaje;
  // The answer's status was a success: the server did what was asked, whatever its body says. False
  // for a redirect, which does not say whether the server acted on the request.
  bool exitosa;
};

// The server's origin: `valor` (TARVELO_SERVIDOR) when it is an http or https origin, plain http
// only for this machine (127.0.0.0/8, ::1, "localhost"); otherwise kServidorProduccion, and `aviso`
// says why `valor` was not used (empty when it was used or not given).
QUrl origenServidor(const std::optional<QString>& valor, QString* aviso = nullptr);
// The same for this process, read from the environment once; a refusal is written to standard
// error. The update notice is read from this origin too.
QUrl origenDelProceso();

// The limits of every server-interface request: 8 s to connect, 20 s of silence, and 120 s for the
// whole request, so that a server trickling a byte now and then cannot hold a send for ever. The
// largest answer, the roster (6.4 MB for a big company), still arrives whole over a link of about
// 0.5 Mbit/s.
inline constexpr std::chrono::milliseconds kLimiteTotalApi{120000};
// The largest answer get and post take (and the update notice): every answer of this system many times
// over. A longer answer is not read on: a server that sends megabytes of name or message cannot make
// the kiosk hold them. The roster and the configuration (getTexto) have bounds of their own.
inline constexpr qint64 kMaximoRespuestaApi = 3 * 1024 * 1024;
LimitesHttp limitesApi();

// How long getTexto waits for an answer.
enum class EsperaApi {
  limitada,  // the overall limit of every request
  mientrasLlegue,  // only the silence limit: a long answer on a slow link is never cut while it arrives
};

class Api {
public:
  // What stays fixed for the life of the instance.
  struct Cliente {
    Http* http;
    QUrl base;  // origin followed by "/api"
    LimitesHttp limites;
  };

  Api(Http& http, QUrl base, LimitesHttp limites = limitesApi());

  const Cliente cliente;

  // The device token, read when each request is sent.
  std::optional<QString> token;

  // The decoded JSON object of the answer. Throws ApiError for every transport failure and
  // unsuccessful status, RespuestaInvalida for a successful answer that is not a JSON object.
  QCoro::Task<Json> get(QString path, std::optional<QString> bearer = std::nullopt);
  QCoro::Task<Json> post(QString path, Json body, std::optional<QString> bearer = std::nullopt);
  // The body of a successful answer that declares JSON, as it came, for answers too large to decode
  // whole: the caller reads it (and may keep it: it is the one copy the kiosk holds). The same
  // failures as get, and RespuestaInvalida for an answer that does not declare JSON or is longer than
  // `maximo` bytes.
  QCoro::Task<std::string> getTexto(QString path, qint64 maximo, EsperaApi espera = EsperaApi::limitada);

  // Run before every request: the device token unless the request already carries an
  // "Authorization" header (names compared without regard to case).
  void agregarToken(CabecerasHttp& cabeceras) const;

private:
  // The request's own headers: the employee's token when given.
  static CabecerasHttp _bearer(const std::optional<QString>& bearer);
  // The ApiError for a failure: `respuesta` is the unsuccessful answer, or none when there was none;
  // then `enviada` says whether the request had gone out whole.
  static ApiError _error(const std::optional<RespuestaHttp>& respuesta, bool enviada = false);
  QCoro::Task<Json> _enviar(QByteArray metodo, QString path, std::optional<Json> body, std::optional<QString> bearer);
  // The successful answer; ApiError for every other outcome.
  // `maximo`: the most bytes of body taken (zero: no bound); a longer successful answer is
  // RespuestaInvalida, a longer unsuccessful one an ApiError without the server's text.
  // `enTexto`: a successful body comes as RespuestaHttp::texto.
  QCoro::Task<RespuestaHttp> _pedir(QByteArray metodo, QString path, std::optional<Json> body,
                                    std::optional<QString> bearer, qint64 maximo = 0, bool enTexto = false,
                                    EsperaApi espera = EsperaApi::limitada);
};

}  // namespace tarvelo

#endif
