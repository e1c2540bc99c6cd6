// The floor any Qt kiosk pays: a bare Widgets window of 1280 x 720 with a clock label and a 3 x 4
// keypad. Prints "primer-cuadro" once its first frame is on screen: on the turn after its first
// paint, as the kiosk marks its own screen. With TARVELO_PANTALLA_COMPLETA set it covers its screen,
// as the kiosk does: it takes the screen's geometry itself, as the kiosk's window manager does, since
// without a window manager of the system the full-screen state alone moves nothing. With
// TARVELO_MEDIR_ARRANQUE set it also writes the kiosk's start-up readings (tarvelo/linea_arranque.h,
// header-only: nothing of the kiosk is linked) when main begins, once Qt is up, once the window is
// built and at the first frame, so that the Windows benchmark can set its memory beside the kiosk's.
#include <QApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "tarvelo/linea_arranque.h"

namespace {
const bool kMedir = qEnvironmentVariableIsSet("TARVELO_MEDIR_ARRANQUE");
}

class Ventana : public QWidget {
protected:
  bool event(QEvent* e) override {
    const bool r = QWidget::event(e);
    if (!_avisado && e->type() == QEvent::Paint && isVisible()) {
      _avisado = true;
      QTimer::singleShot(0, this, [] {
        if (kMedir) tarvelo::escribirLineaArranque("primer-cuadro");
        std::fputs("primer-cuadro\n", stdout);
        std::fflush(stdout);
      });
    }
    return r;
  }

private:
  bool _avisado = false;
};

int main(int argc, char** argv) {
  if (kMedir) tarvelo::escribirLineaArranque("programa");
  QApplication app(argc, argv);
  if (kMedir) tarvelo::escribirLineaArranque("qt");
  Ventana ventana;
  ventana.resize(1280, 720);
  auto* capa = new QVBoxLayout(&ventana);
  auto* reloj = new QLabel(QTime::currentTime().toString("HH:mm:ss"));
  reloj->setStyleSheet("font-size: 72px; font-weight: 800;");
  capa->addWidget(reloj, 0, Qt::AlignHCenter);
  auto* teclado = new QGridLayout;
  const char* teclas[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "X", "0", "<"};
  for (int k = 0; k < 12; ++k) {
    auto* b = new QPushButton(teclas[k]);
    b->setMinimumSize(96, 72);
    teclado->addWidget(b, k / 3, k % 3);
  }
  capa->addLayout(teclado);
  QTimer segundo;
  QObject::connect(&segundo, &QTimer::timeout, reloj,
                   [reloj] { reloj->setText(QTime::currentTime().toString("HH:mm:ss")); });
  segundo.start(1000);
  if (kMedir) tarvelo::escribirLineaArranque("ventana");
  if (qEnvironmentVariableIsSet("TARVELO_PANTALLA_COMPLETA")) {
    if (QScreen* pantalla = ventana.screen()) ventana.setGeometry(pantalla->geometry());
    ventana.showFullScreen();
  } else
    ventana.show();
  return app.exec();
}
