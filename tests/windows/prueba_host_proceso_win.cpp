// tarvelo_kiosko.exe as a whole, run as a separate process with the stand-in engine beside it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "utilidades.h"

namespace {

// The DPI test writes LogPixels under this key before it starts the program, so that the new
// process comes up at the DPI under test.
constexpr wchar_t kEscritorio[] = L"Control Panel\\Desktop";

// Returned without quotes: callers that build a command line add them, because the folder may
// contain spaces, while the resource tests pass the path to Windows as it is.
std::wstring programa() { return prueba::carpetaPrograma() + L"\\tarvelo_kiosko.exe"; }

struct Ejecucion {
  prueba::Resultado resultado;
  // A multimap because keys repeat: "argumento" appears once per argument passed to the engine.
  // Read a key that should appear once through uno, and the others through prueba::valores.
  std::multimap<std::string, std::string> informe;
};

// Runs the program with arguments (the rest of the command line) until the stand-in engine closes
// its window after the first frame, or until it fails as fallar says.
Ejecucion ejecutarKiosko(const std::wstring& argumentos, const std::wstring& fallar = L"") {
  // Declared before the variables whose paths point into it, so it is destroyed after them.
  prueba::CarpetaTemporal carpeta(L"tarvelo-kiosko");
  prueba::VariableEntorno datos(L"TARVELO_DATOS", carpeta / L"almacen");
  prueba::VariableEntorno guion(L"VORELL_PRUEBA_GUION", std::wstring(L"cerrar"));
  prueba::VariableEntorno informe(L"VORELL_PRUEBA_INFORME", carpeta / L"informe.txt");
  // "No failure" is passed as nullopt rather than as an empty string.
  prueba::VariableEntorno falla(L"VORELL_PRUEBA_FALLAR",
                                fallar.empty() ? std::nullopt : std::optional<std::wstring>(fallar));
  Ejecucion e;
  // The quoted program path comes first and the arguments follow after one space; with no
  // arguments nothing is appended. The caller's text goes in raw, so a test controls the exact
  // quoting that the program has to parse.
  e.resultado = prueba::ejecutar(L"\"" + programa() + L"\"" + (argumentos.empty() ? L"" : L" " + argumentos));
  // The report has to be read before this function returns, since its folder is a local object.
  // What goes back to the caller is the parsed content, not the file.
  e.informe = prueba::leerInforme(carpeta / L"informe.txt");
  return e;
}

// Gives the value only when the key occurs exactly once. Otherwise it returns text such as "<0
// valores>" or "<2 valores>", so a comparison fails and its message shows the count.
std::string uno(const std::multimap<std::string, std::string>& informe, const std::string& clave) {
  const auto v = prueba::valores(informe, clave);
  return v.size() == 1 ? v[0] : "<" + std::to_string(v.size()) + " valores>";
}

// The report is compared in hex for arguments, so expected texts go through the same conversion.
// Order and empty entries are kept.
std::vector<std::string> enHex(const std::vector<std::string>& textos) {
  std::vector<std::string> r;
  for (const auto& t : textos) r.push_back(prueba::hex(t));
  return r;
}

// Dumps the UTF-16 code units as they lie in memory, low byte first and without the terminator:
// L"da" covers the four bytes 64 00 61 00.
std::string hexUtf16(const std::wstring& s) {
  return prueba::hex(std::string(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(wchar_t)));
}

}  // namespace

// The parameter pairs a DPI with the expected "ventana" line of the report: left, top, width,
// height.
class DpiDelMonitor : public testing::TestWithParam<std::tuple<DWORD, std::string>> {};

TEST_P(DpiDelMonitor, AbreEnOrigenYTamanoEscaladosYSeMuestraConElPrimerCuadro) {
  const auto& [dpi, ventana] = GetParam();
  // The value must be in place before the child process starts, and the object lives until the end
  // of the test, so it covers the whole run.
  prueba::ValorRegistro logPixels(kEscritorio, L"LogPixels");
  logPixels.dword(dpi);

  const Ejecucion e = ejecutarKiosko(L"");
  // Stops here if the process never ended, because the exit code and report would then say nothing
  // useful.
  ASSERT_TRUE(e.resultado.terminado);
  EXPECT_EQ(e.resultado.codigo, 0u) << e.resultado.error;
  EXPECT_EQ(uno(e.informe, "ventana"), ventana);
  EXPECT_EQ(uno(e.informe, "visible_antes"), "0");
  EXPECT_EQ(uno(e.informe, "visible_despues"), "1");
  EXPECT_EQ(uno(e.informe, "contenido_llena"), "1");
  // One frame only: the "cerrar" script closes the window after the first.
  EXPECT_EQ(uno(e.informe, "cuadros"), "1");
}

