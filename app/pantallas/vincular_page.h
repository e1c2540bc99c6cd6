// The linking screen: shown while the PC is not linked. An administrator types the linking code from
// the company's web panel and chooses this kiosk's administrator code.
#ifndef TARVELO_PANTALLAS_VINCULAR_PAGE_H
#define TARVELO_PANTALLAS_VINCULAR_PAGE_H

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

namespace tarvelo {

class Servicios;
class CampoTexto;
class FlujoVinculacion;

class VincularPage : public QWidget {
  Q_OBJECT
public:
  VincularPage(Servicios& servicios, std::function<void()> alVincular, QWidget* padre = nullptr);

protected:
  void resizeEvent(QResizeEvent* evento) override;
  void showEvent(QShowEvent* evento) override;

private:
  void _reconstruir();  // draws the flow's state
  void _vincular();

  FlujoVinculacion* _flujo;
  CampoTexto* _codigo;
  CampoTexto* _admin;
  CampoTexto* _confirmacion;
  QLabel* _textoAviso;
  QPushButton* _boton;
  QPushButton* _ayuda;
};

// Fields shared by the linking screen and the relink dialog.
CampoTexto* crearCampoCodigo(const QString& etiqueta, int tamanoLetra, int espaciado, QWidget* padre);
CampoTexto* crearCampoAdmin(const QString& etiqueta, QWidget* padre);

}  // namespace tarvelo

#endif
