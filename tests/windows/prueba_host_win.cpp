// The host's windows and helpers, in this process, with the stand-in engine.
#include <gtest/gtest.h>

#include <windows.h>

#include "engine_project.h"
#include "motor_prueba.h"
#include "tarvelo/plataforma/registro_plugins.h"
#include "utilidades.h"
#include "utils.h"
#include "vorell_window.h"
#include "win32_window.h"

namespace {

// Must match the class name that the host registers; claseRegistrada looks it up by this text.
constexpr wchar_t kClase[] = L"VORELL_RUNNER_WIN32_WINDOW";
constexpr wchar_t kTema[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Asks whether the window class is currently registered for this process's module. The tests use
// it to see that the class goes away with the last window.
bool claseRegistrada() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return ::GetClassInfoExW(::GetModuleHandleW(nullptr), kClase, &info) != 0;
}

RECT rectVentana(HWND v) {
  RECT r{};
  ::GetWindowRect(v, &r);
  return r;
}

// The child's rectangle in its parent's client coordinates.
RECT rectEnPadre(HWND hijo) {
  // Starts from screen coordinates. MapWindowPoints then converts the RECT as two points, its top
  // left and bottom right corners, which is why it is passed a count of 2.
  RECT r = rectVentana(hijo);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(hijo), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool iguales(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Takes a pending WM_QUIT off the queue without blocking and returns its exit code, or nullopt if
// there is none. The filter leaves other messages queued.
std::optional<WPARAM> sacarSalida() {
  MSG m;
  if (::PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return m.wParam;
  return std::nullopt;
}

// A window object as the host's base class makes it, with a plain child as content.
class VentanaSimple : public Win32Window {
public:
  using Win32Window::AttachContent;
};

// A WS_CHILD window cannot be created without a parent, so it starts under HWND_MESSAGE until
// AttachContent gives it the real one. Its 10x10 size differs from the client areas used here, so
// a resize shows.
HWND crearHijo() {
  return ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr,
                           nullptr);
}

}  // namespace

TEST(Utf16ToUtf8, ConvierteTextoValidoYDevuelveVacioSiNoLoEs) {
  EXPECT_EQ(Utf16ToUtf8(nullptr), "");
  EXPECT_EQ(Utf16ToUtf8(L""), "");
  EXPECT_EQ(Utf16ToUtf8(L"kiosko"), "kiosko");
  EXPECT_EQ(Utf16ToUtf8(L"a\u00f1o \u00d1and\u00fa \u20ac"),
            "a\xc3\xb1o \xc3\x91"
            "and\xc3\xba \xe2\x82\xac");
  EXPECT_EQ(Utf16ToUtf8(L"\U0001F552"), "\xf0\x9f\x95\x92");  // a surrogate pair
  // Three kinds of broken UTF-16: a high surrogate without its low one, a low one alone, and a
  // pair in the wrong order. The result is empty in all three, even where valid letters surround
  // the fault.
  const wchar_t soloAlta[] = {L'a', 0xD800, L'b', 0};
  const wchar_t soloBaja[] = {0xDC00, 0};
  const wchar_t alReves[] = {0xDC52, 0xD83D, 0};
  EXPECT_EQ(Utf16ToUtf8(soloAlta), "");
  EXPECT_EQ(Utf16ToUtf8(soloBaja), "");
  EXPECT_EQ(Utf16ToUtf8(alReves), "");
}

TEST(CommandLineArgumentsUtf8, SigueLasReglasDelSistemaSinElPrograma) {
  const wchar_t invalido[] = {L'p', L'.', L'e', L'x', L'e', L' ', 0xD800, L' ', L'o', L'k', 0};
  struct Caso {
    const wchar_t* linea;
    std::vector<std::string> esperado;
  };
  // Before a quote, each pair of backslashes yields one, and an odd one left over makes the quote
  // literal. So a\\\"b gives a\"b, while "barra final\\" ends with one backslash and closes. The
  // program name alone gives an empty list.
  const Caso casos[] = {
      {L"tarvelo_kiosko.exe", {}},
      {L"\"C:\\Program Files\\Tarvelo\\tarvelo_kiosko.exe\" uno \"dos tres\"", {"uno", "dos tres"}},
      {L"p.exe \"comilla \\\"dentro\\\"\" C:\\ruta\\ \"barra final\\\\\" a\\\\\\\"b",
       {"comilla \"dentro\"", "C:\\ruta\\", "barra final\\", "a\\\"b"}},
      {L"p.exe a\u00f1o \U0001F552 \"\"", {"a\xc3\xb1o", "\xf0\x9f\x95\x92", ""}},
      {invalido, {"", "ok"}},
  };
  for (const auto& caso : casos)
    EXPECT_EQ(CommandLineArgumentsUtf8(caso.linea), caso.esperado) << prueba::utf8(caso.linea);
}

TEST(ApplyTitleBarTheme, OscuroSoloConCeroYNadaSiNoHayValor) {
  // Only a value of 0 that was read successfully asks for a dark title bar; other values ask for a
  // light one.
  EXPECT_EQ(DarkTitleBarForTheme(ERROR_SUCCESS, 0), std::optional<BOOL>(TRUE));
  EXPECT_EQ(DarkTitleBarForTheme(ERROR_SUCCESS, 1), std::optional<BOOL>(FALSE));
  EXPECT_EQ(DarkTitleBarForTheme(ERROR_SUCCESS, 2), std::optional<BOOL>(FALSE));
  // The failure cases pass 0 on purpose: if the status were ignored, that 0 would wrongly mean
  // dark.
  EXPECT_EQ(DarkTitleBarForTheme(ERROR_FILE_NOT_FOUND, 0), std::nullopt);
  EXPECT_EQ(DarkTitleBarForTheme(ERROR_UNSUPPORTED_TYPE, 0), std::nullopt);
}

TEST(ApplyTitleBarTheme, LeeElValorDelUsuarioSoloComoDword) {
  prueba::ValorRegistro valor(kTema, L"AppsUseLightTheme");
  // Starts at a value the test never stores, so the first check proves that the function wrote to
  // it.
  DWORD leido = 7;
  valor.dword(0);
  EXPECT_EQ(ReadAppsUseLightTheme(&leido), ERROR_SUCCESS);
  EXPECT_EQ(leido, 0u);
  valor.dword(1);
  EXPECT_EQ(ReadAppsUseLightTheme(&leido), ERROR_SUCCESS);
  EXPECT_EQ(leido, 1u);
  valor.quitar();
  EXPECT_EQ(ReadAppsUseLightTheme(&leido), ERROR_FILE_NOT_FOUND);
  // The text "0" must be reported as the wrong type, not converted to the number.
  valor.texto(L"0");
  EXPECT_EQ(ReadAppsUseLightTheme(&leido), ERROR_UNSUPPORTED_TYPE);
}

TEST(OpenWindow, EscalaYTruncaLasMedidas) {
  struct Caso {
    unsigned dpi;
    int origen, ancho, alto;
  };
  // The factor is dpi / 96.0. At 120 DPI it is 1.25, so 10 scales to 12.5 and is cut to 12, while
  // 1280 and 720 scale exactly.
  for (const Caso& c : {Caso{96, 10, 1280, 720}, Caso{120, 12, 1600, 900}, Caso{144, 15, 1920, 1080}}) {
    const double escala = c.dpi / 96.0;
    EXPECT_EQ(Scale(10, escala), c.origen) << c.dpi;
    EXPECT_EQ(Scale(1280, escala), c.ancho) << c.dpi;
    EXPECT_EQ(Scale(720, escala), c.alto) << c.dpi;
  }
  EXPECT_EQ(Scale(7, 1.75), 12);  // 12.25
  // The case that tells truncation from rounding, which would give 2.
  EXPECT_EQ(Scale(3, 0.5), 1);  // 1.5
}

TEST(Win32Window, AbreOcultaYLaClaseViveMientrasHayaVentanas) {
  {
    // The inner scopes matter: b is destroyed while a is open, and a is destroyed before the last
    // check, which needs no window left.
    VentanaSimple a;
    ASSERT_TRUE(a.OpenWindow(L"uno", {10, 10}, {1280, 720}));
    HWND v = a.GetHandle();
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(::IsWindowVisible(v));
    const RECT r = rectVentana(v);  // the test prefix runs at 96 DPI
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right - r.left, 1280);
    EXPECT_EQ(r.bottom - r.top, 720);
    // The window carries the address of its C++ object, so that object must stay at the same
    // address while the window lives.
    EXPECT_EQ(::GetWindowLongPtrW(v, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&a));
    const LONG_PTR estilo = ::GetWindowLongPtrW(v, GWL_STYLE);
    EXPECT_EQ(estilo & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    wchar_t titulo[32] = {};
    ::GetWindowTextW(v, titulo, 32);
    EXPECT_STREQ(titulo, L"uno");
    EXPECT_TRUE(claseRegistrada());
    {
      VentanaSimple b;
      ASSERT_TRUE(b.OpenWindow(L"dos", {10, 10}, {400, 300}));
    }
    EXPECT_TRUE(claseRegistrada()) << "a still lives";
    EXPECT_TRUE(::IsWindow(v));
  }
  // With the last window gone, the class is unregistered.
  EXPECT_FALSE(claseRegistrada());
}

TEST(Win32Window, ElContenidoLlenaElAreaClienteYRecibeElFoco) {
  VentanaSimple ventana;
  ASSERT_TRUE(ventana.OpenWindow(L"contenido", {10, 10}, {640, 480}));
  HWND hijo = crearHijo();
  ventana.AttachContent(hijo);
  EXPECT_EQ(::GetParent(hijo), ventana.GetHandle());
  // AttachContent has to resize the child at once, without waiting for the next WM_SIZE.
  EXPECT_TRUE(iguales(rectEnPadre(hijo), ventana.ClientArea()));

  ::SetWindowPos(ventana.GetHandle(), nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(iguales(rectEnPadre(hijo), ventana.ClientArea()));
  EXPECT_EQ(ventana.ClientArea().right, rectEnPadre(hijo).right);

  ::SetFocus(nullptr);
  ::SendMessageW(ventana.GetHandle(), WM_ACTIVATE, WA_ACTIVE, 0);
  // The focus was cleared just before, so only the handling of WM_ACTIVATE can have given it to
  // the child.
  EXPECT_EQ(::GetFocus(), hijo);
}

TEST(Win32Window, TomaElRectanguloQueSugiereElCambioDeDpi) {
  VentanaSimple ventana;
  ASSERT_TRUE(ventana.OpenWindow(L"dpi", {10, 10}, {640, 480}));
  // Written as origin plus size: 800x600 at (30, 40). It differs from the opening rectangle in
  // both position and size, so both must be applied.
  RECT sugerido{30, 40, 30 + 800, 40 + 600};
  EXPECT_EQ(
      ::SendMessageW(ventana.GetHandle(), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&sugerido)), 0);
  EXPECT_TRUE(iguales(rectVentana(ventana.GetHandle()), sugerido));
}

TEST(Win32Window, AlDestruirseTerminaElBucleSoloSiSePidio) {
  {
    VentanaSimple ventana;
    ASSERT_TRUE(ventana.OpenWindow(L"sin salida", {10, 10}, {320, 240}));
    ::DestroyWindow(ventana.GetHandle());
    EXPECT_EQ(ventana.GetHandle(), nullptr);
    // DestroyWindow delivers its messages before it returns, so a quit request would already be in
    // the queue here.
    EXPECT_EQ(sacarSalida(), std::nullopt);
  }
  VentanaSimple ventana;
  ASSERT_TRUE(ventana.OpenWindow(L"con salida", {10, 10}, {320, 240}));
  // Needed before the window is destroyed, as that is when the quit message with code 0 is posted.
  ventana.SetQuitWhenDestroyed(true);
  ::DestroyWindow(ventana.GetHandle());
  EXPECT_EQ(ventana.GetHandle(), nullptr);
  EXPECT_EQ(sacarSalida(), std::optional<WPARAM>(0));
}

class VorellWindowPrueba : public testing::Test {
protected:
  void SetUp() override { vorell_prueba::reiniciar(); }
  void TearDown() override {
    vorell_prueba::reiniciar();
    // Tests share this thread's queue, and a WM_QUIT left behind could end a later test's message
    // loop.
    sacarSalida();
  }

  // Must stay above _almacen: members are initialised in declaration order, and _almacen takes its
  // value from this folder. It is also destroyed after it.
  prueba::CarpetaTemporal _datos;
  prueba::VariableEntorno _almacen{L"TARVELO_DATOS", _datos.ruta()};
};

TEST_F(VorellWindowPrueba, SeMuestraConElPrimerCuadroConLosPluginsEnOrden) {
  EngineProject proyecto(L"data");
  proyecto.set_entry_point_arguments({"uno", "a\xc3\xb1o"});
  VorellWindow ventana(proyecto);
  ASSERT_TRUE(ventana.OpenWindow(L"tarvelo_kiosko", {10, 10}, {1280, 720}));
  EXPECT_FALSE(::IsWindowVisible(ventana.GetHandle())) << "before the engine's first frame";

  // A reference, not a copy, so the wait below sees the frame count change while messages are
  // pumped.
  const auto& o = vorell_prueba::observado();
  ASSERT_TRUE(prueba::bombearHasta([&] { return o.cuadros >= 1; }));
  EXPECT_FALSE(o.visibleAntesPrimerCuadro);
  EXPECT_TRUE(o.visibleTrasPrimerCuadro);
  EXPECT_TRUE(o.contenidoLlenaTrasPrimerCuadro);
  EXPECT_TRUE(::IsWindowVisible(ventana.GetHandle()));

  const RECT cliente = ventana.ClientArea();
  // The engine must be asked for the client area's size, not the 1280x720 of the outer window,
  // which includes the frame and title bar.
  EXPECT_EQ(o.anchoPedido, cliente.right - cliente.left);
  EXPECT_EQ(o.altoPedido, cliente.bottom - cliente.top);
  EXPECT_EQ(o.rutaAssets, L"data\\vorell_assets");
  EXPECT_EQ(o.rutaIcu, L"data\\icudtl.dat");
  EXPECT_EQ(o.rutaModulo, L"data\\app.so");
  EXPECT_EQ(o.entrada, "");
  EXPECT_EQ(o.argumentos, (std::vector<std::string>{"uno", "a\xc3\xb1o"}));
  EXPECT_EQ(o.registradores, (std::vector<std::string>{TARVELO_PLUGIN_ALMACEN_SEGURO, TARVELO_PLUGIN_INFO_PANTALLA,
                                                       TARVELO_PLUGIN_GESTOR_VENTANA}));
  EXPECT_EQ(o.servicios, (std::vector<std::string>{"almacen_seguro", "info_pantalla", "gestor_ventana"}));
  EXPECT_EQ(::GetParent(vorell_prueba::vista()), ventana.GetHandle());
}

TEST_F(VorellWindowPrueba, SinArgumentosNoPasaLista) {
  VorellWindow ventana{EngineProject(L"data")};
  ASSERT_TRUE(ventana.OpenWindow(L"tarvelo_kiosko", {10, 10}, {640, 480}));
  EXPECT_TRUE(vorell_prueba::observado().argumentos.empty());
  // Checked apart from the empty list: with no arguments the engine must receive a null pointer,
  // not a pointer to an empty array.
  EXPECT_TRUE(vorell_prueba::observado().listaArgumentosNula);
}

TEST_F(VorellWindowPrueba, LoQueReclamaElMotorNoLlegaAlManejoBase) {
  VorellWindow ventana{EngineProject(L"data")};
  ASSERT_TRUE(ventana.OpenWindow(L"tarvelo_kiosko", {10, 10}, {640, 480}));
  HWND vista = vorell_prueba::vista();
  const RECT antes = rectEnPadre(vista);

  // The pair is a message and the result the engine returns for it. Claiming WM_SIZE keeps it from
  // the base class, so the content keeps its old rectangle.
  vorell_prueba::configuracion().reclamar = std::make_pair(WM_SIZE, 0);
  ::SetWindowPos(ventana.GetHandle(), nullptr, 0, 0, 1000, 800, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(iguales(rectEnPadre(vista), antes)) << "the base handling would have resized the content";

  vorell_prueba::configuracion().reclamar = std::make_pair(WM_APP + 7, 1234);
  // The default window procedure would return 0 for this message, so 1234 can only be the engine's
  // result, passed back unchanged.
  EXPECT_EQ(::SendMessageW(ventana.GetHandle(), WM_APP + 7, 0, 0), 1234);

  // Once nothing is claimed, the window goes to a new size, 1100x850, because setting the same
  // size again would send no WM_SIZE.
  vorell_prueba::configuracion().reclamar.reset();
  ::SetWindowPos(ventana.GetHandle(), nullptr, 0, 0, 1100, 850, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(iguales(rectEnPadre(vista), ventana.ClientArea()));
}

TEST_F(VorellWindowPrueba, UnCambioDeFuentesRecargaLasDelMotor) {
  VorellWindow ventana{EngineProject(L"data")};
  ASSERT_TRUE(ventana.OpenWindow(L"tarvelo_kiosko", {10, 10}, {640, 480}));
  // Opening the window must not count as a reload, so the 1 below comes from WM_FONTCHANGE alone.
  EXPECT_EQ(vorell_prueba::observado().recargasFuentes, 0);
  ::SendMessageW(ventana.GetHandle(), WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(vorell_prueba::observado().recargasFuentes, 1);
}

TEST_F(VorellWindowPrueba, DestruirLaVentanaLiberaElMotorYTerminaConCero) {
  VorellWindow ventana{EngineProject(L"data")};
  ASSERT_TRUE(ventana.OpenWindow(L"tarvelo_kiosko", {10, 10}, {640, 480}));
  ventana.SetQuitWhenDestroyed(true);
  // Fetched before the window is destroyed, to check afterwards that the view's handle is no
  // longer a window.
  HWND vista = vorell_prueba::vista();
  ::DestroyWindow(ventana.GetHandle());
  // The controller is released when the window is destroyed, while the VorellWindow object itself
  // is still alive.
  EXPECT_EQ(vorell_prueba::observado().controladoresDestruidos, 1);
  EXPECT_FALSE(::IsWindow(vista));
  EXPECT_EQ(sacarSalida(), std::optional<WPARAM>(0));
}

TEST_F(VorellWindowPrueba, NoAbreSiElMotorOLaVistaNoSePuedenCrear) {
  // The first pass makes the engine fail, the second only the view. The reset at the top of the
  // loop clears the previous pass's settings and counters.
  for (bool motor : {true, false}) {
    vorell_prueba::reiniciar();
    vorell_prueba::configuracion().fallarMotor = motor;
    vorell_prueba::configuracion().fallarVista = !motor;
    {
      VorellWindow ventana{EngineProject(L"data")};
      EXPECT_FALSE(ventana.OpenWindow(L"tarvelo_kiosko", {10, 10}, {640, 480}));
      EXPECT_EQ(vorell_prueba::observado().controladoresCreados, 0);
    }
    // The inner scope has destroyed the window object, so even a failed opening must not leave the
    // class registered.
    EXPECT_FALSE(claseRegistrada()) << "the window object is gone";
  }
}
