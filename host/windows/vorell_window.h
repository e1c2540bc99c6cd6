// The kiosk's main window: a Win32Window whose content is the engine's view.
#ifndef TARVELO_HOST_VORELL_WINDOW_H
#define TARVELO_HOST_VORELL_WINDOW_H

#include <memory>

#include "engine_project.h"
#include "vorell/motor.h"
#include "win32_window.h"

class VorellWindow : public Win32Window {
public:
  explicit VorellWindow(const EngineProject& project);
  ~VorellWindow() override;

protected:
  bool OnWindowCreated() override;
  void OnWindowDestroying() override;
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;

private:
  struct ViewControllerDeleter {
    void operator()(VorellViewControllerRef controller) const { VorellViewControllerDestroy(controller); }
  };
  using ViewController = std::unique_ptr<VorellViewController_, ViewControllerDeleter>;

  EngineProject project_;
  // Owns the engine; released when the native window goes and by the destructor.
  ViewController view_controller_;
};

#endif  // TARVELO_HOST_VORELL_WINDOW_H
