// The module's Windows platform services: version information, folders, wake lock, the PC's
// description, processes and the outcome sounds. This program carries the host's version information.
#include <gtest/gtest.h>

#include <windows.h>

#include <mmsystem.h>

#include "plataforma/plataforma.h"
#include "plataforma/plataforma_win.h"
#include "utilidades.h"

using namespace tarvelo;

namespace {

std::wstring ayudante() { return prueba::carpetaPrograma() + L"\\registrar_argumentos.exe"; }

std::vector<std::string> enHex(const std::vector<std::string>& textos) {
  std::vector<std::string> r;
  for (const auto& t : textos) r.push_back(prueba::hex(t));
  return r;
}

// Waits for a started helper to write its record (it is not our child handle to wait on).
std::multimap<std::string, std::string> esperarRegistro(const std::wstring& ruta, const std::string& ultima) {
  std::multimap<std::string, std::string> registro;
  prueba::bombearHasta(
      [&] {
        registro = prueba::leerInforme(ruta);
        return registro.count(ultima) > 0;
      },
      30000);
  return registro;
}

}  // namespace

TEST(InfoVersion, SeparaVersionYCompilacion) {
  struct Caso {
    const char* texto;
    const char* version;
    const char* build;
  };
  for (const Caso& c : {Caso{"1.0.1+2", "1.0.1", "2"}, Caso{"1.0.1", "1.0.1", ""}, Caso{"2.3.0+", "2.3.0", ""},
                        Caso{"", "", ""}, Caso{"1.0+7+x", "1.0", "7+x"}}) {
    const auto v = win::separarVersionProducto(c.texto);
    EXPECT_EQ(v.version, c.version) << c.texto;
    EXPECT_EQ(v.build, c.build) << c.texto;
  }
}

TEST(InfoVersion, LeeLaVersionDeProductoDelPropioPrograma) {
  const auto v = crearInfoVersion()->leer();
  EXPECT_EQ(v.version, "1.0.1");
  EXPECT_EQ(v.build, "2");
  // A file without version information says so.
  EXPECT_EQ(win::leerVersionProducto(ayudante()), std::nullopt);
}

// What the installer or the starter left: the version an update to did not install.
TEST(InfoVersion, LeeLaActualizacionQueNoSeInstalo) {
  prueba::ValorRegistro fallida(win::kClaveProducto, win::kValorActualizacionFallida);
  fallida.quitar();
  EXPECT_EQ(crearInfoVersion()->leer().actualizacionFallida, "");
  fallida.texto(L"1.0.3");
  const auto v = crearInfoVersion()->leer();
  EXPECT_EQ(v.actualizacionFallida, "1.0.3");
  EXPECT_EQ(v.version, "1.0.1");
  fallida.dword(3);
  EXPECT_EQ(crearInfoVersion()->leer().actualizacionFallida, "");
}

TEST(Directorios, TemporalSinSeparadorFinal) {
  EXPECT_EQ(win::sinSeparadorFinal(L"C:\\Users\\Ana\\AppData\\Local\\Temp\\"), L"C:\\Users\\Ana\\AppData\\Local\\Temp");
  EXPECT_EQ(win::sinSeparadorFinal(L"C:\\Windows\\TEMP\\"), L"C:\\Windows\\TEMP");
  EXPECT_EQ(win::sinSeparadorFinal(L"C:\\"), L"C:");
  EXPECT_EQ(win::sinSeparadorFinal(L"\\\\servidor\\tmp\\"), L"\\\\servidor\\tmp");

  const std::string temporal = crearDirectorios()->temporal();
  ASSERT_FALSE(temporal.empty());
  EXPECT_NE(temporal.back(), '\\');
  // Used as the updater uses it: the folder, a backslash and a file name.
  const std::wstring archivo = prueba::utf16(temporal) + L"\\Tarvelo-Kiosko-Setup-prueba.exe";
  prueba::escribirArchivo(archivo, "MZ");
  EXPECT_TRUE(prueba::existe(archivo));
  ::DeleteFileW(archivo.c_str());
}

TEST(BloqueoPantalla, AceptaLoQueResponde) {
  // SetThreadExecutionState answers the previous state (ES_CONTINUOUS is 0x80000000); 0 is a refusal.
  EXPECT_TRUE(win::estadoEjecucionAceptado(ES_CONTINUOUS));
  EXPECT_TRUE(win::estadoEjecucionAceptado(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED));
  EXPECT_FALSE(win::estadoEjecucionAceptado(0));
  auto bloqueo = crearBloqueoPantalla();
  EXPECT_NO_THROW(bloqueo->activar());
  EXPECT_NO_THROW(bloqueo->activar()) << "asking again is harmless";
}

