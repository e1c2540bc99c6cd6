// Windows implementations of the platform services that live in the application module. Qt-free:
// built and tested with mingw-w64 under Wine.
#include "plataforma/plataforma_win.h"

#include <mmsystem.h>

#include <cstdio>
#include <cwchar>

namespace tarvelo {
namespace win {

// Splits at the first plus sign: "1.0.1+2" gives version "1.0.1" and build "2". Without one the
// whole text is the version and the build stays empty; a second plus sign would stay in the build.
VersionAplicacion separarVersionProducto(const std::string& versionProducto) {
  const size_t mas = versionProducto.find('+');
  if (mas == std::string::npos) return {versionProducto, ""};
  return {versionProducto.substr(0, mas), versionProducto.substr(mas + 1)};
}

// Gives nothing when the file has no version resource, when it cannot be read, or when no language
// tried holds a ProductVersion with text. The caller decides whether that is an error.
std::optional<std::string> leerVersionProducto(const std::wstring& archivo) {
  DWORD ignorado = 0;
  const DWORD tamano = ::GetFileVersionInfoSizeW(archivo.c_str(), &ignorado);
  if (tamano == 0) return std::nullopt;
  // VerQueryValueW hands out pointers into this buffer, so it has to outlive every use of them;
  // the result is converted to a string of its own before returning.
  std::vector<unsigned char> datos(tamano);
  if (!::GetFileVersionInfoW(archivo.c_str(), 0, tamano, datos.data())) return std::nullopt;

  // The languages the file declares, then the usual ones in case the declaration is missing.
  std::vector<std::pair<WORD, WORD>> idiomas;
  // Mirrors an entry of the resource's translation array, two WORDs of 2 bytes each. The size
  // comes back in bytes, so 8 bytes mean two entries; the order and types of the fields must stay.
  struct Traduccion {
    WORD idioma;
    WORD paginaCodigos;
  };
  Traduccion* traducciones = nullptr;
  UINT bytes = 0;
  if (::VerQueryValueW(datos.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&traducciones), &bytes))
    for (UINT i = 0; i < bytes / sizeof(Traduccion); ++i)
      idiomas.emplace_back(traducciones[i].idioma, traducciones[i].paginaCodigos);
  idiomas.emplace_back(0x0409, 0x04e4);
  idiomas.emplace_back(0x0409, 0x04b0);

