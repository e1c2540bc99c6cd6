#include "ajuste_altura.h"

#include <QtGlobal>

namespace tarvelo {

void AjusteAltura::registrar(Cede que, Control control) {
  Registrado& r = _controles[que];
  r.control = std::move(control);
  r.medida = r.control.completo();
}

void AjusteAltura::poner(Registrado& r, int medida) {
  r.medida = medida;
  r.control.fijar(medida);
}

void AjusteAltura::ajustar(const std::function<int()>& falta, const std::function<void()>& asentar) {
  for (auto& [que, r] : _controles) poner(r, r.control.completo());
  asentar();
  // Each round either lowers a measure or ends; the bound only guards against a measure that never
  // settles.
  for (int ronda = 0; ronda < 200; ++ronda) {
    const int resto = falta();
    if (resto <= 0) return;
    Registrado* elegido = nullptr;
    int limite = 0;
    for (const PasoDeAjuste& paso : _pasos) {
      const auto it = _controles.find(paso.que);
      if (it == _controles.end()) continue;
      Registrado& r = it->second;
      if (r.medida <= paso.limite) continue;
      if (r.control.enJuego && !r.control.enJuego()) continue;
      elegido = &r;
      limite = paso.limite;
      break;
    }
    if (!elegido) return;  // every step taken: what still lacks room scrolls
    const int veces = elegido->control.veces ? qMax(1, elegido->control.veces()) : 1;
    poner(*elegido, qMax(limite, elegido->medida - (resto + veces - 1) / veces));
    asentar();
  }
}

int AjusteAltura::medida(Cede que) const {
  const auto it = _controles.find(que);
  return it == _controles.end() ? 0 : it->second.medida;
}

}  // namespace tarvelo
