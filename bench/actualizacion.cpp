// An update of a large installer, as the kiosk runs it: downloaded over HTTPS from a server in a
// process of its own, verified against its SHA-256 and started. The file is not a program, so the
// start fails with the system's reason after the digest has matched and the kiosk keeps running.
// Peak memory is read from the kernel's high-water mark, lowered before each step: downloading and
// verifying must not grow with the installer's size.
//
//   bench_actualizacion [megabytes]   (200 by default)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <string>

#include "comun/certificados_prueba.h"
#include "comun/correr.h"
#include "comun/servidores_locales.h"
#include "core/actualizador.h"
#include "medidas.h"
#include "plataforma/plataforma.h"

using namespace tarvelo;
using tarvelo::pruebas::correr;
using namespace tarvelo::medidas;

namespace {

constexpr size_t kPieza = 64 * 1024;

// The installer's bytes, made piece by piece so that neither process ever holds them whole.
void llenar(char* destino, size_t desde, size_t n) {
  for (size_t k = 0; k < n; ++k) destino[k] = char(((desde + k) * 2654435761u >> 7) & 0xFF);
}

std::string huellaEsperada(size_t tamano) {
  QCryptographicHash sha(QCryptographicHash::Sha256);
  std::string pieza(kPieza, '\0');
  for (size_t desde = 0; desde < tamano; desde += kPieza) {
    const size_t n = std::min(kPieza, tamano - desde);
    llenar(pieza.data(), desde, n);
    sha.addData(QByteArrayView(pieza.data(), qsizetype(n)));
  }
  return sha.result().toHex().toStdString();
}

// The server in a child process, so its memory is not counted; its port, or 0.
pid_t servidorAparte(const pruebas::CertificadosDePrueba& certificados, size_t tamano, int* puerto) {
  std::string linea;
  const pid_t pid = enProcesoAparte(
      [&](const auto& avisar) {
        pruebas::ServidorLocal servidor(certificados.servidor(), "https");
        servidor.srv().Get("/Tarvelo-Kiosko-Setup.exe", [tamano](const httplib::Request&, httplib::Response& res) {
          res.set_content_provider(tamano, "application/octet-stream",
                                   [tamano](size_t desde, size_t, httplib::DataSink& sink) {
                                     char pieza[kPieza];
                                     const size_t n = std::min(kPieza, tamano - desde);
                                     llenar(pieza, desde, n);
                                     return sink.write(pieza, n);
                                   });
        });
        servidor.iniciar();
        avisar(std::to_string(servidor.puerto()));
      },
      &linea);
  *puerto = std::atoi(linea.c_str());
  return *puerto > 0 ? pid : -1;
}

class Temporal final : public Directorios {
public:
  explicit Temporal(std::string ruta) : _ruta(std::move(ruta)) {}
  std::string temporal() override { return _ruta; }

private:
  std::string _ruta;
};

}  // namespace

int main(int argc, char** argv) {
  const size_t megas = argc > 1 ? size_t(std::atoi(argv[1])) : 200;
  const size_t tamano = megas * 1024 * 1024;
  QCoreApplication app(argc, argv);
  pruebas::CertificadosDePrueba certificados;
  QString error;
  if (!certificados.crear(&error)) {
    std::fprintf(stderr, "No se crearon los certificados: %s\n", qPrintable(error));
    return 1;
  }
  int puerto = 0;
  const pid_t servidor = servidorAparte(certificados, tamano, &puerto);
  if (servidor <= 0) {
    std::fprintf(stderr, "No arrancó el servidor de prueba\n");
    return 1;
  }
  const std::string huella = huellaEsperada(tamano);

  QTemporaryDir carpeta;
  QNetworkAccessManager red;
  Http http(&red, certificados.autoridad());
  AjustesActualizador ajustes;
  ajustes.salir = [](int) {};
  const QString origen = QStringLiteral("https://127.0.0.1:%1").arg(puerto);
  Actualizador act(http, QUrl(origen), std::make_shared<Temporal>(carpeta.path().toStdString()), crearProcesos(),
                   ajustes);
  act.disponible =
      Json{{"version", "9.0.0"}, {"url", origen.toStdString() + "/Tarvelo-Kiosko-Setup.exe"}, {"sha256", huella}};

  std::printf("Instalador de %zu MB (%zu bytes) por HTTPS desde otro proceso\n", megas, tamano);
  const double base = mb("VmRSS:");
  reiniciarPico();
  QElapsedTimer reloj;
  reloj.start();
  correr(act.instalar(), std::chrono::minutes(15));
  const double segundos = reloj.nsecsElapsed() / 1e9;
  const double pico = mb("VmHWM:");
  const QString archivo = carpeta.filePath(QStringLiteral("Tarvelo-Kiosko-Setup-9.0.0.exe"));
  std::printf(
      "  descargar, verificar e iniciar  %6.1f s   pico %5.0f MB (base %.0f MB, +%.0f MB)"
      "   (meta: + < 32 MB, plano; el archivo pesa %zu MB)\n",
      segundos, pico, base, pico - base, megas);
  std::printf("    archivo guardado: %lld bytes; resultado: %s\n", QFileInfo(archivo).size(),
              act.error ? qPrintable(*act.error) : "sin error");

  const double antes = mb("VmRSS:");
  reiniciarPico();
  reloj.restart();
  const QString calculada = correr(huellaSha256(archivo), std::chrono::minutes(5));
  const double segundosHuella = reloj.nsecsElapsed() / 1e9;
  const double picoHuella = mb("VmHWM:");
  std::printf(
      "  solo la huella del archivo       %6.1f s   pico %5.0f MB (base %.0f MB, +%.0f MB)"
      "   (meta: + < 8 MB)   %s\n",
      segundosHuella, picoHuella, antes, picoHuella - antes,
      calculada.toStdString() == huella ? "coincide" : "NO COINCIDE");

  ::kill(servidor, SIGKILL);
  ::waitpid(servidor, nullptr, 0);
  return 0;
}
