// Drives the packaged kiosk under Wine as a person at the PC would: starts it, types on the keyboard,
// asks its window to close, and reads what the kiosk left in its secure store. scripts/probar-paquete-windows
// runs it step by step and checks the stand-in server in between.
//
//   conductor_kiosko arrancar PROGRAMA SEGUNDOS   start it; wait until its window is visible
//   conductor_kiosko teclear TEXTO                type TEXTO ({TAB} {ENTER} {ESC} are keys) into the kiosk's
//                                                 focus window
//   conductor_kiosko buscar SEGUNDOS              wait for a kiosk that someone else started (the sign-in
//                                                 entry, the installer) to show its window; it becomes the
//                                                 kiosk of the next steps
//   conductor_kiosko confiar CERTIFICADO.der      add a certificate authority to this Wine user's trusted roots
//                                                 (the prefix's own store: nothing of the kiosk changes)
//   conductor_kiosko ventanas                     print how many visible windows the kiosk has
//   conductor_kiosko completa TITULO SEGUNDOS     wait until the window has TITULO and fills its monitor
//   conductor_kiosko cerrar SEGUNDOS              send WM_CLOSE; the window must still be open and visible
//                                                 SEGUNDOS later (the kiosk draws its prompt inside it)
//   conductor_kiosko sigue SEGUNDOS               the kiosk must still be running SEGUNDOS from now
//   conductor_kiosko esperar-fin SEGUNDOS         wait for the kiosk to end; exit code 0 only if it ended with 0
//   conductor_kiosko token [ARCHIVO]              decrypt the stored device token; print its length only, and
//                                                 write it to ARCHIVO, so that the server can be asked about it
//   conductor_kiosko retener ARCHIVO SEGUNDOS     hold a file open (others may only read it) for SEGUNDOS, as
//                                                 a scanner or another program may; prints "retenido" once open
//
// The kiosk's process id is kept in conductor_kiosko.pid beside this program between steps.
#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kClaseVentana[] = L"VORELL_RUNNER_WIN32_WINDOW";

