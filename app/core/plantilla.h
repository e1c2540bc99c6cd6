// A copy of the company's employee list, refreshed from the server every 10 minutes, with which the
// kiosk recognises employee numbers while the server cannot be reached.
#ifndef TARVELO_CORE_PLANTILLA_H
#define TARVELO_CORE_PLANTILLA_H

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

#include "indice_plantilla.h"
#include "json.h"
#include "tiempo.h"

namespace tarvelo {

class Almacen;
class Api;

class Plantilla : public QObject {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds kPeriodo{600000};
  // The most text a roster may be: far above any real company (50,000 employees are about 6 MB). A
  // longer one is not read on, and the roster in use stays.
  static constexpr qint64 kMaximo = 64 * 1024 * 1024;

  Plantilla(Almacen& almacen, Api& api, const Reloj& reloj, std::chrono::milliseconds periodo = kPeriodo);

  std::optional<Instante> fecha;  // last successful download; mirrors "plantillaFecha"

  // Indexes the stored list; nothing is downloaded.
  QCoro::Task<> cargar();
  // (Re)starts the timer and starts one download without waiting for it. A tick of the timer while a
  // download is under way starts none: a download ends on silence only, not after a total time, so a
  // slow one must not be joined by another every period.
  void arrancar();
  // Both of the above.
  QCoro::Task<> iniciar();
  QCoro::Task<bool> sincronizar();
  // The entry for an employee number, ignoring case and surrounding white space; null when absent.
  const Json* buscar(const QString& numero) const;
  int total() const { return _porNumero.total(); }
  bool cargada() const { return total() > 0; }
  void borrar();

  bool descargando() const { return _descargas > 0; }
  bool temporizadorActivo() const { return _temporizador.isActive(); }
  std::chrono::milliseconds periodo() const { return _temporizador.intervalAsDuration(); }

signals:
  // The last download under way ended, whatever its outcome.
  void descargaTerminada();

private:
  Almacen& _almacen;
  Api& _api;
  const Reloj& _reloj;
  IndicePlantilla _porNumero;
  int _descargas = 0;  // downloads under way; they may overlap
  // Downloads are numbered as they start; an answer is used only when no download that started
  // after it has already replaced the roster, so an older answer never replaces a newer one.
  quint64 _pedidas = 0;
  quint64 _vigente = 0;  // answers of downloads numbered below this are dropped
  QTimer _temporizador;
};

}  // namespace tarvelo

#endif
