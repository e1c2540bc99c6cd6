// The records taken while the server was out of reach: kept in the device store across restarts and
// handed to the server in batches, every 30 seconds and on request. Also the records the server
// refused, the mark that the server deactivated this kiosk, and the kiosk's clock corrected to the
// server's time.
#ifndef TARVELO_CORE_COLA_H
#define TARVELO_CORE_COLA_H

#include <QObject>
#include <QTimer>
#include <chrono>
#include <qcoro/qcorotask.h>

#include "json.h"
#include "tiempo.h"

namespace tarvelo {

class Almacen;
class Api;

// A server answer of the wrong shape.
class RespuestaMalFormada : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Cola : public QObject {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds kPeriodo{30000};
  static constexpr size_t kLote = 100;
  static constexpr size_t kMaxRechazados = 200;

  Cola(Almacen& almacen, Api& api, const Reloj& reloj, std::chrono::milliseconds periodo = kPeriodo);
  static Cola& i();

  // Read by the screens; only this class changes them (and the unlinking, which empties both).
  ListaJson pendientes;  // oldest first; stored under "cola"
  ListaJson rechazados;  // oldest first, at most 200 after every send; stored under "rechazadas"
  bool revocado = false;
  int64_t desfase = 0;   // microseconds added to the device clock

  QCoro::Task<> iniciar();
  // Returns the stored record's "idLocal".
  QCoro::Task<std::string> agregar(QString identificador, QString pin, QString accion);
  QCoro::Task<int> sincronizar();
  void marcarRevocado(bool valor);
  QCoro::Task<> limpiarRechazadas();
  void detener();
  Instante ahora() const { return _reloj.ahora() + desfase; }

  bool enviando() const { return _sincronizando; }
  bool temporizadorActivo() const { return _temporizador.isActive(); }
  std::chrono::milliseconds periodo() const { return _temporizador.intervalAsDuration(); }

signals:
  void cambio();

private:
  QCoro::Task<int> _enviar();

  Almacen& _almacen;
  Api& _api;
  const Reloj& _reloj;
  bool _sincronizando = false;
  QTimer _temporizador;
};

}  // namespace tarvelo

#endif
