/*
 * Keeps the screens as a stack of widgets whose last index is the page on view. Removed pages
 * leave the stack at once but are deleted later, from the event loop.
 */
#include "navegador.h"

namespace tarvelo {

Navegador::Navegador(QWidget* padre) : QStackedWidget(padre) { setObjectName(QStringLiteral("Navegador")); }

void Navegador::ponerInicio(QWidget* inicio) {
  while (count() > 0) {
    QWidget* w = widget(count() - 1);
    removeWidget(w);
    w->deleteLater();
  }
  addWidget(inicio);
  setCurrentWidget(inicio);
}

void Navegador::empujar(QWidget* pagina) {
  addWidget(pagina);
  setCurrentWidget(pagina);
}

void Navegador::sacar() {
  // The home screen at index 0 stays, so a surplus call does nothing.
  if (count() <= 1) return;
  QWidget* w = widget(count() - 1);
  removeWidget(w);
  w->deleteLater();
  setCurrentIndex(count() - 1);
}

void Navegador::volverAlInicio() {
  while (count() > 1) sacar();
}

Navegador* Navegador::de(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* n = qobject_cast<Navegador*>(w)) return n;
  return nullptr;
}

}  // namespace tarvelo
