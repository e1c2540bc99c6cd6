// A text cut to a number of lines, for names that come from outside and may be of any length.
#ifndef TARVELO_PANTALLAS_TEXTO_RECORTADO_H
#define TARVELO_PANTALLAS_TEXTO_RECORTADO_H

#include <QStringList>
#include <QWidget>

namespace tarvelo {

// Text drawn on at most `lineas` lines; what does not fit ends in an ellipsis.
class TextoRecortado : public QWidget {
  Q_OBJECT
public:
  explicit TextoRecortado(int lineas, QWidget* padre = nullptr);
  void setText(const QString& texto);
  QString text() const { return _texto; }
  // What is drawn, line by line (the last one cut with "…" when the text is longer).
  QStringList lineasVisibles() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QString _texto;
  int _lineas;
};

}  // namespace tarvelo

#endif
