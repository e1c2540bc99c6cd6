#include "http.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace tarvelo {
namespace {

constexpr qint64 kBufferDescarga = 1024 * 1024;

// Waits for the reply's end through its signal: only QCoro's header-only parts are used, so the
// Windows build carries no QCoro library of its own.
QCoro::Task<> esperarFin(QNetworkReply* reply) {
  if (reply->isFinished()) co_return;
  co_await qCoro(reply, &QNetworkReply::finished);
}

bool esHttp(const QUrl& url) {
  const QString esquema = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (esquema == u"http" || esquema == u"https");
}

int puertoDe(const QUrl& url) { return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80); }

bool esRedireccion(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Errors that mean the answer is missing or incomplete, as opposed to an HTTP status Qt also reports
// as an error (4xx, 5xx), whose answer is whole.
bool sinRespuestaCompleta(QNetworkReply::NetworkError e) {
  return (e > QNetworkReply::NoError && e < QNetworkReply::ContentAccessDenied) ||
         e == QNetworkReply::ProtocolFailure || e == QNetworkReply::ProtocolUnknownError;
}

ErrorTransporte::Tipo tipoDe(QNetworkReply::NetworkError e) {
  switch (e) {
    case QNetworkReply::SslHandshakeFailedError: return ErrorTransporte::Tipo::Seguridad;
    case QNetworkReply::OperationCanceledError: return ErrorTransporte::Tipo::Cancelada;
    default: return ErrorTransporte::Tipo::Conexion;
  }
}

QNetworkReply* emitir(QNetworkAccessManager* red, const QNetworkRequest& req, const PeticionHttp& p) {
  if (p.metodo == "GET" && p.cuerpo.isEmpty()) return red->get(req);
  if (p.metodo == "HEAD") return red->head(req);
  if (p.metodo == "POST") return red->post(req, p.cuerpo);
  if (p.metodo == "PUT") return red->put(req, p.cuerpo);
  return red->sendCustomRequest(req, p.metodo, p.cuerpo);
}

}  // namespace

std::optional<QByteArray> cabeceraDe(const CabecerasHttp& cabeceras, const QByteArray& nombre) {
  for (const auto& [n, v] : cabeceras)
    if (n.compare(nombre, Qt::CaseInsensitive) == 0) return v;
  return std::nullopt;
}

bool tieneCabecera(const CabecerasHttp& cabeceras, const QByteArray& nombre) {
  return cabeceraDe(cabeceras, nombre).has_value();
}

void quitarCabecera(CabecerasHttp& cabeceras, const QByteArray& nombre) {
  cabeceras.removeIf([&](const CabeceraHttp& c) { return c.first.compare(nombre, Qt::CaseInsensitive) == 0; });
}

QByteArray RespuestaHttp::tipoContenido() const {
  QByteArray tipo = cabecera("Content-Type").value_or(QByteArray());
  const int punto = tipo.indexOf(';');
  if (punto >= 0) tipo.truncate(punto);
  return tipo.trimmed().toLower();
}

bool RespuestaHttp::esJson() const {
  const QByteArray tipo = tipoContenido();
  return tipo == "application/json" || tipo == "text/json" || (tipo.endsWith("+json") && tipo.contains('/'));
}

bool mismoOrigen(const QUrl& a, const QUrl& b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && puertoDe(a) == puertoDe(b);
}

std::optional<PeticionHttp> seguirRedireccion(const PeticionHttp& actual, int status, const QByteArray& ubicacion) {
  if (!esRedireccion(status) || ubicacion.trimmed().isEmpty()) return std::nullopt;
  const QUrl relativa = QUrl::fromEncoded(ubicacion.trimmed());
  if (!relativa.isValid()) return std::nullopt;
  QUrl destino = actual.url.resolved(relativa);
  destino.setFragment(QString());
  if (destino.port() == puertoDe(destino.adjusted(QUrl::RemovePort))) destino.setPort(-1);
  if (!esHttp(destino)) return std::nullopt;
  // Never step down from an encrypted connection to a plain one.
  if (actual.url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
      destino.scheme().compare(u"https", Qt::CaseInsensitive) != 0)
    return std::nullopt;

  // A body (identifiers, PINs) is for the origin it was addressed to, whatever the status says: the
  // redirect's own answer then stands, as an unsuccessful status.
  if (!actual.cuerpo.isEmpty() && !mismoOrigen(actual.url, destino)) return std::nullopt;

  PeticionHttp siguiente = actual;
  siguiente.url = destino;
  if (!mismoOrigen(actual.url, destino)) {
    // Credentials belong to the origin they were given for; once dropped they stay dropped.
    quitarCabecera(siguiente.cabeceras, "Authorization");
    quitarCabecera(siguiente.cabeceras, "Proxy-Authorization");
    quitarCabecera(siguiente.cabeceras, "Cookie");
  }
  // As browsers do: 303 always, and 301/302 after a POST, continue as a GET without the body.
  const bool aGet =
      (status == 303 && actual.metodo != "HEAD") || ((status == 301 || status == 302) && actual.metodo == "POST");
  if (aGet) {
    siguiente.metodo = "GET";
    siguiente.cuerpo.clear();
    quitarCabecera(siguiente.cabeceras, "Content-Type");
  }
  return siguiente;
}

