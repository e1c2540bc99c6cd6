// The kiosk screen: what a linked PC shows all day. An employee types a number (or scans a badge),
// types a 6-digit PIN and is recorded with the server, or on this PC while the server is out of reach.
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

#include "componentes.h"
#include "core/json.h"
#include "core/tiempo.h"

class QScrollArea;
class QVBoxLayout;
class QSpacerItem;

namespace tarvelo {

struct Servicios;

// Timer durations of the kiosk screen; tests shorten them.
struct DuracionesKiosko {
  std::chrono::milliseconds reloj{1000};
  std::chrono::milliseconds config{120000};
  std::chrono::milliseconds resultado{5000};
  std::chrono::milliseconds error{6000};
  std::chrono::milliseconds inactividadPin{45000};
  std::chrono::milliseconds inactividadEleccion{30000};  // also while choosing offline
};

// Text drawn on at most `lineas` lines; what does not fit ends in an ellipsis.
class TextoRecortado : public QWidget {
  Q_OBJECT
public:
  explicit TextoRecortado(int lineas, QWidget* padre = nullptr);
  void setText(const QString& texto);
  QString text() const { return _texto; }
  // What is drawn, line by line (the last one cut with "…" when the text is longer).
  QStringList lineasVisibles() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  QString _texto;
  int _lineas;
};

// The six PIN dots: as many filled as digits typed. The digits themselves are never shown.
class PuntosPin : public QWidget {
  Q_OBJECT
public:
  explicit PuntosPin(QWidget* padre = nullptr);
  void fijar(int llenos);
  int llenos() const { return _llenos; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;

private:
  int _llenos = 0;
};

// The large clock with the date under it. Every digit takes the same width, so the text stands still.
class RelojKiosko : public QWidget {
  Q_OBJECT
public:
  explicit RelojKiosko(QWidget* padre = nullptr);
  void fijar(Instante t);
  void fijarTamano(int tamanoHora);  // the date's size follows
  QString hora() const { return _hora; }
  QString fecha() const { return _fecha; }
  int tamanoHora() const { return _tamanoHora; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* evento) override;

private:
  QFont fuenteHora() const;
  QFont fuenteFecha() const;
  // The time's measures at the current size, kept between repaints (the clock repaints every second).
  struct Medidas {
    int celda = 0;  // the widest digit
    int dosPuntos = 0;  // ":"
    QRect digitos;  // the digits' ink, relative to the baseline
  };
  const Medidas& medidas() const;
  QRect rectHora() const;
  QString _hora, _fecha;
  int _tamanoHora = 110;
  mutable std::optional<Medidas> _medidas;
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
  enum class Fase { id, pin, eleccion, sinConexion, resultado };

  KioskoPage(Servicios& servicios, std::function<void()> alDesvincular, QWidget* padre = nullptr,
             DuracionesKiosko duraciones = {});
  ~KioskoPage() override;

  // For the administration screen, which gets it unchanged; this screen never calls it.
  const std::function<void()>& alDesvincular() const { return _alDesvincular; }
  const DuracionesKiosko& duraciones() const { return _duraciones; }

  // State, read by tests and by the pictures.
  Fase fase() const { return _fase; }
  const QString& pin() const { return _pin; }
  const QString& identificador() const { return _identificador; }
  bool ocupado() const { return _ocupado; }
  const std::optional<QString>& error() const { return _error; }
  Instante reloj() const { return _reloj; }
  int toques() const { return _toques; }

  // Clock texts of a time, in the PC's time zone: "09:05:07" and "lunes 3 de marzo de 2025".
  static QString _hora(Instante t);
  static QString _fecha(Instante t);

  QCoro::Task<> _cargarConfig();
  QCoro::Task<> _continuar();
  void _digito(const QString& d);
  void _borrar();
  QCoro::Task<> _enviarPin();
  QCoro::Task<> _checar(QString token, QString accion);
  QCoro::Task<> _guardarSinConexion(QString accion);
  void _reiniciar();
  void _armarInactividad();
  QCoro::Task<> _verRecientes();

  // The administrator gesture: five taps on the header, each less than 4 s after the one before,
  // emit gestoAdministrador. Public so that the administration screen can hook in.
  void _toqueAdmin();