LONG WINAPI alFallar(EXCEPTION_POINTERS*) {
  ::TerminateProcess(::GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

std::wstring archivoPid() {
  wchar_t ruta[MAX_PATH];
  ::GetModuleFileNameW(nullptr, ruta, MAX_PATH);
  std::wstring r(ruta);
  return r.substr(0, r.find_last_of(L"\\/") + 1) + L"conductor_kiosko.pid";
}

// The whole content of a file; false when it cannot be read.
bool leerArchivo(const std::wstring& ruta, std::string& contenido) {
  FILE* f = _wfopen(ruta.c_str(), L"rb");
  if (!f) return false;
  char bloque[4096];
  size_t n;
  while ((n = std::fread(bloque, 1, sizeof bloque, f)) > 0) contenido.append(bloque, n);
  std::fclose(f);
  return true;
}

DWORD pidGuardado() {
  std::string texto;
  return leerArchivo(archivoPid(), texto) ? static_cast<DWORD>(std::strtoul(texto.c_str(), nullptr, 10)) : 0;
}

void guardarPid(DWORD pid) {
  FILE* f = _wfopen(archivoPid().c_str(), L"wb");
  if (!f) return;
  std::fprintf(f, "%lu", pid);
  std::fclose(f);
}

struct Busqueda {
  DWORD pid;
  const wchar_t* clase;  // null: any class
  std::vector<HWND> ventanas;
};

BOOL CALLBACK anotar(HWND hwnd, LPARAM datos) {
  auto* b = reinterpret_cast<Busqueda*>(datos);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  if (pid != b->pid || !::IsWindowVisible(hwnd)) return TRUE;
  if (b->clase) {
    wchar_t clase[128] = {};
    ::GetClassNameW(hwnd, clase, 128);
    if (std::wcscmp(clase, b->clase) != 0) return TRUE;
  }
  b->ventanas.push_back(hwnd);
  return TRUE;
}

std::vector<HWND> ventanasVisibles(DWORD pid, const wchar_t* clase) {
  Busqueda b{pid, clase, {}};
  ::EnumWindows(anotar, reinterpret_cast<LPARAM>(&b));
  return b.ventanas;
}

HWND ventanaPrincipal(DWORD pid) {
  const auto v = ventanasVisibles(pid, kClaseVentana);
  return v.empty() ? nullptr : v.front();
}

int arrancar(const std::wstring& programa, int segundos) {
  // Started from another folder: the kiosk must find its data beside itself, not in the working folder.
  std::wstring linea = L"\"" + programa + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  wchar_t carpeta[MAX_PATH];
  ::GetTempPathW(MAX_PATH, carpeta);
  const ULONGLONG inicio = ::GetTickCount64();
  if (!::CreateProcessW(programa.c_str(), linea.data(), nullptr, nullptr, TRUE, 0, nullptr, carpeta, &si, &pi)) {
    std::fprintf(stderr, "no se pudo arrancar el kiosko (error %lu)\n", ::GetLastError());
    return 1;
  }
  guardarPid(pi.dwProcessId);
  for (;;) {
    if (ventanaPrincipal(pi.dwProcessId)) {
      std::printf("ventana visible a los %llu ms\n", ::GetTickCount64() - inicio);
      return 0;
    }
    DWORD codigo = STILL_ACTIVE;
    if (::GetExitCodeProcess(pi.hProcess, &codigo) && codigo != STILL_ACTIVE) {
      std::fprintf(stderr, "el kiosko terminó antes de mostrar su ventana (código %lu)\n", codigo);
      return 1;
    }
    if (::GetTickCount64() - inicio > static_cast<ULONGLONG>(segundos) * 1000) {
      std::fprintf(stderr, "la ventana del kiosko no apareció en %d s\n", segundos);
      return 1;
    }
    ::Sleep(100);
  }
}

// The window of the kiosk that has the keyboard focus now: its main window's content, or a prompt
// the kiosk opened. Keys are posted there, as Windows delivers them to the focus window; SendInput
// would reach it only while the kiosk is the foreground thread, which another process cannot
// ensure under Wine.
HWND ventanaConFoco(HWND principal) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  const DWORD hilo = ::GetWindowThreadProcessId(principal, nullptr);
  if (::GetGUIThreadInfo(hilo, &info)) {
    if (info.hwndFocus) return info.hwndFocus;
    if (info.hwndActive) return info.hwndActive;
  }
  return principal;
}

LPARAM parametroTecla(WORD vk, bool soltar) {
  const UINT escaneo = ::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  LPARAM p = 1 | (static_cast<LPARAM>(escaneo & 0xff) << 16);
  if (soltar) p |= (1u << 30) | (1u << 31);
  return p;
}

void pulsarTecla(HWND destino, WORD vk) {
  ::PostMessageW(destino, WM_KEYDOWN, vk, parametroTecla(vk, false));
  ::PostMessageW(destino, WM_KEYUP, vk, parametroTecla(vk, true));
}

// A character typed on its own key without Shift (digits, lower-case letters, punctuation) is that
// key pressed: the kiosk's message loop translates it into the character, and screens that read
// the key itself (the PIN pad) see it. Any other character arrives as the character alone.
void escribirCaracter(HWND destino, wchar_t c) {
  const SHORT vk = ::VkKeyScanW(c);
  if (vk != -1 && HIBYTE(vk) == 0) {
    pulsarTecla(destino, LOBYTE(vk));
    return;
  }
  ::PostMessageW(destino, WM_CHAR, c, parametroTecla(vk == -1 ? 0 : LOBYTE(vk), false));
}

int teclear(const std::wstring& texto) {
  const DWORD pid = pidGuardado();
  const HWND principal = ventanaPrincipal(pid);
  if (!principal) {
    std::fprintf(stderr, "no hay ventana del kiosko\n");
    return 1;
  }
  DWORD duenio = 0;
  ::GetWindowThreadProcessId(::GetForegroundWindow(), &duenio);
  if (duenio != pid) ::SetForegroundWindow(principal);
  HWND anterior = nullptr;
  for (size_t i = 0; i < texto.size(); ++i) {
    // Asked again before every key: a key may have opened a prompt that took the focus.
    const HWND destino = ventanaConFoco(principal);
    if (destino != anterior) {
      wchar_t clase[128] = {};
      ::GetClassNameW(destino, clase, 128);
      std::printf("teclas a la ventana %p (%ls)\n", static_cast<void*>(destino), clase);
      anterior = destino;
    }
    if (texto[i] == L'{') {
      const size_t fin = texto.find(L'}', i);
      const std::wstring nombre = texto.substr(i + 1, fin - i - 1);
      if (nombre == L"TAB")
        pulsarTecla(destino, VK_TAB);
      else if (nombre == L"ENTER")
        pulsarTecla(destino, VK_RETURN);
      else if (nombre == L"ESC")
        pulsarTecla(destino, VK_ESCAPE);
      else {
        std::fprintf(stderr, "tecla desconocida\n");
        return 2;
      }
      i = fin;
    } else {
      escribirCaracter(destino, texto[i]);
    }
    ::Sleep(60);  // the kiosk reads its keys from the message loop; a person types slower still
  }
  return 0;
}

// Waits until the kiosk's window carries the title given and covers its whole monitor without a
// frame, as the kiosk asks once its first screen is up.
int pantallaCompleta(const std::wstring& titulo, int segundos) {
  const DWORD pid = pidGuardado();
  std::wstring visto;
  RECT r{}, m{};
  for (int i = 0; i < segundos * 10; ++i) {
    if (const HWND v = ventanaPrincipal(pid)) {
      wchar_t texto[256] = {};
      ::GetWindowTextW(v, texto, 256);
      visto = texto;
      ::GetWindowRect(v, &r);
      MONITORINFO info{};
      info.cbSize = sizeof info;
      ::GetMonitorInfoW(::MonitorFromWindow(v, MONITOR_DEFAULTTONEAREST), &info);
      m = info.rcMonitor;
      const bool sinMarco = (::GetWindowLongPtrW(v, GWL_STYLE) & WS_CAPTION) != WS_CAPTION;
      if (visto == titulo && sinMarco && std::memcmp(&r, &m, sizeof r) == 0) {
        std::printf("ventana \"%ls\" a pantalla completa: %ld x %ld\n", visto.c_str(), r.right - r.left,
                    r.bottom - r.top);
        return 0;
      }
    }
    ::Sleep(100);
  }
  std::fprintf(stderr, "la ventana \"%ls\" ocupa (%ld,%ld)-(%ld,%ld); el monitor (%ld,%ld)-(%ld,%ld)\n", visto.c_str(),
               r.left, r.top, r.right, r.bottom, m.left, m.top, m.right, m.bottom);
  return 1;
}

int cerrar(int segundos) {
  const DWORD pid = pidGuardado();
  const HWND principal = ventanaPrincipal(pid);
  if (!principal) {
    std::fprintf(stderr, "no hay ventana del kiosko\n");
    return 1;
  }
  ::PostMessageW(principal, WM_CLOSE, 0, 0);
  for (int i = 0; i < segundos * 10; ++i) {
    ::Sleep(100);
    if (!::IsWindow(principal) || !::IsWindowVisible(principal)) {
      std::fprintf(stderr, "la ventana se cerró sin pedir el código\n");
      return 1;
    }
  }
  std::printf("la ventana sigue abierta %d s después de WM_CLOSE\n", segundos);
  return 0;
}

HANDLE abrirKiosko() {
  HANDLE proceso = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pidGuardado());
  if (!proceso) std::fprintf(stderr, "el kiosko ya no existe (error %lu)\n", ::GetLastError());
  return proceso;
}

