/*
 * Shows a kiosk dialog with one row per stored recent record: icon, name, action and local time.
 * The constructor adds the close button, subscribes to the store's change signal and fills the
 * list; each later signal clears the content and builds it again from the store. The two static
 * helpers turn a record's action label and time text into what its row displays.
 */
#include "dialogo_recientes.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>

#include "core/recientes.h"
#include "core/servicios.h"
#include "core/tema.h"
#include "core/texto_externo.h"

namespace tarvelo {

DialogoRecientes::DialogoRecientes(QWidget* contexto, Servicios& servicios)
    : DialogoKiosko(contexto, QStringLiteral("Últimos 5 registros"), 460, true), _s(servicios) {
  setObjectName(QStringLiteral("DialogoRecientes"));
  // Only a way out: the dialog answers nothing.
  auto* cerrar = agregarBoton(TipoBoton::Texto, QStringLiteral("Cerrar"), "BotonCerrar");
  connect(cerrar, &QPushButton::clicked, this, [this] { done(kDescartado); });
  connect(&_s.recientes, &Recientes::cambio, this, &DialogoRecientes::reconstruir);
  // The signal reports only later changes, so the first fill is made by hand.
  reconstruir();
}

// Case-sensitive tests, first match wins: "Salida a comida" gets the meal icon, while a label with
// none of the three texts falls through to the exit icon.
char16_t DialogoRecientes::icono(const QString& accion) {
  if (accion.contains(QLatin1String("Entrada"))) return iconos::entrar;
  if (accion.contains(QLatin1String("comida"))) return iconos::comida;
  if (accion.contains(QStringLiteral("sin conexión"))) return iconos::nubeApagada;
  return iconos::salir;
}

QString DialogoRecientes::hora(const QString& cuando, Instante ahoraPc) {
  // A time text that cannot be read falls back to the caller's present time, so the row still
  // shows an hour.
  const Instante t = leerIso(cuando).value_or(ahoraPc);
  // Microseconds to milliseconds: 1,500,000 becomes 1,500.
  return QDateTime::fromMSecsSinceEpoch(t.us / 1000, Qt::LocalTime).time().toString(QStringLiteral("HH:mm"));
}

void DialogoRecientes::reconstruir() {
  while (QLayoutItem* item = contenido()->takeAt(0)) {
    // The widget goes first, because it is reached through the item; deleting a layout item does
    // not delete its widget.
    delete item->widget();
    delete item;
  }
  const ListaJson& registros = _s.recientes.registros();
  if (registros.empty()) {
    auto* nada = new QLabel(QStringLiteral("Todavía no hay registros en este kiosko."));
    nada->setObjectName(QStringLiteral("SinRecientes"));
    nada->setWordWrap(true);
    contenido()->addWidget(nada);
    return;
  }
  // Read once, so rows that need the fallback time agree.
  const Instante ahora = _s.reloj.ahora();
  for (const Json& r : registros) {
    // What the store kept came from the server once: shown as plain, bounded text.
    const QString accion = textoMostrable(miembro(r, "accion"), kLargoDato);
    const QString nombre = textoMostrable(miembro(r, "nombre"), kLargoNombre);
    const bool sinConexion = miembro(r, "sinConexion") == true;
    const QString hhmm = hora(qtextoDe(miembro(r, "cuando")), ahora);
    auto* fila = new QWidget;
    fila->setObjectName(QStringLiteral("FilaReciente"));
    // One call with three arguments, so a "%2" inside a name is not replaced by the action.
    fila->setAccessibleName(QStringLiteral("%1, %2, %3").arg(nombre, accion, hhmm));
    auto* capa = new QHBoxLayout(fila);
    capa->setContentsMargins(0, 4, 0, 4);
    capa->setSpacing(14);
    // The glyph follows the label and the offline flag only the role: an offline "Entrada" keeps
    // the entry glyph.
    auto* simbolo = crearIcono(icono(accion), sinConexion ? "recienteSinConexion" : "reciente", fila);
    simbolo->setObjectName(QStringLiteral("IconoReciente"));
    simbolo->setProperty("sinConexion", sinConexion);
    capa->addWidget(simbolo);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(0);
    auto* titulo = new QLabel(nombre, fila);
    titulo->setTextFormat(Qt::PlainText);
    titulo->setObjectName(QStringLiteral("NombreReciente"));
    auto* sub = new QLabel(accion, fila);
    sub->setTextFormat(Qt::PlainText);
    sub->setObjectName(QStringLiteral("AccionReciente"));
    textos->addWidget(titulo);
    textos->addWidget(sub);
    capa->addLayout(textos, 1);
    auto* horaEtiqueta = new QLabel(hhmm, fila);
    horaEtiqueta->setObjectName(QStringLiteral("HoraReciente"));
    capa->addWidget(horaEtiqueta);
    contenido()->addWidget(fila);
  }
}

}  // namespace tarvelo
