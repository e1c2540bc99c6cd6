// Test helper: writes the arguments it received to the file named by TARVELO_PRUEBA_REGISTRO, one
// "argv=" line per argument as the C runtime split them and one "cmd=" line as CommandLineToArgvW
// splits them (both hex-encoded UTF-8, program name left out).
//   TARVELO_PRUEBA_ESPERAR=<event>  waits for that named event before writing "fin"
//   TARVELO_PRUEBA_SALIR=<n>        ends through Procesos::salir(n) before writing anything else
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "plataforma/plataforma.h"
#include "plataforma/plataforma_win.h"

namespace {

LONG WINAPI alFallar(EXCEPTION_POINTERS*) {
  ::TerminateProcess(::GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

std::string hex(const std::string& bytes) {
  static const char digitos[] = "0123456789abcdef";
  std::string r;
  for (unsigned char c : bytes) {
    r += digitos[c >> 4];
    r += digitos[c & 15];
  }
  return r;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ::SetUnhandledExceptionFilter(alFallar);
  const wchar_t* registro = _wgetenv(L"TARVELO_PRUEBA_REGISTRO");
  if (!registro) return 2;
  FILE* f = _wfopen(registro, L"wb");
  if (!f) return 2;

  if (const wchar_t* salir = _wgetenv(L"TARVELO_PRUEBA_SALIR")) {
    std::fputs("antes_de_salir=1\n", f);
    std::fflush(f);
    tarvelo::crearProcesos()->salir(_wtoi(salir));
  }

  for (int i = 1; i < argc; ++i) std::fprintf(f, "argv=%s\n", hex(tarvelo::win::utf8(argv[i])).c_str());
  int n = 0;
  if (wchar_t** partes = ::CommandLineToArgvW(::GetCommandLineW(), &n)) {
    for (int i = 1; i < n; ++i) std::fprintf(f, "cmd=%s\n", hex(tarvelo::win::utf8(partes[i])).c_str());
    ::LocalFree(partes);
  }
  std::fflush(f);

  if (const wchar_t* evento = _wgetenv(L"TARVELO_PRUEBA_ESPERAR")) {
    HANDLE h = ::OpenEventW(SYNCHRONIZE, FALSE, evento);
    const bool senal = h && ::WaitForSingleObject(h, 60000) == WAIT_OBJECT_0;
    std::fprintf(f, "fin=%d\n", senal ? 1 : 0);
    if (h) ::CloseHandle(h);
  }
  std::fclose(f);
  return 0;
}