  // The offline choice for an identifier, suggestion first (already without meal breaks when the
  // kiosk records none).
  QStringList opcionesSinConexion(const QString& identificador) const;

signals:
  void gestoAdministrador();

protected:
  void keyPressEvent(QKeyEvent* evento) override;
  void resizeEvent(QResizeEvent* evento) override;
  // Sizes the gap, the clock and the keypad's keys for the window and the card shown.
  void _ajustarAltura();
  void _ajustarAlturaAhora();
  void showEvent(QShowEvent* evento) override;
  bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
  void _construir();
  QWidget* _construirEncabezado();
  QWidget* _construirTarjeta();
  QWidget* _teclado(QWidget* padre);
  void _reconstruir();  // card, header texts and error banner: every state change ends here
  void _reconstruirCola();  // badge and revocation banner
  void _reconstruirEncabezado();
  void _contenidoSinConexion();
  void _enfocar();  // the focus where the phase wants it
  bool _teclas(QKeyEvent* evento);
  void _mostrarResultado(const QString& mensaje, const QString& nombre, const QString& etiqueta,
                         const QString& hora = {}, bool sinConexion = false);
  void _mostrarError(const QString& texto);
  void _quitarError();
  void _tic();
  Instante _ahora() const;
  bool _sinComidas() const;  // the kiosk records no meal breaks
  QCoro::Task<bool> _pedirAcuerdo(QString texto);
  QCoro::Task<> _revincular();
  QCoro::Task<> _ayuda();

  Servicios& _s;
  std::function<void()> _alDesvincular;
  DuracionesKiosko _duraciones;

  Fase _fase = Fase::id;
  QString _pin;
  QString _identificador;
  bool _ocupado = false;
  bool _guardando = false;  // an offline record is being stored: one tap, one record
  std::optional<QString> _error;
  QString _nombrePlantilla, _nombreEmpleado, _tokenEmpleado, _idSinConexion, _pinSinConexion;
  QString _resultadoNombre, _resultadoEtiqueta, _resultadoMensaje, _resultadoHora;
  bool _resultadoSinConexion = false;
  Instante _reloj;
  int _toques = 0;
  Instante _ultimoToque{};
  // Every reset starts a new round; a flow whose round is over takes no further step.
  quint64 _ronda = 0;

  QTimer _temporizadorReloj, _temporizadorConfig, _temporizadorResultado, _temporizadorError, _temporizadorInactividad;

  // Widgets.
  QWidget* _logo = nullptr;
  QLabel* _logoImagen = nullptr;
  TextoRecortado* _nombreEmpresa = nullptr;
  QLabel* _insignia = nullptr;
  QFrame* _banner = nullptr;
  QSpacerItem* _hueco = nullptr;
  QWidget* _encabezado = nullptr;
  int _altoTecla = 74;
  bool _ajustePendiente = false;
  QString _firmaAltura;  // what the heights were last fitted for
  RelojKiosko* _relojVista = nullptr;
  QScrollArea* _desplazable = nullptr;
  QFrame* _tarjeta = nullptr;
  QWidget* _paginas[5] = {};
  CampoTexto* _campoNumero = nullptr;
  QLabel* _errorId = nullptr;
  QLabel* _errorPin = nullptr;
  QPushButton* _continuarBoton = nullptr;
  QLabel* _textoNumero = nullptr;
  PuntosPin* _puntos = nullptr;
  QList<QPushButton*> _teclasPin;
  QPushButton* _cancelarPin = nullptr;
  QLabel* _saludo = nullptr;
  QPushButton* _comida = nullptr;
  QPushButton* _salida = nullptr;
  QPushButton* _cancelarEleccion = nullptr;
  QWidget* _opciones = nullptr;
  QVBoxLayout* _capaOpciones = nullptr;
  QLabel* _iconoResultado = nullptr;
  QLabel* _resNombre = nullptr;
  QLabel* _resEtiqueta = nullptr;
  QLabel* _resHora = nullptr;
  QLabel* _resMensaje = nullptr;
  std::optional<std::optional<QString>> _logoMostrado;  // the logo drawn now: an unchanged one is not decoded again
};

// The company's time-recording agreement: "No acepto" or "Acepto"; a tap outside does not close it.
class DialogoAcuerdo : public DialogoKiosko {
  Q_OBJECT
public:
  DialogoAcuerdo(QWidget* contexto, const QString& texto);
};

// "Últimos 5 registros": the recent results of this kiosk, following the list while open.
class DialogoRecientes : public DialogoKiosko {
  Q_OBJECT
public:
  DialogoRecientes(QWidget* contexto, Servicios& servicios);
  void reconstruir();

  // Row icon for a result label, and row time for a "cuando" text (local hours and minutes).
  static char16_t icono(const QString& accion);
  static QString hora(const QString& cuando, Instante ahoraPc);

private:
  Servicios& _s;
};

}  // namespace tarvelo

#endif
