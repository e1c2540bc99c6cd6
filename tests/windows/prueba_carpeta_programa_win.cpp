// The installed program's folders (instalador/carpeta_programa.h) against real folders, files,
// processes and windows: whatever step an update is cut at, a start finds a whole version; a new
// version goes in whole or not at all; a version on trial stays only when its window shows.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <deque>
#include <set>

#include "carpeta_programa.h"
#include "utilidades.h"

using namespace tarvelo::instalacion;
using tarvelo::win::kValorActualizacionFallida;

namespace {

constexpr wchar_t kClaveProducto[] = L"Software\\Tarvelo\\PruebaCarpetaPrograma";
constexpr wchar_t kClaveDesinstalar[] = L"Software\\Tarvelo\\PruebaCarpetaPrograma\\Desinstalar";

// A version's folder as the installer writes it: its files, then the list of them.
void escribirVersion(const std::wstring& carpeta, const std::string& marca, bool completa = true) {
  ::CreateDirectoryW(carpeta.c_str(), nullptr);
  ::CreateDirectoryW((carpeta + L"\\data").c_str(), nullptr);
  prueba::escribirArchivo(carpeta + L"\\tarvelo_kiosko.exe", "programa " + marca);
  prueba::escribirArchivo(carpeta + L"\\data\\app.so", "modulo " + marca);
  if (!completa) return;
  prueba::escribirArchivo(carpeta + L"\\contenido.txt", std::to_string(9 + marca.size()) + " tarvelo_kiosko.exe\n" +
                                                            std::to_string(7 + marca.size()) + " data\\app.so\n");
}

// Which version a folder holds, "" when it is missing; "mezcla" when its files disagree.
std::string versionEn(const std::wstring& carpeta) {
  if (!prueba::existe(carpeta)) return "";
  const std::string programa = prueba::leerArchivo(carpeta + L"\\tarvelo_kiosko.exe");
  const std::string modulo = prueba::leerArchivo(carpeta + L"\\data\\app.so");
  if (programa.rfind("programa ", 0) != 0 || modulo.rfind("modulo ", 0) != 0 || programa.substr(9) != modulo.substr(7))
    return "mezcla";
  return programa.substr(9);
}

struct Estado {
  std::string programa, nuevo, anterior, descartado;
  bool operator==(const Estado&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Estado& e) {
  return o << "{programa=" << e.programa << " nuevo=" << e.nuevo << " anterior=" << e.anterior
           << " descartado=" << e.descartado << "}";
}

Estado estadoDe(const CarpetasPrograma& c) {
  return {versionEn(c.programa()), versionEn(c.nuevo()), versionEn(c.anterior()), versionEn(c.descartado())};
}

void ponerEstado(const CarpetasPrograma& c, const Estado& e) {
  if (!e.programa.empty()) escribirVersion(c.programa(), e.programa);
  if (!e.nuevo.empty()) escribirVersion(c.nuevo(), e.nuevo);
  if (!e.anterior.empty()) escribirVersion(c.anterior(), e.anterior);
  if (!e.descartado.empty()) escribirVersion(c.descartado(), e.descartado);
}

}  // namespace

// Every instant of an update (`cambiar`) and of a put-back (`devolver`), as a kill would leave it,
// and what the next start finds after `ordenar`: always a whole version in programa\.
struct Corte {
  const char* nombre;
  Estado antes;
  Estado despues;
};

void PrintTo(const Corte& c, std::ostream* o) { *o << c.nombre; }

class CorteDeActualizacion : public testing::TestWithParam<Corte> {};

TEST_P(CorteDeActualizacion, ElSiguienteArranqueEncuentraUnaVersionEntera) {
  prueba::CarpetaTemporal raiz(L"tarvelo-corte");
  const CarpetasPrograma c{raiz.ruta()};
  ponerEstado(c, GetParam().antes);
  EXPECT_TRUE(ordenar(c));
  EXPECT_EQ(estadoDe(c), GetParam().despues);
}

INSTANTIATE_TEST_SUITE_P(
    Carpetas, CorteDeActualizacion,
    testing::Values(Corte{"instalada", {"1", "", "", ""}, {"1", "", "", ""}},
                    // The starter never touches a new version being written: only the installer removes it.
                    Corte{"copiando", {"1", "2", "", ""}, {"1", "2", "", ""}},
                    Corte{"entre_renombres", {"", "2", "1", ""}, {"1", "2", "", ""}},
                    Corte{"cambiada_a_prueba", {"2", "", "1", ""}, {"2", "", "1", ""}},
                    Corte{"devolviendo_entre_renombres", {"", "", "1", "2"}, {"1", "", "", ""}},
                    Corte{"devuelta_sin_borrar", {"1", "", "", "2"}, {"1", "", "", ""}},
                    Corte{"a_prueba_y_otra_copiandose", {"2", "3", "1", ""}, {"2", "3", "1", ""}}),
    [](const testing::TestParamInfo<Corte>& i) { return std::string(i.param.nombre); });

TEST(Carpetas, SinNingunaVersionNoHayQueIniciar) {
  prueba::CarpetaTemporal raiz(L"tarvelo-vacia");
  const CarpetasPrograma c{raiz.ruta()};
  escribirVersion(c.nuevo(), "2");
  EXPECT_FALSE(ordenar(c));
  EXPECT_EQ(iniciar(c, {}, std::chrono::seconds(1)), 1);
}

// A new version is put in place whole, the previous one kept; a second update while the first is on
// trial keeps the version known to start.
TEST(Cambiar, PoneLaNuevaYGuardaLaAnteriorSinLaQueEstabaAPrueba) {
  prueba::CarpetaTemporal raiz(L"tarvelo-cambiar");
  prueba::CarpetaTemporal fuente(L"tarvelo-iniciador");
  const CarpetasPrograma c{raiz.ruta()};
  prueba::escribirArchivo(fuente / L"iniciar_kiosko.exe", "iniciador 2");
  escribirVersion(c.programa(), "1");
  escribirVersion(c.nuevo(), "2");
  cambiar(c, fuente / L"iniciar_kiosko.exe");
  EXPECT_EQ(estadoDe(c), (Estado{"2", "", "1", ""}));
  EXPECT_EQ(prueba::leerArchivo(c.iniciador()), "iniciador 2");

  escribirVersion(c.nuevo(), "3");
  cambiar(c, fuente / L"iniciar_kiosko.exe");
  EXPECT_EQ(estadoDe(c), (Estado{"3", "", "1", ""}));

  // The first installation: nothing to keep.
  prueba::CarpetaTemporal otra(L"tarvelo-primera");
  const CarpetasPrograma primera{otra.ruta()};
  escribirVersion(primera.nuevo(), "1");
  cambiar(primera, fuente / L"iniciar_kiosko.exe");
  EXPECT_EQ(estadoDe(primera), (Estado{"1", "", "", ""}));
}

// A version whose files are not all there at their size is never put in place; nor is one when the
// starter cannot be replaced (held open). The installed version stays as it was.
struct Incompleta {
  const char* nombre;
  const char* archivo;  // relative to programa.nuevo\; written with `contenido`, or removed when null
  const char* contenido;
};

void PrintTo(const Incompleta& i, std::ostream* o) { *o << i.nombre; }

class VersionIncompleta : public testing::TestWithParam<Incompleta> {};

TEST_P(VersionIncompleta, NoSeCambiaNada) {
  prueba::CarpetaTemporal raiz(L"tarvelo-incompleta");
  prueba::CarpetaTemporal fuente(L"tarvelo-iniciador");
  const CarpetasPrograma c{raiz.ruta()};
  prueba::escribirArchivo(fuente / L"iniciar_kiosko.exe", "iniciador 2");
  prueba::escribirArchivo(c.iniciador(), "iniciador 1");
  escribirVersion(c.programa(), "1");
  escribirVersion(c.nuevo(), "2");
  const std::wstring ruta = c.nuevo() + L"\\" + prueba::utf16(GetParam().archivo);
  if (GetParam().contenido)
    prueba::escribirArchivo(ruta, GetParam().contenido);
  else
    ::DeleteFileW(ruta.c_str());

  EXPECT_THROW(cambiar(c, fuente / L"iniciar_kiosko.exe"), ErrorInstalacion);
  EXPECT_EQ(versionEn(c.programa()), "1");
  EXPECT_FALSE(prueba::existe(c.anterior()));
  EXPECT_EQ(prueba::leerArchivo(c.iniciador()), "iniciador 1");
}

INSTANTIATE_TEST_SUITE_P(Cambiar, VersionIncompleta,
                         testing::Values(Incompleta{"falta_un_archivo", "data\\app.so", nullptr},
                                         Incompleta{"archivo_cortado", "data\\app.so", "modulo"},
                                         Incompleta{"sin_lista", "contenido.txt", nullptr},
                                         Incompleta{"lista_vacia", "contenido.txt", ""},
                                         Incompleta{"lista_ilegible", "contenido.txt", "diez tarvelo_kiosko.exe\n"}),
                         [](const testing::TestParamInfo<Incompleta>& i) { return std::string(i.param.nombre); });

TEST(Cambiar, ConElIniciadorAbiertoNoSeCambiaNada) {
  prueba::CarpetaTemporal raiz(L"tarvelo-abierto");
  prueba::CarpetaTemporal fuente(L"tarvelo-iniciador");
  const CarpetasPrograma c{raiz.ruta()};
  prueba::escribirArchivo(fuente / L"iniciar_kiosko.exe", "iniciador 2");
  prueba::escribirArchivo(c.iniciador(), "iniciador 1");
  escribirVersion(c.programa(), "1");
  escribirVersion(c.nuevo(), "2");
  HANDLE abierto =
      ::CreateFileW(c.iniciador().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(abierto, INVALID_HANDLE_VALUE);
  EXPECT_THROW(cambiar(c, fuente / L"iniciar_kiosko.exe"), ErrorInstalacion);
  ::CloseHandle(abierto);
  EXPECT_EQ(estadoDe(c), (Estado{"1", "2", "", ""}));
  EXPECT_EQ(prueba::leerArchivo(c.iniciador()), "iniciador 1");
  EXPECT_FALSE(prueba::existe(c.iniciador() + L".nuevo"));
}

// Before writing: a cut-short update is undone and an old programa.nuevo\ removed, read-only files
// too; one that cannot be removed (a file held open) stops the installation.
TEST(Preparar, DejaLaVersionAnteriorYQuitaLaNuevaVieja) {
  prueba::CarpetaTemporal raiz(L"tarvelo-preparar");
  const CarpetasPrograma c{raiz.ruta()};
  ponerEstado(c, {"", "2", "1", ""});
  ::SetFileAttributesW((c.nuevo() + L"\\data\\app.so").c_str(), FILE_ATTRIBUTE_READONLY);
  preparar(c);
  EXPECT_EQ(estadoDe(c), (Estado{"1", "", "", ""}));

  escribirVersion(c.nuevo(), "3");
  HANDLE abierto = ::CreateFileW((c.nuevo() + L"\\data\\app.so").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(abierto, INVALID_HANDLE_VALUE);
  EXPECT_THROW(preparar(c), ErrorInstalacion);
  ::CloseHandle(abierto);
  EXPECT_EQ(versionEn(c.programa()), "1");

  // A first installation into a folder that does not exist yet.
  prueba::CarpetaTemporal padre(L"tarvelo-padre");
  const CarpetasPrograma nueva{padre / L"Programs\\Tarvelo Kiosko"};
  preparar(nueva);
  EXPECT_TRUE(prueba::existe(nueva.raiz));
}

namespace {

// The file that a removal of `carpeta` in its listing order reaches last.
std::wstring ultimoEnBorrarse(std::wstring carpeta) {
  for (;;) {
    WIN32_FIND_DATAW d;
    HANDLE busqueda = ::FindFirstFileW((carpeta + L"\\*").c_str(), &d);
    std::wstring ultimo;
    bool esCarpeta = false;
    do {
      if (std::wcscmp(d.cFileName, L".") == 0 || std::wcscmp(d.cFileName, L"..") == 0) continue;
      ultimo = d.cFileName;
      esCarpeta = d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    } while (::FindNextFileW(busqueda, &d));
    ::FindClose(busqueda);
    carpeta += L"\\" + ultimo;
    if (!esCarpeta) return carpeta;
  }
}

}  // namespace

// Once the new version has started, the previous one goes; a file of it held open (a scanner) stops
// the removal half-way, which must never leave part of it as the version a later failure puts back.
TEST(Confirmar, NuncaDejaParteDeLaVersionAnterior) {
  prueba::CarpetaTemporal raiz(L"tarvelo-confirmar");
  const CarpetasPrograma c{raiz.ruta()};
  ponerEstado(c, {"2", "", "1", ""});
  HANDLE abierto = ::CreateFileW(ultimoEnBorrarse(c.anterior()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(abierto, INVALID_HANDLE_VALUE);
  confirmar(c);
  ::CloseHandle(abierto);
  // Windows refuses to rename a folder with a file open inside (it stays whole, on trial); Wine renames it.
  const std::string anterior = versionEn(c.anterior());
  EXPECT_TRUE(anterior.empty() || anterior == "1") << anterior;
  EXPECT_TRUE(ordenar(c));
  EXPECT_EQ(estadoDe(c), (Estado{"2", "", anterior, ""}));

  // Not held: it goes at once, and so does a part of one left by an earlier cut.
  escribirVersion(c.descartado(), "0", false);
  if (anterior.empty()) escribirVersion(c.anterior(), "1");
  confirmar(c);
  EXPECT_EQ(estadoDe(c), (Estado{"2", "", "", ""}));
}

// ---- a version on trial, started and watched ------------------------------------------------------

namespace {

BOOL CALLBACK anotarKiosko(HWND ventana, LPARAM datos) {
  wchar_t clase[64] = {};
  if (::GetClassNameW(ventana, clase, 64) > 0 && std::wcscmp(clase, L"VORELL_RUNNER_WIN32_WINDOW") == 0 &&
      ::IsWindowVisible(ventana))
    reinterpret_cast<std::vector<HWND>*>(datos)->push_back(ventana);
  return TRUE;
}

std::vector<HWND> kioscosEnPantalla() {
  std::vector<HWND> v;
  ::EnumWindows(anotarKiosko, reinterpret_cast<LPARAM>(&v));
  return v;
}

// Closes every kiosk window on screen as the close button would, and waits for their processes.
void cerrarKioscos() {
  for (HWND ventana : kioscosEnPantalla()) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(ventana, &pid);
    HANDLE proceso = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    ::PostMessageW(ventana, WM_CLOSE, 0, 0);
    if (proceso) {
      ::WaitForSingleObject(proceso, 10000);
      ::CloseHandle(proceso);
    }
  }
}

// The kiosk of the test tree (the host over the stand-in engine) copied as a version's folder.
void copiarKiosko(const std::wstring& carpeta, bool conMotor = true) {
  ::CreateDirectoryW(carpeta.c_str(), nullptr);
  const std::wstring bin = prueba::carpetaPrograma();
  std::vector<std::wstring> archivos = {L"tarvelo_kiosko.exe", L"libtarvelo_registro.dll",
                                        L"libtarvelo_almacen_seguro.dll", L"libtarvelo_info_pantalla.dll",
                                        L"libtarvelo_gestor_ventana.dll"};
  if (conMotor) archivos.push_back(L"vorell_motor.dll");
  for (const auto& a : archivos)
    ASSERT_TRUE(::CopyFileW((bin + L"\\" + a).c_str(), (carpeta + L"\\" + a).c_str(), FALSE));
}

void escribirValor(const std::wstring& clave, const wchar_t* nombre, const std::wstring& valor) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, clave.c_str(), nombre, REG_SZ, valor.c_str(),
                    static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t)));
}

std::wstring leerValor(const std::wstring& clave, const wchar_t* nombre) {
  wchar_t texto[256] = {};
  DWORD bytes = sizeof(texto);
  if (::RegGetValueW(HKEY_CURRENT_USER, clave.c_str(), nombre, RRF_RT_REG_SZ, nullptr, texto, &bytes) != ERROR_SUCCESS)
    return L"<ninguno>";
  return texto;
}

}  // namespace

