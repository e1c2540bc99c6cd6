#include "carpeta_programa.h"

#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "tarvelo/registro.h"

namespace tarvelo::instalacion {

namespace {

using win::kValorActualizacionFallida;
using win::textoError;
using win::utf8;

constexpr wchar_t kClaseVentana[] = L"VORELL_RUNNER_WIN32_WINDOW";

[[noreturn]] void fallar(const std::string& que, DWORD error) {
  throw ErrorInstalacion(que + ": " + textoError(error));
}

// One rename of a whole folder; the target must not exist.
void mover(const std::wstring& de, const std::wstring& a) {
  if (!::MoveFileExW(de.c_str(), a.c_str(), MOVEFILE_WRITE_THROUGH))
    fallar("No se pudo cambiar el nombre de " + utf8(de) + " a " + utf8(a), ::GetLastError());
}

// Serialises the starts and installations of one installed folder: the renames of one never
// interleave with those of another.
class Turno {
public:
  explicit Turno(const std::wstring& raiz) {
    std::wstring nombre = L"Local\\TarveloKioskoPrograma:";
    for (wchar_t ch : raiz) nombre += ch == L'\\' ? L'/' : static_cast<wchar_t>(::towlower(ch));
    _mutex = ::CreateMutexW(nullptr, FALSE, nombre.c_str());
    if (_mutex) {
      const DWORD r = ::WaitForSingleObject(_mutex, INFINITE);
      _tomado = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
  }
  ~Turno() {
    if (_tomado) ::ReleaseMutex(_mutex);
    if (_mutex) ::CloseHandle(_mutex);
  }
  Turno(const Turno&) = delete;
  Turno& operator=(const Turno&) = delete;

private:
  HANDLE _mutex = nullptr;
  bool _tomado = false;
};

struct Busqueda {
  DWORD pid;
  bool propia = false;  // a visible kiosk window of that process
  bool otra = false;  // a visible kiosk window of another process
};

BOOL CALLBACK anotarVentana(HWND ventana, LPARAM datos) {
  auto* b = reinterpret_cast<Busqueda*>(datos);
  wchar_t clase[64] = {};
  if (!::IsWindowVisible(ventana) || ::GetClassNameW(ventana, clase, 64) == 0 || std::wcscmp(clase, kClaseVentana) != 0)
    return TRUE;
  DWORD pid = 0;
  ::GetWindowThreadProcessId(ventana, &pid);
  (pid == b->pid ? b->propia : b->otra) = true;
  return TRUE;
}

Busqueda ventanasVisibles(DWORD pid) {
  Busqueda b{pid};
  ::EnumWindows(anotarVentana, reinterpret_cast<LPARAM>(&b));
  return b;
}

std::string codigoHex(DWORD codigo) {
  char texto[16];
  std::snprintf(texto, sizeof(texto), "0x%08lx", static_cast<unsigned long>(codigo));
  return texto;
}

void escribirValor(HKEY raiz, const std::wstring& clave, const wchar_t* nombre, const std::wstring& valor) {
  HKEY k = nullptr;
  if (::RegCreateKeyExW(raiz, clave.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return;
  ::RegSetValueExW(k, nombre, 0, REG_SZ, reinterpret_cast<const BYTE*>(valor.c_str()),
                   static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(k);
}

// Only an existing key: the uninstall entry is the installer's to create.
void cambiarValorExistente(const std::wstring& clave, const wchar_t* nombre, const std::wstring& valor) {
  HKEY k = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, clave.c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
  ::RegSetValueExW(k, nombre, 0, REG_SZ, reinterpret_cast<const BYTE*>(valor.c_str()),
                   static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(k);
}

void borrarValor(const std::wstring& clave, const wchar_t* nombre) {
  HKEY k = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, clave.c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
  ::RegDeleteValueW(k, nombre);
  ::RegCloseKey(k);
}

// Starts a kiosk that nobody watches; true when it started.
bool iniciarSinVigilar(const std::wstring& programa, const std::vector<std::wstring>& argumentos) {
  std::wstring linea = win::lineaDeOrdenes(programa, argumentos);
  STARTUPINFOW inicio{};
  inicio.cb = sizeof(inicio);
  PROCESS_INFORMATION proceso{};
  if (!::CreateProcessW(programa.c_str(), linea.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &inicio,
                        &proceso)) {
    registrar(NivelRegistro::error, "No se pudo abrir el kiosko %s: %s", utf8(programa).c_str(),
              textoError(::GetLastError()).c_str());
    return false;
  }
  ::CloseHandle(proceso.hThread);
  ::CloseHandle(proceso.hProcess);
  return true;
}

}  // namespace

bool existe(const std::wstring& ruta) { return ::GetFileAttributesW(ruta.c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {

// More leftovers than this means something keeps every one of them; a rename then fails instead.
constexpr int kMaximoDescartados = 100;

// Renames `ruta` to the first free discarded name: a leftover still there never stops it.
void descartar(const CarpetasPrograma& c, const std::wstring& ruta) {
  std::wstring destino = c.descartado();
  for (int n = 1; existe(destino); ++n) {
    if (n > kMaximoDescartados)
      throw ErrorInstalacion("Hay demasiadas versiones descartadas sin borrar en " + utf8(c.raiz));
    destino = c.descartado(n);
  }
  mover(ruta, destino);
}

bool esDescartado(const std::wstring& nombre) {
  constexpr std::wstring_view base = L"programa.descartado";
  if (nombre.size() < base.size() || ::_wcsnicmp(nombre.c_str(), base.data(), base.size()) != 0) return false;
  if (nombre.size() == base.size()) return true;
  if (nombre[base.size()] != L'-' || nombre.size() == base.size() + 1) return false;
  for (size_t i = base.size() + 1; i < nombre.size(); ++i)
    if (!std::iswdigit(nombre[i])) return false;
  return true;
}

// Removes every version on its way out; what cannot go yet (a file held open) stays for a later start.
void quitarDescartados(const CarpetasPrograma& c) {
  std::vector<std::wstring> nombres;
  WIN32_FIND_DATAW d;
  HANDLE busqueda = ::FindFirstFileW((c.raiz + L"\\programa.descartado*").c_str(), &d);
  if (busqueda != INVALID_HANDLE_VALUE) {
    do {
      if (esDescartado(d.cFileName)) nombres.emplace_back(d.cFileName);
    } while (::FindNextFileW(busqueda, &d));
    ::FindClose(busqueda);
  }
  for (const auto& nombre : nombres) {
    try {
      borrarArbol(c.raiz + L"\\" + nombre);
    } catch (const ErrorInstalacion& e) {
      registrar(NivelRegistro::aviso, "%s; se borrará en otro inicio", e.what());
    }
  }
}

}  // namespace

void borrarArbol(const std::wstring& ruta) {
  const DWORD atributos = ::GetFileAttributesW(ruta.c_str());
  if (atributos == INVALID_FILE_ATTRIBUTES) return;
  if (!(atributos & FILE_ATTRIBUTE_DIRECTORY) || (atributos & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // A link is removed itself, never what it points to.
    ::SetFileAttributesW(ruta.c_str(), FILE_ATTRIBUTE_NORMAL);
    const BOOL ok =
        (atributos & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(ruta.c_str()) : ::DeleteFileW(ruta.c_str());
    if (!ok) fallar("No se pudo borrar " + utf8(ruta), ::GetLastError());
    return;
  }
  WIN32_FIND_DATAW d;
  HANDLE busqueda = ::FindFirstFileW((ruta + L"\\*").c_str(), &d);
  if (busqueda != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring nombre = d.cFileName;
      if (nombre == L"." || nombre == L"..") continue;
      try {
        borrarArbol(ruta + L"\\" + nombre);
      } catch (...) {
        ::FindClose(busqueda);
        throw;
      }
    } while (::FindNextFileW(busqueda, &d));
    ::FindClose(busqueda);
  }
  ::SetFileAttributesW(ruta.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!::RemoveDirectoryW(ruta.c_str())) fallar("No se pudo borrar " + utf8(ruta), ::GetLastError());
}

bool ordenar(const CarpetasPrograma& c) {
  // Cut short between the two renames of `cambiar` or of `devolver`: the previous version goes back.
  if (!existe(c.programa()) && existe(c.anterior())) mover(c.anterior(), c.programa());
  if (existe(c.programa())) quitarDescartados(c);
  return existe(c.programa());
}

void preparar(const CarpetasPrograma& c) {
  Turno turno(c.raiz);  // a start watching a version on trial finishes first
  if (::SHCreateDirectoryExW(nullptr, c.raiz.c_str(), nullptr) != ERROR_SUCCESS && !existe(c.raiz))
    fallar("No se pudo crear " + utf8(c.raiz), ::GetLastError());
  ordenar(c);
  borrarArbol(c.nuevo());
}

void comprobarContenido(const std::wstring& carpeta) {
  std::ifstream lista(std::filesystem::path(carpeta + L"\\" + kContenido), std::ios::binary);
  if (!lista) throw ErrorInstalacion("Falta la lista de archivos de " + utf8(carpeta));
  std::string linea;
  int archivos = 0;
  while (std::getline(lista, linea)) {
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    if (linea.empty()) continue;
    const size_t espacio = linea.find(' ');
    if (espacio == std::string::npos || espacio == 0)
      throw ErrorInstalacion("La lista de archivos de " + utf8(carpeta) + " no se puede leer");
    unsigned long long esperado = 0;
    try {
      esperado = std::stoull(linea.substr(0, espacio));
    } catch (const std::exception&) {
      throw ErrorInstalacion("La lista de archivos de " + utf8(carpeta) + " no se puede leer");
    }
    const std::string relativa = linea.substr(espacio + 1);
    WIN32_FILE_ATTRIBUTE_DATA datos;
    const std::wstring ruta = carpeta + L"\\" + win::utf16(relativa);
    if (!::GetFileAttributesExW(ruta.c_str(), GetFileExInfoStandard, &datos) ||
        (datos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      throw ErrorInstalacion("Falta " + relativa + " en " + utf8(carpeta));
    const unsigned long long tamano = (static_cast<unsigned long long>(datos.nFileSizeHigh) << 32) | datos.nFileSizeLow;
    if (tamano != esperado)
      throw ErrorInstalacion(relativa + " está incompleto: " + std::to_string(tamano) + " de " +
                             std::to_string(esperado) + " bytes");
    ++archivos;
  }
  if (archivos == 0) throw ErrorInstalacion("La lista de archivos de " + utf8(carpeta) + " está vacía");
}

void ponerIniciador(const CarpetasPrograma& c, const std::wstring& iniciador) {
  const std::wstring temporal = c.iniciador() + L".nuevo";
  if (!::CopyFileW(iniciador.c_str(), temporal.c_str(), FALSE))
    fallar("No se pudo escribir " + utf8(temporal), ::GetLastError());
  if (!::MoveFileExW(temporal.c_str(), c.iniciador().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temporal.c_str());
    fallar("No se pudo reemplazar " + utf8(c.iniciador()), error);
  }
}

void cambiar(const CarpetasPrograma& c, const std::wstring& iniciador) {
  Turno turno(c.raiz);
  ordenar(c);
  comprobarContenido(c.nuevo());
  // The starter first: any starter finds and starts any version, so a cut here leaves a whole program.
  ponerIniciador(c, iniciador);
  // A version still on trial is not kept: the one before it is the one known to start.
  if (existe(c.programa()) && existe(c.anterior())) devolver(c);
  const bool habia = existe(c.programa());
  if (habia) mover(c.programa(), c.anterior());
  try {
    mover(c.nuevo(), c.programa());
  } catch (...) {
    if (habia) mover(c.anterior(), c.programa());
    throw;
  }
}

void devolver(const CarpetasPrograma& c) {
  descartar(c, c.programa());
  mover(c.anterior(), c.programa());
  quitarDescartados(c);
}

void confirmar(const CarpetasPrograma& c) {
  try {
    // Set aside whole by one rename before its files go: a removal cut short (a file held open)
    // never leaves part of it as programa.anterior\, which a later failure would put back.
    descartar(c, c.anterior());
  } catch (const ErrorInstalacion& e) {
    // Still a version on trial until it goes: the next start watches it once more.
    registrar(NivelRegistro::aviso, "%s", e.what());
    return;
  }
  quitarDescartados(c);
}

Arranque iniciarYVigilar(const std::wstring& programa, const std::vector<std::wstring>& argumentos,
                         std::chrono::milliseconds espera) {
  Arranque r;
  std::wstring linea;
  try {
    linea = win::lineaDeOrdenes(programa, argumentos);
  } catch (const std::exception& e) {
    r.detalle = e.what();
    return r;
  }
  STARTUPINFOW inicio{};
  inicio.cb = sizeof(inicio);
  PROCESS_INFORMATION proceso{};
  if (!::CreateProcessW(programa.c_str(), linea.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &inicio,
                        &proceso)) {
    r.detalle = "no se pudo iniciar: " + textoError(::GetLastError());
    return r;
  }
  ::CloseHandle(proceso.hThread);
  const ULONGLONG limite = ::GetTickCount64() + static_cast<ULONGLONG>(espera.count());
  for (;;) {
    const bool termino = ::WaitForSingleObject(proceso.hProcess, 100) == WAIT_OBJECT_0;
    const Busqueda b = ventanasVisibles(proceso.dwProcessId);
    if (b.propia) {
      r.como = Arranque::Como::primerCuadro;
      r.detalle = "su ventana está en pantalla";
      break;
    }
    if (termino) {
      ::GetExitCodeProcess(proceso.hProcess, &r.codigo);
      if (r.codigo == 0 && b.otra) {
        r.como = Arranque::Como::otroEnPantalla;
        r.detalle = "otro kiosko ya estaba en pantalla";
      } else {
        r.como = Arranque::Como::terminoSinCuadro;
        r.detalle = "terminó sin mostrar su ventana (código " + codigoHex(r.codigo) + ")";
      }
      break;
    }
    if (::GetTickCount64() >= limite) {
      ::TerminateProcess(proceso.hProcess, 1);
      ::WaitForSingleObject(proceso.hProcess, 10000);
      r.como = Arranque::Como::sinCuadroATiempo;
      r.detalle = "no mostró su ventana en " + std::to_string(espera.count() / 1000) + " s";
      break;
    }
  }
  ::CloseHandle(proceso.hProcess);
  return r;
}

std::wstring versionDe(const std::wstring& carpeta) {
  const auto producto = win::leerVersionProducto(carpeta + L"\\tarvelo_kiosko.exe");
  if (!producto) return {};
  return win::utf16(win::separarVersionProducto(*producto).version);
}

int iniciar(const CarpetasPrograma& c, const std::vector<std::wstring>& argumentos, std::chrono::milliseconds espera,
            const ClavesRegistro& claves) {
  Turno turno(c.raiz);
  try {
    ordenar(c);
  } catch (const ErrorInstalacion& e) {
    registrar(NivelRegistro::error, "No se pudo poner en orden el programa del kiosko: %s", e.what());
  }
  if (!existe(c.programa())) {
    // programa\ missing: programa.anterior\, when there, is whole (every step keeps it so) and could
    // not be renamed back (a file of it held open). It runs where it is; a later start renames it.
    if (existe(c.anterior())) {
      registrar(NivelRegistro::aviso, "El kiosko se abre desde %s", utf8(c.anterior()).c_str());
      return iniciarSinVigilar(CarpetasPrograma::kioskoEn(c.anterior()), argumentos) ? 0 : 1;
    }
    registrar(NivelRegistro::error, "No hay ningún programa del kiosko en %s", utf8(c.raiz).c_str());
    return 1;
  }
  if (!existe(c.anterior())) return iniciarSinVigilar(c.kiosko(), argumentos) ? 0 : 1;

  // A new version on trial.
  const std::wstring nueva = versionDe(c.programa());
  const std::wstring previa = versionDe(c.anterior());
  // Cleared first: the new version reads it as it starts, and a failure writes it again.
  borrarValor(claves.producto, kValorActualizacionFallida);
  const Arranque a = iniciarYVigilar(c.kiosko(), argumentos, espera);
  if (a.arranco()) {
    confirmar(c);
    registrar(NivelRegistro::info, "La versión %s del kiosko abrió: %s", utf8(nueva).c_str(), a.detalle.c_str());
    return 0;
  }
  registrar(NivelRegistro::error, "La versión %s del kiosko %s; vuelve la versión %s", utf8(nueva).c_str(),
            a.detalle.c_str(), utf8(previa).c_str());
  std::wstring kiosko = c.kiosko();
  try {
    devolver(c);
  } catch (const ErrorInstalacion& e) {
    // programa.anterior\ is still whole: it runs where it is, and a later start tries again.
    registrar(NivelRegistro::error, "No se pudo devolver la versión %s a su carpeta (%s); se abre desde %s",
              utf8(previa).c_str(), e.what(), utf8(c.anterior()).c_str());
    kiosko = CarpetasPrograma::kioskoEn(c.anterior());
  }
  escribirValor(HKEY_CURRENT_USER, claves.producto, kValorActualizacionFallida, nueva.empty() ? L"nueva" : nueva);
  if (!previa.empty()) {
    escribirValor(HKEY_CURRENT_USER, claves.producto, L"Version", previa);
    cambiarValorExistente(claves.desinstalar, L"DisplayVersion", previa);
  }
  return iniciarSinVigilar(kiosko, argumentos) ? 0 : 1;
}

}  // namespace tarvelo::instalacion