// Expected values are the 96 DPI ones times dpi/96, with fractions cut off. At 120 the factor is
// 1.25, so 10 becomes 12.5 and then 12, and 1280x720 becomes 1600x900. At 144 it is 1.5, giving 15
// and 1920x1080.
INSTANTIATE_TEST_SUITE_P(Kiosko, DpiDelMonitor,
                         testing::Values(std::make_tuple(96, "10,10,1280,720"), std::make_tuple(120, "12,12,1600,900"),
                                         std::make_tuple(144, "15,15,1920,1080")));

TEST(Kiosko, PasaAlMotorElProyectoYLosArgumentosEnUtf8SinElPrograma) {
  // Covers the Windows quoting rules: \" inside quotes is a literal quote, backslashes not
  // followed by a quote stay as they are, and \\" yields one backslash and closes the quotes. The
  // final "" must survive as an empty argument.
  const Ejecucion e = ejecutarKiosko(
      L"--modo=prueba \"con espacio\" \"comilla \\\"dentro\\\"\" C:\\ruta\\ \"barra final\\\\\" "
      L"a\u00f1o \u00d1and\u00fa \U0001F552 \"\"");
  ASSERT_EQ(e.resultado.codigo, 0u) << e.resultado.error;
  EXPECT_EQ(prueba::valores(e.informe, "argumento"),
            enHex({"--modo=prueba", "con espacio", "comilla \"dentro\"", "C:\\ruta\\", "barra final\\", "a\xc3\xb1o",
                   "\xc3\x91"
                   "and\xc3\xba",
                   "\xf0\x9f\x95\x92", ""}));
  EXPECT_EQ(uno(e.informe, "ruta_assets"), hexUtf16(L"data\\vorell_assets"));
  EXPECT_EQ(uno(e.informe, "ruta_icu"), hexUtf16(L"data\\icudtl.dat"));
  EXPECT_EQ(uno(e.informe, "ruta_modulo"), hexUtf16(L"data\\app.so"));
  // This passes only if the key is present with an empty value; a missing key would give "<0
  // valores>".
  EXPECT_EQ(uno(e.informe, "entrada"), "");
  // Whole vectors are compared, here and for the services below, so a missing, extra or reordered
  // plugin fails the test.
  EXPECT_EQ(prueba::valores(e.informe, "registrador"),
            (std::vector<std::string>{"AlmacenSeguroPlugin", "InfoPantallaPlugin", "GestorVentanaPlugin"}));
  EXPECT_EQ(prueba::valores(e.informe, "servicio"),
            (std::vector<std::string>{"almacen_seguro", "info_pantalla", "gestor_ventana"}));
}

TEST(Kiosko, UnArgumentoQueNoEsUtf16ValidoLlegaVacio) {
  const wchar_t invalido[] = {L'a', 0xD800, L'b', 0};
  const Ejecucion e = ejecutarKiosko(std::wstring(L"antes ") + invalido + L" despu\u00e9s");
  ASSERT_EQ(e.resultado.codigo, 0u) << e.resultado.error;
  // The invalid argument becomes empty as a whole, without keeping its valid "a" and "b", and it
  // is not dropped, so the arguments after it keep their positions.
  EXPECT_EQ(prueba::valores(e.informe, "argumento"), enHex({"antes", "", "despu\xc3\xa9s"}));
}

TEST(Kiosko, SinMotorOSinVistaTerminaConUnoYLoDiceEnLaSalidaDeErrores) {
  // Both failures must look the same from outside: exit code 1 and the same line on standard
  // error.
  for (const wchar_t* fallo : {L"motor", L"vista"}) {
    const Ejecucion e = ejecutarKiosko(L"", fallo);
    ASSERT_TRUE(e.resultado.terminado) << prueba::utf8(fallo);
    EXPECT_EQ(e.resultado.codigo, 1u) << prueba::utf8(fallo);
    // One line of its own; standard error is a text stream, so it ends in CR LF.
    EXPECT_NE(("\n" + e.resultado.error).find("\nFailed to create view controller.\r\n"), std::string::npos)
        << prueba::utf8(fallo) << ": " << e.resultado.error;
    EXPECT_TRUE(e.informe.empty()) << "no engine ran";
  }
}

