/*
 * Puts the engine's view inside the native window and ties their lifetimes together. OpenWindow
 * reaches OnWindowCreated once the window exists; that creates the engine and its controller,
 * registers the plug-ins and attaches the view, and the next frame then calls Present. Later
 * messages pass through the engine before Win32Window, and TearDown releases the controller
 * through OnWindowDestroying.
 */
#include "vorell_window.h"

#include "plugin_registrant.h"
#include "tarvelo/registro.h"

VorellWindow::VorellWindow(const EngineProject& project) : project_(project) {}

// Released here because the base destructor's TearDown no longer reaches this class's
// OnWindowDestroying.
VorellWindow::~VorellWindow() { view_controller_.reset(); }

bool VorellWindow::OnWindowCreated() {
  if (!Win32Window::OnWindowCreated()) return false;

  const RECT frame = ClientArea();

  // The view controller takes the engine over, also when it fails.
  VorellViewControllerRef controller = nullptr;
  if (VorellEngineRef engine = project_.CreateEngine())
    controller = VorellViewControllerCreate(frame.right - frame.left, frame.bottom - frame.top, engine);
  if (controller == nullptr) tarvelo::registrar(tarvelo::NivelRegistro::error, "Failed to create view controller.");
  view_controller_.reset(controller);

  if (!view_controller_) return false;
  VorellEngineRef engine = VorellViewControllerGetEngine(view_controller_.get());
  VorellViewRef view = VorellViewControllerGetView(view_controller_.get());
  if (engine == nullptr || view == nullptr) return false;

  RegisterNativePlugins(engine);
  AttachContent(static_cast<HWND>(VorellViewGetNativeWindow(view)));

  // The window stays hidden until the engine has something to show.
  VorellEngineSetNextFrameCallback(
      engine, [](void* self) { static_cast<VorellWindow*>(self)->Present(); }, this);
  // Requested after the callback is set, so a frame drawn earlier does not leave the window
  // hidden. The installer's iniciarYVigilar takes a visible window as a successful start.
  VorellViewControllerForceRedraw(view_controller_.get());
  return true;
}

void VorellWindow::OnWindowDestroying() {
  if (view_controller_) view_controller_.reset();
}

LRESULT VorellWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  // The engine and its plug-ins see top-level messages first; what they claim goes no further.
  if (view_controller_) {
    intptr_t result = 0;
    if (VorellViewControllerHandleTopLevelWindowProc(view_controller_.get(), window, message, wparam, lparam, &result))
      return result;
  }

  if (message == WM_FONTCHANGE && view_controller_)
    VorellEngineReloadSystemFonts(VorellViewControllerGetEngine(view_controller_.get()));

  return Win32Window::HandleMessage(window, message, wparam, lparam);
}
