// Screens of the PC on Windows: every monitor's rectangle in physical pixels and its scale.
#include <windows.h>

#include <shellscalingapi.h>

#include <vector>

#include "tarvelo/plataforma/info_pantalla.h"
#include "tarvelo/plataforma/registro_plugins.h"
#include "vorell/registrador.h"

namespace tarvelo {
namespace {

// Runs once per monitor, with the caller's list passed through datos. It returns TRUE even for a
// monitor whose data cannot be read, since FALSE would end the enumeration and lose the remaining
// ones.
BOOL CALLBACK agregarMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM datos) {
  auto* lista = reinterpret_cast<std::vector<Pantalla>*>(datos);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!::GetMonitorInfoW(monitor, &info)) return TRUE;
  // 96 DPI is the fallback and gives scale 1.0; a reading of 144 gives 1.5.
  UINT dpiX = 96, dpiY = 96;
  if (FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0) dpiX = 96;
  const RECT& r = info.rcMonitor;
  lista->push_back(
      {r.left, r.top, r.right - r.left, r.bottom - r.top, dpiX / 96.0, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  return TRUE;
}

class InfoPantallaWin final : public InfoPantalla {
public:
  std::vector<Pantalla> pantallas() const override {
    // A local list is enough: EnumDisplayMonitors makes its callbacks before it returns, so the
    // pointer never outlives it.
    std::vector<Pantalla> lista;
    ::EnumDisplayMonitors(nullptr, nullptr, agregarMonitor, reinterpret_cast<LPARAM>(&lista));
    return lista;
  }
};

}  // namespace
}  // namespace tarvelo

void InfoPantallaPluginRegisterWithRegistrar(VorellPluginRegistrarRef ref) {
  vorell::registrador(ref)->publicar(tarvelo::kServicioInfoPantalla, std::make_shared<tarvelo::InfoPantallaWin>());
}
