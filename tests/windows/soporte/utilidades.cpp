/*
 * Gives the Windows tests temporary surroundings, child processes with captured output and a
 * message loop they can drive. Folders, environment variables and registry values are tied to
 * objects: the constructor creates or records, and the destructor removes or restores. ejecutar
 * keeps a child's output in such a folder and reads it back before the folder goes. leerInforme
 * turns key=value lines into a map from which valores takes one key's entries. bombearHasta
 * alternates a condition with bombear, so it must run on the thread that owns the windows.
 */
#include "utilidades.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace prueba {
namespace {

// Ends the process at once with code 3, so a crash does not stop an unattended run at an error
// dialog. The return only satisfies the signature.
LONG WINAPI alFallar(EXCEPTION_POINTERS*) {
  ::TerminateProcess(::GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

HANDLE archivoHeredable(const std::wstring& ruta) {
  // The TRUE makes the handle inheritable; without it the child could not write to the file as its
  // standard output.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  return ::CreateFileW(ruta.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

void terminarAlFallar() { ::SetUnhandledExceptionFilter(alFallar); }

std::string hex(const std::string& bytes) {
  static const char digitos[] = "0123456789abcdef";
  std::string r;
  // unsigned char keeps bytes above 0x7f from becoming negative indexes: c3 b1 gives "c3b1".
  for (unsigned char c : bytes) {
    r += digitos[c >> 4];
    r += digitos[c & 15];
  }
  return r;
}

std::wstring carpetaPrograma() {
  wchar_t ruta[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, ruta, MAX_PATH * 4);
  std::wstring r(ruta, n);
  // The result has no final separator, so callers add their own: C:\t\p.exe gives C:\t.
  return r.substr(0, r.find_last_of(L"\\/"));
}

std::string leerArchivo(const std::wstring& ruta) {
  // A file that cannot be opened reads as empty text, so a caller may poll for one that is not
  // written yet. Binary mode keeps line ends as they are.
  std::ifstream f(std::filesystem::path(ruta), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void escribirArchivo(const std::wstring& ruta, const std::string& contenido) {
  std::ofstream f(std::filesystem::path(ruta), std::ios::binary | std::ios::trunc);
  f << contenido;
}

// Folders count as existing too.
bool existe(const std::wstring& ruta) { return ::GetFileAttributesW(ruta.c_str()) != INVALID_FILE_ATTRIBUTES; }

CarpetaTemporal::CarpetaTemporal(const std::wstring& nombre) {
  wchar_t base[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, base);
  static unsigned contador = 0;
  // GetTempPathW ends its path with a backslash. The process number separates programs running
  // together, and the counter separates folders made within one clock tick.
  _ruta = std::wstring(base) + nombre + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
          std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(++contador);
  std::filesystem::create_directories(std::filesystem::path(_ruta));
}

CarpetaTemporal::~CarpetaTemporal() {
  std::error_code ignorado;
  // Failures go to the error code instead of being thrown from a destructor; a file still in use
  // can leave the folder behind.
  std::filesystem::remove_all(std::filesystem::path(_ruta), ignorado);
}

VariableEntorno::VariableEntorno(const std::wstring& nombre, const std::optional<std::wstring>& valor)
    : _nombre(nombre) {
  // Copied now because the C runtime's text may change with the next write. An unset variable
  // leaves _anterior empty, and the destructor then removes the variable.
  if (const wchar_t* anterior = _wgetenv(nombre.c_str())) _anterior = anterior;
  // Both the system's block (for child processes) and the C runtime's copy (for getenv).
  ::SetEnvironmentVariableW(nombre.c_str(), valor ? valor->c_str() : nullptr);
  // For _wputenv_s an empty text means removing the variable.
  _wputenv_s(nombre.c_str(), valor ? valor->c_str() : L"");
}

VariableEntorno::~VariableEntorno() {
  ::SetEnvironmentVariableW(_nombre.c_str(), _anterior ? _anterior->c_str() : nullptr);
  _wputenv_s(_nombre.c_str(), _anterior ? _anterior->c_str() : L"");
}

ValorRegistro::ValorRegistro(const std::wstring& clave, const std::wstring& nombre) : _clave(clave), _nombre(nombre) {
  DWORD bytes = 0;
  // The first call only asks for the size; the second reads the data.
  if (::RegGetValueW(HKEY_CURRENT_USER, clave.c_str(), nombre.c_str(), RRF_RT_ANY, &_tipo, nullptr, &bytes) ==
      ERROR_SUCCESS) {
    _datos.resize(bytes);
    // RRF_NOEXPAND records a REG_EXPAND_SZ as stored, with its variable names unexpanded.
    _existia = ::RegGetValueW(HKEY_CURRENT_USER, clave.c_str(), nombre.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &_tipo,
                              _datos.data(), &bytes) == ERROR_SUCCESS;
    _datos.resize(bytes);
  }
}

ValorRegistro::~ValorRegistro() {
  // Raw bytes go back with their original type, whatever dword or texto wrote meanwhile; a value
  // that was not there is deleted.
  if (_existia)
    ::RegSetKeyValueW(HKEY_CURRENT_USER, _clave.c_str(), _nombre.c_str(), _tipo, _datos.data(),
                      static_cast<DWORD>(_datos.size()));
  else
    quitar();
}

void ValorRegistro::dword(DWORD valor) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, _clave.c_str(), _nombre.c_str(), REG_DWORD, &valor, sizeof(valor));
}

// The size is in bytes and includes the final null: "1.0.3" takes (5 + 1) * 2 = 12.
void ValorRegistro::texto(const std::wstring& valor) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, _clave.c_str(), _nombre.c_str(), REG_SZ, valor.c_str(),
                    static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t)));
}

