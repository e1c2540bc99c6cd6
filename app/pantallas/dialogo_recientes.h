// The last results this kiosk showed.
#ifndef TARVELO_PANTALLAS_DIALOGO_RECIENTES_H
#define TARVELO_PANTALLAS_DIALOGO_RECIENTES_H

#include "componentes.h"
#include "core/tiempo.h"

namespace tarvelo {

class Servicios;

// "Últimos 5 registros": the recent results of this kiosk, following the list while open.
class DialogoRecientes : public DialogoKiosko {
  Q_OBJECT
public:
  DialogoRecientes(QWidget* contexto, Servicios& servicios);
  void reconstruir();

  // Row icon for a result label, and row time for a "cuando" text (local hours and minutes).
  static char16_t icono(const QString& accion);
  static QString hora(const QString& cuando, Instante ahoraPc);

private:
  Servicios& _s;
};

}  // namespace tarvelo

#endif
