// tarvelo_kiosko.exe: opens the kiosk's window, starts the engine on the application module in
// "data" and runs the message loop until the window is destroyed.
#include <windows.h>

#include <objbase.h>

#include <cstdlib>

#include "almacen_seguro_archivos.h"
#include "engine_project.h"
#include "instancia_unica.h"
#include "tarvelo/registro.h"
#include "utils.h"
#include "vorell_window.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  // Started from a command prompt the output goes there; under a debugger, to a console of its own.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) AttachDebugConsole();
  tarvelo::marcarArranque("programa");

  // One kiosk per store: a second start (the shortcut, the sign-in entry, a double click) brings the
  // running one to the front and ends here, before anything touches the store.
  std::string carpeta;
  try {
    carpeta = tarvelo::carpetaAlmacenPorDefecto();
  } catch (const std::exception& e) {
    tarvelo::registrar(tarvelo::NivelRegistro::aviso, "Sin carpeta del almacén para la guardia: %s", e.what());
  }
  auto instancia = tarvelo::InstanciaUnica::tomar(carpeta);
  if (!instancia) return EXIT_SUCCESS;

  // Plug-ins and the engine may use COM on this thread.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  EngineProject project(L"data");
  project.set_entry_point_arguments(CommandLineArgumentsUtf8());

  VorellWindow window(project);
  if (!window.OpenWindow(L"tarvelo_kiosko", Win32Window::Point(10, 10), Win32Window::Size(1280, 720)))
    return EXIT_FAILURE;
  window.SetQuitWhenDestroyed(true);
  instancia->anunciar();

  // After a crash or a hang Windows itself starts the kiosk again (not after a restart of Windows:
  // the sign-in entry does that, nor for an update: the installer reopens it).
  const HRESULT reinicio = ::RegisterApplicationRestart(nullptr, RESTART_NO_PATCH | RESTART_NO_REBOOT);
  if (FAILED(reinicio))
    tarvelo::registrar(tarvelo::NivelRegistro::aviso,
                       "No se pudo pedir a Windows que reabra el kiosko si falla (0x%08lx)",
                       static_cast<unsigned long>(reinicio));

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }

  ::CoUninitialize();
  return EXIT_SUCCESS;
}
