// A small HTTP layer over the process's one long-lived QNetworkAccessManager, awaited with co_await.
//
// It adds what the kiosk needs on top of Qt: a limit for establishing the connection apart from the
// limit for silence on it (Qt's transfer time-out covers both and reports like an abort), redirects
// followed by hand so that credentials never leave their origin (and only for requests that change
// nothing), answers bounded as they arrive, downloads written straight to a file, and certificates that
// are always verified.
#ifndef TARVELO_CORE_HTTP_H
#define TARVELO_CORE_HTTP_H

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>
#include <utility>

class QNetworkAccessManager;

namespace tarvelo {

using CabeceraHttp = std::pair<QByteArray, QByteArray>;
using CabecerasHttp = QList<CabeceraHttp>;

// The value of a header, names compared without regard to case; none when absent.
std::optional<QByteArray> cabeceraDe(const CabecerasHttp& cabeceras, const QByteArray& nombre);
bool tieneCabecera(const CabecerasHttp& cabeceras, const QByteArray& nombre);
void quitarCabecera(CabecerasHttp& cabeceras, const QByteArray& nombre);

struct LimitesHttp {
  // Until the connection is up (name lookup, TCP and TLS); zero means no limit of its own.
  std::chrono::milliseconds conexion{8000};
  // Longest wait for the response once the request went out, and between two parts of its body.
  std::chrono::milliseconds silencio{20000};
  // The whole request, redirects included, from the first connection to the last byte; zero means
  // no such limit. Silence alone does not catch a server that trickles a byte now and then.
  std::chrono::milliseconds total{0};
  // Redirects followed before the last one is given back as the response.
  int redirecciones = 5;
};

// A request. Not an aggregate on purpose: GCC 12 destroys an aggregate temporary built inside a
// co_await expression twice, and with a constructor of its own this type is not one.
class PeticionHttp {
public:
  PeticionHttp(QByteArray metodo, QUrl url) : metodo(std::move(metodo)), url(std::move(url)) {}

  QByteArray metodo;
  QUrl url;
  CabecerasHttp cabeceras;
  QByteArray cuerpo;
  LimitesHttp limites;
  // Downloads only: bytes received and the size the server declared (-1 when it declared none, to
  // the end), as they arrive.
  std::function<void(qint64 recibidos, qint64 total)> progreso;
  // Answers kept in memory only: the most bytes of body taken, counted as the kiosk reads them (after
  // inflating a compressed body); zero means no bound. A longer answer is not read on, whatever its
  // framing: it comes back with its status and headers, no body, and `excedida`.
  qint64 maximoCuerpo = 0;
  // Answers kept in memory only: a successful body is handed over as RespuestaHttp::texto instead
  // of `cuerpo`, for a caller that keeps it as standard text (without a copy from one to the other).
  bool cuerpoEnTexto = false;
};

// What the server answered, whatever its status.
struct RespuestaHttp {
  int status = 0;
  CabecerasHttp cabeceras;
  QByteArray cuerpo;  // empty for a successful download (the body went to the file) or text answer
  std::string texto;  // the successful body when the request asked for PeticionHttp::cuerpoEnTexto
  QUrl url;  // where the answer came from, after the redirects followed
  bool excedida = false;  // the body went beyond PeticionHttp::maximoCuerpo and was dropped
  // The body came compressed and could not be inflated (broken, or inflating far beyond what its
  // compressed size allows, as a compression bomb does) and was dropped.
  bool danada = false;

