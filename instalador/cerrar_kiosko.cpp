// cerrar_kiosko.exe: ends every running Tarvelo Kiosko of this user's session in order, for the
// installer and the uninstaller, which carry it inside and run it before they touch the program.
//
// A kiosk is ended the way Windows ends it at a log-off: WM_QUERYENDSESSION, then WM_ENDSESSION,
// whose handling returns only once the device store has written what it was asked to write. Then
// its message loop is told to quit, which ends the program normally. Only a kiosk that has
// answered WM_ENDSESSION and still has not ended after that is terminated, as Windows would; a
// kiosk that does not answer at all is never terminated: the program reports it and the caller
// stops instead of replacing files under it.
//
// A kiosk that is already on its way out (the updater ends it right after starting the installer)
// is simply waited for.
//
// Exit code: 0 when no kiosk is running any more, 1 when one could not be ended.
#include <windows.h>

#include <tlhelp32.h>

#include <cwchar>
#include <vector>

namespace {

constexpr wchar_t kPrograma[] = L"tarvelo_kiosko.exe";
constexpr wchar_t kClaseVentana[] = L"VORELL_RUNNER_WIN32_WINDOW";
// The kiosk bounds its own wait for the store at 15 s.
constexpr UINT kEsperaFinSesionMs = 30000;
constexpr DWORD kEsperaSalidaMs = 30000;

struct Kiosko {
  DWORD pid = 0;
  HANDLE proceso = nullptr;
};

std::vector<Kiosko> kioscosEnMarcha() {
  std::vector<Kiosko> kioscos;
  DWORD sesion = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &sesion);
  HANDLE foto = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (foto == INVALID_HANDLE_VALUE) return kioscos;
  PROCESSENTRY32W entrada{};
  entrada.dwSize = sizeof(entrada);
  for (BOOL hay = ::Process32FirstW(foto, &entrada); hay; hay = ::Process32NextW(foto, &entrada)) {
    if (_wcsicmp(entrada.szExeFile, kPrograma) != 0) continue;
    DWORD suSesion = 0;
    if (::ProcessIdToSessionId(entrada.th32ProcessID, &suSesion) && suSesion != sesion) continue;
    HANDLE proceso = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                   entrada.th32ProcessID);
    if (proceso) kioscos.push_back({entrada.th32ProcessID, proceso});
  }
  ::CloseHandle(foto);
  return kioscos;
}

struct Busqueda {
  DWORD pid;
  std::vector<HWND> ventanas;
};

BOOL CALLBACK anotarVentana(HWND ventana, LPARAM datos) {
  auto* b = reinterpret_cast<Busqueda*>(datos);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(ventana, &pid);
  wchar_t clase[64] = {};
  if (pid == b->pid && ::GetClassNameW(ventana, clase, 64) > 0 && std::wcscmp(clase, kClaseVentana) == 0)
    b->ventanas.push_back(ventana);
  return TRUE;
}

bool terminado(const Kiosko& k, DWORD esperaMs) { return ::WaitForSingleObject(k.proceso, esperaMs) == WAIT_OBJECT_0; }

// True when the kiosk has ended.
bool terminar(const Kiosko& k) {
  // On its way out already: a moment is enough.
  if (terminado(k, 2000)) return true;
  Busqueda b{k.pid, {}};
  ::EnumWindows(anotarVentana, reinterpret_cast<LPARAM>(&b));
  if (b.ventanas.empty()) return terminado(k, kEsperaSalidaMs);
  bool respondio = false;
  for (HWND ventana : b.ventanas) {
    DWORD_PTR respuesta = 0;
    ::SendMessageTimeoutW(ventana, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, kEsperaFinSesionMs,
                          &respuesta);
    if (::SendMessageTimeoutW(ventana, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, kEsperaFinSesionMs,
                              &respuesta))
      respondio = true;
    // The store has written what it had; the program's own loop ends it.
    ::PostThreadMessageW(::GetWindowThreadProcessId(ventana, nullptr), WM_QUIT, 0, 0);
  }
  if (terminado(k, kEsperaSalidaMs)) return true;
  if (!respondio) return false;
  ::TerminateProcess(k.proceso, 0);
  return terminado(k, 5000);
}

}  // namespace

int wmain() {
  int codigo = 0;
  for (const Kiosko& k : kioscosEnMarcha()) {
    if (!terminar(k)) codigo = 1;
    ::CloseHandle(k.proceso);
  }
  return codigo;
}