int sigue(int segundos) {
  HANDLE proceso = abrirKiosko();
  if (!proceso) return 1;
  const bool terminado = ::WaitForSingleObject(proceso, static_cast<DWORD>(segundos) * 1000) == WAIT_OBJECT_0;
  DWORD codigo = 0;
  ::GetExitCodeProcess(proceso, &codigo);
  ::CloseHandle(proceso);
  if (terminado) {
    std::fprintf(stderr, "el kiosko terminó (código %lu)\n", codigo);
    return 1;
  }
  std::printf("el kiosko sigue en marcha tras %d s\n", segundos);
  return 0;
}

BOOL CALLBACK anotarCualquiera(HWND hwnd, LPARAM datos) {
  wchar_t clase[128] = {};
  ::GetClassNameW(hwnd, clase, 128);
  if (::IsWindowVisible(hwnd) && std::wcscmp(clase, kClaseVentana) == 0) *reinterpret_cast<HWND*>(datos) = hwnd;
  return TRUE;
}

int buscar(int segundos) {
  const ULONGLONG limite = ::GetTickCount64() + static_cast<ULONGLONG>(segundos) * 1000;
  const DWORD anterior = pidGuardado();
  while (::GetTickCount64() < limite) {
    HWND ventana = nullptr;
    ::EnumWindows(anotarCualquiera, reinterpret_cast<LPARAM>(&ventana));
    DWORD pid = 0;
    if (ventana) ::GetWindowThreadProcessId(ventana, &pid);
    if (pid != 0 && pid != anterior) {
      guardarPid(pid);
      std::printf("ventana del kiosko %lu visible\n", pid);
      return 0;
    }
    ::Sleep(200);
  }
  std::fprintf(stderr, "ningún kiosko nuevo mostró su ventana en %d s\n", segundos);
  return 1;
}

int confiar(const wchar_t* ruta) {
  std::string der;
  if (!leerArchivo(ruta, der)) return 1;
  HCERTSTORE raices =
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, const_cast<wchar_t*>(L"Root"));
  if (!raices) return 1;
  const BOOL ok =
      ::CertAddEncodedCertificateToStore(raices, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                         static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  ::CertCloseStore(raices, 0);
  std::printf(ok ? "autoridad de prueba confiada\n" : "no se pudo confiar en la autoridad\n");
  return ok ? 0 : 1;
}

