// The module's start-up and its shell, which shows the linking screen or the kiosk screen and guards
// the window's close request.
#ifndef TARVELO_MAIN_H
#define TARVELO_MAIN_H

#include <QPointer>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

#include "core/servicios.h"
#include "pantallas/navegador.h"

namespace tarvelo {

class AlmacenIlegiblePage;

class KioskoApp : public QWidget {
  Q_OBJECT
public:
  // `almacenLeido` false: the store could not be read at start; the shell shows so and reads it again.
  KioskoApp(Servicios& servicios, QWidget* padre = nullptr, bool almacenLeido = true);
  ~KioskoApp() override;

  bool vinculado() const { return _vinculado; }

  void alVincular();
  QCoro::Task<> onWindowClose();

private:
  void construir();
  void terminarEscrituras();
  QCoro::Task<bool> releerAlmacen();
  QCoro::Task<bool> apartarAlmacen();
  void cerrarVentana();

  Servicios& _servicios;
  Navegador* _navegador;
  bool _vinculado;
  bool _almacenIlegible;
  int _oyenteCierre = 0;
  int _oyenteFin = 0;
  bool _pidiendoCierre = false;  // the close prompt is open
  QPointer<AlmacenIlegiblePage> _paginaIlegible;
};

// Start-up, in order: window ready (full screen, close prevented, shown, focused), display kept on,
// device store loaded, its device token handed to the server client, linked-only services, update
// checker, shell. A failing step is reported on standard error and start-up goes on, so the kiosk is
// always shown; a store that cannot be read gets a screen of its own. Returns the shell, placed in
// the view.
QCoro::Task<KioskoApp*> main(QWidget* vista, Servicios* servicios);

}  // namespace tarvelo

#endif