struct Prueba {
  const char* nombre;
  int nueva;  // 0 the kiosk, 1 the kiosk without its engine DLL, 2 a program that ends with 2, 3 one that
              // hangs without a window, 4 one that ends with 0 while another kiosk is on screen
  bool sigue;  // the new version stays
  const char* fallida;  // the value the kiosk reads afterwards
};

void PrintTo(const Prueba& p, std::ostream* o) { *o << p.nombre; }

class VersionAPrueba : public testing::TestWithParam<Prueba> {};

TEST_P(VersionAPrueba, SigueSoloSiSuVentanaSeMuestra) {
  const Prueba& p = GetParam();
  prueba::CarpetaTemporal raiz(L"tarvelo-a-prueba");
  prueba::CarpetaTemporal datos(L"tarvelo-datos");
  prueba::VariableEntorno almacen(L"TARVELO_DATOS", datos / L"almacen");
  prueba::VariableEntorno registro(L"TARVELO_PRUEBA_REGISTRO", datos / L"argumentos.txt");
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kClaveProducto);
  escribirValor(kClaveProducto, kValorActualizacionFallida, L"0.9.0");  // an earlier failure: gone once one succeeds
  escribirValor(kClaveDesinstalar, L"DisplayVersion", L"2.0.0");
  const CarpetasPrograma c{raiz.ruta()};
  copiarKiosko(c.anterior());
  prueba::escribirArchivo(c.anterior() + L"\\version.txt", "anterior");

  prueba::CarpetaTemporal otraCarpeta(L"tarvelo-otro-kiosko");
  std::optional<prueba::VariableEntorno> esperar;
  HANDLE evento = nullptr;
  HANDLE otro = nullptr;
  switch (p.nueva) {
    case 0:
    case 1: copiarKiosko(c.programa(), p.nueva == 0); break;
    default: {
      ::CreateDirectoryW(c.programa().c_str(), nullptr);
      ASSERT_TRUE(
          ::CopyFileW((prueba::carpetaPrograma() + L"\\registrar_argumentos.exe").c_str(), c.kiosko().c_str(), FALSE));
      if (p.nueva == 3) {
        evento = ::CreateEventW(nullptr, TRUE, FALSE, L"TarveloPruebaNuncaLlega");
        esperar.emplace(L"TARVELO_PRUEBA_ESPERAR", std::wstring(L"TarveloPruebaNuncaLlega"));
      }
      if (p.nueva == 4) {
        esperar.emplace(L"TARVELO_PRUEBA_SALIR", std::wstring(L"0"));
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        copiarKiosko(otraCarpeta.ruta());
        std::wstring linea = L"\"" + otraCarpeta.ruta() + L"\\tarvelo_kiosko.exe\"";
        ASSERT_TRUE(::CreateProcessW(nullptr, linea.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        ::CloseHandle(pi.hThread);
        otro = pi.hProcess;
        ASSERT_TRUE(prueba::bombearHasta([] { return !kioscosEnPantalla().empty(); }));
      }
    }
  }
  if (p.nueva == 2) {
    // Without the file it writes to, the program ends at once with 2.
    prueba::VariableEntorno sinRegistro(L"TARVELO_PRUEBA_REGISTRO", std::nullopt);
    EXPECT_EQ(iniciar(c, {L"--uno", L"dos tres"}, std::chrono::seconds(20), {kClaveProducto, kClaveDesinstalar}), 0);
  } else {
    EXPECT_EQ(iniciar(c, {L"--uno", L"dos tres"}, std::chrono::seconds(p.nueva == 3 ? 2 : 20),
                      {kClaveProducto, kClaveDesinstalar}),
              0);
  }

  EXPECT_FALSE(prueba::existe(c.anterior()));
  EXPECT_FALSE(prueba::existe(c.descartado()));
  EXPECT_EQ(prueba::existe(c.programa() + L"\\version.txt"), !p.sigue);
  EXPECT_EQ(prueba::utf8(leerValor(kClaveProducto, kValorActualizacionFallida)), p.fallida);
  EXPECT_EQ(prueba::utf8(leerValor(kClaveDesinstalar, L"DisplayVersion")), p.sigue ? "2.0.0" : "1.0.1");
  if (p.nueva == 3) {
    // The hung program got the starter's arguments, and was ended.
    const auto informe = prueba::leerInforme(datos / L"argumentos.txt");
    EXPECT_EQ(prueba::valores(informe, "cmd"),
              (std::vector<std::string>{prueba::hex("--uno"), prueba::hex("dos tres")}));
    EXPECT_TRUE(prueba::valores(informe, "fin").empty());
  }
  // Put back, the previous version is started: its window shows.
  if (!p.sigue || p.nueva == 0) {
    EXPECT_TRUE(prueba::bombearHasta([] { return !kioscosEnPantalla().empty(); }));
  }
  cerrarKioscos();
  if (otro) ::CloseHandle(otro);
  if (evento) ::CloseHandle(evento);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kClaveProducto);
}

