// The guard on Windows: a byte of the guard's file locked with LockFileEx, far past its content, and
// the holder's process number written as the content once its window exists. A number left by a
// holder that died is harmless: only a window of the kiosk's own class in that process is brought
// forward.
#include <windows.h>

#include <shlobj.h>

#include <stdexcept>

#include "instancia_unica_sistema.h"
#include "tarvelo/plataforma/texto_win.h"
#include "ventana_principal.h"

namespace tarvelo {
namespace {

constexpr DWORD kByteGuardia = 0x40000000;  // beyond anything written: reading the content stays allowed

std::string textoError(const std::string& que, DWORD error) { return que + " (error " + std::to_string(error) + ")"; }

class ArchivoWin final : public ArchivoInstancia {
public:
  explicit ArchivoWin(HANDLE archivo) : _archivo(archivo) {}
  ~ArchivoWin() override {
    if (_archivo != INVALID_HANDLE_VALUE) ::CloseHandle(_archivo);
  }

  bool bloquear() override {
    if (_archivo == INVALID_HANDLE_VALUE) return true;
    OVERLAPPED posicion{};
    posicion.Offset = kByteGuardia;
    if (!::LockFileEx(_archivo, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &posicion)) return false;
    escribir("");  // whatever a holder before this one announced is no longer true
    return true;
  }

  std::optional<std::uint64_t> procesoAnunciado() override {
    if (_archivo == INVALID_HANDLE_VALUE) return std::nullopt;
    char texto[32] = {};
    DWORD leidos = 0;
    OVERLAPPED posicion{};
    if (!::ReadFile(_archivo, texto, sizeof texto - 1, &leidos, &posicion) || leidos == 0) return std::nullopt;
    std::uint64_t proceso = 0;
    for (DWORD i = 0; i < leidos && texto[i] >= '0' && texto[i] <= '9'; ++i) proceso = proceso * 10 + (texto[i] - '0');
    if (proceso == 0) return std::nullopt;
    return proceso;
  }

  void anunciar() override {
    if (_archivo != INVALID_HANDLE_VALUE) escribir(std::to_string(::GetCurrentProcessId()));
  }

private:
  void escribir(const std::string& texto) {
    OVERLAPPED posicion{};
    DWORD escritos = 0;
    ::WriteFile(_archivo, texto.data(), static_cast<DWORD>(texto.size()), &escritos, &posicion);
    LARGE_INTEGER fin;
    fin.QuadPart = static_cast<LONGLONG>(texto.size());
    if (::SetFilePointerEx(_archivo, fin, nullptr, FILE_BEGIN)) ::SetEndOfFile(_archivo);
  }

  HANDLE _archivo;
};

struct Busqueda {
  DWORD proceso;
  HWND ventana = nullptr;
};

BOOL CALLBACK buscarVentana(HWND ventana, LPARAM datos) {
  auto* b = reinterpret_cast<Busqueda*>(datos);
  DWORD proceso = 0;
  ::GetWindowThreadProcessId(ventana, &proceso);
  if (proceso != b->proceso) return TRUE;
  wchar_t clase[64] = {};
  ::GetClassNameW(ventana, clase, 64);
  if (std::wstring(clase) != kClaseVentanaPrincipal) return TRUE;
  b->ventana = ventana;
  return FALSE;
}

}  // namespace

std::unique_ptr<ArchivoInstancia> ArchivoInstancia::abrir(const std::string& carpeta) {
  const std::wstring ruta = win::utf16(carpeta);
  const int creada = ::SHCreateDirectoryExW(nullptr, ruta.c_str(), nullptr);
  if (creada != ERROR_SUCCESS && creada != ERROR_ALREADY_EXISTS && creada != ERROR_FILE_EXISTS)
    throw std::runtime_error(textoError("no se pudo crear la carpeta del almacén", static_cast<DWORD>(creada)));
  const std::wstring archivo = ruta + L"\\" + win::utf16(kArchivoInstancia);
  // Not inheritable: the programs the kiosk starts (an update's installer) do not carry the guard.
  HANDLE h = ::CreateFileW(archivo.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error(textoError("no se pudo abrir kiosko.lock", ::GetLastError()));
  return std::make_unique<ArchivoWin>(h);
}

std::unique_ptr<ArchivoInstancia> ArchivoInstancia::sinGuardia() {
  return std::make_unique<ArchivoWin>(INVALID_HANDLE_VALUE);
}

bool mostrarProceso(std::uint64_t proceso) {
  Busqueda b{static_cast<DWORD>(proceso)};
  ::EnumWindows(buscarVentana, reinterpret_cast<LPARAM>(&b));
  if (!b.ventana) return false;
  // The person who started this program is at the screen, so this process may hand it the foreground.
  ::AllowSetForegroundWindow(b.proceso);
  if (::IsIconic(b.ventana)) ::ShowWindow(b.ventana, SW_RESTORE);
  ::SetForegroundWindow(b.ventana);
  return true;
}

}  // namespace tarvelo
