#include "cola.h"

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

Cola& Cola::i() {
  static auto* c = new Cola(Almacen::i(), Api::i(), relojSistema());
  return *c;
}

QCoro::Task<> Cola::iniciar() {
  // One bad element must not cost the good records: the next save would overwrite them.
  pendientes = co_await _almacen.leerListaConservando(kCola);
  rechazados = co_await _almacen.leerListaConservando(kRechazadas);
  _temporizador.start();
  emit cambio();
  lanzar(_enviar(), "Envío de la cola");
}

QCoro::Task<std::string> Cola::agregar(QString identificador, QString pin, QString accion) {
  const Instante t = ahora();
  const std::string idLocal = std::to_string(t.us);
  Json r;
  r["idLocal"] = idLocal;
  r["identificador"] = identificador.toStdString();
  r["pin"] = pin.toStdString();
  r["horaDispositivo"] = textoUtc(t).toStdString();
  r["accion"] = accion.toStdString();
  pendientes.push_back(std::move(r));
  ListaJson copia = pendientes;
  co_await _almacen.guardarLista(kCola, std::move(copia));
  emit cambio();
  co_return idLocal;
}

QCoro::Task<int> Cola::sincronizar() { return _enviar(); }

QCoro::Task<int> Cola::_enviar() {
  if (_sincronizando || pendientes.empty() || !_almacen.vinculado()) co_return 0;
  _sincronizando = true;
  try {
    const size_t n = std::min(kLote, pendientes.size());
    ListaJson lote(pendientes.begin(), pendientes.begin() + static_cast<std::ptrdiff_t>(n));
    Json cuerpo;
    cuerpo["items"] = Json::array();
    for (const auto& e : lote) cuerpo["items"].push_back(e);

    Json respuesta;
    try {
      respuesta = co_await _api.post(QStringLiteral("/kiosko/sincronizar"), std::move(cuerpo));
    } catch (const ApiError& e) {
      if (e.status == 401) marcarRevocado(true);
      _sincronizando = false;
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
      rechazados.push_back(std::move(rechazado));
      ++rechazadosLote;
    }
    // Only records of the batch leave, by "idLocal": an answer naming records that were never sent
    // (queued behind the batch, or added while the answer was awaited) must not delete them.
    std::set<std::string> delLote;
    for (const auto& e : lote) delLote.insert(textoDe(e, "idLocal"));
    std::erase_if(pendientes, [&](const Json& e) {
      const std::string id = textoDe(e, "idLocal");
      return delLote.count(id) > 0 && respondidos.count(id) > 0;
    });
    if (rechazados.size() > kMaxRechazados)
      rechazados.erase(rechazados.begin(), rechazados.end() - static_cast<std::ptrdiff_t>(kMaxRechazados));

    registrar(NivelRegistro::info, "Cola: %zu registro(s) enviados, %zu respondidos (%zu rechazados); quedan %zu", n,
              respondidos.size(), rechazadosLote, pendientes.size());
    ListaJson copiaCola = pendientes;
    co_await _almacen.guardarLista(kCola, std::move(copiaCola));
    ListaJson copiaRechazados = rechazados;
    co_await _almacen.guardarLista(kRechazadas, std::move(copiaRechazados));
    revocado = false;
    emit cambio();
    _sincronizando = false;
    co_return static_cast<int>(respondidos.size());
  } catch (...) {
    _sincronizando = false;
    throw;
  }
}

void Cola::marcarRevocado(bool valor) {
  if (valor == revocado) return;
  revocado = valor;
  emit cambio();
}

QCoro::Task<> Cola::limpiarRechazadas() {
  rechazados.clear();
  co_await _almacen.guardarLista(kRechazadas, ListaJson{});
  emit cambio();
}

void Cola::detener() { _temporizador.stop(); }

}  // namespace tarvelo