INSTANTIATE_TEST_SUITE_P(Iniciar, VersionAPrueba,
                         testing::Values(Prueba{"abre_su_ventana", 0, true, "<ninguno>"},
                                         Prueba{"le_falta_una_dll", 1, false, "1.0.1"},
                                         Prueba{"termina_sin_ventana", 2, false, "nueva"},
                                         Prueba{"se_cuelga_sin_ventana", 3, false, "nueva"},
                                         Prueba{"otro_kiosko_al_frente", 4, true, "<ninguno>"}),
                         [](const testing::TestParamInfo<Prueba>& i) { return std::string(i.param.nombre); });

// ---- leftovers held open --------------------------------------------------------------------------

namespace {

// A handle without FILE_SHARE_DELETE, as a DLL still mapped or a scanner holds one: the file or
// folder can be neither removed nor renamed while it is open.
class Retenido {
public:
  explicit Retenido(const std::wstring& ruta)
      : _h(::CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
  ~Retenido() { soltar(); }
  Retenido(const Retenido&) = delete;
  Retenido& operator=(const Retenido&) = delete;
  bool abierto() const { return _h != INVALID_HANDLE_VALUE; }
  void soltar() {
    if (abierto()) ::CloseHandle(_h);
    _h = INVALID_HANDLE_VALUE;
  }

private:
  HANDLE _h;
};

// The mark of a version's folder (its version.txt), "" when the folder is missing.
std::string marcaEn(const std::wstring& carpeta) {
  if (!prueba::existe(carpeta)) return "";
  return prueba::existe(carpeta + L"\\version.txt") ? prueba::leerArchivo(carpeta + L"\\version.txt") : "?";
}

// A whole kiosk (or one without its engine DLL, which ends without a window) marked `marca`.
void ponerKiosko(const std::wstring& carpeta, const std::string& marca) {
  if (marca.empty()) return;
  copiarKiosko(carpeta, marca != "sin_motor");
  prueba::escribirArchivo(carpeta + L"\\version.txt", marca);
}

int descartadosEn(const std::wstring& raiz) {
  int n = 0;
  WIN32_FIND_DATAW d;
  HANDLE busqueda = ::FindFirstFileW((raiz + L"\\programa.descartado*").c_str(), &d);
  if (busqueda == INVALID_HANDLE_VALUE) return 0;
  do {
    ++n;
  } while (::FindNextFileW(busqueda, &d));
  ::FindClose(busqueda);
  return n;
}

// The marks in programa\ and programa.anterior\, and how many discarded folders there are.
struct Marcas {
  std::string programa, anterior;
  int descartados = 0;
  bool operator==(const Marcas&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Marcas& m) {
  return o << "{programa=" << m.programa << " anterior=" << m.anterior << " descartados=" << m.descartados << "}";
}

Marcas marcasDe(const CarpetasPrograma& c) {
  return {marcaEn(c.programa()), marcaEn(c.anterior()), descartadosEn(c.raiz)};
}

// The marks of the folders whose kiosk window is on screen.
std::vector<std::string> kioscosAbiertos() {
  std::vector<std::string> marcas;
  for (HWND ventana : kioscosEnPantalla()) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(ventana, &pid);
    HANDLE proceso = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    wchar_t ruta[MAX_PATH * 2] = {};
    DWORD largo = MAX_PATH * 2;
    if (proceso && ::QueryFullProcessImageNameW(proceso, 0, ruta, &largo)) {
      std::wstring carpeta(ruta, largo);
      marcas.push_back(marcaEn(carpeta.substr(0, carpeta.find_last_of(L'\\'))));
    }
    if (proceso) ::CloseHandle(proceso);
  }
  return marcas;
}

}  // namespace

// A start with leftovers that cannot be removed (a file of each held open) or a version's folder
// that cannot be renamed (the folder itself held open): the start opens a whole kiosk all the same,
// or, with no whole program there, ends with 1. Once released, the next start tidies up.
struct Sobrantes {
  const char* nombre;
  const char* programa;  // the kiosks in programa\ and programa.anterior\ ("sin_motor": no window)
  const char* anterior;
  int descartados;  // leftover discarded versions, a file of each held open
  const char* retenida;  // "programa" or "anterior": that folder itself held open
  int codigo;
  const char* abre;  // the mark of the kiosk on screen afterwards, null for none
  Marcas durante;  // while they are held
  Marcas despues;  // after they are released and the next start's `ordenar`
  const char* fallida;
};

void PrintTo(const Sobrantes& s, std::ostream* o) { *o << s.nombre; }

class SobrantesRetenidos : public testing::TestWithParam<Sobrantes> {};

TEST_P(SobrantesRetenidos, ElArranqueAbreUnKioskoEntero) {
  const Sobrantes& s = GetParam();
  prueba::CarpetaTemporal raiz(L"tarvelo-retenidos");
  prueba::CarpetaTemporal datos(L"tarvelo-datos");
  prueba::VariableEntorno almacen(L"TARVELO_DATOS", datos / L"almacen");
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kClaveProducto);
  const CarpetasPrograma c{raiz.ruta()};
  ponerKiosko(c.programa(), s.programa);
  ponerKiosko(c.anterior(), s.anterior);

