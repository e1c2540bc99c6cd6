// The kiosk screen: what a linked PC shows all day. It draws the check-in flow (app/core/checada.h)
// and forwards what the employee does: the number typed or scanned, the keypad and the physical
// digit keys, the choices. Around the card: the company's header with the administrator gesture, the
// pending records' badge, the deactivation banner and the clock on the server's time.
#ifndef TARVELO_PANTALLAS_KIOSKO_PAGE_H
#define TARVELO_PANTALLAS_KIOSKO_PAGE_H

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ajuste_altura.h"
#include "componentes.h"
#include "core/checada.h"
#include "core/tiempo.h"

class QGridLayout;
class QScrollArea;
class QVBoxLayout;
class QSpacerItem;

namespace tarvelo {

class Servicios;
class PuntosPin;
class RelojKiosko;
class TextoRecortado;
class TecladoNumerico;
class TecladoAlfanumerico;

// Timer durations of the kiosk screen; tests shorten them.
struct DuracionesKiosko {
  std::chrono::milliseconds reloj{1000};
  DuracionesChecada checada;
};

// The header row: every tap on it (outside its two buttons) is one tap of the administrator gesture.
class EncabezadoKiosko : public QFrame {
  Q_OBJECT
public:
  using QFrame::QFrame;
signals:
  void tocado();

protected:
  void mousePressEvent(QMouseEvent* evento) override;
};

class KioskoPage : public QWidget {
  Q_OBJECT
public:
  using Fase = FlujoChecada::Fase;

  KioskoPage(Servicios& servicios, std::function<void()> alDesvincular, QWidget* padre = nullptr,
             DuracionesKiosko duraciones = {});
  ~KioskoPage() override;

  // The flow this screen draws.
  FlujoChecada& flujo() { return *_flujo; }
  const FlujoChecada& flujo() const { return *_flujo; }

signals:
  // Five taps on the header, each less than 4 s after the one before.
  void gestoAdministrador();

protected:
  void keyPressEvent(QKeyEvent* evento) override;
  void resizeEvent(QResizeEvent* evento) override;
  void showEvent(QShowEvent* evento) override;
  bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
  void _construir();
  QWidget* _construirEncabezado();
  QWidget* _construirTarjeta();  // the card with the number entry's page
  // The other phases' pages, built once the screen is on view (or when a phase needs its page first).
  void _construirFases();
  QVBoxLayout* _pagina(Fase fase, const char* nombre);
  void _reconstruir();  // card and error banner: every change of the flow ends here
  void _reconstruirFases();  // the pages other than the number entry's
  void _reconstruirCola();  // badge and revocation banner
  void _reconstruirEncabezado();
  void _opcionesSinConexion();
  void _colocarOpciones();  // the offline choice's buttons at their heights, in one or two columns
  void _enfocar();  // the focus where the phase wants it
  bool _teclas(QKeyEvent* evento);
  void _tic();
  void _toqueAdmin();
  // Sizes the gap, the clock and the card's controls for the window and the card shown, on the next
  // turn; only what changes the card's height asks for it (not every digit typed).
  void _ajustarAltura();
  void _registrarAjuste();
  QCoro::Task<bool> _pedirAcuerdo(QString texto);
  QCoro::Task<> _verRecientes();
  QCoro::Task<> _revincular();
  QCoro::Task<> _ayuda();

  Servicios& _s;
  std::function<void()> _alDesvincular;
  DuracionesKiosko _duraciones;
  FlujoChecada* _flujo;

  int _toques = 0;
  Instante _ultimoToque{};
  QTimer _temporizadorReloj;

  // Widgets.
  QWidget* _logo = nullptr;
  QLabel* _logoImagen = nullptr;
  TextoRecortado* _nombreEmpresa = nullptr;
  QLabel* _insignia = nullptr;
  QFrame* _banner = nullptr;
  QSpacerItem* _hueco = nullptr;
  QWidget* _encabezado = nullptr;
  AjusteAltura _ajuste{kPasosKiosko};
  int _altoOpcionPrincipal = 0;
  int _altoOpcion = 0;
  bool _opcionesEnColumnas = false;
  bool _ajustePendiente = false;
  std::optional<QString> _errorDibujado;  // the error the card was last fitted with
  RelojKiosko* _relojVista = nullptr;
  QScrollArea* _desplazable = nullptr;
  QFrame* _tarjeta = nullptr;
  QVBoxLayout* _capaTarjeta = nullptr;
  QWidget* _paginas[5] = {};
  Fase _faseMostrada = Fase::id;
  QLabel* _tituloNumero = nullptr;
  CampoTexto* _campoNumero = nullptr;
  QLabel* _errorId = nullptr;
  TecladoAlfanumerico* _tecladoNumero = nullptr;
  QLabel* _errorPin = nullptr;
  QPushButton* _continuarBoton = nullptr;
  QLabel* _textoNumero = nullptr;
  PuntosPin* _puntos = nullptr;
  TecladoNumerico* _teclado = nullptr;
  QPushButton* _cancelarPin = nullptr;
  QLabel* _saludo = nullptr;
  QPushButton* _comida = nullptr;
  QPushButton* _salida = nullptr;
  QPushButton* _cancelarEleccion = nullptr;
  QPushButton* _cancelarSinConexion = nullptr;
  QWidget* _opciones = nullptr;
  QGridLayout* _capaOpciones = nullptr;
  QList<QPushButton*> _botonesOpciones;
  QLabel* _iconoSinConexion = nullptr;
  QLabel* _iconoResultado = nullptr;
  QLabel* _resNombre = nullptr;
  QLabel* _resEtiqueta = nullptr;
  QLabel* _resHora = nullptr;
  QLabel* _resMensaje = nullptr;
  std::optional<std::optional<QString>> _logoMostrado;  // the logo drawn now: an unchanged one is not decoded again
};

}  // namespace tarvelo

#endif
