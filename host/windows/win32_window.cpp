/*
 * Runs the native window behind the kiosk: class registration, creation, message handling, title
 * bar theme and teardown. OpenWindow passes the object to CreateWindowExW, WindowProcedure stores
 * it in the window during WM_NCCREATE, and later messages find it there and reach the virtual
 * HandleMessage. The content handle set by AttachContent is resized with the frame. TearDown
 * serves OpenWindow, the destructor and WM_DESTROY alike, and live_window_count decides when the
 * class goes.
 */
#include "win32_window.h"

#include <dwmapi.h>

#include "resources/resource.h"
#include "ventana_principal.h"
#include "vorell/motor.h"

#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20  // missing from older SDK headers
#endif

namespace {

// A second start finds the running kiosk by this class name, and the installer compares with its
// own copy of the text, kClaseVentana; the two texts must stay equal.
constexpr const wchar_t* kClassName = tarvelo::kClaseVentanaPrincipal;
constexpr wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kThemeValue[] = L"AppsUseLightTheme";

// Win32Window objects in existence; the window class goes away with the last one.
int live_window_count = 0;

// Per-monitor (v1) awareness scales the caption and frame only when asked for each window; the
// function is looked up because older systems lack it.
void EnableNonClientScaling(HWND window) {
  HMODULE user32 = ::LoadLibraryW(L"User32.dll");
  if (user32 == nullptr) return;
  using Function = BOOL(WINAPI*)(HWND);
  if (auto enable =
          reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling"))))
    enable(window);
  ::FreeLibrary(user32);
}

}  // namespace

// Registers the window class once per process, on first use.
class WindowClassRegistry {
public:
  static WindowClassRegistry& Instance() {
    static WindowClassRegistry registry;
    return registry;
  }

  const wchar_t* ClassName() {
    if (!registered_) {
      WNDCLASSW window_class{};
      window_class.style = CS_HREDRAW | CS_VREDRAW;
      window_class.lpfnWndProc = Win32Window::WindowProcedure;
      window_class.hInstance = ::GetModuleHandleW(nullptr);
      window_class.hIcon = ::LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
      window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      window_class.lpszClassName = kClassName;
      // A failed registration shows up as a failed window creation.
      ::RegisterClassW(&window_class);
      // Set even after a failed registration, which is then not tried again until Unregister
      // clears it.
      registered_ = true;
    }
    return kClassName;
  }

  void Unregister() {
    ::UnregisterClassW(kClassName, ::GetModuleHandleW(nullptr));
    registered_ = false;
  }

private:
  bool registered_ = false;
};

std::optional<BOOL> DarkTitleBarForTheme(LSTATUS read_status, DWORD apps_use_light_theme) {
  if (read_status != ERROR_SUCCESS) return std::nullopt;
  return apps_use_light_theme == 0 ? TRUE : FALSE;
}

LSTATUS ReadAppsUseLightTheme(DWORD* value) {
  DWORD size = sizeof(*value);
  // RRF_RT_REG_DWORD turns a value of another type into an error, so it is treated like a missing
  // one.
  return ::RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue, RRF_RT_REG_DWORD, nullptr, value, &size);
}

void ApplyTitleBarTheme(HWND window) {
  DWORD light = 0;
  const LSTATUS status = ReadAppsUseLightTheme(&light);
  const std::optional<BOOL> dark = DarkTitleBarForTheme(status, light);
  if (!dark) return;
  BOOL value = *dark;
  ::DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &value, sizeof(value));
}

// At 120 DPI the scale is 1.25, so 10 becomes 12.5 and then 12, and 1280 becomes 1600.
int Scale(int logical, double scale) { return static_cast<int>(logical * scale); }

Win32Window::Win32Window() { ++live_window_count; }

Win32Window::~Win32Window() {
  // Counted down before TearDown, which unregisters the class only at zero.
  --live_window_count;
  TearDown();
}

bool Win32Window::OpenWindow(const std::wstring& title, const Point& origin, const Size& size) {
  TearDown();

  const wchar_t* class_name = WindowClassRegistry::Instance().ClassName();

  const POINT origin_point{origin.x, origin.y};
  HMONITOR monitor = ::MonitorFromPoint(origin_point, MONITOR_DEFAULTTONEAREST);
  const unsigned dpi = VorellDesktopGetDpiForMonitor(reinterpret_cast<intptr_t>(monitor));
  const double scale = dpi / 96.0;

  // Without WS_VISIBLE the window starts hidden. The last argument is what WindowProcedure
  // receives as lpCreateParams.
  HWND window = ::CreateWindowExW(0, class_name, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale),
                                  Scale(origin.y, scale), Scale(size.width, scale), Scale(size.height, scale), nullptr,
                                  nullptr, ::GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;

  ApplyTitleBarTheme(window);
  return OnWindowCreated();
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    EnableNonClientScaling(window);
    // Set before CreateWindowExW returns, so HandleMessage has the handle for messages sent during
    // creation.
    self->window_handle_ = window;
  } else if (auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
    return self->HandleMessage(window, message, wparam, lparam);
  }
  // WM_NCCREATE ends here too, as does a message that comes before it, such as WM_GETMINMAXINFO,
  // when no object is stored yet.
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      // The window is already being destroyed: clearing the handle first keeps TearDown from
      // calling DestroyWindow on it again.
      window_handle_ = nullptr;
      TearDown();
      if (quit_when_destroyed_) ::PostQuitMessage(0);
      return 0;

    case WM_DPICHANGED: {
      // Windows suggests this rectangle in physical pixels for the new DPI, so it does not go
      // through Scale.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    case WM_SIZE: {
      const RECT area = ClientArea();
      if (content_handle_ != nullptr)
        ::MoveWindow(content_handle_, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
      return 0;
    }

    case WM_ACTIVATE:
      if (content_handle_ != nullptr) ::SetFocus(content_handle_);
      return 0;

    case WM_DWMCOLORIZATIONCOLORCHANGED: ApplyTitleBarTheme(window); return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::TearDown() {
  // Also runs with no window open, and twice when DestroyWindow below sends WM_DESTROY, so an
  // override must bear repeated calls.
  OnWindowDestroying();
  if (window_handle_ != nullptr) {
    ::DestroyWindow(window_handle_);
    window_handle_ = nullptr;
  }
  content_handle_ = nullptr;  // went with the window
  if (live_window_count == 0) WindowClassRegistry::Instance().Unregister();
}

void Win32Window::AttachContent(HWND child) {
  content_handle_ = child;
  ::SetParent(child, window_handle_);
  // The child already has its parent here, so MoveWindow takes the position relative to the
  // parent's client area.
  const RECT area = ClientArea();
  ::MoveWindow(child, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
  ::SetFocus(child);
}

void Win32Window::Present() { ::ShowWindow(window_handle_, SW_SHOWNORMAL); }

RECT Win32Window::ClientArea() {
  RECT area{};
  ::GetClientRect(window_handle_, &area);
  // GetClientRect puts left and top at 0, so right and bottom equal the width and height.
  return area;
}

bool Win32Window::OnWindowCreated() { return true; }

void Win32Window::OnWindowDestroying() {}