TEST(Equipo, DescripcionDelSistemaConValoresDeWindows) {
  struct Caso {
    win::DatosSistema datos;
    const char* esperado;
  };
  const Caso casos[] = {
      {{L"Windows 10 Pro", L"22H2", 10, 0, 19045, 3803}, "Windows 10 Pro 22H2 (10.0.19045.3803)"},
      // Windows 11 keeps "Windows 10" in its ProductName.
      {{L"Windows 10 Pro", L"23H2", 10, 0, 22631, 2861}, "Windows 11 Pro 23H2 (10.0.22631.2861)"},
      {{L"Windows 10 Enterprise LTSC 2019", L"1809", 10, 0, 17763, 5122},
       "Windows 10 Enterprise LTSC 2019 1809 (10.0.17763.5122)"},
      {{L"Windows 10 Home", L"", 10, 0, 19041, 0}, "Windows 10 Home (10.0.19041)"},
      {{L"", L"", 10, 0, 22000, 0}, "Windows (10.0.22000)"},
      {{L"", L"", 0, 0, 0, 0}, "Windows"},
  };
  for (const auto& c : casos) EXPECT_EQ(win::describirSistema(c.datos), c.esperado);

  auto equipo = crearEquipo();
  const std::string nombre = equipo->nombreHost();
  EXPECT_FALSE(nombre.empty());
  wchar_t esperado[256];
  DWORD largo = 256;
  ASSERT_TRUE(::GetComputerNameExW(ComputerNameDnsHostname, esperado, &largo));
  EXPECT_EQ(nombre, prueba::utf8(std::wstring(esperado, largo)));
  EXPECT_NE(equipo->descripcionSistema().find("Windows"), std::string::npos) << equipo->descripcionSistema();
}

TEST(Procesos, CitaArgumentosComoLosLeeElSistema) {
  const std::vector<std::wstring> argumentos = {L"simple",
                                                L"",
                                                L"con espacio",
                                                L"tab\tulador",
                                                L"comilla\"dentro",
                                                L"\"",
                                                L"barra\\final\\",
                                                L"\\\\servidor\\ruta con espacio\\",
                                                L"a\\\\\"b",
                                                L"\\\"",
                                                L"a\u00f1o \u00d1and\u00fa",
                                                L"\U0001F552 hora",
                                                L"/ACTUALIZACION=1"};
  const std::wstring linea = win::lineaDeOrdenes(L"C:\\Program Files\\Tarvelo\\setup.exe", argumentos);
  int n = 0;
  wchar_t** partes = ::CommandLineToArgvW(linea.c_str(), &n);
  ASSERT_NE(partes, nullptr);
  ASSERT_EQ(n, static_cast<int>(argumentos.size()) + 1) << prueba::utf8(linea);
  EXPECT_STREQ(partes[0], L"C:\\Program Files\\Tarvelo\\setup.exe");
  for (size_t i = 0; i < argumentos.size(); ++i) EXPECT_EQ(partes[i + 1], argumentos[i]) << i;
  ::LocalFree(partes);

  EXPECT_EQ(win::citarArgumento(L"/VERYSILENT"), L"/VERYSILENT") << "plain arguments stay as they are";
  EXPECT_THROW(win::lineaDeOrdenes(L"C:\\mal\"nombre.exe", {}), ErrorPlataforma);
  EXPECT_THROW(win::lineaDeOrdenes(L"", {}), ErrorPlataforma);
}

TEST(Procesos, ElInstaladorRecibeExactamenteSusCincoArgumentos) {
  prueba::CarpetaTemporal carpeta(L"Tarvelo Descargas \u00f1");
  // Like the downloaded installer: a program in a folder whose name has a space and an ñ.
  const std::wstring instalador = carpeta / L"Tarvelo-Kiosko-Setup-1.0.2.exe";
  ASSERT_TRUE(::CopyFileW(ayudante().c_str(), instalador.c_str(), FALSE));
  prueba::VariableEntorno registro(L"TARVELO_PRUEBA_REGISTRO", carpeta / L"registro.txt");

  const std::vector<std::string> argumentos = {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                                               "/ACTUALIZACION=1"};
  crearProcesos()->iniciar(prueba::utf8(instalador), argumentos);
  const auto r = esperarRegistro(carpeta / L"registro.txt", "cmd");
  EXPECT_EQ(prueba::valores(r, "argv"), enHex(argumentos));
  EXPECT_EQ(prueba::valores(r, "cmd"), enHex(argumentos));
}

TEST(Procesos, ArgumentosDificilesLleganIgual) {
  prueba::CarpetaTemporal carpeta(L"tarvelo-procesos");
  prueba::VariableEntorno registro(L"TARVELO_PRUEBA_REGISTRO", carpeta / L"registro.txt");
  const std::vector<std::string> argumentos = {
      "", "con espacio", "comilla\"dentro", "barra\\final\\", "a\\\\\"b", "a\xc3\xb1o \xf0\x9f\x95\x92"};
  crearProcesos()->iniciar(prueba::utf8(ayudante()), argumentos);
  const auto r = esperarRegistro(carpeta / L"registro.txt", "cmd");
  EXPECT_EQ(prueba::valores(r, "argv"), enHex(argumentos)) << "as the C runtime reads them";
  EXPECT_EQ(prueba::valores(r, "cmd"), enHex(argumentos)) << "as CommandLineToArgvW reads them";
}

