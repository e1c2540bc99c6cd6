/*
 * Paints the time and, if wanted, the date beneath it. fijar turns an instant into two texts and
 * repaints only when one of them changes, while a new size or the date switch also asks for a new
 * layout. Sizing, the partial repaint and painting share one set of font measures, computed on
 * first use and dropped when the font or the time's size changes.
 */
#include "reloj_kiosko.h"

#include <QDateTime>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include "core/tema.h"

namespace tarvelo {

QString textoHora(Instante t) {
  // The instant is in microseconds, so it is divided down to the milliseconds Qt expects.
  return QDateTime::fromMSecsSinceEpoch(t.us / 1000, Qt::LocalTime).time().toString(QStringLiteral("HH:mm:ss"));
}

QString textoFecha(Instante t) {
  static const char* const dias[] = {"lunes", "martes", "miércoles", "jueves", "viernes", "sábado", "domingo"};
  static const char* const meses[] = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                                      "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
  const QDate d = QDateTime::fromMSecsSinceEpoch(t.us / 1000, Qt::LocalTime).date();
  // Qt counts weekdays from 1 (Monday) and months from 1, so both lose one to index the tables:
  // Monday 3 March takes dias[0] and meses[2].
  return QStringLiteral("%1 %2 de %3 de %4")
      .arg(QString::fromUtf8(dias[d.dayOfWeek() - 1]))
      .arg(d.day())
      .arg(QString::fromUtf8(meses[d.month() - 1]))
      .arg(d.year());
}

RelojKiosko::RelojKiosko(QWidget* padre) : QWidget(padre) {
  setObjectName(QStringLiteral("Reloj"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QFont RelojKiosko::fuenteHora() const {
  QFont f = font();
  f.setPixelSize(_tamanoHora);
  f.setWeight(QFont::Black);
  return f;
}

QFont RelojKiosko::fuenteFecha() const {
  QFont f = font();
  // 26 % of the time's size, held between 20 and 34 px: 110 gives 28, while 60 gives 15 and is
  // raised to 20.
  f.setPixelSize(qBound(20, _tamanoHora * 26 / 100, 34));
  f.setWeight(QFont::Medium);
  return f;
}

void RelojKiosko::fijar(Instante t) {
  const QString hora = textoHora(t);
  const QString fecha = textoFecha(t);
  if (hora == _hora && fecha == _fecha) return;
  // A text of the same length fills the same cells, so the old and new digits share one rectangle.
  // The first time set, or a new date, needs the full repaint.
  const bool soloHora = fecha == _fecha && hora.size() == _hora.size();
  _hora = hora;
  _fecha = fecha;
  setAccessibleName(_hora + QStringLiteral(", ") + _fecha);
  // Once a second only the digits change: repaint just them.
  if (soloHora) {
    update(rectHora());
  } else {
    update();
  }
}

void RelojKiosko::fijarTamano(int tamanoHora) {
  if (tamanoHora == _tamanoHora) return;
  _tamanoHora = tamanoHora;
  // Dropped before the layout is told, since the next sizeHint must measure at the new size.
  _medidas.reset();
  updateGeometry();
  update();
}

void RelojKiosko::mostrarFecha(bool mostrar) {
  if (mostrar == _conFecha) return;
  _conFecha = mostrar;
  updateGeometry();
  update();
}

void RelojKiosko::changeEvent(QEvent* evento) {
  if (evento->type() == QEvent::FontChange) _medidas.reset();
  QWidget::changeEvent(evento);
}

const RelojKiosko::Medidas& RelojKiosko::medidas() const {
  if (!_medidas) {
    const QFontMetrics mh(fuenteHora());
    Medidas m;
    for (char c = '0'; c <= '9'; ++c) m.celda = qMax(m.celda, mh.horizontalAdvance(QChar(c)));
    m.dosPuntos = mh.horizontalAdvance(QLatin1Char(':'));
    m.digitos = mh.tightBoundingRect(QStringLiteral("0123456789"));
    _medidas = m;
  }
  return *_medidas;
}

QRect RelojKiosko::rectHora() const {
  const Medidas& m = medidas();
  int ancho = 0;
  for (const QChar c : _hora) ancho += c.isDigit() ? m.celda : m.dosPuntos;
  // A few pixels around the ink for antialiasing.
  return QRect((width() - ancho) / 2 - 4, 0, ancho + 8, m.digitos.height() + 4);
}

QSize RelojKiosko::sizeHint() const {
  // The digits' own height rather than the font's line: the clock should not push the card down.
  const Medidas& m = medidas();
  const QFontMetrics ff(fuenteFecha());
  // At 110 px the date adds a gap of 110 / 6 = 18 px plus its line.
  const int alto = m.digitos.height() + (_conFecha ? _tamanoHora / 6 + ff.lineSpacing() : 4);
  return {m.celda * 6 + m.dosPuntos * 2 + 16, alto};
}

void RelojKiosko::paintEvent(QPaintEvent* evento) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Medidas& m = medidas();
  const QFont fh = fuenteHora();
  const QFontMetrics mh(fh);
  // Every digit in a cell as wide as the widest digit, so the time never shifts as it changes.
  int ancho = 0;
  for (const QChar c : _hora) ancho += c.isDigit() ? m.celda : m.dosPuntos;
  // The ink's top is negative, being above the baseline; negating it makes the digits start at y =
  // 0.
  const int base = -m.digitos.top();
  p.setFont(fh);
  p.setPen(Qt::white);
  double x = (width() - ancho) / 2.0;
  for (const QChar c : _hora) {
    const int w = c.isDigit() ? m.celda : m.dosPuntos;
    p.drawText(QPointF(x + (w - mh.horizontalAdvance(c)) / 2.0, base), QString(c));
    x += w;
  }
  const int yFecha = m.digitos.height() + _tamanoHora / 6;
  // rectHora ends 4 px below the digits, short of the date's start at 110 px, so the repaint of
  // each second stops here.
  if (!_conFecha || evento->rect().bottom() < yFecha) return;  // only the digits asked for
  p.setFont(fuenteFecha());
  p.setPen(colores::grisAzul);
  p.drawText(QRect(0, yFecha, width(), height() - yFecha), Qt::AlignHCenter | Qt::AlignTop, _fecha);
}

}  // namespace tarvelo
