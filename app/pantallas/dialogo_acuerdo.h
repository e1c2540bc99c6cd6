// The company's time-recording agreement, which an employee accepts once.
#ifndef TARVELO_PANTALLAS_DIALOGO_ACUERDO_H
#define TARVELO_PANTALLAS_DIALOGO_ACUERDO_H

#include "componentes.h"

namespace tarvelo {

// The company's time-recording agreement: "No acepto" or "Acepto"; a tap outside does not close it.
class DialogoAcuerdo : public DialogoKiosko {
  Q_OBJECT
public:
  DialogoAcuerdo(QWidget* contexto, const QString& texto);
};

}  // namespace tarvelo

#endif