TEST(Procesos, IniciarVuelveEnCuantoElProcesoArranca) {
  prueba::CarpetaTemporal carpeta(L"tarvelo-procesos");
  const std::wstring nombreEvento = L"tarvelo-prueba-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE evento = ::CreateEventW(nullptr, TRUE, FALSE, nombreEvento.c_str());
  ASSERT_NE(evento, nullptr);
  prueba::VariableEntorno registro(L"TARVELO_PRUEBA_REGISTRO", carpeta / L"registro.txt");
  prueba::VariableEntorno esperar(L"TARVELO_PRUEBA_ESPERAR", nombreEvento);

  // The helper waits for the event, which is only set after iniciar has returned.
  crearProcesos()->iniciar(prueba::utf8(ayudante()), {"uno"});
  ::SetEvent(evento);
  const auto r = esperarRegistro(carpeta / L"registro.txt", "fin");
  EXPECT_EQ(prueba::valores(r, "fin"), (std::vector<std::string>{"1"}));
  ::CloseHandle(evento);
}

TEST(Procesos, UnProgramaQueNoExisteDaElTextoDelSistema) {
  try {
    crearProcesos()->iniciar("C:\\no\\existe\\instalador.exe", {"/VERYSILENT"});
    FAIL() << "should have thrown";
  } catch (const ErrorPlataforma& e) {
    EXPECT_NE(std::string(e.what()).find("(3)"), std::string::npos) << e.what();  // path not found
  }
}

TEST(Procesos, SalirTerminaElProcesoConSuCodigo) {
  prueba::CarpetaTemporal carpeta(L"tarvelo-procesos");
  prueba::VariableEntorno registro(L"TARVELO_PRUEBA_REGISTRO", carpeta / L"registro.txt");
  prueba::VariableEntorno salir(L"TARVELO_PRUEBA_SALIR", std::wstring(L"7"));
  const auto r = prueba::ejecutar(L"\"" + ayudante() + L"\" uno");
  ASSERT_TRUE(r.terminado);
  EXPECT_EQ(r.codigo, 7u);
  const auto registroEscrito = prueba::leerInforme(carpeta / L"registro.txt");
  EXPECT_EQ(registroEscrito.count("antes_de_salir"), 1u);
  EXPECT_EQ(registroEscrito.count("argv"), 0u) << "nothing runs after salir";
}

// The outcome sounds ship in data\sonidos beside the program, as they do here beside this test
// program, one file for each.
TEST(Sonidos, LosArchivosEstanJuntoAlPrograma) {
  EXPECT_EQ(win::carpetaSonidos(), prueba::carpetaPrograma() + L"\\data\\sonidos");
  struct Caso {
    Sonido sonido;
    const wchar_t* archivo;
  };
  const std::wstring carpeta = L"C:\\Users\\Ana\\AppData\\Local\\Programs\\Tarvelo Kiosko\\programa\\data\\sonidos";
  for (const Caso& c :
       {Caso{Sonido::registrado, L"registrado.wav"}, Caso{Sonido::guardadoSinConexion, L"sin_conexion.wav"},
        Caso{Sonido::rechazado, L"rechazado.wav"}}) {
    EXPECT_EQ(win::archivoSonido(carpeta, c.sonido), carpeta + L"\\" + c.archivo);
    EXPECT_TRUE(prueba::existe(win::archivoSonido(win::carpetaSonidos(), c.sonido))) << prueba::utf8(c.archivo);
  }
}

// Each sound starts and the call returns while it plays (asynchronous: the UI thread never waits for
// it), one cutting the other. There may be no audio device (Wine has none here), so what is certain
// is that a file that is there is never taken for missing and nothing crashes. A missing file plays
// nothing (not even the system's default sound) and the error names it.
TEST(Sonidos, SuenanLosQueHayYDiceCualFalta) {
  const auto reproductor = crearReproductorSonidos();
  ASSERT_TRUE(reproductor);
  for (const Sonido s : {Sonido::registrado, Sonido::guardadoSinConexion, Sonido::rechazado, Sonido::registrado}) {
    try {
      reproductor->reproducir(s);
    } catch (const ErrorPlataforma& e) {
      EXPECT_EQ(std::string(e.what()).find("No se encontró"), std::string::npos) << e.what();
    }
  }

  prueba::CarpetaTemporal carpeta(L"tarvelo-sonidos");
  ASSERT_TRUE(::CreateDirectoryW((carpeta / L"rechazado.wav").c_str(), nullptr));  // a folder is no sound
  const auto sinArchivos = win::crearReproductorSonidos(carpeta.ruta());
  for (const auto& [sonido, archivo] :
       {std::pair{Sonido::registrado, L"registrado.wav"}, std::pair{Sonido::rechazado, L"rechazado.wav"}}) {
    try {
      sinArchivos->reproducir(sonido);
      ADD_FAILURE() << "a missing file was not reported";
    } catch (const ErrorPlataforma& e) {
      EXPECT_NE(std::string(e.what()).find(prueba::utf8(carpeta / archivo)), std::string::npos) << e.what();
    }
  }
  ::PlaySoundW(nullptr, nullptr, 0);  // nothing left playing when the test ends
}
