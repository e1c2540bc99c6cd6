// The window-management and screen-information plug-ins, registered by the host's window with the
// stand-in engine, acting on a real top-level window.
#include <gtest/gtest.h>

#include <windows.h>

#include "engine_project.h"
#include "motor_prueba.h"
#include "tarvelo/plataforma/gestor_ventana.h"
#include "tarvelo/plataforma/info_pantalla.h"
#include "utilidades.h"
#include "vorell_window.h"

using tarvelo::GestorVentana;

namespace {

// The rectangle starts as zeros, so a handle that is no longer a window gives an empty one instead
// of stack contents.
RECT rectVentana(HWND v) {
  RECT r{};
  ::GetWindowRect(v, &r);
  return r;
}

RECT rectMonitor(HWND v) {
  MONITORINFO info{};
  // GetMonitorInfoW reads cbSize to learn which structure it was given and fails if it is not set.
  info.cbSize = sizeof(info);
  ::GetMonitorInfoW(::MonitorFromWindow(v, MONITOR_DEFAULTTONEAREST), &info);
  // rcMonitor is the whole monitor, taskbar included; full screen is compared with this and not
  // with the work area.
  return info.rcMonitor;
}

bool iguales(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Each test gets its own window and engine, opened at 1280 x 720, and reaches the plug-in through
// the service it registered. Tests run on the window's thread, so posted messages are handled only
// while they pump.
class PluginsVentana : public testing::Test {
protected:
  void SetUp() override {
    vorell_prueba::reiniciar();
    _ventana = std::make_unique<VorellWindow>(EngineProject(L"data"));
    ASSERT_TRUE(_ventana->OpenWindow(L"tarvelo_kiosko", {10, 10}, {1280, 720}));
    _hwnd = _ventana->GetHandle();
    // The cast is unchecked: the service name and the type must belong together. The result shares
    // ownership, so the plug-in lives at least as long as _gestor.
    _gestor = std::static_pointer_cast<GestorVentana>(vorell_prueba::servicio(tarvelo::kServicioGestorVentana));
    ASSERT_NE(_gestor, nullptr);
    // Tests start only after a first frame, so the start-up work does not mix with what they
    // observe.
    ASSERT_TRUE(prueba::bombearHasta([] { return vorell_prueba::observado().cuadros >= 1; }));
  }

  void TearDown() override {
    // This reference goes before the window; held longer, it would keep the plug-in alive after
    // its engine.
    _gestor.reset();
    _ventana.reset();
    vorell_prueba::reiniciar();
    // A test that closes its window can leave WM_QUIT in the thread's queue, and bombear puts it
    // back whenever it meets it, so it would reach the next test unless removed here.
    MSG m;
    ::PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }

  // Declaration order matters: _almacen takes its value from _datos, and both outlive _ventana
  // because members are destroyed in reverse, so the folder is still there while the window goes.
  prueba::CarpetaTemporal _datos;
  prueba::VariableEntorno _almacen{L"TARVELO_DATOS", _datos.ruta()};
  std::unique_ptr<VorellWindow> _ventana;
  HWND _hwnd = nullptr;
  std::shared_ptr<GestorVentana> _gestor;
};

}  // namespace

TEST_F(PluginsVentana, EsperarListoAplicaLasOpcionesYLlamaDespues) {
  int llamadas = 0;
  ::SetWindowPos(_hwnd, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  // The window was just shrunk to 500 x 400, below the 800 x 600 minimum, so growing can be seen.
  // The title goes in as UTF-8 and is read back below as UTF-16.
  _gestor->esperarListo({800, 600, "Tarvelo Kiosko \xe2\x80\x94 a\xc3\xb1o"}, [&] { ++llamadas; });
  EXPECT_EQ(llamadas, 0) << "the ready callback runs from the message loop, after the caller went on";

  wchar_t titulo[64] = {};
  ::GetWindowTextW(_hwnd, titulo, 64);
  EXPECT_STREQ(titulo, L"Tarvelo Kiosko \u2014 a\u00f1o");
  const RECT r = rectVentana(_hwnd);
  EXPECT_EQ(r.right - r.left, 800) << "a smaller window grows to the minimum";
  EXPECT_EQ(r.bottom - r.top, 600);

  MINMAXINFO info{};
  // Starts from a size other than the expected one, so the check passes only if the window's
  // handler writes the minimum itself.
  info.ptMinTrackSize = {100, 100};
  EXPECT_EQ(::SendMessageW(_hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_EQ(info.ptMinTrackSize.x, 800);
  EXPECT_EQ(info.ptMinTrackSize.y, 600);

  ASSERT_TRUE(prueba::bombearHasta([&] { return llamadas > 0; }));
  // One more round after the first call, so that a repeated callback would be counted.
  prueba::bombear();
  EXPECT_EQ(llamadas, 1);
}

TEST_F(PluginsVentana, PantallaCompletaCubreElMonitorYSeDeshace) {
  // Position and style are kept from before the change, since leaving full screen must bring back
  // exactly both.
  const RECT antes = rectVentana(_hwnd);
  const LONG_PTR estiloAntes = ::GetWindowLongPtrW(_hwnd, GWL_STYLE);

  _gestor->pantallaCompleta(true);
  EXPECT_TRUE(_gestor->esPantallaCompleta());
  EXPECT_TRUE(iguales(rectVentana(_hwnd), rectMonitor(_hwnd)));
  EXPECT_EQ(::GetWindowLongPtrW(_hwnd, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0) << "no frame in full screen";
  RECT cliente{};
  ::GetClientRect(_hwnd, &cliente);
  // The view's rectangle is in screen coordinates and the client area starts at 0, so a width is
  // compared with cliente.right.
  RECT contenido = rectVentana(vorell_prueba::vista());
  EXPECT_EQ(contenido.right - contenido.left, cliente.right) << "the view follows";

  // A DPI change keeps the window on its monitor instead of the suggested rectangle.
  RECT sugerido{100, 100, 900, 700};
  ::SendMessageW(_hwnd, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&sugerido));
  EXPECT_TRUE(iguales(rectVentana(_hwnd), rectMonitor(_hwnd)));

  _gestor->pantallaCompleta(false);
  EXPECT_FALSE(_gestor->esPantallaCompleta());
  EXPECT_TRUE(iguales(rectVentana(_hwnd), antes));
  EXPECT_EQ(::GetWindowLongPtrW(_hwnd, GWL_STYLE), estiloAntes);
  EXPECT_TRUE(::IsWindowVisible(_hwnd));
}

TEST_F(PluginsVentana, ConElCierrePrevenidoUnaPeticionDeCierreSoloAvisa) {
  int avisos = 0;
  // The count is still 0 straight after SendMessageW, which returns only once the window has
  // answered; the listener therefore has to come later, from the loop.
  const int id = _gestor->agregarOyenteCierre([&] { ++avisos; });
  _gestor->prevenirCierre(true);
  EXPECT_TRUE(_gestor->cierrePrevenido());

  // The close button, Alt+F4 and the system menu all end in this request.
  ::SendMessageW(_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(::IsWindow(_hwnd));
  EXPECT_EQ(avisos, 0) << "listeners run after the request has been answered";
  ASSERT_TRUE(prueba::bombearHasta([&] { return avisos == 1; }));
  EXPECT_TRUE(::IsWindow(_hwnd));
  EXPECT_EQ(vorell_prueba::observado().controladoresDestruidos, 0);

  // With prevention still on but its listener gone, a close request must neither notify nor
  // destroy. The second bombear takes in whatever arrives after the first found the queue empty.
  _gestor->quitarOyenteCierre(id);
  ::PostMessageW(_hwnd, WM_CLOSE, 0, 0);
  prueba::bombear();
  prueba::bombear();
  EXPECT_EQ(avisos, 1);
  EXPECT_TRUE(::IsWindow(_hwnd));

  // The same WM_CLOSE now destroys the window, which shows that prevention alone was holding it.
  _gestor->prevenirCierre(false);
  _ventana->SetQuitWhenDestroyed(true);
  ::PostMessageW(_hwnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(prueba::bombearHasta([&] { return !::IsWindow(_hwnd); }));
  EXPECT_EQ(vorell_prueba::observado().controladoresDestruidos, 1);
  EXPECT_EQ(avisos, 1);
}

TEST_F(PluginsVentana, CerrarDestruyeLaVentanaDesdeElBucleAunqueElCierreEstePrevenido) {
  int avisos = 0;
  _gestor->agregarOyenteCierre([&] { ++avisos; });
  _gestor->prevenirCierre(true);
  _ventana->SetQuitWhenDestroyed(true);
  // A weak pointer watches the plug-in without keeping it alive. Once _gestor is reset below, only
  // owners outside the test remain, so expiry shows that they let go.
  std::weak_ptr<GestorVentana> debil = _gestor;
  _gestor->cerrar();
  _gestor.reset();
  // Destroying the window destroys the engine, so it happens from the message loop.
  EXPECT_TRUE(::IsWindow(_hwnd));
  EXPECT_FALSE(::IsWindowVisible(_hwnd));
  ASSERT_TRUE(prueba::bombearHasta([&] { return !::IsWindow(_hwnd); }));
  EXPECT_EQ(vorell_prueba::observado().controladoresDestruidos, 1);
  EXPECT_TRUE(debil.expired()) << "the plug-in went with the engine";
  EXPECT_EQ(avisos, 0) << "closing by the application is not a close request";
  MSG m;
  ASSERT_TRUE(::PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  // wParam of WM_QUIT is the exit code, 0 for a normal end.
  EXPECT_EQ(m.wParam, 0u);
}

TEST_F(PluginsVentana, MostrarEnfocarYVisible) {
  ::ShowWindow(_hwnd, SW_HIDE);
  EXPECT_FALSE(_gestor->visible());
  _gestor->mostrar();
  EXPECT_TRUE(_gestor->visible());
  ::ShowWindow(_hwnd, SW_MINIMIZE);
  // Focusing has to restore the minimized window first. GetFocus only sees the calling thread's
  // focus, which works because the view belongs to this thread.
  _gestor->enfocar();
  EXPECT_FALSE(::IsIconic(_hwnd));
  EXPECT_EQ(::GetFocus(), vorell_prueba::vista());
}

TEST_F(PluginsVentana, InfoPantallaDescribeLosMonitores) {
  auto info = std::static_pointer_cast<tarvelo::InfoPantalla>(vorell_prueba::servicio(tarvelo::kServicioInfoPantalla));
  ASSERT_NE(info, nullptr);
  const auto pantallas = info->pantallas();
  ASSERT_FALSE(pantallas.empty());
  // Windows has exactly one primary monitor and places its top left corner at (0, 0); other
  // monitors may have negative coordinates, so only the primary's position is checked.
  int principales = 0;
  for (const auto& p : pantallas) {
    EXPECT_GT(p.ancho, 0);
    EXPECT_GT(p.alto, 0);
    EXPECT_DOUBLE_EQ(p.escala, 1.0) << "the test prefix runs at 96 DPI";
    if (p.principal) {
      ++principales;
      EXPECT_EQ(p.x, 0);
      EXPECT_EQ(p.y, 0);
      EXPECT_EQ(p.ancho, ::GetSystemMetrics(SM_CXSCREEN));
      EXPECT_EQ(p.alto, ::GetSystemMetrics(SM_CYSCREEN));
    }
  }
  EXPECT_EQ(principales, 1);
}

// While the kiosk is still starting nobody can be asked for the administrator code: a close request
// then is dropped, and only a later one reaches the listener.
TEST_F(PluginsVentana, UnaPeticionDeCierreSinOyenteSeIgnora) {
  // Prevention is on with no listener: the request must leave the window alone and must not be
  // stored for whoever subscribes afterwards.
  _gestor->prevenirCierre(true);
  ::PostMessageW(_hwnd, WM_CLOSE, 0, 0);
  prueba::bombear();
  prueba::bombear();
  EXPECT_TRUE(::IsWindow(_hwnd));
  int avisos = 0;
  _gestor->agregarOyenteCierre([&] { ++avisos; });
  prueba::bombear();
  EXPECT_EQ(avisos, 0) << "the request made before anyone listened is not told later";
  ::PostMessageW(_hwnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(prueba::bombearHasta([&] { return avisos == 1; }));
  EXPECT_TRUE(::IsWindow(_hwnd));
}

// WM_QUERYENDSESSION only asks for consent, while WM_ENDSESSION says in wParam whether the session
// really ends. Windows may end the process once that message is answered, so the end listeners
// cannot be left for the loop as close listeners are.
TEST_F(PluginsVentana, ElFinDeLaSesionNoSeDetieneYSusOyentesTerminanAntesDeVolver) {
  int avisosCierre = 0;
  int fines = 0;
  _gestor->agregarOyenteCierre([&] { ++avisosCierre; });
  _gestor->agregarOyenteFin([&] { ++fines; });
  _gestor->prevenirCierre(true);
  EXPECT_EQ(::SendMessageW(_hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE)
      << "close prevention does not hold a log-off back";
  EXPECT_EQ(::SendMessageW(_hwnd, WM_QUERYENDSESSION, 0, 0), TRUE) << "nor a shutdown or restart";
  EXPECT_EQ(fines, 0) << "asking is not ending";
  ::SendMessageW(_hwnd, WM_ENDSESSION, FALSE, 0);
  EXPECT_EQ(fines, 0) << "a session end that was called off ends nothing";
  ::SendMessageW(_hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(fines, 1) << "the listeners ran before the message returned";
  prueba::bombear();
  EXPECT_EQ(avisosCierre, 0) << "the end of the session is not a close request";
  EXPECT_TRUE(::IsWindow(_hwnd));
}
