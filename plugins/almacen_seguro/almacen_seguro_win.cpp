// Windows: one file per key, holding the value encrypted with the user's data protection (DPAPI,
// user scope, never any UI). The key's name is the encryption's extra entropy, so a file copied
// under another key's name does not decrypt as that key.
#include "almacen_seguro_win.h"

#include <dpapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <vector>

#include "almacen_seguro_archivos.h"
#include "tarvelo/plataforma/texto_win.h"

namespace tarvelo {
namespace {

// Does not return, so the code after a call to it can count on the step having succeeded.
[[noreturn]] void fallar(const std::string& que, DWORD error) {
  throw ErrorAlmacen(que + ": " + win::textoError(error));
}

// Temporary files start with a dot, which no key may contain, so they can never shadow a key.
bool esTemporal(const std::wstring& nombre) {
  // The length test asks for something between the dot and the ending: ".a.tmp" passes, "..tmp"
  // does not.
  return nombre.size() > 5 && nombre[0] == L'.' && nombre.compare(nombre.size() - 4, 4, L".tmp") == 0;
}

// Owns a file handle and closes it on leaving the scope, also when an exception passes through. It
// cannot be copied, since two owners would close the same handle twice.
class Manejador {
public:
  explicit Manejador(HANDLE h) : _h(h) {}
  ~Manejador() {
    if (valido()) ::CloseHandle(_h);
  }
  Manejador(const Manejador&) = delete;
  Manejador& operator=(const Manejador&) = delete;
  // Windows functions report failure with one or the other of these values, depending on the
  // function.
  bool valido() const { return _h != INVALID_HANDLE_VALUE && _h != nullptr; }
  HANDLE get() const { return _h; }
  // For callers that must know whether closing worked, which the destructor cannot tell. The
  // handle is marked invalid so that the destructor does not close it again. Call it only on a
  // valid handle.
  DWORD cerrar() {
    const BOOL ok = ::CloseHandle(_h);
    _h = INVALID_HANDLE_VALUE;
    return ok ? ERROR_SUCCESS : ::GetLastError();
  }

private:
  HANDLE _h;
};

// The const_casts are there because DATA_BLOB has no const form; the function only reads its
// inputs. The result is binary and may hold zero bytes, so it is copied by length, and the
// system's buffer is then released with LocalFree.
std::string cifrar(const std::string& clave, const std::string& valor) {
  DATA_BLOB entrada{static_cast<DWORD>(valor.size()), reinterpret_cast<BYTE*>(const_cast<char*>(valor.data()))};
  DATA_BLOB entropia{static_cast<DWORD>(clave.size()), reinterpret_cast<BYTE*>(const_cast<char*>(clave.data()))};
  DATA_BLOB salida{};
  if (!::CryptProtectData(&entrada, L"Tarvelo Kiosko", &entropia, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &salida))
    fallar("No se pudo cifrar la clave " + clave, ::GetLastError());
  std::string cifrado(reinterpret_cast<const char*>(salida.pbData), salida.cbData);
  ::LocalFree(salida.pbData);
  return cifrado;
}

// Needs the same key name that cifrar was given, and the same Windows user. Damaged or shortened
// data makes the call fail rather than yield a wrong value. The system's buffer holds the plain
// value, so it is wiped before it is freed.
std::string descifrar(const std::string& clave, const std::string& cifrado) {
  DATA_BLOB entrada{static_cast<DWORD>(cifrado.size()), reinterpret_cast<BYTE*>(const_cast<char*>(cifrado.data()))};
  DATA_BLOB entropia{static_cast<DWORD>(clave.size()), reinterpret_cast<BYTE*>(const_cast<char*>(clave.data()))};
  DATA_BLOB salida{};
  if (!::CryptUnprotectData(&entrada, nullptr, &entropia, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &salida))
    fallar("No se pudo descifrar la clave " + clave, ::GetLastError());
  std::string valor(reinterpret_cast<const char*>(salida.pbData), salida.cbData);
  ::SecureZeroMemory(salida.pbData, salida.cbData);
  ::LocalFree(salida.pbData);
  return valor;
}

// Creates the missing parent folders too. SHCreateDirectoryExW wants a full path, which
// rutaCompleta has prepared by the time the store is built.
void crearCarpeta(const std::wstring& carpeta) {
  const DWORD atributos = ::GetFileAttributesW(carpeta.c_str());
  if (atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY)) return;
  const int r = ::SHCreateDirectoryExW(nullptr, carpeta.c_str(), nullptr);
  if (r != ERROR_SUCCESS && r != ERROR_ALREADY_EXISTS)
    fallar("No se pudo crear la carpeta del almacén " + win::utf8(carpeta), static_cast<DWORD>(r));
  // ERROR_ALREADY_EXISTS is also the answer when a plain file has that name, so the result is
  // looked at again.
  const DWORD despues = ::GetFileAttributesW(carpeta.c_str());
  if (despues == INVALID_FILE_ATTRIBUTES || !(despues & FILE_ATTRIBUTE_DIRECTORY))
    fallar("No se pudo crear la carpeta del almacén " + win::utf8(carpeta), ERROR_DIRECTORY);
}

// Opening a key to read it, moves, and deletions of keys go through reintentarSiOcupado, because
// another program may hold a file for a moment. _esperar is the pause between those attempts.
class AlmacenArchivosWin final : public AlmacenSeguro {
public:
  AlmacenArchivosWin(std::wstring carpeta, std::function<void(int)> esperar)
      : _carpeta(std::move(carpeta)), _esperar(std::move(esperar)) {
    crearCarpeta(_carpeta);
    // What an interrupted write left behind; failing to remove it only costs disk space.
    for (const auto& [nombre, directorio] : listar())
      if (!directorio && esTemporal(nombre)) ::DeleteFileW(ruta(nombre).c_str());
  }

