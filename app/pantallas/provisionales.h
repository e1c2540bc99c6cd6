// Plain pages that stand where a screen goes until that screen is built: each names itself.
#ifndef TARVELO_PANTALLAS_PROVISIONALES_H
#define TARVELO_PANTALLAS_PROVISIONALES_H

#include <QWidget>
#include <functional>

namespace tarvelo {

struct Servicios;

class KioskoPage : public QWidget {
  Q_OBJECT
public:
  KioskoPage(Servicios& servicios, std::function<void()> alDesvincular, QWidget* padre = nullptr);
};

}  // namespace tarvelo

#endif
