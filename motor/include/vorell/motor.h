// Embedding interface of the Vorell UI engine.
//
// The host program (the Win32 host on Windows, the small runner on Linux) uses only these calls: it
// creates the engine from the project's paths and arguments, creates a view controller of a given
// size, places the view's native window in its own window, registers the native plug-ins through
// registrars, shows its window when the engine reports the first frame, forwards top-level window
// messages and destroys everything at the end. The engine loads the application module from the
// project's data directory and runs the module's entry point on its event loop.
//
// Plain C so that a host built without Qt (and with another compiler runtime) can call it.
#ifndef VORELL_MOTOR_H
#define VORELL_MOTOR_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(VORELL_MOTOR_BUILD)
#define VORELL_EXPORT __declspec(dllexport)
#else
#define VORELL_EXPORT __declspec(dllimport)
#endif
#else
#define VORELL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Paths are UTF-16 on Windows (as the host builds them) and UTF-8 elsewhere.
#if defined(_WIN32)
typedef wchar_t VorellPathChar;
#else
typedef char VorellPathChar;
#endif

typedef struct VorellEngine_* VorellEngineRef;
typedef struct VorellViewController_* VorellViewControllerRef;
typedef struct VorellView_* VorellViewRef;
typedef struct VorellPluginRegistrar_* VorellPluginRegistrarRef;

// What the engine is created from. Relative paths are resolved against the folder of the running
// executable.
typedef struct {
  const VorellPathChar* assets_path;  // fonts and other assets of the module
  const VorellPathChar* icu_data_path;  // accepted for compatibility; Qt carries its own ICU
  const VorellPathChar* module_path;  // the application module
  const char* entry_point;  // NULL or "" for the module's default entry point ("main")
  int entry_point_argc;  // arguments handed to the entry point, UTF-8
  const char** entry_point_argv;  // NULL when there are none
  int32_t reserved_options[3];  // further engine options; 0 means the engine's default
} VorellEngineProperties;

// Engine's own output follows a console that the host opened after start.
VORELL_EXPORT void VorellEngineResyncOutputStreams(void);

// Dots per inch of a monitor (an HMONITOR on Windows); 96 means 100 %.
VORELL_EXPORT unsigned int VorellDesktopGetDpiForMonitor(intptr_t monitor);

// NULL when the engine or the module cannot be made; the reason goes to standard error.
VORELL_EXPORT VorellEngineRef VorellEngineCreate(const VorellEngineProperties* properties);

// Destroys an engine that was never handed to a view controller.
VORELL_EXPORT bool VorellEngineDestroy(VorellEngineRef engine);

// Creates the view of width x height physical pixels and takes over the engine, which then starts
// running the module's entry point. NULL on failure; the engine is released in that case too.
VORELL_EXPORT VorellViewControllerRef VorellViewControllerCreate(int width, int height, VorellEngineRef engine);

// Releases the view and the engine.
VORELL_EXPORT void VorellViewControllerDestroy(VorellViewControllerRef controller);

VORELL_EXPORT VorellEngineRef VorellViewControllerGetEngine(VorellViewControllerRef controller);
VORELL_EXPORT VorellViewRef VorellViewControllerGetView(VorellViewControllerRef controller);

// Produces a frame even when the application has nothing new to draw.
VORELL_EXPORT void VorellViewControllerForceRedraw(VorellViewControllerRef controller);

// Offers a message of the top-level window to the engine and its plug-ins. Returns true when one of
// them handled it; *result then holds the value the window procedure must return.
VORELL_EXPORT bool VorellViewControllerHandleTopLevelWindowProc(VorellViewControllerRef controller, void* window,
                                                                unsigned int message, uintptr_t wparam, intptr_t lparam,
                                                                intptr_t* result);

// The native window of the view: a child HWND on Windows. On Linux the view is itself the
// top-level window and this is its X11/Wayland window id.
VORELL_EXPORT void* VorellViewGetNativeWindow(VorellViewRef view);

// The registrar through which a native plug-in registers with the engine.
VORELL_EXPORT VorellPluginRegistrarRef VorellEngineGetPluginRegistrar(VorellEngineRef engine, const char* plugin_name);

typedef void (*VorellNextFrameCallback)(void* user_data);

// The callback runs once, on the main thread, after the engine has produced its next frame.
VORELL_EXPORT void VorellEngineSetNextFrameCallback(VorellEngineRef engine, VorellNextFrameCallback callback,
                                                    void* user_data);

// Makes the engine pick up fonts installed or removed while it runs.
VORELL_EXPORT void VorellEngineReloadSystemFonts(VorellEngineRef engine);

#if !defined(_WIN32)
// Linux runner only: the view is the top-level window there, so showing it and running the event
// loop belong to the engine. VorellRunLoop returns the loop's exit code when the window is closed.
VORELL_EXPORT void VorellViewShow(VorellViewRef view);
VORELL_EXPORT int VorellRunLoop(void);
#endif

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VORELL_MOTOR_H
