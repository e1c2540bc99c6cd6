/*
 * Flows items into rows. acomodar makes the one pass that both measures and places: heightForWidth
 * runs it without applying, and setGeometry runs it again to move the items, so the height asked
 * for matches the rows placed at that width.
 */
#include "capa_flujo.h"

#include <QWidget>

namespace tarvelo {

namespace {
constexpr int kAnchoMinimoTexto = 120;
}

CapaFlujo::CapaFlujo(QWidget* padre, int espacio) : QLayout(padre), _espacio(espacio) {
  setContentsMargins(0, 0, 0, 0);
}

// Deletes the layout items, which the layout owns; the widgets belong to their parent.
CapaFlujo::~CapaFlujo() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void CapaFlujo::addItem(QLayoutItem* item) { _items.append(item); }

QLayoutItem* CapaFlujo::itemAt(int indice) const {
  return indice >= 0 && indice < _items.size() ? _items.at(indice) : nullptr;
}

QLayoutItem* CapaFlujo::takeAt(int indice) {
  return indice >= 0 && indice < _items.size() ? _items.takeAt(indice) : nullptr;
}

QSize CapaFlujo::minimumSize() const {
  QSize tamano;
  for (const QLayoutItem* item : _items) tamano = tamano.expandedTo(item->minimumSize());
  return tamano;
}

void CapaFlujo::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  acomodar(rect, true);
}

int CapaFlujo::acomodar(const QRect& rect, bool aplicar) const {
  int x = rect.x();
  int y = rect.y();
  int altoFila = 0;
  for (QLayoutItem* item : _items) {
    QSize tamano = item->sizeHint();
    // A wrapping text takes what is left of the row, or a row of its own when little is left.
    if (item->hasHeightForWidth()) {
      // QRect::right() is the last pixel inside, hence the + 1. In a row 300 wide, a text reached
      // at x = 200 has 100 left, under 120, so it wraps; one already at the row's start stays,
      // however narrow the row.
      if (rect.right() - x + 1 < kAnchoMinimoTexto && x > rect.x()) {
        x = rect.x();
        y += altoFila + _espacio;
        altoFila = 0;
      }
      const int ancho = qMax(1, rect.right() - x + 1);
      tamano = QSize(ancho, item->heightForWidth(ancho));
    } else if (x + tamano.width() > rect.right() + 1 && x > rect.x()) {
      x = rect.x();
      y += altoFila + _espacio;
      altoFila = 0;
    }
    if (aplicar) item->setGeometry(QRect(QPoint(x, y), tamano));
    x += tamano.width() + _espacio;
    altoFila = qMax(altoFila, tamano.height());
  }
  // Rows 20 and 30 high with a gap of 4 give 54: no gap is counted after the last row.
  return y + altoFila - rect.y();
}

}  // namespace tarvelo
