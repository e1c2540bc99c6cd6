// The on-screen keypads: the digit keypad of the kiosk screen's PIN and the administrator prompt, and
// the one with letters as well of the employee number.
#ifndef TARVELO_PANTALLAS_TECLADO_NUMERICO_H
#define TARVELO_PANTALLAS_TECLADO_NUMERICO_H

#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QWidget>

class QStackedLayout;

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

// The digit keypad's look and sizes, with a key that turns its keys to letters and back: for texts that
// may hold letters (an employee number such as "E205"). Digits: 1 to 9, then the letters key, 0 and
// delete; letters: seven to a row, with the digits key and delete at the end. Every key types into
// the field it was given as if typed on a keyboard; the keys never take the focus.
class TecladoAlfanumerico : public QWidget {
  Q_OBJECT
public:
  static constexpr int kAnchoLetra = 60;

  // `letras`: the letters it offers, in their order. `prefijo` starts its keys' object names
  // ("TeclaNumero" gives "TeclaNumero5", "TeclaNumeroE", "TeclaNumeroBorrar", "TeclaNumeroLetras").
  TecladoAlfanumerico(const QString& letras, const QString& prefijo, QWidget* padre = nullptr);

  void fijarAltoTecla(int alto);
  int altoTecla() const { return _altoTecla; }
  bool enLetras() const;
  void mostrarLetras(bool letras);
  // Without letters (a field of digits only): the digits face, with no key to the letters.
  void permitirLetras(bool permitir);
  void escribirEn(QLineEdit* campo);
  // The keys of both faces, shown or not.
  const QList<QPushButton*>& teclas() const { return _teclas; }

signals:
  void caracter(QChar c);
  void borrar();

private:
  QStackedLayout* _caras;
  QPushButton* _aLetras = nullptr;
  QList<QPushButton*> _teclas;
  int _altoTecla = TecladoNumerico::kAltoTecla;
};

}  // namespace tarvelo

#endif
