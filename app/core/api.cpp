/*
 * Builds JSON requests to the server, sends them through the HTTP layer and sorts the outcome into
 * a usable answer, an ApiError or a RespuestaInvalida. get and post go through _enviar, which
 * decodes the body and insists on an object, while getTexto calls _pedir itself and returns the
 * text undecoded. _pedir adds the headers and checks the answer in a fixed order: redirect,
 * status, size, compression. The server's address is chosen separately by origenServidor, and
 * origenDelProceso keeps that choice for the life of the process.
 */
#include "api.h"
#include "tarvelo/registro.h"

#include <QHostAddress>

namespace tarvelo {
namespace {

bool esEsteEquipo(const QString& host) {
  if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) return true;
  const QHostAddress direccion(host);
  return !direccion.isNull() && direccion.isLoopback();
}

// The decoded body when the answer declares JSON and holds valid JSON of a sane depth.
std::optional<Json> decodificar(const RespuestaHttp& r) {
  if (!r.esJson()) return std::nullopt;
  return decodificarJson(std::string_view(r.cuerpo.constData(), static_cast<size_t>(r.cuerpo.size())));
}

}  // namespace

// Members are initialised in declaration order, so the parameter has already been moved from when
// _texto is built; this->mensaje reads the member instead. _texto keeps the bytes alive for the
// pointer that what() returns.
ApiError::ApiError(QString mensaje, std::optional<int> status, bool sinConexion, std::optional<Json> datos,
                   bool enviada)
    : mensaje(std::move(mensaje)),
      status(status),
      sinConexion(sinConexion),
      datos(std::move(datos)),
      enviada(enviada),
      _texto(this->mensaje.toStdString()) {}

RespuestaInvalida::RespuestaInvalida(const std::string& detalle, bool exitosa)
    : std::runtime_error(detalle), mensaje(kRespuestaInesperada), exitosa(exitosa) {}

QUrl origenServidor(const std::optional<QString>& valor, QString* aviso) {
  const QUrl produccion(QString::fromLatin1(kServidorProduccion));
  if (aviso) aviso->clear();
  if (!valor || valor->trimmed().isEmpty()) return produccion;

  // The value itself is never repeated: an address may carry a password.
  auto rechazar = [&](const char* motivo) {
    if (aviso)
      *aviso = QStringLiteral("TARVELO_SERVIDOR no se usa: %1. Se usa %2.")
                   .arg(QString::fromUtf8(motivo), QString::fromLatin1(kServidorProduccion));
    return produccion;
  };
  const QUrl url(valor->trimmed(), QUrl::StrictMode);
  const QString esquema = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (esquema != u"http" && esquema != u"https"))
    return rechazar("no es una dirección http o https");
  if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() || (!url.path().isEmpty() && url.path() != u"/"))
    return rechazar("debe ser solo el origen, como http://127.0.0.1:8080");
  if (esquema == u"http" && !esEsteEquipo(url.host()))
    return rechazar("http sin cifrar solo se admite para este equipo (127.0.0.1, ::1 o localhost)");

  QUrl origen;
  origen.setScheme(esquema);
  origen.setHost(url.host());
  origen.setPort(url.port());
  return origen;
}

QUrl origenDelProceso() {
  // Read once, so that a refusal is said once however many services ask.
  static const QUrl origen = [] {
    std::optional<QString> valor;
    if (qEnvironmentVariableIsSet("TARVELO_SERVIDOR")) valor = qEnvironmentVariable("TARVELO_SERVIDOR");
    QString aviso;
    QUrl leido = origenServidor(valor, &aviso);
    // The text goes in as an argument, not as the format, so a percent sign in it is not read as a
    // conversion.
    if (!aviso.isEmpty()) registrar(NivelRegistro::aviso, "%s", aviso.toUtf8().constData());
    return leido;
  }();
  return origen;
}

LimitesHttp limitesApi() {
  LimitesHttp limites;
  limites.total = kLimiteTotalApi;
  return limites;
}

Api::Api(Http& http, QUrl base, LimitesHttp limites) : cliente{&http, std::move(base), limites} {}

CabecerasHttp Api::_bearer(const std::optional<QString>& bearer) {
  CabecerasHttp cabeceras;
  if (bearer) cabeceras.append({"Authorization", "Bearer " + bearer->toUtf8()});
  return cabeceras;
}

void Api::agregarToken(CabecerasHttp& cabeceras) const {
  if (!token) return;
  // An employee's token already in the headers must win over the device's, or the call would be
  // made in the wrong name.
  if (tieneCabecera(cabeceras, "Authorization")) return;
  cabeceras.append({"Authorization", "Bearer " + token->toUtf8()});
}

