// The check-in of one employee at a time, as the kiosk screen runs it: the employee number (typed or
// scanned), the 6-digit PIN, identification with the server, the company's agreement when the server
// asks for it, the choice between the meal break and leaving, and the record itself; without a
// connection, the record goes to the offline queue. Also the kiosk's configuration, read every two
// minutes, which corrects the clock to the server's time. Once the PIN is sent, the outcome is heard
// as well as shown: one sound (Servicios::sonidos) for a record taken, stored offline, or refused or
// failed.
//
// A core object with a state and inputs: the screen draws the state, forwards what the person does,
// and answers the one question the flow asks (the agreement). It holds the PIN and the employee's
// token, and shows neither: its state says how many digits were typed, never which.
#ifndef TARVELO_CORE_CHECADA_H
#define TARVELO_CORE_CHECADA_H

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "accion.h"
#include "fallo.h"
#include "plazo_de_marcha.h"

namespace tarvelo {

class Servicios;

// Timer durations of the check-in; tests shorten them.
struct DuracionesChecada {
  std::chrono::milliseconds config{120000};
  std::chrono::milliseconds resultado{5000};
  std::chrono::milliseconds error{6000};
  std::chrono::milliseconds inactividadPin{45000};
  std::chrono::milliseconds inactividadEleccion{30000};  // also while choosing offline
};

// What the result phase shows.
struct ResultadoChecada {
  QString nombre;
  QString etiqueta;  // "Entrada registrada", "Salida · sin conexión"...
  QString mensaje;
  QString hora;  // the server's time text; empty for a record stored on this PC
  bool sinConexion = false;
};

// One button of the offline choice.
struct OpcionSinConexion {
  Accion accion;
  bool principal;  // the suggested one
};

// Texts the flow shows.
inline const QString kNumeroVacio = QStringLiteral("Escribe tu número de empleado o escanea tu credencial.");
inline const QString kNoEncontrado =
    QStringLiteral("No encontramos ese número de empleado. Revísalo o pregunta a tu encargado.");
inline const QString kSinPin = QStringLiteral("Todavía no tienes PIN para el kiosko. Pídelo a tu encargado.");
inline const QString kConexionPerdida = QStringLiteral("Se perdió la conexión. Vuelve a intentarlo.");
// The record went out and its answer never came: the server may have taken it. Said plainly, so that
// nobody records the same action twice without knowing.
inline const QString kSinConfirmar = QStringLiteral(
    "Se perdió la conexión y no pudimos confirmar tu registro: puede que sí haya quedado guardado. "
    "Avisa a tu encargado antes de registrarlo otra vez.");
// The server answered the record with something that does not say whether it took it (a redirect).
inline const QString kRegistroSinConfirmar = QStringLiteral(
    "El servidor respondió algo inesperado y no pudimos confirmar tu registro: puede que sí haya quedado "
    "guardado. Avisa a tu encargado antes de registrarlo otra vez.");
inline const QString kGuardadoSinConexion =
    QStringLiteral("Se guardó en este equipo y se enviará solo cuando haya internet.");
// The record is in the queue in memory and goes out with the next send; only a restart before then
// would lose it. Said plainly, so that nobody records the same action twice.
inline const QString kPendienteSinGuardar = QStringLiteral(
    "Tu registro quedó en espera y se enviará solo cuando haya internet, pero no se pudo guardar en este "
    "equipo: si se apaga antes, se perderá. No hace falta registrarlo otra vez.");
inline const QString kSinNombre = QStringLiteral("Registro sin nombre");

// The most the configuration's answer may hold: its logo (a picture, taken up to 2 MiB) and far more
// besides. A logo beyond 2 MiB is left aside and the rest of the configuration still applies.
inline constexpr qint64 kMaximoConfiguracion = 16 * 1024 * 1024;

// An employee's PIN: this many digits, sent as soon as the last one is typed.
inline constexpr int kDigitosPin = 6;

class FlujoChecada : public QObject {
  Q_OBJECT
public:
  enum class Fase { id, pin, eleccion, sinConexion, resultado };

  // Asks the employee to accept the agreement; true only for "Acepto".
  using PreguntaAcuerdo = std::function<QCoro::Task<bool>(QString texto)>;

  FlujoChecada(Servicios& servicios, PreguntaAcuerdo preguntarAcuerdo, DuracionesChecada duraciones = {},
               QObject* padre = nullptr);
  ~FlujoChecada() override;

  // Starts the configuration timer and the first configuration load.
  void iniciar();

  // ---- state ----
  Fase fase() const { return _fase; }
  // The identifier accepted for the PIN; empty in the number phase.
  const QString& identificador() const { return _identificador; }
  int digitos() const { return static_cast<int>(_pin.size()); }
  // A step waits for the server or the agreement: input is refused meanwhile.
  bool ocupado() const { return _ocupado; }
  // A record is being sent or stored: it can no longer be cancelled, its result will show.
  bool registrando() const { return _registrando; }
  const std::optional<QString>& error() const { return _error; }
  // The employee's name as the server gave it (the meal-break choice greets with it).
  const QString& nombreEmpleado() const { return _nombreEmpleado; }
  const ResultadoChecada& resultado() const { return _resultado; }
  // The offline choice, in the order it is offered.
  const std::vector<OpcionSinConexion>& opcionesSinConexion() const { return _opciones; }

  // ---- input ----
  // The number field's text (a typed number or a badge's text): verified with the server.
  QCoro::Task<> continuar(QString texto);
  // A PIN digit, 0 to 9; the sixth sends the PIN.
  void digito(int d);
  void borrar();
  // "Cancelar", the keypad's close key, Escape: back to the number. Not while a record is on its way.
  void cancelar();
  // The meal-break choice: Accion::pausaInicio or Accion::salida.
  QCoro::Task<> elegir(Accion accion);
  // An action of the offline choice: stored on this PC.
  QCoro::Task<> guardarSinConexion(Accion accion);
  // A touch or click anywhere on the screen: the person is still there.
  void actividad();
  QCoro::Task<> cargarConfig();

signals:
  // Any change of the state above.
  void cambio();
  // The flow went back to the number phase: the number field empties.
  void reiniciado();
  // The number was refused: the field keeps it, ready to be corrected.
  void numeroRechazado();
  // The company data or the clock's correction changed.
  void configuracionCambiada();

private:
  QCoro::Task<> _enviarPin();
  QCoro::Task<> _checar(QString token, QString accion);
  void _mostrarResultado(ResultadoChecada resultado);
  void _mostrarError(const QString& texto);
  void _armarInactividad();
  void _reiniciar();
  void _prepararOpciones();
  bool _sinComidas() const;

  Servicios& _s;
  PreguntaAcuerdo _preguntarAcuerdo;
  DuracionesChecada _duraciones;

  Fase _fase = Fase::id;
  QString _pin;
  QString _identificador;
  bool _ocupado = false;
  bool _registrando = false;
  std::optional<QString> _error;
  QString _nombrePlantilla, _nombreEmpleado, _tokenEmpleado, _idSinConexion, _pinSinConexion;
  ResultadoChecada _resultado;
  std::vector<OpcionSinConexion> _opciones;
  // Every reset starts a new round; a step whose round is over takes no further step.
  quint64 _ronda = 0;

  QTimer _temporizadorConfig;
  // What a person sees counts only running time: a result shown just before a stall is still shown.
  PlazoDeMarcha _temporizadorResultado, _temporizadorError, _temporizadorInactividad;
};

}  // namespace tarvelo

#endif
