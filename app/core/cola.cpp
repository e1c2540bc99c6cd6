#include "cola.h"

#include <algorithm>
#include <set>

#include "almacen.h"
#include "api.h"
#include "tareas.h"
#include "tarvelo/registro.h"

namespace tarvelo {
namespace {

const QString kCola = QStringLiteral("cola");
const QString kRechazadas = QStringLiteral("rechazadas");

}  // namespace

Cola::Cola(Almacen& almacen, Api& api, const Reloj& reloj, std::chrono::milliseconds periodo)
    : _almacen(almacen), _api(api), _reloj(reloj) {
  _temporizador.setInterval(periodo);
  connect(&_temporizador, &QTimer::timeout, this, [this] { lanzar(_enviar(), "Envío de la cola"); });
}

QCoro::Task<> Cola::cargar() {
  // One bad element must not cost the good records: the next save would overwrite them.
  _pendientes = co_await _almacen.leerListaConservando(kCola);
  _rechazados = co_await _almacen.leerListaConservando(kRechazadas);
  emit cambio();
}

void Cola::arrancar() {
  _temporizador.start();
  lanzar(_enviar(), "Envío de la cola");
}

QCoro::Task<> Cola::iniciar() {
  co_await cargar();
  arrancar();
}

Instante Cola::_sello() const {
  for (const Instante t : {ahora(), _reloj.ahora()})
    if (t >= kPrimerSello && t <= kUltimoSello) return t;
  // Neither clock can be written in a record. Records must still name themselves apart: the queue and
  // the server's answer tell them by "idLocal".
  Instante t = std::clamp(ahora(), kPrimerSello, kUltimoSello);
  if (_pendientes.empty()) return t;
  bool leido = false;
  const qlonglong ultimo = QString::fromStdString(textoDe(_pendientes.back(), "idLocal")).toLongLong(&leido);
  if (!leido) return t;
  if (t == kPrimerSello && ultimo >= t.us && ultimo < kUltimoSello.us) t.us = ultimo + 1;
  if (t == kUltimoSello && ultimo <= t.us && ultimo > kPrimerSello.us) t.us = ultimo - 1;
  return t;
}

QCoro::Task<std::string> Cola::agregar(QString identificador, QString pin, QString accion) {
  const Instante t = _sello();
  const std::string idLocal = std::to_string(t.us);
  Json r;
  r["idLocal"] = idLocal;
  r["identificador"] = identificador.toStdString();
  r["pin"] = pin.toStdString();
  r["horaDispositivo"] = textoUtc(t).toStdString();
  r["accion"] = accion.toStdString();
  _pendientes.push_back(std::move(r));
  ListaJson copia = _pendientes;
  try {
    co_await _almacen.guardarLista(kCola, std::move(copia));
  } catch (...) {
    // The record is queued in memory all the same: listeners hear of it before the failure goes on.
    emit cambio();
    throw;
  }
  emit cambio();
  co_return idLocal;
}

QCoro::Task<int> Cola::sincronizar() { return _enviar(); }

QCoro::Task<int> Cola::_enviar() {
  if (_sincronizando || _pendientes.empty() || !_almacen.vinculado()) co_return 0;
  _sincronizando = true;
  const quint64 generacion = _generacion;
  try {
    const size_t n = std::min(kLote, _pendientes.size());
    ListaJson lote(_pendientes.begin(), _pendientes.begin() + static_cast<std::ptrdiff_t>(n));
    Json cuerpo;
    cuerpo["items"] = Json::array();
    for (const auto& e : lote) cuerpo["items"].push_back(e);

    Json respuesta;
    try {
      respuesta = co_await _api.post(QStringLiteral("/kiosko/sincronizar"), std::move(cuerpo));
    } catch (const ApiError& e) {
      if (e.status == 401 && generacion == _generacion) marcarRevocado(true);
      _terminarEnvio();
      co_return 0;
    }
    // The lists this batch came from were emptied meanwhile (the PC was unlinked).
    if (generacion != _generacion) {
      _terminarEnvio();
      co_return 0;
    }

    // The whole answer is checked before anything changes.
    const Json& datos = miembro(respuesta, "data");
    if (!datos.is_object()) throw RespuestaInvalida("La respuesta de sincronización no trae \"data\".");
    const Json& resultados = miembro(datos, "resultados");
    if (!resultados.is_array()) throw RespuestaInvalida("La respuesta de sincronización no trae \"resultados\".");
    for (const auto& r : resultados)
      if (!r.is_object()) throw RespuestaInvalida("Un resultado de sincronización no es un objeto.");

    std::set<std::string> respondidos;
    size_t rechazadosLote = 0;
    for (const auto& r : resultados) {
      const std::string id = textoDe(r, "idLocal");
      respondidos.insert(id);
      if (textoDe(r, "estado") != "rechazada") continue;
      Json rechazado;
      const auto enLote =
          std::find_if(lote.begin(), lote.end(), [&](const Json& e) { return textoDe(e, "idLocal") == id; });
      rechazado["identificador"] = enLote != lote.end() ? miembro(*enLote, "identificador") : Json();
      rechazado["hora"] = enLote != lote.end() ? miembro(*enLote, "horaDispositivo") : Json();
      rechazado["motivo"] = miembro(r, "motivo");
      _rechazados.push_back(std::move(rechazado));
      ++rechazadosLote;
    }
    // Only records of the batch leave, by "idLocal": an answer naming records that were never sent
    // (queued behind the batch, or added while the answer was awaited) must not delete them.
    std::set<std::string> delLote;
    for (const auto& e : lote) delLote.insert(textoDe(e, "idLocal"));
    std::erase_if(_pendientes, [&](const Json& e) {
      const std::string id = textoDe(e, "idLocal");
      return delLote.count(id) > 0 && respondidos.count(id) > 0;
    });
    if (_rechazados.size() > kMaxRechazados)
      _rechazados.erase(_rechazados.begin(), _rechazados.end() - static_cast<std::ptrdiff_t>(kMaxRechazados));

    registrar(NivelRegistro::info, "Cola: %zu registro(s) enviados, %zu respondidos (%zu rechazados); quedan %zu", n,
              respondidos.size(), rechazadosLote, _pendientes.size());
    ListaJson copiaCola = _pendientes;
    co_await _almacen.guardarLista(kCola, std::move(copiaCola));
    if (generacion == _generacion) {
      ListaJson copiaRechazados = _rechazados;
      co_await _almacen.guardarLista(kRechazadas, std::move(copiaRechazados));
    }
    revocado = false;
    emit cambio();
    _terminarEnvio();
    co_return static_cast<int>(respondidos.size());
  } catch (...) {
    _terminarEnvio();
    throw;
  }
}

void Cola::_terminarEnvio() {
  _sincronizando = false;
  // Told later, not from inside the send's own steps.
  QMetaObject::invokeMethod(this, &Cola::envioTerminado, Qt::QueuedConnection);
}

void Cola::marcarRevocado(bool valor) {
  if (valor == revocado) return;
  revocado = valor;
  emit cambio();
}

QCoro::Task<> Cola::limpiarRechazadas() {
  _rechazados.clear();
  co_await _almacen.guardarLista(kRechazadas, ListaJson{});
  emit cambio();
}

void Cola::detener() { _temporizador.stop(); }

QCoro::Task<> Cola::vaciar() {
  ++_generacion;
  _pendientes = ListaJson{};
  _rechazados = ListaJson{};
  co_await _almacen.guardarLista(kCola, ListaJson{});
  co_await _almacen.guardarLista(kRechazadas, ListaJson{});
}

}  // namespace tarvelo