  bool exitosa() const { return status >= 200 && status <= 299; }
  // 301, 302, 303, 307 or 308: the answer sends the request elsewhere.
  bool redirige() const;
  std::optional<QByteArray> cabecera(const QByteArray& nombre) const { return cabeceraDe(cabeceras, nombre); }
  // The media type without parameters, in lower case ("application/json").
  QByteArray tipoContenido() const;
  // "application/json", "text/json" or any "+json" type.
  bool esJson() const;
};

// No answer at all: the connection failed or timed out, the transfer broke, the certificate was
// refused. The text is for diagnostics; users get their own message from the caller.
//
// `enviada` tells the two outcomes apart that matter to a request that changes something: false when
// nothing of the request, or only part of it, went out (the server cannot have acted on it: sending it
// again is safe); true when the whole request went out and its answer was lost (the server may have
// acted on it).
class ErrorTransporte : public std::runtime_error {
public:
  enum class Tipo {
    Conexion,  // refused, unreachable, name not found, broken transfer
    TiempoConexion,  // the connection was not up within the connect limit
    Silencio,  // nothing arrived within the silence limit
    Total,  // the whole request outlasted its overall limit
    Seguridad,  // the TLS handshake failed (an unverified certificate, say)
    Cancelada,  // aborted by something other than our limits
    Direccion,  // not an http or https address
  };
  ErrorTransporte(Tipo tipo, const std::string& detalle, bool enviada = false)
      : std::runtime_error(detalle), tipo(tipo), enviada(enviada) {}
  Tipo tipo;
  bool enviada;
};

// A download whose body could not be written to its file.
class ErrorArchivo : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Http {
public:
  // `red` must outlive every request. `autoridadesExtra` adds certificate authorities to the system's
  // (tests trust their own); verification itself cannot be turned off.
  explicit Http(QNetworkAccessManager* red, QList<QSslCertificate> autoridadesExtra = {});

  // Sends the request and returns the answer of any status. Redirects of a GET or HEAD are followed up
  // to the limit; throws ErrorTransporte when there is no answer.
  //
  // A request other than GET or HEAD changes something on the server, so it goes out at most once:
  // a redirect is never followed (its answer comes back as it is), and where Qt would send the request
  // again by itself (a connection that drops after the request went out), the request fails instead,
  // with ErrorTransporte::enviada saying whether the server may have it. A GET may be sent again by Qt;
  // it changes nothing.
  //
  // What Qt holds of an answer stays small whatever the server sends: HTTP/2 is not offered (Qt 6.4
  // lets the server send on as fast as it can there, whatever the kiosk has read), Qt reads from the
  // connection only while its buffer for the reply has room, and a compressed body is inflated as it
  // is read, a piece at a time, with Qt's check against compression bombs starting at 1 MiB. Over
  // plain http (this machine only) one limit remains: Qt 6.4 reads a chunk of a chunked body for as
  // long as its bytes keep coming without a pause.
  //
  // The limits count the time this process was running: an answer that arrived while the process was
  // frozen (a PC that slept or stalled) or while this thread was held up is never thrown away because
  // a limit expired meanwhile.
  QCoro::Task<RespuestaHttp> enviar(PeticionHttp peticion);

  // As enviar, but a successful body is written to `archivo`, which is replaced only once the whole
  // body has arrived; on any failure or unsuccessful status the file is left as it was. Throws
  // ErrorArchivo when the file cannot be written.
  QCoro::Task<RespuestaHttp> descargar(PeticionHttp peticion, QString archivo);

  QNetworkAccessManager* red() const { return _red; }

private:
  QCoro::Task<RespuestaHttp> _transferir(PeticionHttp peticion, std::optional<QString> archivo);

  QNetworkAccessManager* _red;
  QList<QSslCertificate> _autoridades;
};

// The redirect rule, apart so it can be tested: the request for following `respuesta` to `destino`
// from `actual`, or none when it must not be followed (a request other than GET or HEAD, not a
// redirect status, no usable location, a step down from https to http, a scheme other than http or
// https, another origin for a request that carries a body: a body never goes to an origin it was not
// addressed to). Authorization headers are dropped whenever the destination's origin differs from the
// current one.
std::optional<PeticionHttp> seguirRedireccion(const PeticionHttp& actual, int status, const QByteArray& ubicacion);

// Same scheme, host and port.
bool mismoOrigen(const QUrl& a, const QUrl& b);

}  // namespace tarvelo

#endif