void ValorRegistro::quitar() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, _clave.c_str(), _nombre.c_str()); }

Resultado ejecutar(const std::wstring& lineaOrdenes, DWORD limiteMs) {
  CarpetaTemporal salidas(L"tarvelo-salidas");
  const std::wstring rutaSalida = salidas / L"salida.txt";
  const std::wstring rutaError = salidas / L"error.txt";
  Resultado r;
  {
    HANDLE salida = archivoHeredable(rutaSalida);
    HANDLE error = archivoHeredable(rutaError);
    STARTUPINFOW inicio{};
    inicio.cb = sizeof(inicio);
    inicio.dwFlags = STARTF_USESTDHANDLES;
    inicio.hStdInput = nullptr;
    inicio.hStdOutput = salida;
    inicio.hStdError = error;
    PROCESS_INFORMATION proceso{};
    // CreateProcessW may write to the command line, so it gets a copy of its own.
    std::wstring linea = lineaOrdenes;
    const BOOL ok =
        ::CreateProcessW(nullptr, linea.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &inicio, &proceso);
    ::CloseHandle(salida);
    ::CloseHandle(error);
    if (!ok) {
      r.codigo = ::GetLastError();
      r.error = "CreateProcessW falló";
      return r;
    }
    // Past the limit terminado stays false and the child is ended with code 99. Termination is
    // asynchronous, hence the second wait before the exit code is read.
    r.terminado = ::WaitForSingleObject(proceso.hProcess, limiteMs) == WAIT_OBJECT_0;
    if (!r.terminado) {
      ::TerminateProcess(proceso.hProcess, 99);
      ::WaitForSingleObject(proceso.hProcess, 5000);
    }
    ::GetExitCodeProcess(proceso.hProcess, &r.codigo);
    ::CloseHandle(proceso.hThread);
    ::CloseHandle(proceso.hProcess);
  }
  // Read while salidas still exists; its destructor deletes both files on return.
  r.salida = leerArchivo(rutaSalida);
  r.error = leerArchivo(rutaError);
  return r;
}

void bombear() {
  MSG mensaje;
  while (::PeekMessageW(&mensaje, nullptr, 0, 0, PM_REMOVE)) {
    // PeekMessageW has already removed the message, so it is posted again. Returning right after
    // is essential: the loop would otherwise take it out and post it forever.
    if (mensaje.message == WM_QUIT) {
      // Left for the test to find.
      ::PostQuitMessage(static_cast<int>(mensaje.wParam));
      return;
    }
    ::TranslateMessage(&mensaje);
    ::DispatchMessageW(&mensaje);
  }
}

bool bombearHasta(const std::function<bool()>& condicion, DWORD limiteMs) {
  const ULONGLONG fin = ::GetTickCount64() + limiteMs;
  // The condition is checked before any pumping, so one that already holds dispatches nothing. The
  // wait ends after 20 ms even without messages, which lets conditions on files be checked as
  // well.
  while (!condicion()) {
    if (::GetTickCount64() > fin) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    bombear();
  }
  return true;
}

std::multimap<std::string, std::string> leerInforme(const std::wstring& ruta) {
  std::multimap<std::string, std::string> informe;
  std::istringstream lineas(leerArchivo(ruta));
  std::string linea;
  while (std::getline(lineas, linea)) {
    // Only the first = separates, so a=b=c gives key a and value b=c; lines without one are
    // skipped.
    const size_t igual = linea.find('=');
    if (igual != std::string::npos) informe.emplace(linea.substr(0, igual), linea.substr(igual + 1));
  }
  return informe;
}

std::vector<std::string> valores(const std::multimap<std::string, std::string>& informe, const std::string& clave) {
  std::vector<std::string> r;
  // A multimap keeps equal keys in insertion order, so the values come out in the order of the
  // file's lines.
  auto [desde, hasta] = informe.equal_range(clave);
  for (auto it = desde; it != hasta; ++it) r.push_back(it->second);
  return r;
}

}  // namespace prueba
