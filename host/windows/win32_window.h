// The process's top-level window: a DPI-aware Win32 window with the system's light or dark title
// bar, that hosts one child window (the engine's view) filling its client area.
#ifndef TARVELO_HOST_WIN32_WINDOW_H
#define TARVELO_HOST_WIN32_WINDOW_H

#include <windows.h>

#include <optional>
#include <string>

class Win32Window {
public:
  struct Point {
    int x;
    int y;
    Point(int x, int y) : x(x), y(y) {}
  };

  struct Size {
    int width;
    int height;
    Size(int width, int height) : width(width), height(height) {}
  };

  Win32Window();
  virtual ~Win32Window();

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the native window, hidden, at origin and size given in logical pixels and scaled by the
  // DPI of the monitor nearest to the origin. False when the window or its content cannot be made.
  bool OpenWindow(const std::wstring& title, const Point& origin, const Size& size);

  // Shows the window in its normal state and activates it.
  void Present();

  // Destroys the native window, if any; unregisters the window class once no window object is left.
  void TearDown();

  // Makes child the content: a child window that always fills the client area and has the focus.
  void AttachContent(HWND child);

  RECT ClientArea();

  HWND GetHandle() const { return window_handle_; }

  // Post the quit message when the native window is destroyed.
  void SetQuitWhenDestroyed(bool quit_when_destroyed) { quit_when_destroyed_ = quit_when_destroyed; }

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

protected:
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

  // Runs once the native window exists; false makes OpenWindow fail.
  virtual bool OnWindowCreated();

  // Runs before the native window is destroyed.
  virtual void OnWindowDestroying();

private:
  friend class WindowClassRegistry;

  bool quit_when_destroyed_ = false;
  HWND window_handle_ = nullptr;
  HWND content_handle_ = nullptr;
};

// Title bar theme: the dark-mode attribute for a value of "AppsUseLightTheme", or none when the
// value could not be read (the title bar then keeps the system's default).
std::optional<BOOL> DarkTitleBarForTheme(LSTATUS read_status, DWORD apps_use_light_theme);

// Reads "AppsUseLightTheme" of the current user as a DWORD; the status is the registry's answer.
LSTATUS ReadAppsUseLightTheme(DWORD* value);

// Sets the window's title bar to dark or light as the user's theme says.
void ApplyTitleBarTheme(HWND window);

// A length in logical pixels as physical pixels at the given scale, truncated toward zero.
int Scale(int logical, double scale);

#endif  // TARVELO_HOST_WIN32_WINDOW_H
