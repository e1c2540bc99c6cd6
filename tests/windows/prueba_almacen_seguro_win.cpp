// The secure store on Windows: DPAPI-protected files, one per key, in a real folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include "almacen_seguro_archivos.h"
#include "almacen_seguro_win.h"
#include "utilidades.h"

using tarvelo::AlmacenSeguro;
using tarvelo::ErrorAlmacen;

namespace {

// Lists files and subfolders alike, without "." and "..". A folder that cannot be listed gives an
// empty vector, the same as an empty folder, so an empty result alone does not prove that the
// folder exists.
std::vector<std::wstring> archivos(const std::wstring& carpeta) {
  std::vector<std::wstring> nombres;
  WIN32_FIND_DATAW datos;
  HANDLE h = ::FindFirstFileW((carpeta + L"\\*").c_str(), &datos);
  if (h == INVALID_HANDLE_VALUE) return nombres;
  do {
    const std::wstring n = datos.cFileName;
    if (n != L"." && n != L"..") nombres.push_back(n);
  } while (::FindNextFileW(h, &datos));
  ::FindClose(h);
  // FindNextFileW promises no order across file systems; sorting lets the tests compare against
  // literal vectors. The order is by code unit, so a name with a leading dot comes before one
  // starting with a letter.
  std::sort(nombres.begin(), nombres.end());
  return nombres;
}

// Holds a file open the way another program would: nobody may delete or replace it meanwhile.
HANDLE retener(const std::wstring& ruta) {
  // Sharing only FILE_SHARE_READ makes any delete, rename or open for writing fail until the
  // handle closes, while readers still get in. The file must already exist, and the caller owns
  // the handle.
  return ::CreateFileW(ruta.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// GoogleTest builds a new fixture for each test, so stores opened through `abrir` share a folder
// within one test only.
class AlmacenSeguroWin : public testing::Test {
protected:
  // `esperar` stands in for the pause between attempts and receives the attempt number. The
  // default returns at once, so a test that meets a busy file does not sleep.
  std::shared_ptr<AlmacenSeguro> abrir(std::function<void(int)> esperar = [](int) {}) {
    return tarvelo::abrirAlmacenSeguroWin(_carpeta.ruta(), std::move(esperar));
  }

  prueba::CarpetaTemporal _carpeta{L"tarvelo-almacen"};
};

}  // namespace

TEST_F(AlmacenSeguroWin, GuardaYLeeValoresCifrados) {
  auto almacen = abrir();
  EXPECT_EQ(almacen->leer("token"), std::nullopt);
  // The empty string must come back as a value, not as nullopt. The explicit length 3 keeps the
  // bytes after the NUL. The literals are split because the "a" after \xad is a hex digit and
  // would be read as part of the escape.
  const std::string valores[] = {"", "abc123",
                                 "Compa\xc3\xb1\xc3\xad"
                                 "a \xf0\x9f\x95\x92",
                                 std::string("a\0b", 3), std::string(200000, 'x')};
  // Each value overwrites the previous one under the same key: the 3-byte value follows a 15-byte
  // one, so a leftover tail would show.
  for (const auto& valor : valores) {
    almacen->escribir("token", valor);
    EXPECT_EQ(almacen->leer("token"), valor);
  }
  almacen->escribir("empresaNombre",
                    "Panader\xc3\xad"
                    "a El Trigal");
  // A new instance reads what an earlier one wrote; nothing is stored in the clear.
  auto otro = abrir();
  EXPECT_EQ(otro->leer("empresaNombre"),
            "Panader\xc3\xad"
            "a El Trigal");
  EXPECT_EQ(prueba::leerArchivo(_carpeta / L"empresaNombre").find("El Trigal"), std::string::npos);
  EXPECT_EQ(archivos(_carpeta.ruta()), (std::vector<std::wstring>{L"empresaNombre", L"token"}))
      << "one file per key and no temporary file left";
}

TEST_F(AlmacenSeguroWin, ReemplazarUnaClaveNoTocaLasDemas) {
  auto almacen = abrir();
  almacen->escribir("cola", "[1]");
  almacen->escribir("recientes", "[2]");
  almacen->escribir("cola", "[1,3]");
  EXPECT_EQ(almacen->leer("cola"), "[1,3]");
  EXPECT_EQ(almacen->leer("recientes"), "[2]");
}

TEST_F(AlmacenSeguroWin, BorraClavesYBorrarTodoSoloQuitaArchivosDeClave) {
  auto almacen = abrir();
  almacen->escribir("token", "t");
  almacen->escribir("adminHash", "h");
  almacen->escribir("plantilla", "[]");
  almacen->borrar("token");
  EXPECT_EQ(almacen->leer("token"), std::nullopt);
  EXPECT_NO_THROW(almacen->borrar("token")) << "deleting an absent key is fine";

  // The dot keeps this name from being a valid key, but "subcarpeta" has a key's form: it must
  // survive because it is a folder.
  prueba::escribirArchivo(_carpeta / L"notas.txt", "de otro programa");
  ::CreateDirectoryW((_carpeta / L"subcarpeta").c_str(), nullptr);
  almacen->borrarTodo();
  EXPECT_EQ(almacen->leer("adminHash"), std::nullopt);
  EXPECT_EQ(almacen->leer("plantilla"), std::nullopt);
  EXPECT_EQ(archivos(_carpeta.ruta()), (std::vector<std::wstring>{L"notas.txt", L"subcarpeta"}));
}

TEST_F(AlmacenSeguroWin, RechazaClavesQueNoSonNombresSeguros) {
  auto almacen = abrir();
  // Covers path separators, a drive prefix, dots, spaces, non-ASCII letters and an embedded NUL,
  // which a C string would cut to the valid key "a". 65 characters is one over the limit; the
  // 64-character key further down is accepted.
  const std::string claves[] = {"",
                                "..\\fuera",
                                "../fuera",
                                "a.b",
                                "con espacio",
                                "C:x",
                                "a\\b",
                                "\xc3\xb1",
                                std::string(65, 'k'),
                                std::string("a\0b", 3)};
  for (const std::string& clave : claves) {
    EXPECT_THROW(almacen->escribir(clave, "v"), ErrorAlmacen) << clave;
    // Reading a bad key must throw rather than answer nullopt, which would pass for an absent key.
    EXPECT_THROW(almacen->leer(clave), ErrorAlmacen) << clave;
    EXPECT_THROW(almacen->borrar(clave), ErrorAlmacen) << clave;
  }
  EXPECT_NO_THROW(almacen->escribir(std::string(64, 'k'), "v"));
  EXPECT_EQ(archivos(_carpeta.ruta()).size(), 1u);
}

TEST_F(AlmacenSeguroWin, AlAbrirQuitaTemporalesDeEscriturasInterrumpidas) {
  {
    auto almacen = abrir();
    almacen->escribir("token", "bueno");
  }
  // A leading dot together with the .tmp ending marks a leftover of the store. "informe.tmp" lacks
  // the dot, so opening the store leaves it alone.
  prueba::escribirArchivo(_carpeta / L".token.1234-5-0.tmp", "a medias");
  prueba::escribirArchivo(_carpeta / L"informe.tmp", "no es nuestro");
  auto almacen = abrir();
  EXPECT_EQ(almacen->leer("token"), "bueno");
  EXPECT_EQ(archivos(_carpeta.ruta()), (std::vector<std::wstring>{L"informe.tmp", L"token"}));
}

TEST_F(AlmacenSeguroWin, UnValorAlteradoOCopiadoAOtraClaveEsUnError) {
  auto almacen = abrir();
  almacen->escribir("token", "secreto");
  ::CopyFileW((_carpeta / L"token").c_str(), (_carpeta / L"dispositivo").c_str(), FALSE);
  // The copy is an intact blob made by the same user, so only a tie between the value and its key
  // can make this read fail.
  EXPECT_THROW(almacen->leer("dispositivo"), ErrorAlmacen);
  prueba::escribirArchivo(_carpeta / L"token", "no es un blob de DPAPI");
  EXPECT_THROW(almacen->leer("token"), ErrorAlmacen);
}

TEST_F(AlmacenSeguroWin, EsperaAQueOtroProgramaSuelteElArchivo) {
  // The callback captures both variables by reference, so they are declared before the store that
  // keeps it.
  std::vector<int> esperas;
  HANDLE retenido = INVALID_HANDLE_VALUE;
  auto almacen = abrir([&](int intento) {
    esperas.push_back(intento);
    if (intento == 2) ::CloseHandle(retenido);  // the other program lets go during the second wait
  });
  // Nothing holds the file yet, so this write adds no waits; it also creates the file that
  // `retener` needs to find.
  almacen->escribir("token", "viejo");
  retenido = retener(_carpeta / L"token");
  ASSERT_NE(retenido, INVALID_HANDLE_VALUE);
  almacen->escribir("token", "nuevo");
  EXPECT_EQ(almacen->leer("token"), "nuevo");
  // Attempts 1 and 2 find the file held, the handle closes during wait 2, and attempt 3 succeeds.
  EXPECT_EQ(esperas, (std::vector<int>{1, 2}));

  esperas.clear();
  retenido = retener(_carpeta / L"token");
  almacen->borrar("token");
  EXPECT_EQ(almacen->leer("token"), std::nullopt);
  EXPECT_EQ(esperas, (std::vector<int>{1, 2}));
}

TEST_F(AlmacenSeguroWin, SiElArchivoSigueRetenidoFallaSinPerderElValorAnterior) {
  int esperas = 0;
  auto almacen = abrir([&](int) { ++esperas; });
  almacen->escribir("token", "viejo");
  HANDLE retenido = retener(_carpeta / L"token");
  ASSERT_NE(retenido, INVALID_HANDLE_VALUE);
  EXPECT_THROW(almacen->escribir("token", "nuevo"), ErrorAlmacen);
  EXPECT_THROW(almacen->borrar("token"), ErrorAlmacen);
  // There is a wait between attempts but none after the last, so n attempts give n - 1 waits,
  // counted once for the write and once for the delete. A limit of 5 would give 8.
  EXPECT_EQ(esperas, 2 * (tarvelo::kIntentosArchivoOcupado - 1)) << "bounded";
  ::CloseHandle(retenido);
  EXPECT_EQ(almacen->leer("token"), "viejo");
  EXPECT_EQ(archivos(_carpeta.ruta()), (std::vector<std::wstring>{L"token"})) << "no temporary file left";
}

TEST(ReintentarSiOcupado, SoloReintentaLosErroresDeArchivoOcupadoYConLimite) {
  struct Caso {
    std::vector<DWORD> respuestas;  // what each attempt answers; the last one repeats
    DWORD resultado;
    int intentos;
  };
  const int n = tarvelo::kIntentosArchivoOcupado;
  // Sharing violation, access denied and lock violation all count as busy: three of them and then
  // success make 4 attempts. Any other error ends the loop at once and is the one returned, as
  // with the full disk on attempt 2.
  const Caso casos[] = {
      {{ERROR_SUCCESS}, ERROR_SUCCESS, 1},
      {{ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, ERROR_LOCK_VIOLATION, ERROR_SUCCESS}, ERROR_SUCCESS, 4},
      {{ERROR_SHARING_VIOLATION}, ERROR_SHARING_VIOLATION, n},
      {{ERROR_FILE_NOT_FOUND}, ERROR_FILE_NOT_FOUND, 1},
      {{ERROR_SHARING_VIOLATION, ERROR_DISK_FULL}, ERROR_DISK_FULL, 2},
  };
  for (const auto& c : casos) {
    int intentos = 0;
    std::vector<int> esperas;
    // The index stops at the last answer while `intentos` keeps counting, so a single sharing
    // violation repeats until the limit is reached.
    const DWORD r = tarvelo::reintentarSiOcupado(
        [&] { return c.respuestas[std::min<size_t>(intentos++, c.respuestas.size() - 1)]; },
        [&](int i) { esperas.push_back(i); });
    EXPECT_EQ(r, c.resultado);
    EXPECT_EQ(intentos, c.intentos);
    EXPECT_EQ(esperas.size(), static_cast<size_t>(c.intentos - 1));
  }
}

TEST(CarpetaAlmacen, TarveloDatosOLaCarpetaLocalDelUsuario) {
  {
    prueba::VariableEntorno datos(L"TARVELO_DATOS", std::wstring(L"D:\\Datos\\Kiosko \u00f1"));
    EXPECT_EQ(tarvelo::carpetaAlmacenPorDefecto(), "D:\\Datos\\Kiosko \xc3\xb1");
  }
  prueba::VariableEntorno datos(L"TARVELO_DATOS", std::nullopt);
  PWSTR local = nullptr;
  ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
  // The text is copied before the shell's buffer is released with CoTaskMemFree.
  const std::string esperado = prueba::utf8(local) + "\\Tarvelo\\Kiosko\\almacen";
  ::CoTaskMemFree(local);
  EXPECT_EQ(tarvelo::carpetaAlmacenPorDefecto(), esperado);
}

TEST(CarpetaAlmacen, SeCreaConSusCarpetasIntermedias) {
  prueba::CarpetaTemporal base(L"tarvelo-anidada");
  const std::wstring carpeta = base / L"Tarvelo\\Kiosko\\almacen \u00f1";
  auto almacen = tarvelo::abrirAlmacenSeguro(prueba::utf8(carpeta));
  almacen->escribir("token", "t");
  EXPECT_TRUE(prueba::existe(carpeta + L"\\token"));

  prueba::escribirArchivo(base / L"archivo", "no es una carpeta");
  // A plain file where the folder should be must fail on opening, not at the first write.
  EXPECT_THROW(tarvelo::abrirAlmacenSeguro(prueba::utf8(base / L"archivo")), ErrorAlmacen);
}

// A store that can no longer be read is set aside whole: every file but the one-kiosk guard (held
// open by the running kiosk, as the host holds it) moves into a dated folder beside it, where it still
// decrypts; the store is empty afterwards and can be written again.
TEST_F(AlmacenSeguroWin, ApartarMueveTodoMenosLaGuardia) {
  auto almacen = abrir();
  almacen->escribir("token", "tok-viejo");
  almacen->escribir("cola", "[{\"idLocal\":\"a1\"}]");
  const std::wstring guardia = _carpeta / L"kiosko.lock";
  // Without FILE_SHARE_DELETE the guard cannot be moved while this handle is open, so `apartar`
  // has to succeed around it.
  HANDLE h = ::CreateFileW(guardia.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  const std::wstring destino = prueba::utf16(almacen->apartar());
  ::CloseHandle(h);
  // rfind with position 0 tests for a prefix: the new folder is a sibling of the store, not inside
  // it.
  EXPECT_EQ(destino.rfind(_carpeta.ruta() + L"-apartado-", 0), 0u) << prueba::utf8(destino);
  EXPECT_EQ(archivos(_carpeta.ruta()), std::vector<std::wstring>{L"kiosko.lock"});
  EXPECT_EQ(archivos(destino), (std::vector<std::wstring>{L"cola", L"token"}));
  EXPECT_EQ(almacen->leer("token"), std::nullopt);
  almacen->escribir("token", "tok-nuevo");
  EXPECT_EQ(almacen->leer("token"), "tok-nuevo");

  auto apartado = tarvelo::abrirAlmacenSeguroWin(destino, [](int) {});
  EXPECT_EQ(apartado->leer("token"), "tok-viejo");
  EXPECT_EQ(apartado->leer("cola"), "[{\"idLocal\":\"a1\"}]");
  // A second set-aside within the same second gets a folder of its own.
  const std::wstring otro = prueba::utf16(almacen->apartar());
  EXPECT_NE(otro, destino);
  // Both folders lie outside the fixture's own folder, so the test removes them itself, files
  // first because RemoveDirectoryW needs an empty folder.
  for (const auto& carpeta : {destino, otro}) {
    for (const auto& n : archivos(carpeta)) ::DeleteFileW((carpeta + L"\\" + n).c_str());
    ::RemoveDirectoryW(carpeta.c_str());
  }
}
