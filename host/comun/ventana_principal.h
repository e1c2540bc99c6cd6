// The window class of the kiosk's main window on Windows: the host registers it, and a second start
// looks for it to bring the running kiosk to the front.
#ifndef TARVELO_HOST_VENTANA_PRINCIPAL_H
#define TARVELO_HOST_VENTANA_PRINCIPAL_H

namespace tarvelo {
inline constexpr wchar_t kClaseVentanaPrincipal[] = L"VORELL_RUNNER_WIN32_WINDOW";
}

#endif
