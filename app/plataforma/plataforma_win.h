// The decisions inside the Windows platform code, as plain functions of what the system answers, so
// that they are tested with the values real Windows gives (Wine fakes some of these calls).
#ifndef TARVELO_PLATAFORMA_PLATAFORMA_WIN_H
#define TARVELO_PLATAFORMA_PLATAFORMA_WIN_H

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/plataforma.h"
#include "tarvelo/plataforma/texto_win.h"

namespace tarvelo::win {

// "1.0.1+2" is version "1.0.1", build "2"; without "+" the build is empty.
VersionAplicacion separarVersionProducto(const std::string& versionProducto);

// "ProductVersion" of a program file's version information, or none when it has none.
std::optional<std::string> leerVersionProducto(const std::wstring& archivo);

// A text value under HKEY_CURRENT_USER, UTF-8; empty when it is missing or not text.
std::string leerTextoUsuario(const wchar_t* clave, const wchar_t* valor);

// Where the installer and the starter leave the version an update to did not install.
inline constexpr wchar_t kClaveProducto[] = L"Software\\Tarvelo\\Kiosko";
inline constexpr wchar_t kValorActualizacionFallida[] = L"ActualizacionFallida";

// A folder as GetTempPathW gives it, without the trailing separator. A drive root "C:\" becomes "C:",
// so that appending "\name" gives "C:\name".
std::wstring sinSeparadorFinal(std::wstring ruta);

// One argument written so that CommandLineToArgvW and the C runtime read it back unchanged.
std::wstring citarArgumento(const std::wstring& argumento);

// A whole command line: the program in quotes, then every argument. Throws ErrorPlataforma for a
// program path with a quote, which no command line can carry.
std::wstring lineaDeOrdenes(const std::wstring& programa, const std::vector<std::wstring>& argumentos);

// SetThreadExecutionState answers the previous state, or 0 when it refused.
inline bool estadoEjecucionAceptado(EXECUTION_STATE anterior) { return anterior != 0; }

// What the system says about itself: "ProductName", "DisplayVersion" (or "ReleaseId" on older
// releases) and "UBR" of the registry, and the version numbers of RtlGetVersion.
struct DatosSistema {
  std::wstring producto;
  std::wstring versionVisible;
  DWORD mayor = 0;
  DWORD menor = 0;
  DWORD compilacion = 0;
  DWORD revision = 0;
};

// "Windows 11 Pro 23H2 (10.0.22631.2861)". Windows 11 still calls itself "Windows 10" in the
// registry; its builds start at 22000.
std::string describirSistema(const DatosSistema& datos);

DatosSistema leerDatosSistema();

// The running program's file; throws ErrorPlataforma when the system does not say.
std::wstring rutaPrograma();

// The outcome sounds ship in data\sonidos beside the program.
std::wstring carpetaSonidos();
// The file of `sonido` in `carpeta`.
std::wstring archivoSonido(const std::wstring& carpeta, Sonido sonido);
// A player of the sound files in `carpeta`; crearReproductorSonidos() plays those of carpetaSonidos().
std::shared_ptr<ReproductorSonidos> crearReproductorSonidos(std::wstring carpeta);

}  // namespace tarvelo::win

#endif