ApiError Api::_error(const std::optional<RespuestaHttp>& respuesta, bool enviada) {
  if (!respuesta) return ApiError(kSinConexionServidor, std::nullopt, true, std::nullopt, enviada);
  std::optional<Json> cuerpo = decodificar(*respuesta);
  if (cuerpo && cuerpo->is_object()) {
    const Json& error = miembro(*cuerpo, "error");
    // error refers into cuerpo, so the message is copied out before cuerpo is moved into the
    // exception. A 401 with {"error":"X"} gives the message "X", status 401 and the whole object
    // in datos.
    QString mensaje = error.is_null() ? kErrorGenerico : qtextoDe(error);
    return ApiError(std::move(mensaje), respuesta->status, false, std::move(cuerpo));
  }
  // Reached when the body is not a JSON object, as with an HTML error page: a 502 then reads "El
  // servidor respondió con un error (502)."
  return ApiError(QStringLiteral("El servidor respondió con un error (%1).").arg(respuesta->status), respuesta->status,
                  false, std::nullopt);
}

QCoro::Task<Json> Api::get(QString path, std::optional<QString> bearer) {
  return _enviar("GET", std::move(path), std::nullopt, std::move(bearer));
}

QCoro::Task<Json> Api::post(QString path, Json body, std::optional<QString> bearer) {
  return _enviar("POST", std::move(path), std::move(body), std::move(bearer));
}

QCoro::Task<std::string> Api::getTexto(QString path, qint64 maximo, EsperaApi espera) {
  RespuestaHttp respuesta = co_await _pedir("GET", path, std::nullopt, std::nullopt, maximo, true, espera);
  if (!respuesta.esJson())
    throw RespuestaInvalida("La respuesta " + std::to_string(respuesta.status) + " a " + path.toStdString() +
                            " no es JSON.");
  co_return std::move(respuesta.texto);
}

QCoro::Task<Json> Api::_enviar(QByteArray metodo, QString path, std::optional<Json> body,
                               std::optional<QString> bearer) {
  RespuestaHttp respuesta =
      co_await _pedir(std::move(metodo), path, std::move(body), std::move(bearer), kMaximoRespuestaApi);
  std::optional<Json> decodificado = decodificar(respuesta);
  // An empty body or an array such as [1] fails here too. The exception keeps exitosa true, so a
  // caller can tell this from a request the server turned down.
  if (!decodificado || !decodificado->is_object())
    throw RespuestaInvalida("La respuesta " + std::to_string(respuesta.status) + " a " + path.toStdString() +
                            " no es un objeto JSON.");
  co_return std::move(*decodificado);
}

QCoro::Task<RespuestaHttp> Api::_pedir(QByteArray metodo, QString path, std::optional<Json> body,
                                       std::optional<QString> bearer, qint64 maximo, bool enTexto, EsperaApi espera) {
  // The two texts are simply joined, so path has to start with "/": a base ending in "/api" and
  // "/kiosko/config" give "/api/kiosko/config".
  PeticionHttp peticion(std::move(metodo), QUrl(cliente.base.toString() + path));
  peticion.limites = cliente.limites;
  if (espera == EsperaApi::mientrasLlegue) peticion.limites.total = std::chrono::milliseconds(0);
  peticion.maximoCuerpo = maximo;
  peticion.cuerpoEnTexto = enTexto;
  peticion.cabeceras = _bearer(bearer);
  peticion.cabeceras.prepend({"Content-Type", "application/json"});
  // The token is read now, so a change applies to every request sent after it.
  agregarToken(peticion.cabeceras);
  if (body) peticion.cuerpo = QByteArray::fromStdString(codificar(*body));

  // Worked out now because peticion is moved away by the send below.
  const bool cambiaAlgo = peticion.metodo != "GET" && peticion.metodo != "HEAD";
  RespuestaHttp respuesta;
  try {
    auto envio = cliente.http->enviar(std::move(peticion));
    respuesta = co_await std::move(envio);
  } catch (const ErrorTransporte& e) {
    throw _error(std::nullopt, e.enviada);
  }
  // The HTTP layer never sends such a request on: the redirect is all the server said.
  if (cambiaAlgo && respuesta.redirige())
    throw RespuestaInvalida("La respuesta a " + path.toStdString() + " es una redirección (" +
                                std::to_string(respuesta.status) + "); no se siguió.",
                            false);
  // The status is checked before size and compression, so a 500 is still an ApiError when its body
  // was too long or could not be decompressed.
  if (!respuesta.exitosa()) throw _error(respuesta);
  if (respuesta.excedida)
    throw RespuestaInvalida("La respuesta a " + path.toStdString() + " pasa de " + std::to_string(maximo) + " bytes.");
  if (respuesta.danada)
    throw RespuestaInvalida("La respuesta a " + path.toStdString() + " viene comprimida y no se pudo descomprimir.");
  co_return std::move(respuesta);
}

}  // namespace tarvelo
