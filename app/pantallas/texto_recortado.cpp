/*
 * Breaks a text into lines for the widget's current width and paints them. Only the text and the
 * line limit are stored; the breaks are worked out anew on each paint, so a resize needs no
 * bookkeeping. The painting and any outside caller get their lines from the same method, so both
 * see the same cut.
 */
#include "texto_recortado.h"

#include <QPainter>
#include <QTextLayout>

namespace tarvelo {

TextoRecortado::TextoRecortado(int lineas, QWidget* padre) : QWidget(padre), _lineas(lineas) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TextoRecortado::setText(const QString& texto) {
  if (texto == _texto) return;
  _texto = texto;
  setAccessibleName(texto);
  updateGeometry();
  update();
}

QStringList TextoRecortado::lineasVisibles() const {
  QStringList lineas;
  const QFontMetrics fm(font());
  // A widget not yet laid out can be 0 wide; the layout still gets a positive width.
  const int ancho = qMax(1, width());
  QTextLayout capa(_texto, font());
  QTextOption opcion;
  opcion.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  capa.setTextOption(opcion);
  capa.beginLayout();
  for (;;) {
    QTextLine linea = capa.createLine();
    if (!linea.isValid()) break;
    linea.setLineWidth(ancho);
    if (lineas.size() == _lineas - 1) {
      // The last line takes the rest of the text, cut with an ellipsis when it does not fit.
      lineas << fm.elidedText(_texto.mid(linea.textStart()).simplified(), Qt::ElideRight, ancho);
      break;
    }
    lineas << _texto.mid(linea.textStart(), linea.textLength()).trimmed();
  }
  capa.endLayout();
  return lineas;
}

QSize TextoRecortado::sizeHint() const {
  const QFontMetrics fm(font());
  // The height is that of the full limit even for a short text, so a new text changes only the
  // width asked for.
  return {fm.horizontalAdvance(_texto), fm.lineSpacing() * _lineas};
}

QSize TextoRecortado::minimumSizeHint() const { return {40, QFontMetrics(font()).lineSpacing()}; }

void TextoRecortado::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  const QStringList lineas = lineasVisibles();
  const QFontMetrics fm(font());
  // Centres the block of lines: two lines of 20 in a height of 60 start at 10.
  int y = (height() - fm.lineSpacing() * int(lineas.size())) / 2;
  for (const QString& l : lineas) {
    p.drawText(QRect(0, y, width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, l);
    y += fm.lineSpacing();
  }
}

}  // namespace tarvelo
