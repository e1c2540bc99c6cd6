// Looks for a newer release of the kiosk on the vendor's server, at start and every 6 hours, and on
// request downloads its installer, checks it against the digest the release notice gives, starts it
// silently and ends the application so the installer can replace it.
//
// It needs no token and goes straight to the HTTP layer: a kiosk that is not linked, or whose link
// was revoked, can still be updated.
#ifndef TARVELO_CORE_ACTUALIZADOR_H
#define TARVELO_CORE_ACTUALIZADOR_H

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "http.h"
#include "json.h"

namespace tarvelo {

class Directorios;
class Procesos;

// Where the release notice lives on the server's origin (not under "/api").
inline constexpr const char* kRutaAviso = "/assets/descargas/version.json";

inline const QString kHuellaNoCoincide =
    QStringLiteral("El archivo descargado no coincide con su huella de seguridad. No se instaló.");
inline const QString kSinDescarga = QStringLiteral("No se pudo descargar la actualización. Revisa el internet.");

// The installer's switches: silent, no message boxes, no restart, close running copies, and the
// installer's own mark of an update.
inline const std::vector<std::string> kArgumentosInstalador = {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                                                               "/CLOSEAPPLICATIONS", "/ACTUALIZACION=1"};

// A failure of an installation attempt that is not the network's; the text is for the user.
class ErrorActualizacion : public std::runtime_error {
public:
  explicit ErrorActualizacion(const QString& mensaje) : std::runtime_error(mensaje.toStdString()), mensaje(mensaje) {}
  QString mensaje;
};

// True when `texto` names a newer version than `actual`: both split at ".", "+" and "-", the first
// three parts compared as whole numbers in turn; a part that is not a number, or is missing, is 0.
bool esMayor(const QString& texto, const QString& actual);

// The offered version as part of a file name: characters outside 0-9 A-Z a-z . + - become "_", a
// run of dots becomes one, dots at the end go, and at most kLargoVersionArchivo characters are kept. The version comes
// from the network; whatever it holds, the installer stays a plain file in the temporary folder.
inline constexpr int kLargoVersionArchivo = 40;
QString versionParaArchivo(const QString& version);

// The installer's path: the temporary folder followed by "Tarvelo-Kiosko-Setup-<version>.exe", with
// the platform's separators.
QString archivoInstalador(const QString& temporal, const QString& version);

// SHA-256 of a file as lower-case hexadecimal, read piece by piece on a worker thread so that neither
// the memory nor the UI thread carries the whole file. Throws ErrorActualizacion when it cannot be read.
QCoro::Task<QString> huellaSha256(QString ruta);

inline LimitesHttp limitesHttp(std::chrono::milliseconds conexion, std::chrono::milliseconds silencio) {
  LimitesHttp l;
  l.conexion = conexion;
  l.silencio = silencio;
  return l;
}

// What an Actualizador is built with besides its collaborators; tests shorten the times.
struct AjustesActualizador {
  std::chrono::milliseconds periodo{std::chrono::hours(6)};
  // The notice: 8 s to connect, 15 s of silence at most.
  LimitesHttp aviso = limitesHttp(std::chrono::seconds(8), std::chrono::seconds(15));
  // The installer: 600 s of silence at most, not for the whole transfer. The same 600 s bound the
  // connection, TLS included: without a bound a peer that accepts and never answers would keep the
  // installation busy for ever.
  LimitesHttp descarga = limitesHttp(std::chrono::seconds(600), std::chrono::seconds(600));
  // Ends the application; by default the platform's process exit.
  std::function<void(int)> salir;
  // Awaited before the application ends, so that the device store finishes the writes already
  // asked for; by default nothing.
  std::function<QCoro::Task<>()> antesDeSalir;
};

class Actualizador : public QObject {
  Q_OBJECT
public:
  using Ajustes = AjustesActualizador;

  // `origen` is the server's origin; the notice is read from kRutaAviso on it.
  Actualizador(Http& http, QUrl origen, std::shared_ptr<Directorios> directorios, std::shared_ptr<Procesos> procesos,
               Ajustes ajustes = Ajustes{});

  // Read by the administration screen; only this class changes them. Listeners hear `cambio`.
  std::optional<Json> disponible;  // the accepted "kiosko" object of the last successful check
  bool instalando = false;
  double progreso = 0.0;  // 0.0 to 1.0; stays 0.0 while the size is unknown
  std::optional<QString> error;  // why the last installation attempt failed

  // (Re)starts the periodic check and starts one check now, without waiting for it.
  void iniciar();
  // Reads and judges the release notice. Never fails: any failure leaves everything as it was.
  QCoro::Task<> revisar();
  // Against this build's version.
  static bool esMayor(const QString& texto);
  // Downloads, verifies and starts the offered installer, then ends the application. Returns when
  // the attempt failed (with `error` set) or when there is nothing to do; never throws.
  QCoro::Task<> instalar();

  QUrl urlAviso() const { return _urlAviso; }
  const Ajustes& ajustes() const { return _ajustes; }
  bool temporizadorActivo() const { return _temporizador.isActive(); }
  std::chrono::milliseconds periodo() const { return _temporizador.intervalAsDuration(); }

signals:
  void cambio();

private:
  QCoro::Task<> _instalar(Json oferta);
  void _progreso(qint64 recibidos, qint64 total);

  Http& _http;
  QUrl _urlAviso;
  std::shared_ptr<Directorios> _directorios;
  std::shared_ptr<Procesos> _procesos;
  Ajustes _ajustes;
  QTimer _temporizador;
};

}  // namespace tarvelo

#endif
