// What the engine hands to the application module's entry point.
#ifndef VORELL_ENTORNO_H
#define VORELL_ENTORNO_H

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace vorell {

class Entorno {
public:
  virtual ~Entorno() = default;

  // A service published by a native plug-in under this name, or null.
  virtual std::shared_ptr<void> servicio(const std::string& nombre) const = 0;

  // The engine's view; the module places its root widget in it.
  virtual QWidget* vista() const = 0;

  // The folder of the module's assets (fonts).
  virtual std::string carpetaAssets() const = 0;

  // Arguments the host passed to the entry point (the program name is never among them).
  virtual std::vector<std::string> argumentos() const = 0;

  template <typename T>
  std::shared_ptr<T> servicioDe(const std::string& nombre) const {
    return std::static_pointer_cast<T>(servicio(nombre));
  }
};

// Every entry point of a module has this type; the engine looks up "vorell_entrada_" followed by the
// entry point's name ("main" by default). It is called once on the UI thread with the event loop
// running and returns at once; the module's work goes on in the event loop.
using FuncionEntrada = void (*)(Entorno* entorno);

#if defined(_WIN32)
#define VORELL_MODULO_EXPORT __declspec(dllexport)
#else
#define VORELL_MODULO_EXPORT __attribute__((visibility("default")))
#endif

}  // namespace vorell

#endif  // VORELL_ENTORNO_H