  for (const auto& [idioma, pagina] : idiomas) {
    wchar_t consulta[64];
    // Both numbers go in as four hexadecimal digits with leading zeros, as the resource names its
    // blocks: 0x0409 and 0x04b0 ask for \StringFileInfo\040904b0\ProductVersion.
    std::swprintf(consulta, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", idioma, pagina);
    wchar_t* valor = nullptr;
    UINT largo = 0;
    if (::VerQueryValueW(datos.data(), consulta, reinterpret_cast<void**>(&valor), &largo) && valor && largo > 0) {
      // The length reported can count the terminator, so the text ends at the first null and never
      // past that length. An empty value does not end the search; the next language is tried.
      std::wstring texto(valor, wcsnlen(valor, largo));
      if (!texto.empty()) return utf8(texto);
    }
  }
  return std::nullopt;
}

// Reads a text value of the current user's registry in two calls, one for the size and one for the
// data. A missing value, one of another type and a failed read all give an empty string, so
// callers cannot tell them from a value that is empty.
std::string leerTextoUsuario(const wchar_t* clave, const wchar_t* valor) {
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, clave, valor, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
      bytes < sizeof(wchar_t))
    return {};
  // The size is in bytes and includes the terminator: "abc" takes 8 bytes, hence 4 characters
  // here, and the resize below drops the last.
  std::wstring texto(bytes / sizeof(wchar_t), L'\0');
  // `bytes` goes in as the buffer's capacity. A value that grew since the first call does not fit,
  // and the read fails instead of giving a cut text.
  if (::RegGetValueW(HKEY_CURRENT_USER, clave, valor, RRF_RT_REG_SZ, nullptr, texto.data(), &bytes) != ERROR_SUCCESS)
    return {};
  texto.resize(wcsnlen(texto.c_str(), texto.size()));
  return utf8(texto);
}

std::wstring sinSeparadorFinal(std::wstring ruta) {
  while (!ruta.empty() && (ruta.back() == L'\\' || ruta.back() == L'/')) ruta.pop_back();
  return ruta;
}

// Quotes one argument so that the usual Windows parsing of a command line gives it back unchanged.
// Plain ones go as they are; an empty one needs its quotes or it would vanish from the line.
std::wstring citarArgumento(const std::wstring& argumento) {
  if (!argumento.empty() && argumento.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argumento;
  // Backslashes are literal except before a quote, where each pair stands for one and an odd one
  // escapes the quote; so they are doubled before a quote and before the closing quote.
  std::wstring r = L"\"";
  // Length of the run of backslashes read but not yet written; how many to write depends on the
  // character that ends the run.
  size_t barras = 0;
  for (wchar_t c : argumento) {
    if (c == L'\\') {
      ++barras;
      continue;
    }
    if (c == L'"') {
      // One backslash before a quote becomes three: two stand for the backslash, the third escapes
      // the quote.
      r.append(barras * 2 + 1, L'\\');
    } else {
      // Before any other character the run is copied as it is, so the backslash of C:\my dir stays
      // single.
      r.append(barras, L'\\');
    }
    barras = 0;
    r.push_back(c);
  }
  r.append(barras * 2, L'\\');
  r.push_back(L'"');
  return r;
}

// Joins the quoted program and its arguments with single spaces: k.exe with -a and b c gives
// "k.exe" -a "b c". The program is quoted even without spaces, and a name that is empty or holds a
// quote throws, since no escape could express it.
std::wstring lineaDeOrdenes(const std::wstring& programa, const std::vector<std::wstring>& argumentos) {
  // The program's name is read up to the next quote, with no escapes.
  if (programa.empty() || programa.find(L'"') != std::wstring::npos)
    throw ErrorPlataforma("Nombre de programa no válido: " + utf8(programa));
  std::wstring linea = L"\"" + programa + L"\"";
  for (const auto& argumento : argumentos) linea += L" " + citarArgumento(argumento);
  return linea;
}

// Puts together the parts that are known and leaves out the others. "Windows 10 Pro", "23H2" and
// 10.0.22631 with revision 3007 give "Windows 11 Pro 23H2 (10.0.22631.3007)".
std::string describirSistema(const DatosSistema& datos) {
  std::wstring producto = datos.producto.empty() ? L"Windows" : datos.producto;
  // Windows 11 still calls itself Windows 10 in the registry's product name; its builds start at
  // 22000, so the build number decides. The rest of the name, such as the edition, is kept.
  if (datos.compilacion >= 22000) {
    const size_t pos = producto.find(L"Windows 10");
    if (pos != std::wstring::npos) producto.replace(pos, 10, L"Windows 11");
  }
  std::wstring texto = producto;
  if (!datos.versionVisible.empty()) texto += L" " + datos.versionVisible;
  // A major number of 0 drops the whole parenthesis, revision included.
  if (datos.mayor != 0) {
    texto += L" (" + std::to_wstring(datos.mayor) + L"." + std::to_wstring(datos.menor) + L"." +
             std::to_wstring(datos.compilacion);
    if (datos.revision != 0) texto += L"." + std::to_wstring(datos.revision);
    texto += L")";
  }
  return utf8(texto);
}

namespace {

constexpr wchar_t kClaveVersionActual[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The same two-call read as leerTextoUsuario, but from the machine's Windows version key, and left
// as wide text because describirSistema works on it before converting.
std::wstring leerTextoRegistro(const wchar_t* valor) {
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kClaveVersionActual, valor, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t))
    return {};
  std::wstring texto(bytes / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kClaveVersionActual, valor, RRF_RT_REG_SZ, nullptr, texto.data(), &bytes) !=
      ERROR_SUCCESS)
    return {};
  texto.resize(wcsnlen(texto.c_str(), texto.size()));
  return texto;
}

}  // namespace

// Each part is read on its own and a failure throws nothing: the field just keeps its starting
// value, and describirSistema copes with the gaps.
DatosSistema leerDatosSistema() {
  DatosSistema datos;
  datos.producto = leerTextoRegistro(L"ProductName");
  datos.versionVisible = leerTextoRegistro(L"DisplayVersion");
  // Older Windows 10 releases have no DisplayVersion and keep theirs in ReleaseId.
  if (datos.versionVisible.empty()) datos.versionVisible = leerTextoRegistro(L"ReleaseId");
  DWORD ubr = 0, bytes = sizeof(ubr);
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kClaveVersionActual, L"UBR", RRF_RT_REG_DWORD, nullptr, &ubr, &bytes) ==
      ERROR_SUCCESS)
    datos.revision = ubr;
  // GetVersionEx answers what the program's manifest allows it to know; RtlGetVersion does not.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // ntdll is loaded in every process, so its handle is only looked up; it adds no reference and
  // must not be freed.
  if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll"))
    if (auto rtlGetVersion =
            reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))) {
      OSVERSIONINFOW info{};
      // The function reads the size to know which structure it was given, so it is set before the
      // call.
      info.dwOSVersionInfoSize = sizeof(info);
      if (rtlGetVersion(&info) == 0) {
        datos.mayor = info.dwMajorVersion;
        datos.menor = info.dwMinorVersion;
        datos.compilacion = info.dwBuildNumber;
      }
    }
  return datos;
}