int esperarFin(int segundos) {
  HANDLE proceso = abrirKiosko();
  if (!proceso) return 1;
  if (::WaitForSingleObject(proceso, static_cast<DWORD>(segundos) * 1000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "el kiosko sigue abierto tras %d s\n", segundos);
    ::CloseHandle(proceso);
    return 1;
  }
  DWORD codigo = 1;
  ::GetExitCodeProcess(proceso, &codigo);
  ::CloseHandle(proceso);
  std::printf("el kiosko terminó con código %lu\n", codigo);
  return codigo == 0 ? 0 : 1;
}

int token(const wchar_t* archivo) {
  PWSTR base = nullptr;
  if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base))) return 1;
  const std::wstring ruta = std::wstring(base) + L"\\Tarvelo\\Kiosko\\almacen\\token";
  ::CoTaskMemFree(base);
  std::string cifrado;
  if (!leerArchivo(ruta, cifrado)) {
    std::fprintf(stderr, "no existe el archivo del token en el almacén\n");
    return 1;
  }
  std::string entropia = "token";
  DATA_BLOB entrada{static_cast<DWORD>(cifrado.size()), reinterpret_cast<BYTE*>(cifrado.data())};
  DATA_BLOB clave{static_cast<DWORD>(entropia.size()), reinterpret_cast<BYTE*>(entropia.data())};
  DATA_BLOB salida{};
  if (!::CryptUnprotectData(&entrada, nullptr, &clave, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &salida)) {
    std::fprintf(stderr, "el token no se descifra con DPAPI (error %lu)\n", ::GetLastError());
    return 1;
  }
  const DWORD largo = salida.cbData;
  // Stored encrypted, never in the clear: the file must not contain the value itself.
  const std::string valor(reinterpret_cast<const char*>(salida.pbData), largo);
  const bool enClaro = largo > 0 && cifrado.find(valor) != std::string::npos;
  bool escrito = true;
  if (archivo) {
    FILE* f = _wfopen(archivo, L"wb");
    escrito = f && std::fwrite(valor.data(), 1, valor.size(), f) == valor.size();
    if (f) std::fclose(f);
    if (!escrito) std::fprintf(stderr, "no se pudo escribir el token en el archivo\n");
  }
  ::SecureZeroMemory(salida.pbData, largo);
  ::LocalFree(salida.pbData);
  std::printf("token de %lu caracteres, cifrado con DPAPI\n", largo);
  if (enClaro) std::fprintf(stderr, "el archivo del token guarda el valor en claro\n");
  return largo > 0 && !enClaro && escrito ? 0 : 1;
}

int retener(const wchar_t* ruta, int segundos) {
  HANDLE archivo = ::CreateFileW(ruta, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (archivo == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "no se pudo abrir el archivo (%lu)\n", ::GetLastError());
    return 1;
  }
  std::printf("retenido\n");
  std::fflush(stdout);
  ::Sleep(static_cast<DWORD>(segundos) * 1000);
  ::CloseHandle(archivo);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ::SetUnhandledExceptionFilter(alFallar);
  const std::wstring orden = argc > 1 ? argv[1] : L"";
  if (orden == L"arrancar" && argc == 4) return arrancar(argv[2], _wtoi(argv[3]));
  if (orden == L"teclear" && argc == 3) return teclear(argv[2]);
  if (orden == L"buscar" && argc == 3) return buscar(_wtoi(argv[2]));
  if (orden == L"confiar" && argc == 3) return confiar(argv[2]);
  if (orden == L"ventanas" && argc == 2) {
    std::printf("%zu\n", ventanasVisibles(pidGuardado(), nullptr).size());
    return 0;
  }
  if (orden == L"completa" && argc == 4) return pantallaCompleta(argv[2], _wtoi(argv[3]));
  if (orden == L"cerrar" && argc == 3) return cerrar(_wtoi(argv[2]));
  if (orden == L"sigue" && argc == 3) return sigue(_wtoi(argv[2]));
  if (orden == L"esperar-fin" && argc == 3) return esperarFin(_wtoi(argv[2]));
  if (orden == L"token" && (argc == 2 || argc == 3)) return token(argc == 3 ? argv[2] : nullptr);
  if (orden == L"retener" && argc == 4) return retener(argv[2], _wtoi(argv[3]));
  std::fprintf(stderr,
               "uso: conductor_kiosko arrancar|teclear|ventanas|completa|cerrar|sigue|esperar-fin|token|retener ...\n");
  return 2;
}
