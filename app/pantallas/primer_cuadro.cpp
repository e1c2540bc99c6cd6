/*
 * Defers a callback until a widget's first paint or a timeout, whichever comes first, through a
 * helper object that watches the widget's events and deletes itself after the run.
 */
#include "primer_cuadro.h"

#include <QEvent>
#include <QTimer>

namespace tarvelo {
namespace {

class TrasPrimerCuadro : public QObject {
public:
  TrasPrimerCuadro(QWidget* vista, std::function<void()> luego, std::chrono::milliseconds espera)
      : QObject(vista), _luego(std::move(luego)) {
    vista->installEventFilter(this);
    _espera.setSingleShot(true);
    connect(&_espera, &QTimer::timeout, this, &TrasPrimerCuadro::correr);
    _espera.start(espera);
  }

  bool eventFilter(QObject* objeto, QEvent* evento) override {
    // The frame reaches the screen when the paint returns; the work starts on the next turn.
    if (evento->type() == QEvent::Paint && !_pintado) {
      _pintado = true;
      QTimer::singleShot(0, this, &TrasPrimerCuadro::correr);
    }
    return QObject::eventFilter(objeto, evento);
  }

private:
  void correr() {
    // Paint and timeout can both lead here; an empty callback means the work has already been
    // taken.
    if (!_luego) return;
    // Run from a local, the callback stays valid even if it destroys the widget and, with it, this
    // object.
    auto luego = std::move(_luego);
    _luego = nullptr;
    _espera.stop();
    deleteLater();
    luego();
  }

  std::function<void()> _luego;
  QTimer _espera;
  bool _pintado = false;
};

}  // namespace

void trasPrimerCuadro(QWidget* vista, std::function<void()> luego, std::chrono::milliseconds espera) {
  if (!vista) {
    if (luego) luego();
    return;
  }
  new TrasPrimerCuadro(vista, std::move(luego), espera);
}

}  // namespace tarvelo
