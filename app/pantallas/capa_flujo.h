// A layout that places its items in a row and wraps to the next row when the width runs out.
#ifndef TARVELO_PANTALLAS_CAPA_FLUJO_H
#define TARVELO_PANTALLAS_CAPA_FLUJO_H

#include <QLayout>
#include <QList>

namespace tarvelo {

class CapaFlujo : public QLayout {
public:
  explicit CapaFlujo(QWidget* padre = nullptr, int espacio = 4);
  ~CapaFlujo() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(_items.size()); }
  QLayoutItem* itemAt(int indice) const override;
  QLayoutItem* takeAt(int indice) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int ancho) const override { return acomodar(QRect(0, 0, ancho, 0), false); }
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

private:
  int acomodar(const QRect& rect, bool aplicar) const;
  QList<QLayoutItem*> _items;
  int _espacio;
};

}  // namespace tarvelo

#endif
