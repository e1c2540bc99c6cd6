// The on-screen digit keypad: the kiosk screen's PIN keys and the administrator prompt's keys.
#ifndef TARVELO_PANTALLAS_TECLADO_NUMERICO_H
#define TARVELO_PANTALLAS_TECLADO_NUMERICO_H

#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QWidget>

namespace tarvelo {

// Four rows of three keys: 1 to 9, then delete, 0 and, when asked for, a close key. The keys never
// take the focus, so the keyboard stays where it types (the card of the PIN, the code's field). One
// finger types one key: a second finger that lands while the first is down presses nothing.
class TecladoNumerico : public QWidget {
  Q_OBJECT
public:
  static constexpr int kAnchoTecla = 92;
  static constexpr int kAltoTecla = 74;

  explicit TecladoNumerico(bool conCerrar, QWidget* padre = nullptr);

  // The keys' height; the width stays. The screens give up height on a low window.
  void fijarAltoTecla(int alto);
  int altoTecla() const { return _altoTecla; }
  const QList<QPushButton*>& teclas() const { return _teclas; }

  // Digits typed go into `campo` (through its validator), the delete key removes the character before
  // the cursor; the field keeps the keyboard, so the physical keys work as before.
  void escribirEn(QLineEdit* campo);

signals:
  void digito(int valor);
  void borrar();
  void cerrar();

private:
  QList<QPushButton*> _teclas;
  int _altoTecla = kAltoTecla;
};

}  // namespace tarvelo

#endif
