// A check-in through the kiosk screen as a person makes it, for the programs that drive one screen
// many times over (the kill runs' child, the month bench): the number typed with Enter, the PIN on the
// screen's own keys, "entrada" when the offline choice is offered, then the screen settled.
#ifndef TARVELO_PRUEBAS_CHECAR_EN_PANTALLA_H
#define TARVELO_PRUEBAS_CHECAR_EN_PANTALLA_H

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "comun/escena.h"
#include "pantallas/kiosko_page.h"

namespace tarvelo::pruebas {

enum class Checada {
  sinNumero,  // the number's field never came back
  sinPin,  // the number led neither to the PIN nor to a message
  sinFin,  // after the PIN the screen never settled
  numeroRechazado,  // the number was not taken (a message instead of the PIN)
  terminada,  // the PIN was typed and the screen settled: a result, a message or the number again
};

inline Checada checarEnPantalla(KioskoPage* pagina, const QString& numero, const QString& pin) {
  using Fase = FlujoChecada::Fase;
  using namespace std::chrono_literals;
  FlujoChecada& flujo = pagina->flujo();
  auto* campo = pagina->findChild<QLineEdit*>(QStringLiteral("EditorNumero"));
  if (!esperar([&] { return flujo.fase() == Fase::id && !flujo.ocupado() && campo->isVisible(); }, 20s))
    return Checada::sinNumero;
  campo->setFocus();
  QTest::keyClicks(campo, numero);
  QTest::keyClick(campo, Qt::Key_Return);
  if (!esperar([&] { return flujo.fase() == Fase::pin || flujo.error().has_value(); }, 20s)) return Checada::sinPin;
  if (flujo.fase() != Fase::pin) return Checada::numeroRechazado;
  for (const QChar c : pin)
    QTest::mouseClick(pagina->findChild<QPushButton*>(QStringLiteral("Tecla") + c), Qt::LeftButton);
  bool elegido = false;
  const bool termino = esperar(
      [&] {
        if (flujo.fase() == Fase::sinConexion && !elegido)
          if (auto* b = pagina->findChild<QPushButton*>(QStringLiteral("Opcion_entrada")); b && b->isVisible()) {
            elegido = true;
            QTest::mouseClick(b, Qt::LeftButton);
          }
        return !flujo.ocupado() && !flujo.registrando() &&
               (flujo.fase() == Fase::resultado || flujo.fase() == Fase::id || flujo.error().has_value());
      },
      20s);
  return termino ? Checada::terminada : Checada::sinFin;
}

}  // namespace tarvelo::pruebas

#endif
