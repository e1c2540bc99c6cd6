// The four actions of a working day, in the order they follow one another: entry, start of the meal
// break, end of the meal break, exit, and entry again the next day. What the kiosk sends and stores
// is the action's code ("entrada", "pausa_inicio", "pausa_fin", "salida"); what it shows are the
// labels and the icon below.
#ifndef TARVELO_CORE_ACCION_H
#define TARVELO_CORE_ACCION_H

#include <QString>
#include <array>
#include <optional>

namespace tarvelo {

enum class Accion { entrada, pausaInicio, pausaFin, salida };

// The day's cycle, in order.
inline constexpr std::array<Accion, 4> kAcciones{Accion::entrada, Accion::pausaInicio, Accion::pausaFin,
                                                 Accion::salida};

struct DatosAccion {
  const char* codigo;  // sent to the server and stored
  const char* etiqueta;  // its button, and the start of its offline label
  const char* etiquetaRegistrada;  // the result once the server recorded it
  char16_t icono;
  Accion siguiente;  // what usually comes after it in the day
};

const DatosAccion& datosDe(Accion accion);

inline QString codigoDe(Accion a) { return QString::fromLatin1(datosDe(a).codigo); }
inline QString etiquetaDe(Accion a) { return QString::fromUtf8(datosDe(a).etiqueta); }
inline char16_t iconoDe(Accion a) { return datosDe(a).icono; }
inline Accion siguienteDe(Accion a) { return datosDe(a).siguiente; }

// The action a code names; none for any other text (a server may name actions of its own).
std::optional<Accion> accionDe(QStringView codigo);

// The result's label for a code the server recorded: "Entrada registrada" … and "Registrado" for an
// action the kiosk does not know.
QString etiquetaRegistrada(QStringView codigo);

// The label of a record stored on this PC: "Salida · sin conexión".
QString etiquetaSinConexion(Accion accion);

}  // namespace tarvelo

#endif
