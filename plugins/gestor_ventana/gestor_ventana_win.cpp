// Window management of the kiosk's top-level window on Windows.
//
// The plug-in gets the engine's view; the window it manages is the view's top-level ancestor, looked
// up at each call because the host places the view in its window only after registering the
// plug-ins. It sees the window's messages before the host does, through the registrar: that is how
// a close request is held back while close prevention is on, and how the minimum size is kept.
// Work that must not run inside the caller (the ready callback, the close-request listeners, the
// destruction of the window, which takes the engine with it) is posted to a message-only window of
// its own and runs from the message loop. The end of the session is never held back: the end
// listeners run inside WM_ENDSESSION, because the system may end the process as soon as it returns.
#include <windows.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "tarvelo/plataforma/gestor_ventana.h"
#include "tarvelo/plataforma/texto_win.h"
#include "tarvelo/plataforma/registro_plugins.h"
#include "vorell/registrador.h"

#include "oyentes.h"

namespace tarvelo {
namespace {

constexpr wchar_t kClaseAvisos[] = L"TarveloGestorVentanaAvisos";
constexpr UINT kTareaPendiente = WM_APP + 0x51;

HINSTANCE instanciaModulo() {
  HMODULE modulo = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&instanciaModulo), &modulo);
  return modulo;
}