  // No value means the key has no file. A file that exists but cannot be read or decrypted throws,
  // so it is not mistaken for a missing key.
  std::optional<std::string> leer(const std::string& clave) override {
    comprobar(clave);
    const std::wstring archivo = ruta(win::utf16(clave));
    HANDLE h = INVALID_HANDLE_VALUE;
    const DWORD r = reintentarSiOcupado(
        [&] {
          // While this handle is open others may read, rename or delete the file, but not write to
          // it.
          h = ::CreateFileW(archivo.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
          return h == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        },
        _esperar);
    // Not one of the busy errors, so a missing key is answered at once, without retries.
    if (r == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (r != ERROR_SUCCESS) fallar("No se pudo leer la clave " + clave, r);
    // Owns h from here on, so the calls to fallar below do not leak it.
    Manejador archivoAbierto(h);

    std::string cifrado;
    LARGE_INTEGER tamano{};
    // Only a hint for the reservation: a failed or odd size is ignored, and ReadFile decides where
    // the data ends.
    if (::GetFileSizeEx(h, &tamano) && tamano.QuadPart > 0 && tamano.QuadPart < (1LL << 31))
      cifrado.reserve(static_cast<size_t>(tamano.QuadPart));
    std::vector<char> bufer(64 * 1024);
    for (;;) {
      DWORD leidos = 0;
      if (!::ReadFile(h, bufer.data(), static_cast<DWORD>(bufer.size()), &leidos, nullptr))
        fallar("No se pudo leer la clave " + clave, ::GetLastError());
      if (leidos == 0) break;
      cifrado.append(bufer.data(), leidos);
    }
    return descifrar(clave, cifrado);
  }

  // Encrypts first, so a failure there leaves no file behind. After that the first failure is kept
  // in error and the later steps are skipped, which brings every case to the one cleanup at the
  // end. The old value stays until the move succeeds.
  void escribir(const std::string& clave, const std::string& valor) override {
    comprobar(clave);
    const std::string cifrado = cifrar(clave, valor);
    const std::wstring destino = ruta(win::utf16(clave));
    const std::wstring temporal = ruta(L"." + win::utf16(clave) + L"." + sufijoUnico() + L".tmp");

    // CREATE_NEW refuses an existing name, and the zero share mode keeps others out while the file
    // is incomplete.
    Manejador archivo(
        ::CreateFileW(temporal.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!archivo.valido()) fallar("No se pudo escribir la clave " + clave, ::GetLastError());
    DWORD error = ERROR_SUCCESS;
    const char* p = cifrado.data();
    size_t resta = cifrado.size();
    while (resta > 0 && error == ERROR_SUCCESS) {
      DWORD escritos = 0;
      // At most 1 MiB per call, which also keeps the size within a DWORD: 2.5 MiB goes out as 1, 1
      // and 0.5.
      const DWORD pedir = static_cast<DWORD>(std::min<size_t>(resta, 1u << 20));
      // A write that succeeds with zero bytes counts as a failure; otherwise the loop would never
      // end.
      if (!::WriteFile(archivo.get(), p, pedir, &escritos, nullptr) || escritos == 0)
        error = ::GetLastError() ? ::GetLastError() : ERROR_WRITE_FAULT;
      p += escritos;
      resta -= escritos;
    }
    // Written whole and on the disk before it takes the key's name.
    if (error == ERROR_SUCCESS && !::FlushFileBuffers(archivo.get())) error = ::GetLastError();
    // Closed before the move, because this handle shares nothing and would itself block the
    // renaming. An error on closing counts only if there was none before.
    const DWORD alCerrar = archivo.cerrar();
    if (error == ERROR_SUCCESS) error = alCerrar;
    if (error == ERROR_SUCCESS) {
      error = reintentarSiOcupado(
          [&] {
            return ::MoveFileExW(temporal.c_str(), destino.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                       ? ERROR_SUCCESS
                       : ::GetLastError();
          },
          _esperar);
    }
    if (error != ERROR_SUCCESS) {
      ::DeleteFileW(temporal.c_str());
      fallar("No se pudo guardar la clave " + clave, error);
    }
  }

  // Deleting a key that does not exist succeeds, as borrarArchivo accepts a missing file.
  void borrar(const std::string& clave) override {
    comprobar(clave);
    borrarArchivo(win::utf16(clave), clave);
  }

  void borrarTodo() override {
    // listar has finished its search before the first deletion, so the folder does not change
    // under it. A failure stops the loop with the earlier keys already deleted.
    for (const auto& [nombre, directorio] : listar()) {
      const std::string clave = win::utf8(nombre);
      // Only key files; anything else in the folder stays.
      if (directorio || !claveValida(clave)) continue;
      borrarArchivo(nombre, clave);
    }
  }

  // Moves files and sub-folders into a new folder beside the store and returns its path; the
  // store's folder stays in use. If one move fails, what was already moved remains in the new
  // folder.
  std::string apartar() override {
    const std::wstring destino = carpetaNueva();
    const std::wstring guardia = win::utf16(kArchivoInstancia);
    for (const auto& [nombre, directorio] : listar()) {
      // Compared without regard to case, as Windows treats file names.
      if (_wcsicmp(nombre.c_str(), guardia.c_str()) == 0) continue;  // the guard stays with the running kiosk
      const std::wstring origen = ruta(nombre), hacia = destino + L"\\" + nombre;
      const DWORD r = reintentarSiOcupado(
          [&] {
            // No replace flag: the destination was created empty just before, so a name already
            // there is an error.
            return ::MoveFileExW(origen.c_str(), hacia.c_str(), MOVEFILE_WRITE_THROUGH) ? ERROR_SUCCESS
                                                                                        : ::GetLastError();
          },
          _esperar);
      if (r != ERROR_SUCCESS) fallar("No se pudo apartar " + win::utf8(nombre), r);
    }
    return win::utf8(destino);
  }

private:
  // "<folder>-apartado-<date>-<time>", a number added while one of that name exists.
  std::wstring carpetaNueva() const {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    wchar_t fecha[32];
    swprintf(fecha, 32, L"%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    // The base has no final backslash, since rutaCompleta removed it; with one, the new folder
    // would land inside the store.
    const std::wstring base = _carpeta + L"-apartado-" + fecha;
    // CreateDirectoryW both tests the name and takes it, so two callers cannot get the same
    // folder. The names tried are base, base-2, base-3 and so on, up to base-1001.
    for (int n = 1;; ++n) {
      const std::wstring nombre = n == 1 ? base : base + L"-" + std::to_wstring(n);
      if (::CreateDirectoryW(nombre.c_str(), nullptr)) return nombre;
      const DWORD error = ::GetLastError();
      if (error != ERROR_ALREADY_EXISTS || n > 1000) fallar("No se pudo crear " + win::utf8(nombre), error);
    }
  }

  static void comprobar(const std::string& clave) {
    if (!claveValida(clave)) throw ErrorAlmacen("Clave no permitida en el almacén");
  }

  std::wstring ruta(const std::wstring& nombre) const { return _carpeta + L"\\" + nombre; }

  // Takes the file's name as found on disk and the key for the error text. A file that is already
  // gone counts as deleted.
  void borrarArchivo(const std::wstring& nombre, const std::string& clave) {
    const std::wstring archivo = ruta(nombre);
    const DWORD r = reintentarSiOcupado(
        [&] { return ::DeleteFileW(archivo.c_str()) ? ERROR_SUCCESS : ::GetLastError(); }, _esperar);
    if (r != ERROR_SUCCESS && r != ERROR_FILE_NOT_FOUND) fallar("No se pudo borrar la clave " + clave, r);
  }

  // Each entry's name, with true for a folder. Callers need the flag because a folder's name could
  // also be a valid key.
  std::vector<std::pair<std::wstring, bool>> listar() const {
    std::vector<std::pair<std::wstring, bool>> nombres;
    WIN32_FIND_DATAW datos;
    HANDLE busqueda = ::FindFirstFileW(ruta(L"*").c_str(), &datos);
    if (busqueda == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      // The pattern matched nothing: an empty list, not a failure.
      if (error == ERROR_FILE_NOT_FOUND) return nombres;
      fallar("No se pudo abrir la carpeta del almacén", error);
    }
    do {
      const std::wstring nombre = datos.cFileName;
      if (nombre != L"." && nombre != L"..")
        nombres.emplace_back(nombre, (datos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (::FindNextFileW(busqueda, &datos));
    ::FindClose(busqueda);
    return nombres;
  }

  // The process id separates running processes and the tick count separates moments. The counter
  // is needed because two writes can fall within the same tick.
  static std::wstring sufijoUnico() {
    static std::atomic<unsigned> contador{0};
    return std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()) + L"-" +
           std::to_wstring(contador.fetch_add(1));
  }

  std::wstring _carpeta;
  std::function<void(int)> _esperar;
};

// Makes the path absolute, so a later change of working folder does not move the store. If Windows
// cannot resolve it, the path is returned as it came.
std::wstring rutaCompleta(const std::wstring& ruta) {
  // The first call's length includes the final zero and the second's does not: "C:\ab" gives n = 6
  // and m = 5. Hence m >= n means the buffer was too small.
  const DWORD n = ::GetFullPathNameW(ruta.c_str(), 0, nullptr, nullptr);
  if (n == 0) return ruta;
  std::wstring completa(n, L'\0');
  const DWORD m = ::GetFullPathNameW(ruta.c_str(), n, completa.data(), nullptr);
  if (m == 0 || m >= n) return ruta;
  // Cut to the real length, then stripped of final separators; stopping at three characters keeps
  // a drive root such as "C:\" whole.
  completa.resize(m);
  while (completa.size() > 3 && (completa.back() == L'\\' || completa.back() == L'/')) completa.pop_back();
  return completa;
}

}  // namespace

// Access denied is here because Windows also reports it for a file that is about to disappear. A
// true lack of permission is therefore retried too, and returned once the attempts run out.
bool archivoOcupado(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// kIntentosArchivoOcupado counts the first attempt as well: a limit of 3 would be attempt, wait 1,
// attempt, wait 2, attempt. Any result that is not a busy error ends it at once, and the last
// result is returned. An empty esperar means no pause.
DWORD reintentarSiOcupado(const std::function<DWORD()>& operacion, const std::function<void(int)>& esperar) {
  DWORD resultado = operacion();
  for (int intento = 1; intento < kIntentosArchivoOcupado && archivoOcupado(resultado); ++intento) {
    if (esperar) esperar(intento);
    resultado = operacion();
  }
  return resultado;
}

// The pause grows with each attempt: 25 ms, 50 ms, 75 ms.
void esperaArchivoOcupado(int intento) { ::Sleep(static_cast<DWORD>(25 * intento)); }

std::shared_ptr<AlmacenSeguro> abrirAlmacenSeguroWin(const std::wstring& carpeta, std::function<void(int)> esperar) {
  // Refused here because ruta would otherwise build names such as "\token", at the root of the
  // current drive.
  if (carpeta.empty()) throw ErrorAlmacen("No hay carpeta para el almacén");
  return std::make_shared<AlmacenArchivosWin>(rutaCompleta(carpeta), std::move(esperar));
}

// A TARVELO_DATOS that is set but empty counts as unset. Throws when Windows gives no local data
// folder.
std::string carpetaAlmacenPorDefecto() {
  if (const wchar_t* datos = _wgetenv(L"TARVELO_DATOS"); datos && *datos) return win::utf8(datos);
  PWSTR local = nullptr;
  std::wstring base;
  // The text is allocated by the system, so it is copied and then released below; releasing null,
  // after a failure, does nothing.
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local)) && local) base = local;
  ::CoTaskMemFree(local);
  if (base.empty()) throw ErrorAlmacen("No se encontró la carpeta de datos locales del usuario");
  return win::utf8(base + L"\\Tarvelo\\Kiosko\\almacen");
}

std::shared_ptr<AlmacenSeguro> abrirAlmacenSeguro(const std::string& carpeta) {
  return abrirAlmacenSeguroWin(win::utf16(carpeta));
}

}  // namespace tarvelo
