// The screen shown while the kiosk's stored data cannot be read (a locked or unreadable file): it
// says so, tries again by itself every few seconds and on a tap, and links nothing meanwhile.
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

class AlmacenIlegiblePage : public QWidget {
  Q_OBJECT
public:
  // `reintentar` reads the store again and is true once it could; the page is then replaced.
  explicit AlmacenIlegiblePage(std::function<QCoro::Task<bool>()> reintentar, QWidget* padre = nullptr);

  static constexpr std::chrono::milliseconds kPeriodo = std::chrono::seconds(5);
  QTimer& temporizador() { return _temporizador; }
  bool reintentando() const { return _reintentando; }

private:
  QCoro::Task<> _reintentar();
  void _reconstruir();

  std::function<QCoro::Task<bool>()> _reintento;
  QTimer _temporizador;
  QPushButton* _boton;
  bool _reintentando = false;
};

}  // namespace tarvelo

#endif
