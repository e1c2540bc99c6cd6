/*
 * Draws the progress of a PIN as a fixed row of circles: fijar stores the count, updates the
 * accessible text and schedules the repaint.
 */
#include "puntos_pin.h"

#include <QPainter>

#include "core/checada.h"
#include "core/tema.h"

namespace tarvelo {

namespace {
constexpr int kDiametroPunto = 22;
constexpr int kEspacioPunto = 16;
}  // namespace

PuntosPin::PuntosPin(QWidget* padre) : QWidget(padre) {
  setObjectName(QStringLiteral("PuntosPin"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(sizeHint());
  fijar(0);
}

void PuntosPin::fijar(int llenos) {
  _llenos = llenos;
  setAccessibleName(QStringLiteral("%1 de %2 dígitos").arg(llenos).arg(kDigitosPin));
  update();
}

QSize PuntosPin::sizeHint() const {
  // With six digits: 6 × 22 + 5 × 16 + 4 = 216 wide and 22 + 4 = 26 high. The extra 4 leaves 2 px
  // on each side for the outline's pen.
  return {kDigitosPin * kDiametroPunto + (kDigitosPin - 1) * kEspacioPunto + 4, kDiametroPunto + 4};
}

void PuntosPin::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colores::marino, 2.5));
  for (int k = 0; k < kDigitosPin; ++k) {
    p.setBrush(k < _llenos ? QBrush(colores::marino) : Qt::NoBrush);
    p.drawEllipse(QRectF(2 + k * (kDiametroPunto + kEspacioPunto), 2, kDiametroPunto, kDiametroPunto));
  }
}

}  // namespace tarvelo
