// A finger on a touch screen: real touch events from a touch-screen pointing device, delivered to the
// window as the platform delivers them (Qt makes the mouse events of a tap itself, as on a PC).
#ifndef TARVELO_PRUEBAS_TACTO_H
#define TARVELO_PRUEBAS_TACTO_H

#include <QAccessible>
#include <QPointingDevice>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace tarvelo::pruebas {

inline QPointingDevice* pantallaTactil() {
  static QPointingDevice* dispositivo = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
  return dispositivo;
}

// Points are in `w`'s coordinates; the events go to its window.
inline QPoint enVentana(QWidget* w, QPoint punto) { return w->mapTo(w->window(), punto); }

// A finger down on `punto` of `w` (its middle by default).
inline void apoyar(QWidget* w, QPoint punto = {}, int dedo = 0) {
  const QPoint p = punto.isNull() ? w->rect().center() : punto;
  QTest::touchEvent(w->window(), pantallaTactil()).press(dedo, enVentana(w, p), w->window());
}

// The finger moved to `punto` of `w`.
inline void mover(QWidget* w, QPoint punto, int dedo = 0) {
  QTest::touchEvent(w->window(), pantallaTactil()).move(dedo, enVentana(w, punto), w->window());
}

// The finger lifted at `punto` of `w`.
inline void levantar(QWidget* w, QPoint punto = {}, int dedo = 0) {
  const QPoint p = punto.isNull() ? w->rect().center() : punto;
  QTest::touchEvent(w->window(), pantallaTactil()).release(dedo, enVentana(w, p), w->window());
}

// A tap on `w`; a finger seldom lifts where it landed: `deslizar` moves it that much before it lifts.
inline void tocar(QWidget* w, QPoint deslizar = {}, QPoint punto = {}) {
  const QPoint p = punto.isNull() ? w->rect().center() : punto;
  apoyar(w, p);
  if (!deslizar.isNull()) mover(w, p + deslizar);
  levantar(w, p + deslizar);
  QTest::qWait(1);
}

// A finger dragged from `desde` to `hasta` of `w` in small steps, at about 60 steps a second.
inline void arrastrar(QWidget* w, QPoint desde, QPoint hasta, int pasos = 12) {
  apoyar(w, desde);
  for (int k = 1; k <= pasos; ++k) {
    QTest::qWait(16);
    mover(w, desde + (hasta - desde) * k / pasos);
  }
  QTest::qWait(16);
  levantar(w, hasta);
}

// What a screen reader says for `w` (Qt names a button by its text when it has no name of its own).
inline bool tieneNombreAccesible(QWidget* w) {
  auto* i = QAccessible::queryAccessibleInterface(w);
  return i && !i->text(QAccessible::Name).trimmed().isEmpty();
}

// Taps `texto` on the screen's own keys under `raiz`, named `prefijo` and the character ("TeclaNumero5",
// "TeclaNumeroE"), turning a keypad's face to letters or digits with its own key ("…Letras",
// "…Numeros") when the character is not on view. Every key tapped is on view and has a name.
inline void teclearEnPantalla(QWidget* raiz, const QString& prefijo, const QString& texto) {
  for (const QChar c : texto) {
    auto* tecla = raiz->findChild<QPushButton*>(prefijo + c);
    QVERIFY2(tecla, qPrintable(prefijo + c));
    if (!tecla->isVisible()) {
      auto* cara =
          raiz->findChild<QPushButton*>(prefijo + (c.isDigit() ? QStringLiteral("Numeros") : QStringLiteral("Letras")));
      QVERIFY2(cara && cara->isVisible(), qPrintable(QStringLiteral("sin tecla visible para ") + c));
      tocar(cara);
    }
    QVERIFY2(tecla->isVisible(), qPrintable(QString(c)));
    QVERIFY2(tieneNombreAccesible(tecla), qPrintable(tecla->objectName()));
    tocar(tecla);
  }
}

}  // namespace tarvelo::pruebas

#endif
