// What a native plug-in sees of the engine. A plug-in's registration function receives a
// VorellPluginRegistrarRef and turns it into this interface with vorell::registrador(ref).
//
// Qt-free on purpose: the Windows plug-ins are plain Win32 code and are built and tested without Qt.
#ifndef VORELL_REGISTRADOR_H
#define VORELL_REGISTRADOR_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vorell/motor.h"

namespace vorell {

class Registrador {
public:
  virtual ~Registrador() = default;

  // Hands a service to the application module, which asks the engine for it by this name.
  virtual void publicar(const std::string& nombre, std::shared_ptr<void> servicio) = 0;

  // Native handle of the engine's view: the child HWND on Windows, the top-level QWidget* on Linux.
  virtual void* vista() = 0;

  // Messages of the top-level window go to these delegates (in order of registration) before the
  // host's own handling; a delegate that returns a value has handled the message and that value is
  // what the window procedure returns. Windows only; never called on Linux.
  using DelegadoMensajes =
      std::function<std::optional<intptr_t>(void* ventana, unsigned mensaje, uintptr_t wparam, intptr_t lparam)>;
  virtual int agregarDelegadoMensajes(DelegadoMensajes delegado) = 0;
  virtual void quitarDelegadoMensajes(int id) = 0;
};

inline Registrador* registrador(VorellPluginRegistrarRef ref) { return reinterpret_cast<Registrador*>(ref); }

}  // namespace vorell

#endif  // VORELL_REGISTRADOR_H
