#include "actualizador.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QRegularExpression>
#include <QStringList>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <qcoro/qcorofuture.h>

#include "almacen.h"
#include "api.h"
#include "plataforma/plataforma.h"
#include "tareas.h"
#include "tarvelo/registro.h"
#include "version.h"

namespace tarvelo {
namespace {

// A part of a version as a whole number of any length, as its digits without leading zeros; a part
// that is not one reads as 0 (empty text).
QString numeroDe(const QString& parte) {
  const QString t = parte.trimmed();
  if (t.isEmpty()) return {};
  for (const QChar c : t)
    if (c < u'0' || c > u'9') return {};
  qsizetype inicio = 0;
  while (inicio < t.size() && t[inicio] == u'0') ++inicio;
  return t.mid(inicio);
}

std::array<QString, 3> partesDe(const QString& version) {
  static const QRegularExpression separadores(QStringLiteral("[.+-]"));
  const QStringList partes = version.split(separadores);
  std::array<QString, 3> numeros;
  for (qsizetype k = 0; k < 3 && k < partes.size(); ++k) numeros[size_t(k)] = numeroDe(partes[k]);
  return numeros;
}

// -1, 0 or 1, for two numbers written without leading zeros.
int comparar(const QString& a, const QString& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The notice's "kiosko" member when it is an object that passes the checks in their order: a
// version, newer than this build, an https address and a digest of 64 characters.
std::optional<Json> ofertaDe(const Json& aviso) {
  const Json& kiosko = miembro(aviso, "kiosko");
  if (!kiosko.is_object()) return std::nullopt;
  const QString version = qtexto(textoDe(kiosko, "version"));
  if (version.isEmpty()) return std::nullopt;
  if (!Actualizador::esMayor(version)) return std::nullopt;
  if (!qtexto(textoDe(kiosko, "url")).startsWith(QLatin1String("https://"))) return std::nullopt;
  if (qtexto(textoDe(kiosko, "sha256")).size() != 64) return std::nullopt;
  return kiosko;
}

struct ResultadoHuella {
  QString huella;
  QString error;
};

QFuture<ResultadoHuella> calcularHuella(QString ruta) {
  auto promesa = std::make_shared<QPromise<ResultadoHuella>>();
  QFuture<ResultadoHuella> futuro = promesa->future();
  promesa->start();
  QThreadPool::globalInstance()->start([promesa, ruta] {
    ResultadoHuella r;
    QFile archivo(ruta);
    if (!archivo.open(QIODevice::ReadOnly)) {
      r.error = archivo.errorString();
    } else {
      QCryptographicHash sha(QCryptographicHash::Sha256);
      // A fixed piece at a time: the installer may be hundreds of megabytes.
      std::vector<char> pieza(256 * 1024);
      for (;;) {
        const qint64 n = archivo.read(pieza.data(), qint64(pieza.size()));
        if (n < 0) {
          r.error = archivo.errorString();
          break;
        }
        if (n == 0) break;
        sha.addData(QByteArrayView(pieza.data(), n));
      }
      if (r.error.isEmpty()) r.huella = QString::fromLatin1(sha.result().toHex());
    }
    promesa->addResult(std::move(r));
    promesa->finish();
  });
  return futuro;
}

}  // namespace

bool esMayor(const QString& texto, const QString& actual) {
  const auto candidato = partesDe(texto);
  const auto vigente = partesDe(actual);
  for (size_t k = 0; k < 3; ++k) {
    const int c = comparar(candidato[k], vigente[k]);
    if (c != 0) return c > 0;
  }
  return false;
}

QString versionParaArchivo(const QString& version) {
  QString limpia;
  limpia.reserve(std::min<qsizetype>(version.size(), kLargoVersionArchivo));
  for (const QChar c : version) {
    if (limpia.size() >= kLargoVersionArchivo) break;
    const bool permitido = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                           c == u'.' || c == u'+' || c == u'-';
    const QChar puesto = permitido ? c : QChar(u'_');
    if (puesto == u'.' && limpia.endsWith(u'.')) continue;
    limpia.append(puesto);
  }
  // Nor a dot next to the one before "exe": the name never holds "..".
  while (limpia.endsWith(u'.')) limpia.chop(1);
  return limpia;
}

QString archivoInstalador(const QString& temporal, const QString& version) {
  QString carpeta = QDir::fromNativeSeparators(temporal);
  while (carpeta.size() > 1 && carpeta.endsWith(u'/')) carpeta.chop(1);
  const QString ruta =
      carpeta + QStringLiteral("/Tarvelo-Kiosko-Setup-") + versionParaArchivo(version) + QStringLiteral(".exe");
  return QDir::toNativeSeparators(ruta);
}

QCoro::Task<QString> huellaSha256(QString ruta) {
  QFuture<ResultadoHuella> futuro = calcularHuella(std::move(ruta));
  ResultadoHuella r = co_await futuro;
  if (!r.error.isEmpty())
    throw ErrorActualizacion(QStringLiteral("No se pudo leer el archivo descargado (%1).").arg(r.error));
  co_return r.huella;
}

Actualizador::Actualizador(Http& http, QUrl origen, std::shared_ptr<Directorios> directorios,
                           std::shared_ptr<Procesos> procesos, Ajustes ajustes)
    : _http(http), _directorios(std::move(directorios)), _procesos(std::move(procesos)), _ajustes(std::move(ajustes)) {
  _urlAviso = origen.resolved(QUrl(QString::fromLatin1(kRutaAviso)));
  _temporizador.setInterval(_ajustes.periodo);
  connect(&_temporizador, &QTimer::timeout, this, [this] { lanzar(revisar(), "Revisión de actualizaciones"); });
}

bool Actualizador::esMayor(const QString& texto) { return tarvelo::esMayor(texto, QString::fromLatin1(versionActual)); }

void Actualizador::iniciar() {
  _temporizador.stop();
  _temporizador.start(_ajustes.periodo);
  lanzar(revisar(), "Revisión de actualizaciones");
}

QCoro::Task<> Actualizador::revisar() {
  std::optional<Json> candidato;
  bool leido = false;
  try {
    PeticionHttp peticion("GET", _urlAviso);
    peticion.limites = _ajustes.aviso;
    // The notice is read at every start: too long a one must not cost the kiosk its memory.
    peticion.maximoCuerpo = kMaximoRespuestaApi;
    auto envio = _http.enviar(std::move(peticion));
    const RespuestaHttp respuesta = co_await std::move(envio);
    if (respuesta.excedida || respuesta.danada) {
      registrar(NivelRegistro::aviso, "Revisión de actualizaciones: el aviso %s; no se lee",
                respuesta.excedida ? "pasa de 3 MiB" : "viene comprimido y no se pudo descomprimir");
    } else if (respuesta.exitosa()) {
      // Only a body declared as JSON is read as JSON; any other answer says nothing is offered.
      Json aviso = Json::object();
      bool legible = true;
      if (respuesta.esJson()) {
        // Too deep a notice is as unreadable as a broken one: it is read at every start.
        auto cuerpo = decodificarJson(
            std::string_view(respuesta.cuerpo.constData(), static_cast<size_t>(respuesta.cuerpo.size())));
        if (!cuerpo)
          legible = false;
        else if (cuerpo->is_object())
          aviso = std::move(*cuerpo);
      }
      if (legible) {
        candidato = ofertaDe(aviso);
        leido = true;
      }
    }
  } catch (...) {
    // No answer: the check ends quietly and tries again on the next tick.
  }
  if (!leido) co_return;
  disponible = std::move(candidato);
  emit cambio();
}

QCoro::Task<> Actualizador::instalar() {
  if (!disponible || instalando) co_return;
  instalando = true;
  progreso = 0.0;
  error.reset();
  emit cambio();

  // A check during the download may replace the offer; this attempt keeps what it started with.
  Json oferta = *disponible;
  std::optional<QString> fallo;
  try {
    auto intento = _instalar(std::move(oferta));
    co_await std::move(intento);
  } catch (const ErrorTransporte&) {
    fallo = kSinDescarga;
  } catch (const ErrorActualizacion& e) {
    fallo = e.mensaje;
  } catch (const std::exception& e) {
    fallo = QString::fromStdString(e.what());
  } catch (...) {
    fallo = QStringLiteral("Error desconocido al instalar la actualización.");
  }
  // Without a failure the installer is running and the application is on its way out.
  if (!fallo) co_return;
  registrar(NivelRegistro::aviso, "Actualización: %s", fallo->toUtf8().constData());
  instalando = false;
  error = fallo;
  emit cambio();
}

QCoro::Task<> Actualizador::_instalar(Json oferta) {
  if (!_directorios || !_procesos)
    throw ErrorActualizacion(QStringLiteral("Este equipo no puede instalar actualizaciones."));
  const QString version = qtexto(textoDe(oferta, "version"));
  const QString ruta = archivoInstalador(QString::fromStdString(_directorios->temporal()), version);

  // A fresh file: whatever had this name goes first (a link is removed, not followed), so neither
  // its contents nor its permissions can carry over to what is downloaded.
  QFile::remove(ruta);
  const QFileInfo anterior(ruta);
  if (anterior.exists() || anterior.isSymLink())
    throw ErrorActualizacion(QStringLiteral("No se pudo reemplazar el archivo de la actualización anterior."));

  PeticionHttp peticion("GET", QUrl(qtexto(textoDe(oferta, "url"))));
  peticion.limites = _ajustes.descarga;
  peticion.progreso = [this](qint64 recibidos, qint64 total) { _progreso(recibidos, total); };
  RespuestaHttp respuesta;
  try {
    auto descarga = _http.descargar(std::move(peticion), ruta);
    respuesta = co_await std::move(descarga);
  } catch (const ErrorArchivo& e) {
    throw ErrorActualizacion(QStringLiteral("No se pudo guardar la actualización en este equipo (%1).")
                                 .arg(QString::fromStdString(e.what())));
  }
  if (!respuesta.exitosa()) throw ErrorActualizacion(kSinDescarga);

  auto lectura = huellaSha256(ruta);
  const QString huella = co_await std::move(lectura);
  if (huella != qtexto(textoDe(oferta, "sha256")).toLower()) {
    QFile::remove(ruta);
    throw ErrorActualizacion(kHuellaNoCoincide);
  }

  // Only a verified file may be run.
  QFile instalador(ruta);
  if (!instalador.setPermissions(instalador.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser))
    throw ErrorActualizacion(
        QStringLiteral("No se pudo preparar el instalador para ejecutarlo (%1).").arg(instalador.errorString()));

  // What the kiosk asked the store to write before this moment must reach the disk: the process
  // ends right after the installer starts.
  if (_ajustes.antesDeSalir) {
    try {
      auto vaciado = _ajustes.antesDeSalir();
      co_await std::move(vaciado);
    } catch (const std::exception&) {
      // The store reports its own failures to whoever asked for each write.
    }
  }

  registrar(NivelRegistro::info, "Actualización a %s: se inicia el instalador verificado",
            versionParaArchivo(version).toUtf8().constData());
  _procesos->iniciar(QDir::toNativeSeparators(ruta).toStdString(), kArgumentosInstalador);
  if (_ajustes.salir)
    _ajustes.salir(0);
  else
    _procesos->salir(0);
}

void Actualizador::_progreso(qint64 recibidos, qint64 total) {
  if (total <= 0) return;  // no declared size: the bar stays indeterminate
  progreso = std::clamp(double(recibidos) / double(total), 0.0, 1.0);
  emit cambio();
}

}  // namespace tarvelo
