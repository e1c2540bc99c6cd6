// tarvelo-servidor: the stand-in Tarvelo server for development and demos. See README.md.

#include "tarvelo/servidor/servidor.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

namespace {

const char* const kAyuda =
    "Uso: tarvelo-servidor [opciones]\n"
    "\n"
    "Servidor Tarvelo de prueba en 127.0.0.1, con una empresa de demostración.\n"
    "\n"
    "  --puerto N           puerto del servidor (predeterminado 8080; 0 = uno libre)\n"
    "  --puerto-control N   puerto de la interfaz de control (predeterminado 8081; 0 = uno libre)\n"
    "  --silencioso         no escribe una línea por solicitud\n"
    "  --ayuda              muestra esta ayuda\n";

// Fails on empty text, on leftovers after the digits ("80x" stops at the x) and outside 0 to
// 65535. strtol clamps a number too long for a long, so that falls outside the range too. On
// failure the caller's port keeps its value.
bool leerPuerto(const char* texto, int& puerto) {
  char* fin = nullptr;
  const long valor = std::strtol(texto, &fin, 10);
  if (!*texto || *fin || valor < 0 || valor > 65535) return false;
  puerto = static_cast<int>(valor);
  return true;
}

// Pads to a width in characters, not bytes: names carry accents.
std::string columna(const std::string& texto, std::size_t ancho) {
  std::size_t caracteres = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
  // characters: "José" is five bytes but four characters, and a width of 6 adds two spaces. Longer
  // text comes back whole.
  for (unsigned char c : texto) caracteres += (c & 0xC0) != 0x80;
  return texto + std::string(ancho > caracteres ? ancho - caracteres : 0, ' ');
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarvelo::servidor;

  Opciones opciones;
  opciones.puerto = 8080;
  opciones.puertoControl = 8081;
  bool silencioso = false;
  for (int i = 1; i < argc; ++i) {
    const std::string opcion = argv[i];
    if (opcion == "--ayuda" || opcion == "-h" || opcion == "--help") {
      std::fputs(kAyuda, stdout);
      return 0;
    }
    if (opcion == "--silencioso") {
      silencioso = true;
    } else if ((opcion == "--puerto" || opcion == "--puerto-control") && i + 1 < argc) {
      // A port option given last, with no value after it, fails the i + 1 test and is reported as
      // unknown. The ++i below consumes the value, so the loop does not read it as an option.
      int& destino = opcion == "--puerto" ? opciones.puerto : opciones.puertoControl;
      if (!leerPuerto(argv[++i], destino)) {
        std::fprintf(stderr, "tarvelo-servidor: puerto no válido: %s\n", argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "tarvelo-servidor: opción desconocida: %s\n\n%s", argv[i], kAyuda);
      return 2;
    }
  }

  // Static, so the lambda below can use it without a capture. Request lines are printed from
  // server threads while main prints the banner.
  static std::mutex salida;
  if (!silencioso) {
    opciones.registro = [](const std::string& linea) {
      std::lock_guard l(salida);
      std::printf("%s\n", linea.c_str());
      std::fflush(stdout);
    };
  }

  // Signals are taken by sigwait below; block them before any thread starts so none gets them.
  sigset_t senales;
  sigemptyset(&senales);
  sigaddset(&senales, SIGINT);
  sigaddset(&senales, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &senales, nullptr);

  Servidor servidor(opciones);
  try {
    servidor.iniciar();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvelo-servidor: %s\n", e.what());
    return 1;
  }

  const auto demo = servidor.demo();
  {
    // This comes after iniciar because a requested port 0 has become a real number by then.
    // Requests may already be arriving, and the lock keeps their lines out of the banner.
    std::lock_guard l(salida);
    std::printf("Servidor Tarvelo de prueba en %s\n", servidor.origen().c_str());
    std::printf("Interfaz de control en http://127.0.0.1:%d/control/estado\n", servidor.puertoControl());
    std::printf("Para el kiosko: TARVELO_SERVIDOR=%s\n\n", servidor.origen().c_str());
    std::printf("Empresa: %s\n", demo.empresa.c_str());
    std::printf("Código de vinculación: %s (vence en 30 minutos; se usa una vez)\n\n", demo.codigo.c_str());
    std::printf("Empleados (número, nombre, PIN):\n");
    for (const auto& e : demo.empleados) {
      std::printf("  %s %s %s\n", columna(e.numero, 6).c_str(), columna(e.nombre, 22).c_str(),
                  e.pin ? e.pin->c_str() : "sin PIN");
    }
    std::printf("\nCtrl+C para terminar.\n\n");
    std::fflush(stdout);
  }

  int senal = 0;
  // main sleeps here until one of the two blocked signals is pending, then stops the server in
  // ordinary code rather than in a signal handler.
  sigwait(&senales, &senal);
  servidor.detener();
  return 0;
}
