// The page stack every screen is shown in: the home screen at the bottom, pages pushed above it.
#ifndef TARVELO_NAVEGADOR_H
#define TARVELO_NAVEGADOR_H

#include <QStackedWidget>

namespace tarvelo {

class Navegador : public QStackedWidget {
  Q_OBJECT
public:
  explicit Navegador(QWidget* padre = nullptr);
  void ponerInicio(QWidget* inicio);  // replaces the home screen (and closes pushed pages)
  void empujar(QWidget* pagina);
  void sacar();  // closes the top page
  void volverAlInicio();  // closes every pushed page
  QWidget* contextoActual() const { return currentWidget(); }
  static Navegador* de(QWidget* widget);  // the navigator a widget is shown in
};

}  // namespace tarvelo

#endif
