// The screen shown while the kiosk's stored data cannot be read (a locked or unreadable file): it
// says so, tries again by itself every few seconds and on a tap, and links nothing meanwhile. When the
// cause is permanent (Windows' data protection after the account's password was reset, a disk
// error), it offers a way forward: set the unreadable data aside and link the PC again, or close the
// application; each behind a confirmation that says what happens.
#ifndef TARVELO_PANTALLAS_ALMACEN_ILEGIBLE_H
#define TARVELO_PANTALLAS_ALMACEN_ILEGIBLE_H

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

namespace tarvelo {

struct AccionesAlmacenIlegible {
  // Reads the store again: true once it could; the page is then replaced.
  std::function<QCoro::Task<bool>()> reintentar;
  // Sets the store aside and leaves the PC unlinked: true once done; the page is then replaced.
  std::function<QCoro::Task<bool>()> apartar;
  // Closes the application.
  std::function<void()> cerrar;
};

class AlmacenIlegiblePage : public QWidget {
  Q_OBJECT
public:
  explicit AlmacenIlegiblePage(AccionesAlmacenIlegible acciones, QWidget* padre = nullptr);

  static constexpr std::chrono::milliseconds kPeriodo = std::chrono::seconds(5);
  QTimer& temporizador() { return _temporizador; }
  bool reintentando() const { return _reintentando; }

  // A close request (Alt+F4, the close button) on this page: nothing can be recorded here and the
  // administrator code cannot be checked, so a confirmation decides.
  QCoro::Task<> pedirCierre();

private:
  QCoro::Task<> _reintentar();
  QCoro::Task<> _apartar();
  QCoro::Task<bool> _confirmar(QString nombre, QString titulo, QString texto, QString accion, QByteArray boton);
  void _reconstruir();

  AccionesAlmacenIlegible _acciones;
  QTimer _temporizador;
  QPushButton* _boton;
  QPushButton* _apartarBoton;
  QPushButton* _cerrarBoton;
  QLabel* _error;
  bool _reintentando = false;
  bool _apartando = false;
  bool _preguntando = false;  // a confirmation is open
};

}  // namespace tarvelo

#endif
