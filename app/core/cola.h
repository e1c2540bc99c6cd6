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

class Cola : public QObject {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds kPeriodo{30000};
  static constexpr size_t kLote = 100;
  static constexpr size_t kMaxRechazados = 200;

  Cola(Almacen& almacen, Api& api, const Reloj& reloj, std::chrono::milliseconds periodo = kPeriodo);

  // Oldest first; stored under "cola".
  const ListaJson& pendientes() const { return _pendientes; }
  // Oldest first; cut to the newest 200 by every completed send; stored under "rechazadas".
  const ListaJson& rechazados() const { return _rechazados; }
  bool revocado = false;
  int64_t desfase = 0;  // microseconds added to the device clock; set by the kiosk screen

  // Reads both lists and notifies; nothing is sent.
  QCoro::Task<> cargar();
  // (Re)starts the timer and starts one send without waiting for it.
  void arrancar();
  // Both of the above.
  QCoro::Task<> iniciar();
  // Appends a record, stores the queue and returns the record's "idLocal". A store failure reaches the
  // caller; the record then stays in memory and is stored with the next save that succeeds.
  // The record is stamped with ahora(); where that cannot be written as "idLocal" and
  // "horaDispositivo" (before 1970 or after 9999) with the PC's own clock, and where that cannot
  // either, with the nearest instant that can, one microsecond apart from the newest record.
  QCoro::Task<std::string> agregar(QString identificador, QString pin, QString accion);
  // One send of the oldest 100 records. Returns how many the server answered for; 0 when nothing was
  // sent or the server could not be reached or refused (an ApiError never leaves it). Throws
  // RespuestaInvalida for an answer of the wrong shape (nothing changes) and ErrorAlmacen when saving fails.
  QCoro::Task<int> sincronizar();
  void marcarRevocado(bool valor);
  QCoro::Task<> limpiarRechazadas();
  void detener();
  // For the unlinking: both lists become empty, in memory at once and then in the store (a store
  // failure reaches the caller). Listeners are not told: the kiosk screen is about to go. A send
  // under way when this is called leaves both lists alone when its answer comes.
  QCoro::Task<> vaciar();
  Instante ahora() const { return _reloj.ahora() + desfase; }

  bool enviando() const { return _sincronizando; }
  bool temporizadorActivo() const { return _temporizador.isActive(); }
  std::chrono::milliseconds periodo() const { return _temporizador.intervalAsDuration(); }

signals:
  void cambio();
  // A send ended, whatever its outcome.
  void envioTerminado();

private:
  QCoro::Task<int> _enviar();
  // The instant a new record is stamped with; see agregar.
  Instante _sello() const;

  Almacen& _almacen;
  Api& _api;
  const Reloj& _reloj;
  void _terminarEnvio();

  ListaJson _pendientes;
  ListaJson _rechazados;
  bool _sincronizando = false;
  // Raised by every vaciar(): an answer to a send from before it belongs to lists that are gone.
  quint64 _generacion = 0;
  QTimer _temporizador;
};

}  // namespace tarvelo

#endif