// Gives the full path of the running program, however long, by doubling the buffer until it fits:
// 260, 520, 1040 characters.
std::wstring rutaPrograma() {
  std::wstring ruta(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
    if (n == 0) throw ErrorPlataforma("No se pudo leer la ruta del programa: " + textoError(::GetLastError()));
    // A path that does not fit is cut and its returned length equals the buffer's size, so only a
    // smaller length proves it complete.
    if (n < ruta.size()) {
      ruta.resize(n);
      return ruta;
    }
    ruta.resize(ruta.size() * 2);
  }
}

// Starts from the program's own folder, not the working folder, which depends on how the program
// was started: C:\K\k.exe gives C:\K\data\sonidos.
std::wstring carpetaSonidos() {
  const std::wstring programa = rutaPrograma();
  const size_t barra = programa.find_last_of(L"\\/");
  return (barra == std::wstring::npos ? std::wstring(L".") : programa.substr(0, barra)) + L"\\data\\sonidos";
}

// The refusal sound is also the fallback: a value without a case of its own ends at the last
// return.
std::wstring archivoSonido(const std::wstring& carpeta, Sonido sonido) {
  switch (sonido) {
    case Sonido::registrado: return carpeta + L"\\registrado.wav";
    case Sonido::guardadoSinConexion: return carpeta + L"\\sin_conexion.wav";
    case Sonido::rechazado: break;
  }
  return carpeta + L"\\rechazado.wav";
}

namespace {

// The system's own player: no media framework, nothing loaded but winmm.
class ReproductorSonidosWin final : public ReproductorSonidos {
public:
  explicit ReproductorSonidosWin(std::wstring carpeta) : _carpeta(std::move(carpeta)) {}

  void reproducir(Sonido sonido) override {
    const std::wstring archivo = archivoSonido(_carpeta, sonido);
    // Looked up before playing, so that a missing file, or a folder with its name, gets an error
    // apart from the player's own failure.
    const DWORD atributos = ::GetFileAttributesW(archivo.c_str());
    if (atributos == INVALID_FILE_ATTRIBUTES || (atributos & FILE_ATTRIBUTE_DIRECTORY))
      throw ErrorPlataforma("No se encontró el sonido " + utf8(archivo));
    // Asynchronous: it returns once the sound has started, and the next one cuts it. Without
    // SND_NODEFAULT a file that cannot be read would play the system's default sound instead.
    if (!::PlaySoundW(archivo.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT))
      throw ErrorPlataforma("El sistema no reprodujo el sonido " + utf8(archivo));
  }

private:
  std::wstring _carpeta;
};

}  // namespace

// Takes the folder as given, without checking it; a wrong one shows up as an error when a sound is
// played.
std::shared_ptr<ReproductorSonidos> crearReproductorSonidos(std::wstring carpeta) {
  return std::make_shared<ReproductorSonidosWin>(std::move(carpeta));
}

}  // namespace win

