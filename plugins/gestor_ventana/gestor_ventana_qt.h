// Window management of a Qt top-level widget (the engine's view on Linux).
#ifndef TARVELO_GESTOR_VENTANA_QT_H
#define TARVELO_GESTOR_VENTANA_QT_H

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <map>
#include <memory>

#include "tarvelo/plataforma/gestor_ventana.h"

#include "oyentes.h"

namespace tarvelo {

class GestorVentanaQt final : public QObject, public GestorVentana {
  Q_OBJECT
public:
  // `salir` ends the application with an exit code once the end listeners have run.
  explicit GestorVentanaQt(QWidget* ventana, std::function<void(int)> salir = &QCoreApplication::exit);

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
  int agregarOyenteFin(std::function<void()> oyente) override;
  void quitarOyenteFin(int id) override;

  // What SIGTERM, SIGHUP and SIGINT do: the end listeners run (or, while there are none, the request
  // waits for the first), then the application ends with exit code 0.
  void pedirFin();
  // What SIGUSR1 does: another start of the kiosk on this store asked to see this one.
  void traerAlFrente();

protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
  void terminar();

  QPointer<QWidget> _ventana;
  std::function<void(int)> _salir;
  bool _prevenir = false;
  bool _cerrandoPorAplicacion = false;
  bool _terminando = false;
  QRect _geometriaPrevia;
  Oyentes _cierre{false};  // a close request while starting is ignored
  Oyentes _fin{true};
};

std::shared_ptr<GestorVentana> crearGestorVentana(QWidget* ventana);

}  // namespace tarvelo

#endif