// The program file's resources, read as Windows reads them.
class Recursos : public testing::Test {
protected:
  void SetUp() override {
    // Mapped as data only, so none of the program's code runs, yet the handle still works for the
    // resource functions and LoadImageW.
    _modulo = ::LoadLibraryExW(programa().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(_modulo, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp fails, and then there is no module to free.
    if (_modulo) ::FreeLibrary(_modulo);
  }

  // Returns a copy of the resource's bytes, or an empty string if it does not exist. The size is
  // passed explicitly because binary resources contain zero bytes. Note that FindResourceW takes
  // the name before the type, the reverse of this method.
  std::string recurso(LPCWSTR tipo, LPCWSTR nombre) {
    HRSRC r = ::FindResourceW(_modulo, nombre, tipo);
    if (!r) return {};
    HGLOBAL g = ::LoadResource(_modulo, r);
    return std::string(static_cast<const char*>(::LockResource(g)), ::SizeofResource(_modulo, r));
  }

  HMODULE _modulo = nullptr;
};

#pragma pack(push, 2)
// One entry of the icon directory as stored in the resource. Packing to 2 keeps it at 14 bytes (4
// + 2 + 2 + 4 + 2); default alignment would pad it to 16 and shift the entries after the first.
struct EntradaGrupoIcono {
  BYTE ancho, alto, colores, reservado;
  WORD planos, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(Recursos, GrupoDeIconos101ConSieteImagenesPng) {
  const std::string grupo = recurso(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
  ASSERT_GE(grupo.size(), 6u);
  WORD cuenta = 0;
  // The directory starts with three 16-bit fields, and the image count is the third, at offset 4.
  // With seven images the whole resource is 6 + 7 * 14 = 104 bytes.
  std::memcpy(&cuenta, grupo.data() + 4, 2);
  ASSERT_EQ(cuenta, 7);
  ASSERT_EQ(grupo.size(), 6 + 7 * sizeof(EntradaGrupoIcono));
  std::vector<int> lados;
  for (int i = 0; i < cuenta; ++i) {
    EntradaGrupoIcono e;
    // Copied out rather than cast, since entries begin at offsets such as 6 and 20, which are not
    // aligned for the DWORD inside.
    std::memcpy(&e, grupo.data() + 6 + i * sizeof(e), sizeof(e));
    // The size is stored in one byte, which cannot hold 256, so the format uses 0 for it.
    const int lado = e.ancho == 0 ? 256 : e.ancho;
    lados.push_back(lado);
    EXPECT_EQ(e.alto == 0 ? 256 : e.alto, lado);
    EXPECT_EQ(e.bits, 32);
    const std::string imagen = recurso(RT_ICON, MAKEINTRESOURCEW(e.id));
    ASSERT_GT(imagen.size(), 24u);
    EXPECT_EQ(imagen.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // IHDR: width and height big-endian, 8 bits per channel, colour type 6 (RGBA).
    const auto be = [&](size_t i) {
      // The casts keep bytes of 0x80 and above from being sign-extended. For a width of 256 the
      // bytes are 00 00 01 00, which gives 1 << 8.
      return (unsigned char)imagen[i] << 24 | (unsigned char)imagen[i + 1] << 16 | (unsigned char)imagen[i + 2] << 8 |
             (unsigned char)imagen[i + 3];
    };
    // Width sits at offset 16, after the 8-byte signature and the chunk's 4-byte length and 4-byte
    // type; height follows at 20.
    EXPECT_EQ(be(16), lado);
    EXPECT_EQ(be(20), lado);
    EXPECT_EQ(imagen[24], 8);
    EXPECT_EQ(imagen[25], 6);
  }
  EXPECT_EQ(lados, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
  // The system can make icons of it.
  for (int lado : {16, 48, 256}) {
    // Loaded without LR_SHARED, so the icon belongs to the test and must be destroyed here.
    HANDLE icono = ::LoadImageW(_modulo, MAKEINTRESOURCEW(101), IMAGE_ICON, lado, lado, 0);
    EXPECT_NE(icono, nullptr) << lado;
    if (icono) ::DestroyIcon(static_cast<HICON>(icono));
  }
}

TEST_F(Recursos, InformacionDeVersion) {
  const std::wstring ruta = programa();
  DWORD ignorado = 0;
  const DWORD tamano = ::GetFileVersionInfoSizeW(ruta.c_str(), &ignorado);
  ASSERT_GT(tamano, 0u);
  // The pointers that VerQueryValueW returns below point into this buffer, so it has to outlive
  // them.
  std::vector<unsigned char> datos(tamano);
  ASSERT_TRUE(::GetFileVersionInfoW(ruta.c_str(), 0, tamano, datos.data()));

  VS_FIXEDFILEINFO* fijo = nullptr;
  UINT largo = 0;
  ASSERT_TRUE(::VerQueryValueW(datos.data(), L"\\", reinterpret_cast<void**>(&fijo), &largo));
  EXPECT_EQ(fijo->dwFileVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fijo->dwFileVersionLS, MAKELONG(2, 1));
  EXPECT_EQ(fijo->dwProductVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fijo->dwProductVersionLS, MAKELONG(2, 1));

  WORD* traduccion = nullptr;
  ASSERT_TRUE(
      ::VerQueryValueW(datos.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&traduccion), &largo));
  // The length is in bytes: 4 means exactly one pair of language and code page. In hex the pair
  // forms the "040904e4" block name used below.
  ASSERT_EQ(largo, 4u);
  EXPECT_EQ(traduccion[0], 0x0409);
  EXPECT_EQ(traduccion[1], 0x04e4);

  // A missing entry gives "<falta>" instead of a null pointer, so it shows up as an ordinary
  // mismatch. wcsnlen drops the terminator and never reads beyond the reported length.
  const auto texto = [&](const std::wstring& nombre) {
    wchar_t* valor = nullptr;
    UINT n = 0;
    if (!::VerQueryValueW(datos.data(), (L"\\StringFileInfo\\040904e4\\" + nombre).c_str(),
                          reinterpret_cast<void**>(&valor), &n))
      return std::string("<falta>");
    return prueba::utf8(std::wstring(valor, wcsnlen(valor, n)));
  };
  EXPECT_EQ(texto(L"CompanyName"), "Tarvelo");
  EXPECT_EQ(texto(L"FileDescription"), "Tarvelo Kiosko");
  EXPECT_EQ(texto(L"FileVersion"), "1.0.1+2");
  EXPECT_EQ(texto(L"InternalName"), "tarvelo_kiosko");
  EXPECT_EQ(texto(L"OriginalFilename"), "tarvelo_kiosko.exe");
  EXPECT_EQ(texto(L"ProductName"), "Tarvelo Kiosko");
  EXPECT_EQ(texto(L"ProductVersion"), "1.0.1+2");
  EXPECT_NE(texto(L"LegalCopyright").find("Tarvelo"), std::string::npos);
}

TEST_F(Recursos, ManifiestoSinElevacionConscienteDelDpiYParaWindows10) {
  const std::string manifiesto = recurso(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifiesto.empty());
  // Matched as one piece of text, so the attributes' order and spacing in the manifest matter too.
  EXPECT_NE(manifiesto.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
  EXPECT_NE(manifiesto.find(">PerMonitorV2<"), std::string::npos);
  // The identifier by which a manifest declares support for Windows 10.
  EXPECT_NE(manifiesto.find("Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\""), std::string::npos);
}

namespace {

// A kiosk left running: the stand-in engine keeps its window until it is closed or the process is
// ended. Ended by force at the end of the scope.
class KioskoAbierto {
public:
  KioskoAbierto() {
    STARTUPINFOW inicio{};
    inicio.cb = sizeof(inicio);
    // CreateProcessW may write to the command line it is given, so it needs a modifiable buffer.
    // The child inherits this process's environment, so variables must be set before the object is
    // constructed.
    std::wstring linea = L"\"" + programa() + L"\"";
    _abierto = ::CreateProcessW(nullptr, linea.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &inicio, &_p);
  }
  ~KioskoAbierto() { terminar(); }
  bool abierto() const { return _abierto; }
  DWORD id() const { return _p.dwProcessId; }
  // A wait of zero milliseconds does not block; it times out exactly while the process is still
  // running.
  bool vivo() const { return _p.hProcess && ::WaitForSingleObject(_p.hProcess, 0) == WAIT_TIMEOUT; }
  // Can be called more than once: the handles are cleared at the end, so the destructor does
  // nothing after an explicit call. Termination is asynchronous, hence the wait before the handles
  // are closed.
  void terminar() {
    if (!_p.hProcess) return;
    ::TerminateProcess(_p.hProcess, 9);  // as Task Manager's "End task" or a power cut would
    ::WaitForSingleObject(_p.hProcess, 10000);
    ::CloseHandle(_p.hThread);
    ::CloseHandle(_p.hProcess);
    _p = {};
  }

private:
  PROCESS_INFORMATION _p{};
  bool _abierto = false;
};

HWND ventanaDelProceso(DWORD proceso) {
  // The callback is a captureless lambda, as EnumWindows needs a plain function pointer, so the
  // process sought and the window found travel through the LPARAM.
  struct Busqueda {
    DWORD proceso;
    HWND ventana;
  } b{proceso, nullptr};
  ::EnumWindows(
      [](HWND v, LPARAM datos) -> BOOL {
        auto* b = reinterpret_cast<Busqueda*>(datos);
        DWORD p = 0;
        ::GetWindowThreadProcessId(v, &p);
        wchar_t clase[64] = {};
        ::GetClassNameW(v, clase, 64);
        // TRUE continues the enumeration. The class is checked as well as the process, because a
        // process can own other top-level windows. Hidden windows are enumerated too, so the
        // kiosk's can be found before its first frame.
        if (p != b->proceso || std::wstring(clase) != L"VORELL_RUNNER_WIN32_WINDOW") return TRUE;
        b->ventana = v;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&b));
  return b.ventana;
}

}  // namespace

// One kiosk per store: a second start on the same store brings the running kiosk's window to the
// front and ends with 0 before its engine starts; a kiosk on another store runs beside it; after the
// first is ended by force, the next start on its store runs at once.
TEST(Kiosko, UnSoloKioskoPorAlmacen) {
  prueba::CarpetaTemporal carpeta(L"tarvelo-kiosko");
  prueba::VariableEntorno datos(L"TARVELO_DATOS", carpeta / L"almacen");
  // Left without a script so the first kiosk stays open; this must come before primero, which
  // takes its environment when it starts.
  prueba::VariableEntorno guion(L"VORELL_PRUEBA_GUION", std::nullopt);
  KioskoAbierto primero;
  ASSERT_TRUE(primero.abierto());
  // Announced once its window exists: the guard's file names its process.
  ASSERT_TRUE(prueba::bombearHasta(
      [&] { return prueba::leerArchivo(carpeta / L"almacen\\kiosko.lock") == std::to_string(primero.id()); }, 30000));
  // One lookup is enough, without polling, since the lock file names the process only once the
  // window exists.
  HWND ventana = ventanaDelProceso(primero.id());
  ASSERT_NE(ventana, nullptr);
  ASSERT_TRUE(prueba::bombearHasta([&] { return ::IsWindowVisible(ventana) != FALSE; }, 30000));

  // Affects only processes started from here on. If a second start wrongly got through to the
  // engine, it would close by itself and leave a report, rather than hang.
  prueba::VariableEntorno guionCerrar(L"VORELL_PRUEBA_GUION", std::wstring(L"cerrar"));
  // Done twice to show that a refused start leaves the first kiosk's hold on the store intact.
  for (int vez = 0; vez < 2; ++vez) {
    prueba::VariableEntorno informe(L"VORELL_PRUEBA_INFORME", carpeta / L"segundo.txt");
    const prueba::Resultado r = prueba::ejecutar(L"\"" + programa() + L"\"", 30000);
    ASSERT_TRUE(r.terminado);
    EXPECT_EQ(r.codigo, 0u) << r.error;
    EXPECT_NE(r.error.find("El kiosko ya está abierto"), std::string::npos) << r.error;
    EXPECT_FALSE(prueba::existe(carpeta / L"segundo.txt")) << "the second start never reached the engine";
    EXPECT_EQ(::GetForegroundWindow(), ventana);
  }
  EXPECT_TRUE(primero.vivo());

  {
    // Limited to this block, so the last start below is on the first store again.
    prueba::VariableEntorno otroAlmacen(L"TARVELO_DATOS", carpeta / L"otro");
    prueba::VariableEntorno informe(L"VORELL_PRUEBA_INFORME", carpeta / L"otro.txt");
    const prueba::Resultado r = prueba::ejecutar(L"\"" + programa() + L"\"", 30000);
    ASSERT_TRUE(r.terminado);
    EXPECT_EQ(r.codigo, 0u) << r.error;
    EXPECT_EQ(uno(prueba::leerInforme(carpeta / L"otro.txt"), "cuadros"), "1");
  }

  // Returns after waiting for the process to end. A terminated process runs no cleanup code, so
  // the next start has to cope with whatever it left in the store.
  primero.terminar();
  prueba::VariableEntorno informe(L"VORELL_PRUEBA_INFORME", carpeta / L"despues.txt");
  const prueba::Resultado r = prueba::ejecutar(L"\"" + programa() + L"\"", 30000);
  ASSERT_TRUE(r.terminado);
  EXPECT_EQ(r.codigo, 0u) << r.error;
  EXPECT_EQ(uno(prueba::leerInforme(carpeta / L"despues.txt"), "cuadros"), "1");
}