Http::Http(QNetworkAccessManager* red, QList<QSslCertificate> autoridadesExtra)
    : _red(red), _autoridades(std::move(autoridadesExtra)) {}

QCoro::Task<RespuestaHttp> Http::enviar(PeticionHttp peticion) {
  return _transferir(std::move(peticion), std::nullopt);
}

QCoro::Task<RespuestaHttp> Http::descargar(PeticionHttp peticion, QString archivo) {
  return _transferir(std::move(peticion), std::move(archivo));
}

QCoro::Task<RespuestaHttp> Http::_transferir(PeticionHttp peticion, std::optional<QString> archivo) {
  if (!esHttp(peticion.url))
    throw ErrorTransporte(ErrorTransporte::Tipo::Direccion, "solo se admiten direcciones http y https");

  // The TLS backend (and its libraries) is loaded by the first request that needs it, not before.
  std::optional<QSslConfiguration> ssl;
  auto configuracionSsl = [&]() -> const QSslConfiguration& {
    if (!ssl) {
      ssl = QSslConfiguration::defaultConfiguration();
      ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
      if (!_autoridades.isEmpty()) ssl->addCaCertificates(_autoridades);
    }
    return *ssl;
  };

  // One overall limit for every step of the request, redirects included.
  const auto inicio = std::chrono::steady_clock::now();
  const auto total = peticion.limites.total;

  for (int saltos = 0;; ++saltos) {
    std::chrono::milliseconds resta{0};
    if (total.count() > 0) {
      resta = total - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);
      if (resta.count() <= 0)
        throw ErrorTransporte(ErrorTransporte::Tipo::Total, "la petición excedió su tiempo total");
    }
    QNetworkRequest req(peticion.url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (peticion.url.scheme() == QLatin1String("https")) req.setSslConfiguration(configuracionSsl());
    for (const auto& [nombre, valor] : peticion.cabeceras) req.setRawHeader(nombre, valor);

    QNetworkReply* reply = emitir(_red, req, peticion);
    // A download is written out as it arrives; a bounded buffer makes Qt stop reading from the
    // network while the file falls behind, instead of holding the rest of the body in memory.
    if (archivo) reply->setReadBufferSize(kBufferDescarga);
    QObject contexto;  // ends every connection below when this step is over
    QTimer limiteConexion, limiteSilencio, limiteTotal;
    limiteConexion.setSingleShot(true);
    limiteSilencio.setSingleShot(true);
    limiteTotal.setSingleShot(true);
    std::optional<ErrorTransporte::Tipo> vencido;
    const auto conexion = peticion.limites.conexion;
    const auto silencio = peticion.limites.silencio;

    // The abort is queued so that the task never resumes inside a timer of its own frame.
    auto vencer = [&vencido, reply](ErrorTransporte::Tipo tipo) {
      if (vencido) return;
      vencido = tipo;
      QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(&limiteConexion, &QTimer::timeout, &contexto,
                     [vencer] { vencer(ErrorTransporte::Tipo::TiempoConexion); });
    QObject::connect(&limiteSilencio, &QTimer::timeout, &contexto,
                     [vencer] { vencer(ErrorTransporte::Tipo::Silencio); });
    QObject::connect(&limiteTotal, &QTimer::timeout, &contexto, [vencer] { vencer(ErrorTransporte::Tipo::Total); });
    // A manager destroyed during the request takes the reply with it and this task never resumes;
    // its limits must not fire at a reply that is gone.
    QObject::connect(reply, &QObject::destroyed, &contexto, [&limiteConexion, &limiteSilencio, &limiteTotal] {
      limiteConexion.stop();
      limiteSilencio.stop();
      limiteTotal.stop();
    });
    // Anything from the peer means the connection is up; every part of the answer starts the
    // silence limit anew.
    auto actividad = [&limiteConexion, &limiteSilencio, silencio, &vencido] {
      if (vencido) return;
      limiteConexion.stop();
      if (silencio.count() > 0) limiteSilencio.start(silencio);
    };
    QObject::connect(reply, &QNetworkReply::encrypted, &contexto, actividad);
    QObject::connect(reply, &QNetworkReply::requestSent, &contexto, actividad);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &contexto, actividad);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &contexto, [actividad](qint64 enviados, qint64) {
      if (enviados > 0) actividad();
    });

    // Downloads: a successful body goes to the file as it arrives; any other body stays in memory.
    std::unique_ptr<QSaveFile> destino;
    QString errorArchivo;
    auto paraArchivo = [reply, &archivo] {
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      return archivo && status >= 200 && status <= 299;
    };
    auto volcar = [reply, &destino, &archivo, &errorArchivo, &vencido]() {
      if (!errorArchivo.isEmpty()) return;
      if (!destino) {
        destino = std::make_unique<QSaveFile>(*archivo);
        if (!destino->open(QIODevice::WriteOnly)) errorArchivo = destino->errorString();
      }
      const QByteArray parte = reply->readAll();
      if (errorArchivo.isEmpty() && destino->write(parte) != parte.size()) errorArchivo = destino->errorString();
      if (!errorArchivo.isEmpty() && !vencido) {
        vencido = ErrorTransporte::Tipo::Cancelada;
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
      }
    };
    // The body of an unsuccessful answer to a download is read as it comes too: with a bounded
    // buffer, a body left unread would stall the transfer.
    QByteArray cuerpoLeido;
    QObject::connect(reply, &QNetworkReply::readyRead, &contexto,
                     [actividad, paraArchivo, volcar, reply, &archivo, &cuerpoLeido] {
                       actividad();
                       if (paraArchivo())
                         volcar();
                       else if (archivo)
                         cuerpoLeido += reply->readAll();
                     });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &contexto,
                     [actividad, paraArchivo, &peticion, reply](qint64 recibidos, qint64 total) {
                       actividad();
                       // Qt closes a body of undeclared size with a report whose total is what
                       // arrived; the size stays unknown to the caller, as it was throughout.
                       if (!reply->header(QNetworkRequest::ContentLengthHeader).isValid()) total = -1;
                       if (peticion.progreso && paraArchivo()) peticion.progreso(recibidos, total);
                     });

    if (conexion.count() > 0) limiteConexion.start(conexion);
    if (resta.count() > 0) limiteTotal.start(resta);

    co_await esperarFin(reply);

    limiteConexion.stop();
    limiteSilencio.stop();
    limiteTotal.stop();
    reply->deleteLater();
    const auto error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    if (!errorArchivo.isEmpty()) throw ErrorArchivo(errorArchivo.toStdString());
    if (status == 0 || sinRespuestaCompleta(error)) {
      const auto tipo = (vencido && error == QNetworkReply::OperationCanceledError) ? *vencido : tipoDe(error);
      throw ErrorTransporte(tipo, reply->errorString().toStdString());
    }

    RespuestaHttp respuesta;
    respuesta.status = status;
    respuesta.url = peticion.url;
    for (const auto& [nombre, valor] : reply->rawHeaderPairs()) respuesta.cabeceras.append({nombre, valor});

    if (esRedireccion(status) && saltos < peticion.limites.redirecciones) {
      auto siguiente = seguirRedireccion(peticion, status, respuesta.cabecera("Location").value_or(QByteArray()));
      if (siguiente) {
        peticion = std::move(*siguiente);
        continue;
      }
    }

    if (paraArchivo()) {
      volcar();
      if (errorArchivo.isEmpty() && !destino->commit()) errorArchivo = destino->errorString();
      if (!errorArchivo.isEmpty()) throw ErrorArchivo(errorArchivo.toStdString());
    } else {
      respuesta.cuerpo = cuerpoLeido + reply->readAll();
    }
    co_return respuesta;
  }
}

}  // namespace tarvelo