class GestorVentanaWin final : public GestorVentana, public std::enable_shared_from_this<GestorVentanaWin> {
public:
  explicit GestorVentanaWin(HWND vista) : _vista(vista) {
    static const bool claseRegistrada = [] {
      WNDCLASSW clase{};
      clase.lpfnWndProc = procedimientoAvisos;
      clase.hInstance = instanciaModulo();
      clase.lpszClassName = kClaseAvisos;
      return ::RegisterClassW(&clase) != 0;
    }();
    (void)claseRegistrada;
    _avisos = ::CreateWindowExW(0, kClaseAvisos, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instanciaModulo(), nullptr);
    ::SetWindowLongPtrW(_avisos, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  ~GestorVentanaWin() override {
    if (_avisos) {
      ::SetWindowLongPtrW(_avisos, GWLP_USERDATA, 0);
      ::DestroyWindow(_avisos);
    }
  }

  void esperarListo(const OpcionesVentana& opciones, std::function<void()> listo) override {
    _opciones = opciones;
    if (HWND v = ventana()) {
      if (!opciones.titulo.empty()) ::SetWindowTextW(v, win::utf16(opciones.titulo).c_str());
      agrandarHastaMinimo(v);
    }
    diferir(std::move(listo));
  }

  void pantallaCompleta(bool activa) override {
    HWND v = ventana();
    if (!v || activa == _completa) return;
    if (activa) {
      _estiloPrevio = ::GetWindowLongPtrW(v, GWL_STYLE);
      _colocacionPrevia.length = sizeof(_colocacionPrevia);
      ::GetWindowPlacement(v, &_colocacionPrevia);
      ::SetWindowLongPtrW(v, GWL_STYLE, (_estiloPrevio & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
      _completa = true;
      ajustarAMonitor(v);
    } else {
      _completa = false;
      ::SetWindowLongPtrW(v, GWL_STYLE, _estiloPrevio);
      WINDOWPLACEMENT colocacion = _colocacionPrevia;
      if (!::IsWindowVisible(v)) colocacion.showCmd = SW_HIDE;  // leaving full screen shows nothing
      ::SetWindowPlacement(v, &colocacion);
      ::SetWindowPos(v, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
  }

  bool esPantallaCompleta() const override { return _completa; }

  void prevenirCierre(bool activa) override { _prevenir = activa; }
  bool cierrePrevenido() const override { return _prevenir; }

  void mostrar() override {
    if (HWND v = ventana()) ::ShowWindow(v, ::IsIconic(v) ? SW_RESTORE : SW_SHOW);
  }

  void enfocar() override {
    HWND v = ventana();
    if (!v) return;
    if (::IsIconic(v)) ::ShowWindow(v, SW_RESTORE);
    ::SetForegroundWindow(v);
    ::SetFocus(_vista);
  }

  bool visible() const override {
    HWND v = ventana();
    return v && ::IsWindowVisible(v);
  }

  void cerrar() override {
    HWND v = ventana();
    if (!v) return;
    // Destroying the window destroys the engine, which may be the caller: hide now, destroy from
    // the message loop.
    ::ShowWindow(v, SW_HIDE);
    diferir([v] {
      if (::IsWindow(v)) ::DestroyWindow(v);
    });
  }

  int agregarOyenteCierre(std::function<void()> oyente) override {
    const int id = _cierre.agregar(std::move(oyente));
    if (_cierre.tomarPendiente()) diferir([this] { _cierre.avisar(); });
    return id;
  }

  void quitarOyenteCierre(int id) override { _cierre.quitar(id); }

  int agregarOyenteFin(std::function<void()> oyente) override { return _fin.agregar(std::move(oyente)); }

  void quitarOyenteFin(int id) override { _fin.quitar(id); }

  // Messages of the top-level window, before the host handles them.
  std::optional<intptr_t> alMensaje(HWND ventanaMensaje, UINT mensaje, WPARAM wparam, LPARAM lparam) {
    switch (mensaje) {
      case WM_CLOSE:
        if (!_prevenir) return std::nullopt;
        // Listeners may open dialogs; they run once this request has been answered.
        diferir([this] { _cierre.avisar(); });
        return 0;

      case WM_QUERYENDSESSION:
        return TRUE;  // a log-off, shutdown or restart is never held back, close prevention or not

      case WM_ENDSESSION:
        // Only a session that really ends; the listeners finish what would be lost before returning.
        if (wparam && !_fin.vacio()) _fin.avisar();
        return 0;

      case WM_GETMINMAXINFO: {
        if (_opciones.anchoMinimo <= 0 && _opciones.altoMinimo <= 0) return std::nullopt;
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const SIZE minimo = minimoFisico(ventanaMensaje);
        info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, minimo.cx);
        info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, minimo.cy);
        return 0;
      }

      case WM_DPICHANGED:
        // In full screen the window keeps covering its monitor instead of taking the suggested size.
        if (!_completa) return std::nullopt;
        ajustarAMonitor(ventanaMensaje);
        return 0;

      case WM_DISPLAYCHANGE:
        if (_completa) ajustarAMonitor(ventanaMensaje);
        return std::nullopt;
    }
    return std::nullopt;
  }

private:
  HWND ventana() const {
    if (!::IsWindow(_vista)) return nullptr;
    HWND raiz = ::GetAncestor(_vista, GA_ROOT);
    return raiz && raiz != _vista ? raiz : nullptr;
  }

  SIZE minimoFisico(HWND v) const {
    const UINT dpi = ::GetDpiForWindow(v) ? ::GetDpiForWindow(v) : 96;
    return {::MulDiv(_opciones.anchoMinimo, static_cast<int>(dpi), 96),
            ::MulDiv(_opciones.altoMinimo, static_cast<int>(dpi), 96)};
  }

  void agrandarHastaMinimo(HWND v) {
    if (_completa) return;
    RECT r{};
    ::GetWindowRect(v, &r);
    const SIZE minimo = minimoFisico(v);
    const LONG ancho = std::max<LONG>(r.right - r.left, minimo.cx);
    const LONG alto = std::max<LONG>(r.bottom - r.top, minimo.cy);
    if (ancho != r.right - r.left || alto != r.bottom - r.top)
      ::SetWindowPos(v, nullptr, 0, 0, ancho, alto, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  static void ajustarAMonitor(HWND v) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!::GetMonitorInfoW(::MonitorFromWindow(v, MONITOR_DEFAULTTONEAREST), &info)) return;
    const RECT& m = info.rcMonitor;
    ::SetWindowPos(v, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                   SWP_NOOWNERZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
  }

  void diferir(std::function<void()> tarea) {
    if (!tarea) return;
    _pendientes.push_back(std::move(tarea));
    ::PostMessageW(_avisos, kTareaPendiente, 0, 0);
  }

  static LRESULT CALLBACK procedimientoAvisos(HWND ventana, UINT mensaje, WPARAM wparam, LPARAM lparam) {
    if (mensaje == kTareaPendiente) {
      auto* self = reinterpret_cast<GestorVentanaWin*>(::GetWindowLongPtrW(ventana, GWLP_USERDATA));
      if (self && !self->_pendientes.empty()) {
        // The task may destroy the engine and with it the last other owner of this object.
        const std::shared_ptr<GestorVentanaWin> vivo = self->shared_from_this();
        auto tarea = std::move(self->_pendientes.front());
        self->_pendientes.pop_front();
        tarea();
      }
      return 0;
    }
    return ::DefWindowProcW(ventana, mensaje, wparam, lparam);
  }

  HWND _vista;
  HWND _avisos = nullptr;
  std::deque<std::function<void()>> _pendientes;
  OpcionesVentana _opciones;
  bool _completa = false;
  LONG_PTR _estiloPrevio = 0;
  WINDOWPLACEMENT _colocacionPrevia{};
  bool _prevenir = false;
  Oyentes _cierre{false};  // a close request while starting is ignored
  Oyentes _fin{true};
};

}  // namespace
}  // namespace tarvelo

void GestorVentanaPluginRegisterWithRegistrar(VorellPluginRegistrarRef ref) {
  auto* registrador = vorell::registrador(ref);
  auto gestor = std::make_shared<tarvelo::GestorVentanaWin>(static_cast<HWND>(registrador->vista()));
  std::weak_ptr<tarvelo::GestorVentanaWin> debil = gestor;
  registrador->agregarDelegadoMensajes(
      [debil](void* ventana, unsigned mensaje, uintptr_t wparam, intptr_t lparam) -> std::optional<intptr_t> {
        if (auto g = debil.lock()) return g->alMensaje(static_cast<HWND>(ventana), mensaje, wparam, lparam);
        return std::nullopt;
      });
  registrador->publicar(tarvelo::kServicioGestorVentana, gestor);
}
