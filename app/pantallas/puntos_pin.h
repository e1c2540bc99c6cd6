// The PIN as six dots.
#ifndef TARVELO_PANTALLAS_PUNTOS_PIN_H
#define TARVELO_PANTALLAS_PUNTOS_PIN_H

#include <QWidget>

namespace tarvelo {

// The six PIN dots: as many filled as digits typed. The digits themselves are never shown.
class PuntosPin : public QWidget {
  Q_OBJECT
public:
  explicit PuntosPin(QWidget* padre = nullptr);
  void fijar(int llenos);
  int llenos() const { return _llenos; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  int _llenos = 0;
};

}  // namespace tarvelo

#endif
