// The linking screen: shown while the PC is not linked. An administrator types the linking code from
// the company's web panel and chooses this kiosk's administrator code.
#ifndef TARVELO_PANTALLAS_VINCULAR_PAGE_H
#define TARVELO_PANTALLAS_VINCULAR_PAGE_H

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tarvelo {

class Servicios;
class CampoTexto;

class VincularPage : public QWidget {
  Q_OBJECT
public:
  VincularPage(Servicios& servicios, std::function<void()> alVincular, QWidget* padre = nullptr);

  QCoro::Task<> vincular();

  bool vinculando() const { return _vinculando; }
  const std::optional<QString>& aviso() const { return _aviso; }

protected:
  void resizeEvent(QResizeEvent* evento) override;
  void showEvent(QShowEvent* evento) override;

private:
  void _reconstruir();  // every change of what is shown goes through here

  Servicios& _servicios;
  std::function<void()> _alVincular;
  CampoTexto* _codigo;
  CampoTexto* _admin;
  CampoTexto* _confirmacion;
  QLabel* _textoAviso;
  QPushButton* _boton;
  QPushButton* _ayuda;
  bool _vinculando = false;
  std::optional<QString> _aviso;
};

// Fields shared by the linking screen and the relink dialog.
CampoTexto* crearCampoCodigo(const QString& etiqueta, int tamanoLetra, int espaciado, QWidget* padre);
CampoTexto* crearCampoAdmin(const QString& etiqueta, QWidget* padre);

}  // namespace tarvelo

#endif
