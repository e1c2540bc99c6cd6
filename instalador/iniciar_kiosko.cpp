// iniciar_kiosko.exe: the starter in the installed folder, which the sign-in entry and the Start-menu
// shortcut open. It finishes or undoes an update that was cut short, starts the kiosk of the folder
// "programa" with the arguments it was given, and, while a new version is on trial, watches it: when
// its window has not shown within a minute, the previous version is put back and started
// (carpeta_programa.h).
//
// The installer runs its own copy with two more orders, around writing the new version:
//   iniciar_kiosko.exe --preparar CARPETA   before: an interrupted update finished, programa.nuevo removed
//   iniciar_kiosko.exe --cambiar CARPETA    after: this starter and programa.nuevo\ put in place
// Exit code: 0 done (a kiosk started), 1 not.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "carpeta_programa.h"
#include "tarvelo/registro.h"

namespace {

using namespace tarvelo;
using namespace tarvelo::instalacion;

// The time a new version has to show its window.
constexpr std::chrono::seconds kEsperaPrimerCuadro{60};

std::wstring estePrograma() {
  std::wstring ruta(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
    if (n == 0) return {};
    if (n < ruta.size()) {
      ruta.resize(n);
      return ruta;
    }
    ruta.resize(ruta.size() * 2);
  }
}

std::wstring carpetaDe(const std::wstring& ruta) {
  const size_t barra = ruta.find_last_of(L"\\/");
  return barra == std::wstring::npos ? std::wstring() : ruta.substr(0, barra);
}

std::wstring sinBarraFinal(std::wstring ruta) {
  while (ruta.size() > 3 && (ruta.back() == L'\\' || ruta.back() == L'/')) ruta.pop_back();
  return ruta;
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  int n = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  std::vector<std::wstring> argumentos;
  for (int i = 1; argv && i < n; ++i) argumentos.emplace_back(argv[i]);
  if (argv) ::LocalFree(argv);
  const std::wstring programa = estePrograma();

  if (argumentos.size() == 2 && (argumentos[0] == L"--preparar" || argumentos[0] == L"--cambiar")) {
    const CarpetasPrograma c{sinBarraFinal(argumentos[1])};
    try {
      if (argumentos[0] == L"--preparar")
        preparar(c);
      else
        cambiar(c, programa);
      return 0;
    } catch (const std::exception& e) {
      registrar(NivelRegistro::error, "Instalación: %s", e.what());
      return 1;
    }
  }
  return iniciar(CarpetasPrograma{carpetaDe(programa)}, argumentos, kEsperaPrimerCuadro);
}
