// Test-only controls and observations of the stand-in engine (vorell_motor.dll in the test tree).
//
// The stand-in implements the embedding interface with a plain child window as the view. A frame is
// produced when a forced redraw is processed by the message loop. In a separate process (the real
// tarvelo_kiosko.exe) it is steered by environment variables:
//   VORELL_PRUEBA_FALLAR=motor|vista   creating the engine, or the view controller, fails
//   VORELL_PRUEBA_GUION=cerrar         after the first frame, the top-level window gets WM_CLOSE
//   VORELL_PRUEBA_GUION=sin-cuadro     no frame is ever produced: the window stays hidden
//   VORELL_PRUEBA_INFORME=<file>       what the engine saw is written there when it is destroyed
// Every test program that loads it gets a crash handler that ends the process with code 3.
#ifndef VORELL_MOTOR_PRUEBA_H
#define VORELL_MOTOR_PRUEBA_H

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(VORELL_MOTOR_BUILD)
#define VORELL_PRUEBA_API __declspec(dllexport)
#else
#define VORELL_PRUEBA_API __declspec(dllimport)
#endif

namespace vorell_prueba {

struct Observado {
  // Creation.
  int motoresCreados = 0;
  int controladoresCreados = 0;
  int controladoresDestruidos = 0;
  std::wstring rutaAssets, rutaIcu, rutaModulo;
  std::string entrada;
  std::vector<std::string> argumentos;
  bool listaArgumentosNula = false;  // argv was NULL
  int anchoPedido = 0, altoPedido = 0;

  // Plug-ins: registrars asked for, and services published through them, in order.
  std::vector<std::string> registradores;
  std::vector<std::string> servicios;

  // Frames and what the top-level window looked like around the first one.
  int cuadros = 0;
  bool visibleAntesPrimerCuadro = false;
  bool visibleTrasPrimerCuadro = false;
  RECT ventanaTrasPrimerCuadro{};
  bool contenidoLlenaTrasPrimerCuadro = false;

  int recargasFuentes = 0;
  int resincronizaciones = 0;
  std::vector<unsigned> mensajesOfrecidos;  // top-level messages offered to the engine
};

struct Configuracion {
  bool fallarMotor = false;
  bool fallarVista = false;
  // A top-level message the engine itself claims, with the result it gives.
  std::optional<std::pair<unsigned, intptr_t>> reclamar;
};

VORELL_PRUEBA_API Observado& observado();
VORELL_PRUEBA_API Configuracion& configuracion();
VORELL_PRUEBA_API void reiniciar();  // observations and configuration back to their start

// A service a plug-in published on the living engine, or null.
VORELL_PRUEBA_API std::shared_ptr<void> servicio(const std::string& nombre);

// The living engine's view window (null when there is none).
VORELL_PRUEBA_API HWND vista();

}  // namespace vorell_prueba

#endif
