/*
 * Keeps the code, texts, icon and successor of each action in one constant table and answers
 * lookups by action or by code from it.
 */
#include "accion.h"

#include "iconos.h"

namespace tarvelo {
namespace {

// In the order of the enumeration.
constexpr std::array<DatosAccion, 4> kDatos{{
    {"entrada", "Entrada", "Entrada registrada", iconos::entrar, Accion::pausaInicio},
    {"pausa_inicio", "Salida a comida", "Salida a comida", iconos::comida, Accion::pausaFin},
    {"pausa_fin", "Regreso de comida", "Regreso de comida", iconos::menuComida, Accion::salida},
    {"salida", "Salida", "Salida registrada", iconos::salir, Accion::entrada},
}};

}  // namespace

// The enumerator's value is the index, so a row out of order would give one action another's code
// and labels: pausaFin, value 2, reads the third row.
const DatosAccion& datosDe(Accion accion) { return kDatos[static_cast<size_t>(accion)]; }

std::optional<Accion> accionDe(QStringView codigo) {
  for (const Accion a : kAcciones)
    if (codigo == QLatin1String(datosDe(a).codigo)) return a;
  return std::nullopt;
}

QString etiquetaRegistrada(QStringView codigo) {
  const auto accion = accionDe(codigo);
  return accion ? QString::fromUtf8(datosDe(*accion).etiquetaRegistrada) : QStringLiteral("Registrado");
}

QString etiquetaSinConexion(Accion accion) { return etiquetaDe(accion) + QStringLiteral(" · sin conexión"); }

}  // namespace tarvelo
