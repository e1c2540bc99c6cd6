// The last five results this kiosk showed, and each employee's last action recorded here, from which
// the kiosk suggests the next action when the server cannot be reached.
#ifndef TARVELO_CORE_RECIENTES_H
#define TARVELO_CORE_RECIENTES_H

#include <QHash>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

#include "accion.h"
#include "json.h"
#include "tiempo.h"

namespace tarvelo {

class Almacen;

class Recientes : public QObject {
  Q_OBJECT
public:
  Recientes(Almacen& almacen, const Reloj& reloj);

  // Newest first, at most five.
  const ListaJson& registros() const { return _registros; }

  QCoro::Task<> cargar();
  QCoro::Task<> cargarUltimas();
  QCoro::Task<> agregar(QString accion, Instante cuando, QString nombre, bool sinConexion);
  // `accion` is the code the server recorded, stored as it is.
  QCoro::Task<> marcar(QString numero, QString accion);
  // What usually follows the employee's last action here; entry when there is none, or when it was
  // an exit or an action the kiosk does not know.
  Accion sugerida(const QString& numero) const;
  QCoro::Task<> borrar();

  // Entries older than this many whole hours are dropped at the next marcar.
  static constexpr int64_t kHorasVigencia = 36;

signals:
  // The list of results changed (the per-employee record never notifies).
  void cambio();

private:
  ListaJson listaUltimas() const;
  void ponerUltima(const QString& clave, Json entrada);

  Almacen& _almacen;
  const Reloj& _reloj;
  ListaJson _registros;
  // One entry per employee, in the order they were first recorded.
  std::vector<std::pair<QString, Json>> _ultimas;
  QHash<QString, size_t> _indice;
};

}  // namespace tarvelo

#endif
