// The relink dialog: a kiosk that the server deactivated is linked again with a new code and a new
// administrator code, keeping every record it holds.
#ifndef TARVELO_PANTALLAS_REVINCULAR_H
#define TARVELO_PANTALLAS_REVINCULAR_H

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "componentes.h"

namespace tarvelo {

class Servicios;
class FlujoVinculacion;
class FormularioVinculacion;

class DialogoRevincular : public DialogoKiosko {
  Q_OBJECT
public:
  DialogoRevincular(QWidget* contexto, Servicios& servicios);

private:
  void _reconstruir();  // draws the flow's state
  void _vincular();

  FlujoVinculacion* _flujo;
  FormularioVinculacion* _formulario;
  CampoTexto* _codigo;
  CampoTexto* _admin;
  CampoTexto* _confirmacion;
  QLabel* _textoAviso;
  QPushButton* _cancelar;
  QPushButton* _botonVincular;
};

// True when the PC was relinked, false when the dialog was cancelled.
QCoro::Task<bool> revincularConCodigo(QWidget* contexto, Servicios& servicios);

}  // namespace tarvelo

#endif
