// Window management of a Qt top-level widget (the engine's view on Linux).
#ifndef TARVELO_GESTOR_VENTANA_QT_H
#define TARVELO_GESTOR_VENTANA_QT_H

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

#include "tarvelo/plataforma/gestor_ventana.h"

namespace tarvelo {

class GestorVentanaQt final : public QObject, public GestorVentana {
  Q_OBJECT
public:
  explicit GestorVentanaQt(QWidget* ventana);

  void esperarListo(const OpcionesVentana& opciones, std::function<void()> listo) override;
  void pantallaCompleta(bool activa) override;
  bool esPantallaCompleta() const override;
  void prevenirCierre(bool activa) override;
  bool cierrePrevenido() const override { return _prevenir; }
  void mostrar() override;
  void enfocar() override;
  bool visible() const override;
  void cerrar() override;
  int agregarOyenteCierre(std::function<void()> oyente) override;
  void quitarOyenteCierre(int id) override;

protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
  QPointer<QWidget> _ventana;
  bool _prevenir = false;
  bool _cerrandoPorAplicacion = false;
  int _siguienteId = 1;
  std::map<int, std::function<void()>> _oyentes;
};

std::shared_ptr<GestorVentana> crearGestorVentana(QWidget* ventana);

}  // namespace tarvelo

#endif