  std::deque<Retenido> retenidos;
  for (int n = 0; n < s.descartados; ++n) {
    const std::wstring carpeta = n == 0 ? c.descartado() : c.descartado(n);
    escribirVersion(carpeta, "0");
    const std::wstring archivo = carpeta + L"\\data\\app.so";
    ASSERT_TRUE(retenidos.emplace_back(archivo).abierto());
    // The fixture holds: the file cannot be removed here either.
    ASSERT_FALSE(::DeleteFileW(archivo.c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  if (*s.retenida) {
    // Windows refuses to rename a folder with a file open inside; Wine renames it (a POSIX rename),
    // and refuses only when the folder itself is open without FILE_SHARE_DELETE.
    const std::wstring carpeta = std::string(s.retenida) == "programa" ? c.programa() : c.anterior();
    ASSERT_TRUE(retenidos.emplace_back(carpeta).abierto());
    ASSERT_FALSE(::MoveFileExW(carpeta.c_str(), (carpeta + L".prueba").c_str(), 0));
  }

  EXPECT_EQ(iniciar(c, {}, std::chrono::seconds(20), {kClaveProducto, kClaveDesinstalar}), s.codigo);
  if (s.abre) {
    EXPECT_TRUE(prueba::bombearHasta([] { return !kioscosEnPantalla().empty(); }));
    EXPECT_EQ(kioscosAbiertos(), std::vector<std::string>{s.abre});
  } else {
    prueba::bombear();
    EXPECT_TRUE(kioscosEnPantalla().empty());
  }
  EXPECT_EQ(prueba::utf8(leerValor(kClaveProducto, kValorActualizacionFallida)), s.fallida);
  EXPECT_EQ(marcasDe(c), s.durante);

  cerrarKioscos();
  for (auto& r : retenidos) r.soltar();
  ordenar(c);
  EXPECT_EQ(marcasDe(c), s.despues);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kClaveProducto);
}

INSTANTIATE_TEST_SUITE_P(
    Iniciar, SobrantesRetenidos,
    testing::Values(Sobrantes{"descartada_sin_version_a_prueba",
                              "nueva",
                              "",
                              1,
                              "",
                              0,
                              "nueva",
                              {"nueva", "", 1},
                              {"nueva", "", 0},
                              "<ninguno>"},
                    Sobrantes{"descartada_y_la_nueva_abre",
                              "nueva",
                              "anterior",
                              1,
                              "",
                              0,
                              "nueva",
                              {"nueva", "", 1},
                              {"nueva", "", 0},
                              "<ninguno>"},
                    Sobrantes{"descartada_y_la_nueva_no_abre",
                              "sin_motor",
                              "anterior",
                              1,
                              "",
                              0,
                              "anterior",
                              {"anterior", "", 1},
                              {"anterior", "", 0},
                              "1.0.1"},
                    Sobrantes{"dos_descartadas_y_la_nueva_no_abre",
                              "sin_motor",
                              "anterior",
                              2,
                              "",
                              0,
                              "anterior",
                              {"anterior", "", 2},
                              {"anterior", "", 0},
                              "1.0.1"},
                    // The previous version cannot be renamed back: it opens where it is.
                    Sobrantes{"anterior_retenida_sin_programa",
                              "",
                              "anterior",
                              1,
                              "anterior",
                              0,
                              "anterior",
                              {"", "anterior", 1},
                              {"anterior", "", 0},
                              "<ninguno>"},
                    // The version that did not start cannot be set aside: the previous one opens where it is, and
                    // the next start watches the new one again.
                    Sobrantes{"a_prueba_retenida_y_no_abre",
                              "sin_motor",
                              "anterior",
                              0,
                              "programa",
                              0,
                              "anterior",
                              {"sin_motor", "anterior", 0},
                              {"sin_motor", "anterior", 0},
                              "1.0.1"},
                    // No whole version: nothing opens, and the start ends at once with 1.
                    Sobrantes{"solo_una_descartada", "", "", 1, "", 1, nullptr, {"", "", 1}, {"", "", 1}, "<ninguno>"}),
    [](const testing::TestParamInfo<Sobrantes>& i) { return std::string(i.param.nombre); });
