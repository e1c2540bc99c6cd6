// The offline services at the sizes a large company reaches: a roster of 50,000 employees (read and
// indexed at start, downloaded from the stand-in server, looked up) and a queue of 10,000 records
// (one more added, one batch sent). The stand-in server runs in a process of its own, so the figures
// and the peak memory are the kiosk's alone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <vector>

#include "almacen_seguro_archivos.h"
#include "comun/correr.h"
#include "core/almacen.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/json.h"
#include "core/plantilla.h"
#include "medidas.h"
#include "comun/escena.h"

#include <httplib.h>
#include "tarvelo/servidor/servidor.h"

#ifdef TARVELO_CON_SIMDJSON
#include <simdjson.h>
#endif

using namespace tarvelo;
using tarvelo::pruebas::correr;
using namespace tarvelo::medidas;

namespace {

// The server in a child process: a linked kiosk and 50,000 employees. Writes origin, token, number
// and PIN to the pipe, then serves until killed.
pid_t servidorAparte(std::string* origen, std::string* token, std::string* numero, std::string* pin) {
  std::string linea;
  const pid_t pid = enProcesoAparte(
      [](const auto& avisar) {
        pruebas::ServidorVinculado s;
        s.srv.fijarEsperaEntreRegistros(std::chrono::seconds(0));
        for (int k = 0; k < 50000; ++k)
          s.srv.crearEmpleado({"E" + std::to_string(100000 + k), "Nombre Apellido Apellido " + std::to_string(k),
                               k % 5 ? std::optional<std::string>("135790") : std::nullopt,
                               "n.apellido" + std::to_string(k) + "@empresa.com.mx"});
        avisar(s.srv.origen() + " " + s.token + " " + s.numero + " " + s.pin);
      },
      &linea);
  const auto partes = QString::fromStdString(linea).split(' ');
  if (pid <= 0 || partes.size() != 4) return -1;
  *origen = partes[0].toStdString();
  *token = partes[1].toStdString();
  *numero = partes[2].toStdString();
  *pin = partes[3].toStdString();
  return pid;
}

// The floor: a plain simdjson parse of the same text (the whole tree, in its own compact form).
double sueloSimdjson(const std::string& texto) {
#ifdef TARVELO_CON_SIMDJSON
  simdjson::dom::parser lector;
  const simdjson::padded_string relleno(texto);
  std::vector<double> t;
  for (int k = 0; k < 5; ++k)
    t.push_back(ms([&] {
      if (lector.parse(relleno).error()) std::fprintf(stderr, "simdjson no leyó el texto\n");
    }));
  return mediana(t);
#else
  (void)texto;
  return -1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // "--solo-descarga": the roster downloads alone, for a memory profiler to see that phase by itself.
  const bool soloDescarga = argc > 1 && std::strcmp(argv[1], "--solo-descarga") == 0;
  std::string origen, token, numero, pin;
  const pid_t servidor = servidorAparte(&origen, &token, &numero, &pin);
  if (servidor <= 0) {
    std::fprintf(stderr, "No arrancó el servidor de prueba\n");
    return 1;
  }
  QCoreApplication app(argc, argv);
  QTemporaryDir carpeta;
  AlmacenClaves claves(abrirAlmacenSeguro(carpeta.path().toStdString()));
  Almacen almacen(claves);
  almacen.token = QString::fromStdString(token);
  QNetworkAccessManager red;
  Http http(&red);
  Api api(http, QUrl(QString::fromStdString(origen) + "/api"));
  api.token = almacen.token;

  // Roster: download, index, store.
  const double base = mb("VmRSS:");
  std::vector<double> tiempos, cpuPlantilla;
  double pico = 0;
  {
    Plantilla plantilla(almacen, api, relojSistema());
    for (int k = 0; k < 5; ++k) {
      // Downloads are 10 minutes apart: what the last one left to free in the background is done.
      QThreadPool::globalInstance()->waitForDone();
      reiniciarPico();
      const double antes = cpuMs();
      tiempos.push_back(ms([&] { correr(plantilla.sincronizar()); }));
      cpuPlantilla.push_back(cpuMs() - antes);
      pico = std::max(pico, mb("VmHWM:"));
    }
    std::printf("Plantilla de %d empleados (%.1f MB de JSON guardado)\n", plantilla.total(),
                QFileInfo(carpeta.path() + "/plantilla").size() / 1e6);
  }
  if (soloDescarga) {
    std::printf(
        "  sincronizar (descarga, índice, guardado) pico %.0f MB, +%.0f MB (meta: <= base + 40 MB; base %.0f MB)\n",
        pico, pico - base, base);
    ::kill(servidor, SIGKILL);
    ::waitpid(servidor, nullptr, 0);
    return 0;
  }
  std::string respuesta;
  {
    std::vector<double> soloGet;
    // The roster is read whole as generic JSON (the answers of the other routes are bounded and are
    // read this way).
    for (int k = 0; k < 5; ++k)
      soloGet.push_back(ms([&] {
        const std::string cuerpo =
            correr(api.getTexto("/kiosko/empleados", Plantilla::kMaximo, EsperaApi::mientrasLlegue));
        if (!decodificarJson(cuerpo)) std::abort();
      }));
    std::vector<double> crudo;
    httplib::Client c(origen);
    c.set_tcp_nodelay(true);
    for (int k = 0; k < 5; ++k)
      crudo.push_back(ms([&] {
        auto r = c.Get("/api/kiosko/empleados", {{"Authorization", "Bearer " + token}});
        if (r) respuesta = r->body;
      }));
    std::printf(
        "  (como referencia: GET /kiosko/empleados leído entero como JSON genérico: %.1f ms; la respuesta sola, sin "
        "leerla: %.1f ms)\n",
        mediana(soloGet), mediana(crudo));
  }
  std::printf("  simdjson (el suelo): la respuesta %.1f ms, la lista guardada %.1f ms\n", sueloSimdjson(respuesta),
              sueloSimdjson(*correr(claves.leer("plantilla"))));
  std::printf(
      "  sincronizar (descarga, índice, guardado) %7.1f ms de CPU del cliente (meta: < 100 ms), %.1f ms de ida y "
      "vuelta   pico %.0f MB, +%.0f MB (meta: <= base + 40 MB; base %.0f MB)\n",
      mediana(cpuPlantilla), mediana(tiempos), pico, pico - base, base);

  // Roster: read and index at start (the download iniciar starts finds no token and returns).
  tiempos.clear();
  pico = 0;
  almacen.token.reset();
  std::unique_ptr<Plantilla> iniciada;
  const double baseIniciar = mb("VmRSS:");
  for (int k = 0; k < 5; ++k) {
    iniciada.reset();
    iniciada = std::make_unique<Plantilla>(almacen, api, relojSistema());
    reiniciarPico();
    tiempos.push_back(ms([&] { correr(iniciada->iniciar()); }));
    pico = std::max(pico, mb("VmHWM:"));
  }
  std::printf("  iniciar (lectura e índice)               %7.1f ms   (meta: < 20 ms)   pico %.0f MB (base %.0f MB)\n",
              mediana(tiempos), pico, baseIniciar);

  const int vueltas = 1000000;
  QStringList numeros;
  for (int k = 0; k < 1000; ++k) numeros << QStringLiteral(" e%1 ").arg(100000 + k * 37);
  int hallados = 0;
  // An entry is decoded the first time it is looked up.
  const double primera = ms([&] {
    for (const QString& n : numeros) hallados += iniciada->buscar(n) != nullptr;
  });
  const double total = ms([&] {
    for (int k = 0; k < vueltas; ++k) hallados += iniciada->buscar(numeros[k % 1000]) != nullptr;
  });
  std::printf(
      "  buscar                                   %7.3f µs   (meta: < 1 µs)   (%d hallados; la primera vez de cada "
      "número %.2f µs)\n",
      total * 1000.0 / vueltas, hallados, primera * 1000.0 / numeros.size());
  iniciada->borrar();

  // Queue: 10,000 records waiting.
  almacen.token = QString::fromStdString(token);
  Cola cola(almacen, api, relojSistema());
  ListaJson lista;
  for (int k = 0; k < 10000; ++k)
    lista.push_back(Json{{"idLocal", std::to_string(1797336000000000LL + k)},
                         {"identificador", numero},
                         {"pin", pin},
                         {"horaDispositivo", "2026-12-15T12:00:00.000Z"},
                         {"accion", "entrada"}});
  correr(almacen.guardarLista("cola", lista));
  almacen.token.reset();  // so that iniciar's own send does nothing
  correr(cola.iniciar());
  cola.detener();
  almacen.token = QString::fromStdString(token);
  tiempos.clear();
  for (int k = 0; k < 20; ++k) tiempos.push_back(ms([&] { correr(cola.agregar("E100001", "135790", "salida")); }));
  std::printf("Cola con %zu registros\n", cola.pendientes().size());
  std::printf("  agregar (lista guardada entera y en disco) %5.1f ms   (meta: < 20 ms)\n", mediana(tiempos));
  tiempos.clear();
  std::vector<double> cpu;
  for (int k = 0; k < 10; ++k) {
    const double antes = cpuMs();
    tiempos.push_back(ms([&] { correr(cola.sincronizar()); }));
    cpu.push_back(cpuMs() - antes);
  }
  std::printf("  sincronizar (un lote de 100)  %5.1f ms de CPU del cliente (meta: < 50 ms), %5.1f ms de ida y vuelta\n",
              mediana(cpu), mediana(tiempos));

  ::kill(servidor, SIGKILL);
  ::waitpid(servidor, nullptr, 0);
  return 0;
}
