#include "http.h"

#include "plazo_de_marcha.h"

#include <QIODevice>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace tarvelo {
namespace {

constexpr qint64 kBufferDescarga = 1024 * 1024;
constexpr qint64 kCuerpoFallidoDescarga = 64 * 1024;
// What Qt may hold of an answer kept in memory before the kiosk has read it. For a compressed body it
// is compressed bytes: Qt inflates what one such piece holds (up to 10 MiB) before the kiosk reads it.
constexpr qint64 kBufferRespuesta = 64 * 1024;
// Past this many inflated bytes Qt refuses a compressed body that inflates more than 40 times its
// size (100 for brotli and zstd): no answer of this system comes near that, a compression bomb does.
constexpr qint64 kUmbralBomba = 1024 * 1024;
// The most read from the reply at once.
constexpr qint64 kPieza = 256 * 1024;
// The most room set aside at once for an answer kept in memory, from the size its server declares;
// a longer one grows as it arrives, so a declared size alone cannot make the kiosk take memory.
constexpr qint64 kReservaMaxima = 32 * 1024 * 1024;

// Appends what the reply holds to `destino` (QByteArray or std::string), read straight into it, a
// piece at a time and never past `maximo` + 1 bytes in all (zero: no bound). Qt inflates a compressed
// body as it is read, and what it says it holds is what it would inflate, so nothing is sized from it.
// False once `destino` went beyond `maximo`.
template <typename Texto>
bool anexar(QNetworkReply* reply, Texto& destino, qint64 maximo) {
  for (;;) {
    const qint64 antes = qint64(destino.size());
    const qint64 cabe = maximo > 0 ? std::min(kPieza, maximo + 1 - antes) : kPieza;
    if (cabe <= 0) return false;
    destino.resize(decltype(destino.size())(antes + cabe));
    const qint64 leidos = reply->read(destino.data() + antes, cabe);
    destino.resize(decltype(destino.size())(antes + std::max<qint64>(leidos, 0)));
    if (leidos < cabe) return maximo == 0 || qint64(destino.size()) <= maximo;
  }
}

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

// The body of a compressed answer could not be inflated: broken, or past Qt's check against bombs.
// Qt reports an unsuccessful status of its own (422, say) with the same error, so this tells only for
// an answer whose status is not one; the body of an unsuccessful answer is merely text to show, and a
// broken one reads as an answer without the server's text.
bool cuerpoIlegible(QNetworkReply* reply) {
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  return reply->error() == QNetworkReply::UnknownContentError && status > 0 && status < 400;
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

// The body of a request that changes something, handed to Qt so that it goes out once. Qt's HTTP/1.1
// channel sends a request again by itself when its connection drops after the request went out (up to
// three times, whatever the method), and to do so it rewinds the body. This body cannot be rewound once
// Qt has read from it, so Qt fails the request with ContentReSendError instead of repeating it. It can
// while nothing was read (a connection found closed before anything was written: nothing went out) and
// once the answer has begun (Qt rewinds on a 307 or 308 before its own redirect handling, which the
// kiosk does by hand).
class CuerpoDeUnaVez final : public QIODevice {
public:
  CuerpoDeUnaVez(QByteArray datos, QObject* padre) : QIODevice(padre), _datos(std::move(datos)) {
    // Nothing to read for an empty body, so nothing would ever mark it as out: it counts as out from
    // the start, and Qt never repeats it.
    _leido = _datos.isEmpty();
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return _datos.size(); }
  bool reset() override { return (!_leido || _respondida) && QIODevice::reset(); }
  void respondida() { _respondida = true; }

protected:
  qint64 readData(char* destino, qint64 maximo) override {
    const qint64 n = qMin(maximo, size() - pos());
    if (n <= 0) return 0;
    std::memcpy(destino, _datos.constData() + pos(), size_t(n));
    _leido = true;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  QByteArray _datos;
  bool _leido = false;
  bool _respondida = false;
};

bool seRepiteSinRiesgo(const QByteArray& metodo) { return metodo == "GET" || metodo == "HEAD"; }

QNetworkReply* emitir(QNetworkAccessManager* red, QNetworkRequest req, const PeticionHttp& p, CuerpoDeUnaVez** cuerpo) {
  *cuerpo = nullptr;
  if (p.metodo == "GET" && p.cuerpo.isEmpty()) return red->get(req);
  if (p.metodo == "HEAD") return red->head(req);
  if (seRepiteSinRiesgo(p.metodo)) return red->sendCustomRequest(req, p.metodo, p.cuerpo);
  auto* dispositivo = new CuerpoDeUnaVez(p.cuerpo, nullptr);
  req.setHeader(QNetworkRequest::ContentLengthHeader, p.cuerpo.size());
  QNetworkReply* reply = p.metodo == "POST"  ? red->post(req, dispositivo)
                         : p.metodo == "PUT" ? red->put(req, dispositivo)
                                             : red->sendCustomRequest(req, p.metodo, dispositivo);
  dispositivo->setParent(reply);  // read by Qt until the reply is gone
  *cuerpo = dispositivo;
  return reply;
}

// The limits of one request, counted in time this process was running. A periodic tick adds the time
// since the one before; a gap well beyond the tick's period means the process was not running (frozen:
// a PC that slept or stalled, Qt's HTTP thread stopped with the rest) or this thread was held up, and
// counts for nothing. After such a pause no limit expires before the process has run kGracia more: an
// answer that arrived during the pause, now waiting in the socket or in this thread's queue, is
// delivered first. A limit that expired during the pause thus never throws away an answer that came.
class Plazos {
public:
  enum Cual { Conexion, Silencio, Total };
  static constexpr std::chrono::milliseconds kGracia{500};

  // `menor` is the shortest limit the request uses; the tick is an eighth of it, between 5 and 250 ms.
  explicit Plazos(std::chrono::milliseconds menor) {
    _periodo = std::clamp(menor / 8, std::chrono::milliseconds(5), std::chrono::milliseconds(250));
    _tic.setTimerType(Qt::PreciseTimer);
    _tic.setInterval(_periodo);
    QObject::connect(&_tic, &QTimer::timeout, [this] { tic(); });
  }

  // (Re)starts a limit; zero means none.
  void iniciar(Cual cual, std::chrono::milliseconds duracion) {
    _restante[cual] = duracion.count() > 0 ? std::optional<std::chrono::microseconds>(duracion) : std::nullopt;
    if (_restante[cual] && !_tic.isActive()) {
      _ultimo = std::chrono::steady_clock::now();
      _tic.start();
    }
  }
  // Told which limit expired; each expires once.
  void alVencer(std::function<void(Cual)> accion) { _alVencer = std::move(accion); }
  void detener(Cual cual) { _restante[cual].reset(); }
  void detenerTodo() {
    _restante = {};
    _tic.stop();
  }
  std::optional<Cual> vencido() const { return _vencido; }

private:
  void tic() {
    using namespace std::chrono;
    const auto ahora = steady_clock::now();
    const auto paso = duration_cast<microseconds>(ahora - _ultimo);
    _ultimo = ahora;
    if (sinMarcha(paso, _periodo)) {
      _gracia = kGracia;
      return;
    }
    _gracia -= std::min(_gracia, paso);
    for (int i = 0; i < 3; ++i) {
      auto& resta = _restante[size_t(i)];
      if (!resta) continue;
      *resta -= paso;
      if (resta->count() <= 0 && _gracia.count() == 0) {
        resta.reset();
        _vencido = Cual(i);
        if (_alVencer) _alVencer(Cual(i));
        return;
      }
    }
    if (!_restante[0] && !_restante[1] && !_restante[2]) _tic.stop();
  }

  std::function<void(Cual)> _alVencer;
  std::chrono::milliseconds _periodo;
  QTimer _tic;
  std::array<std::optional<std::chrono::microseconds>, 3> _restante;
  std::chrono::steady_clock::time_point _ultimo;
  std::chrono::microseconds _gracia{0};
  std::optional<Cual> _vencido;
};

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

bool RespuestaHttp::redirige() const { return esRedireccion(status); }

bool RespuestaHttp::esJson() const {
  const QByteArray tipo = tipoContenido();
  return tipo == "application/json" || tipo == "text/json" || (tipo.endsWith("+json") && tipo.contains('/'));
}

bool mismoOrigen(const QUrl& a, const QUrl& b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && puertoDe(a) == puertoDe(b);
}

std::optional<PeticionHttp> seguirRedireccion(const PeticionHttp& actual, int status, const QByteArray& ubicacion) {
  // A request that changes something goes out once: sent on, it could be acted on twice, and a
  // redirect back to itself would repeat it up to the limit.
  if (!seRepiteSinRiesgo(actual.metodo)) return std::nullopt;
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
  // As browsers do: a GET with a body continues as a plain GET after a 303.
  if (status == 303 && actual.metodo != "HEAD") {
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

  // The limits of every step; the overall one runs across them all, redirects included.
  std::chrono::milliseconds menor = std::chrono::hours(1);
  for (const auto l : {peticion.limites.conexion, peticion.limites.silencio, peticion.limites.total})
    if (l.count() > 0) menor = std::min(menor, l);
  Plazos plazos(menor);
  plazos.iniciar(Plazos::Total, peticion.limites.total);

  for (int saltos = 0;; ++saltos) {
    // An answer that came as the overall limit expired is not followed any further.
    if (plazos.vencido() == Plazos::Total)
      throw ErrorTransporte(ErrorTransporte::Tipo::Total, "la petición excedió su tiempo total");
    QNetworkRequest req(peticion.url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // HTTP/1.1 only: Qt 6.4's HTTP/2 grants the server room to send as fast as data arrives, so an
    // answer would pile up in Qt however slowly the kiosk reads it.
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setDecompressedSafetyCheckThreshold(kUmbralBomba);
    if (peticion.url.scheme() == QLatin1String("https")) req.setSslConfiguration(configuracionSsl());
    for (const auto& [nombre, valor] : peticion.cabeceras) req.setRawHeader(nombre, valor);

    CuerpoDeUnaVez* cuerpo = nullptr;
    QNetworkReply* reply = emitir(_red, req, peticion, &cuerpo);
    // A download is written out as it arrives; a bounded buffer makes Qt stop reading from the
    // network while the file falls behind, instead of holding the rest of the body in memory.
    // An answer kept in memory is read as it arrives as well, into the one array that is handed
    // over, so that Qt holds little of it besides and the body is never copied whole.
    // A download's body goes to its file unbounded; what a download keeps in memory is only the body
    // of an unsuccessful answer, which nobody reads, so little of it is taken.
    const qint64 maximo = archivo ? kCuerpoFallidoDescarga : peticion.maximoCuerpo;
    const qint64 buffer = archivo ? kBufferDescarga : kBufferRespuesta;
    reply->setReadBufferSize(buffer);
    QObject contexto;  // ends every connection below when this step is over
    // Qt 6.4 hands the size on to its HTTP thread only once that thread has taken the request; for a
    // request with a body that happens after this point, and a size set before it is lost there (Qt
    // would then read the whole answer as fast as it comes). Set again once the request went out and
    // when the answer's head arrives, it holds there too.
    QObject::connect(reply, &QNetworkReply::requestSent, &contexto,
                     [reply, buffer] { reply->setReadBufferSize(buffer); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &contexto,
                     [reply, buffer] { reply->setReadBufferSize(buffer); });
    // The body of an answer kept in memory as it is read; a download's when it is not a success.
    QByteArray cuerpoLeido;
    // The same for a successful answer the request asked to have as text.
    std::string textoLeido;
    auto enTexto = [reply, &archivo, &peticion] {
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      return !archivo && peticion.cuerpoEnTexto && status >= 200 && status <= 299;
    };
    // The answer went beyond `maximo`: its body is dropped and the transfer stopped. Nothing more is
    // read meanwhile, so Qt's bounded buffer fills and it stops reading from the network.
    bool excedida = false;
    auto exceder = [&excedida, &cuerpoLeido, &textoLeido, reply] {
      if (excedida) return;
      excedida = true;
      cuerpoLeido = QByteArray();
      textoLeido = std::string();
      QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // The body could not be inflated: Qt passes what follows on as it came, so nothing more is read.
    bool ilegible = false;
    QObject::connect(reply, &QNetworkReply::errorOccurred, &contexto, [&ilegible, reply] {
      if (!cuerpoIlegible(reply) || ilegible) return;
      ilegible = true;
      QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    std::optional<ErrorTransporte::Tipo> vencido;
    const auto conexion = peticion.limites.conexion;
    const auto silencio = peticion.limites.silencio;
    // Whether the whole request went out: its head for a request without a body, every byte of the
    // body otherwise (Qt reports the head as sent with the first part of the body).
    bool enviada = false;
    const qint64 largoCuerpo = peticion.cuerpo.size();

    // The abort is queued so that the task never resumes inside a timer of its own frame.
    auto vencer = [&vencido, reply](ErrorTransporte::Tipo tipo) {
      if (vencido) return;
      vencido = tipo;
      QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    plazos.alVencer([vencer](Plazos::Cual cual) {
      vencer(cual == Plazos::Conexion   ? ErrorTransporte::Tipo::TiempoConexion
             : cual == Plazos::Silencio ? ErrorTransporte::Tipo::Silencio
                                        : ErrorTransporte::Tipo::Total);
    });
    // A manager destroyed during the request takes the reply with it and this task never resumes;
    // its limits must not fire at a reply that is gone.
    QObject::connect(reply, &QObject::destroyed, &contexto, [&plazos] { plazos.detenerTodo(); });
    // Anything from the peer means the connection is up; every part of the answer starts the
    // silence limit anew.
    auto actividad = [&plazos, silencio, &vencido] {
      if (vencido) return;
      plazos.detener(Plazos::Conexion);
      plazos.iniciar(Plazos::Silencio, silencio);
    };
    QObject::connect(reply, &QNetworkReply::encrypted, &contexto, actividad);
    QObject::connect(reply, &QNetworkReply::requestSent, &contexto, [actividad, &enviada, largoCuerpo] {
      if (largoCuerpo == 0) enviada = true;
      actividad();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &contexto,
                     [actividad, cuerpo, reply, maximo, exceder, enTexto, &archivo, &cuerpoLeido, &textoLeido] {
                       if (cuerpo) cuerpo->respondida();
                       actividad();
                       const QVariant largo = reply->header(QNetworkRequest::ContentLengthHeader);
                       if (!largo.isValid()) return;
                       const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                       if (archivo && status >= 200 && status <= 299) return;  // to its file
                       if (maximo > 0 && largo.toLongLong() > maximo) {
                         exceder();
                       } else if (largo.toLongLong() > 0) {
                         // Room for the declared size at once, so the body is not moved as it grows;
                         // room that is never written takes no memory.
                         const qint64 reserva = std::min(largo.toLongLong(), std::max(maximo, kReservaMaxima));
                         if (enTexto())
                           textoLeido.reserve(size_t(reserva));
                         else
                           cuerpoLeido.reserve(reserva);
                       }
                     });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &contexto,
                     [actividad, &enviada, largoCuerpo](qint64 enviados, qint64) {
                       if (largoCuerpo > 0 && enviados >= largoCuerpo) enviada = true;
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
    QObject::connect(
        reply, &QNetworkReply::readyRead, &contexto,
        [actividad, paraArchivo, volcar, reply, enTexto, &cuerpoLeido, &textoLeido, maximo, &excedida, &ilegible,
         exceder] {
          actividad();
          if (ilegible) {
            return;  // left unread until the abort
          } else if (paraArchivo()) {
            volcar();
          } else if (excedida) {
            return;  // left unread until the abort
          } else if (!(enTexto() ? anexar(reply, textoLeido, maximo) : anexar(reply, cuerpoLeido, maximo))) {
            exceder();
          }
        });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &contexto,
                     [actividad, paraArchivo, &peticion, reply](qint64 recibidos, qint64 total) {
                       actividad();
                       // Qt closes a body of undeclared size with a report whose total is what
                       // arrived; the size stays unknown to the caller, as it was throughout.
                       if (!reply->header(QNetworkRequest::ContentLengthHeader).isValid()) total = -1;
                       if (peticion.progreso && paraArchivo()) peticion.progreso(recibidos, total);
                     });

    plazos.iniciar(Plazos::Conexion, conexion);

    co_await esperarFin(reply);

    plazos.detener(Plazos::Conexion);
    plazos.detener(Plazos::Silencio);
    plazos.alVencer(nullptr);
    reply->deleteLater();
    const auto error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    if (!errorArchivo.isEmpty()) throw ErrorArchivo(errorArchivo.toStdString());
    // An answer kept in memory whose body was dropped comes back with its status and headers.
    const bool danada = !archivo && !excedida && cuerpoIlegible(reply);
    if ((excedida || danada) && status != 0) {
      RespuestaHttp respuesta;
      respuesta.status = status;
      respuesta.url = peticion.url;
      respuesta.excedida = excedida;
      respuesta.danada = danada;
      for (const auto& [nombre, valor] : reply->rawHeaderPairs()) respuesta.cabeceras.append({nombre, valor});
      co_return std::move(respuesta);
    }
    // A download whose body could not be inflated is as broken as one cut short.
    if (status == 0 || sinRespuestaCompleta(error) || cuerpoIlegible(reply)) {
      const auto tipo = (vencido && error == QNetworkReply::OperationCanceledError) ? *vencido : tipoDe(error);
      throw ErrorTransporte(tipo, reply->errorString().toStdString(), enviada);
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
      // What arrived with the end is read as the rest was; an answer that passes the bound only now
      // is dropped the same way.
      const bool cabe = enTexto() ? anexar(reply, textoLeido, maximo) : anexar(reply, cuerpoLeido, maximo);
      if (!cabe) {
        respuesta.excedida = true;
      } else if (enTexto()) {
        respuesta.texto = std::move(textoLeido);
      } else {
        respuesta.cuerpo = std::move(cuerpoLeido);
      }
    }
    co_return std::move(respuesta);
  }
}

}  // namespace tarvelo
