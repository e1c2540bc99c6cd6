// The listeners of one kind of request made to the window (a close request, the end of the process).
#pragma once

#include <functional>
#include <map>
#include <utility>

namespace tarvelo {

class Oyentes {
public:
  // `guardarSinOyentes`: a request made while nobody listens is kept for the first listener (the end
  // of the process must still happen); otherwise it is dropped (a close request while the kiosk is
  // still starting: nothing could have asked for the administrator code yet).
  explicit Oyentes(bool guardarSinOyentes) : _guardar(guardarSinOyentes) {}

  int agregar(std::function<void()> oyente) {
    const int id = _siguienteId++;
    _oyentes.emplace(id, std::move(oyente));
    return id;
  }
  void quitar(int id) { _oyentes.erase(id); }
  bool vacio() const { return _oyentes.empty(); }

  // Runs every listener, over a copy (a listener may add or remove listeners). With nobody listening
  // yet (the application is still starting) the request is kept or dropped, and false is answered.
  bool avisar() {
    if (_oyentes.empty()) {
      _pendiente = _guardar;
      return false;
    }
    const auto copia = _oyentes;
    for (const auto& [id, oyente] : copia)
      if (oyente) oyente();
    return true;
  }

  // True once for a request kept while nobody listened: the caller answers it now.
  bool tomarPendiente() { return std::exchange(_pendiente, false); }

private:
  int _siguienteId = 1;
  std::map<int, std::function<void()>> _oyentes;
  bool _guardar;
  bool _pendiente = false;
};

}  // namespace tarvelo