namespace {

class InfoVersionWin final : public InfoVersion {
public:
  // The version is required and throws when absent, while a failed update that is not recorded
  // just reads as an empty text.
  VersionAplicacion leer() override {
    const auto versionProducto = win::leerVersionProducto(win::rutaPrograma());
    if (!versionProducto) throw ErrorPlataforma("El programa no declara su versión");
    VersionAplicacion v = win::separarVersionProducto(*versionProducto);
    v.actualizacionFallida = win::leerTextoUsuario(win::kClaveProducto, win::kValorActualizacionFallida);
    return v;
  }
};

class DirectoriosWin final : public Directorios {
public:
  std::string temporal() override {
    std::wstring ruta(MAX_PATH + 1, L'\0');
    DWORD n = ::GetTempPathW(static_cast<DWORD>(ruta.size()), ruta.data());
    // When the buffer is too small the call returns the size needed, terminator included; on
    // success it returns the length without it. Hence the second try with exactly that size.
    if (n > ruta.size()) {
      ruta.resize(n);
      n = ::GetTempPathW(static_cast<DWORD>(ruta.size()), ruta.data());
    }
    // Still larger than the buffer means the path grew between the two calls; resizing to it would
    // give a text that was never filled in.
    if (n == 0 || n > ruta.size())
      throw ErrorPlataforma("No se encontró la carpeta temporal: " + win::textoError(::GetLastError()));
    ruta.resize(n);
    return win::utf8(win::sinSeparadorFinal(ruta));
  }
};

// The state belongs to the calling thread and lasts until it ends: call it from the UI thread.
class BloqueoPantallaWin final : public BloqueoPantalla {
public:
  void activar() override {
    // ES_CONTINUOUS makes the request last; without it the call would only restart the idle timers
    // once. What comes back is the thread's previous state, not a yes or no, so
    // win::estadoEjecucionAceptado judges it.
    const EXECUTION_STATE anterior =
        ::SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
    if (!win::estadoEjecucionAceptado(anterior))
      throw ErrorPlataforma("El sistema no permite mantener la pantalla encendida");
  }
};

class EquipoWin final : public Equipo {
public:
  std::string nombreHost() override {
    DWORD largo = 0;
    ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &largo);
    // The first call, given no buffer, only reports the size with the terminator. If it reports
    // none, one character keeps the buffer valid and the second call's failure is what throws.
    std::wstring nombre(largo ? largo : 1, L'\0');
    if (!::GetComputerNameExW(ComputerNameDnsHostname, nombre.data(), &largo))
      throw ErrorPlataforma("No se pudo leer el nombre del equipo: " + win::textoError(::GetLastError()));
    // After a success `largo` no longer counts the terminator, so this cuts it off.
    nombre.resize(largo);
    return win::utf8(nombre);
  }

  std::string descripcionSistema() override { return win::describirSistema(win::leerDatosSistema()); }
};

class ProcesosWin final : public Procesos {
public:
  // Both handles are closed after the start, which does not end the new program; it runs on its
  // own and its exit status is not followed.
  void iniciar(const std::string& programa, const std::vector<std::string>& argumentos) override {
    const std::wstring rutaPrograma = win::utf16(programa);
    std::vector<std::wstring> argumentosW;
    argumentosW.reserve(argumentos.size());
    for (const auto& a : argumentos) argumentosW.push_back(win::utf16(a));
    // Not const: CreateProcessW may write into the command line it is given.
    std::wstring linea = win::lineaDeOrdenes(rutaPrograma, argumentosW);

    STARTUPINFOW inicio{};
    inicio.cb = sizeof(inicio);
    PROCESS_INFORMATION proceso{};
    // The program is named explicitly: no search path, no shell. It inherits no handles, and gets
    // this process's environment and working folder.
    if (!::CreateProcessW(rutaPrograma.c_str(), linea.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &inicio,
                          &proceso))
      throw ErrorPlataforma(win::textoError(::GetLastError()));
    ::CloseHandle(proceso.hThread);
    ::CloseHandle(proceso.hProcess);
  }

  // The C streams are flushed first because TerminateProcess would lose what they hold.
  // ExitProcess is reached only if that call fails, and keeps the promise of not returning.
  [[noreturn]] void salir(int estado) override {
    // At once: no static destructors or library shutdown that could hang or crash on the way out.
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(estado));
    ::ExitProcess(static_cast<UINT>(estado));
  }
};

}  // namespace

std::shared_ptr<InfoVersion> crearInfoVersion() { return std::make_shared<InfoVersionWin>(); }
std::shared_ptr<Directorios> crearDirectorios() { return std::make_shared<DirectoriosWin>(); }
std::shared_ptr<BloqueoPantalla> crearBloqueoPantalla() { return std::make_shared<BloqueoPantallaWin>(); }
std::shared_ptr<Equipo> crearEquipo() { return std::make_shared<EquipoWin>(); }
std::shared_ptr<Procesos> crearProcesos() { return std::make_shared<ProcesosWin>(); }
// The folder is worked out here, so a program path that cannot be read throws on creation and not
// at the first sound.
std::shared_ptr<ReproductorSonidos> crearReproductorSonidos() {
  return win::crearReproductorSonidos(win::carpetaSonidos());
}

}  // namespace tarvelo
