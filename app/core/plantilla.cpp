#include "plantilla.h"

#include "almacen.h"
#include "api.h"
#include "tareas.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <utility>

namespace tarvelo {
namespace {

const QString kPlantilla = QStringLiteral("plantilla");
const QString kFecha = QStringLiteral("plantillaFecha");

}  // namespace

Plantilla::Plantilla(Almacen& almacen, Api& api, const Reloj& reloj, std::chrono::milliseconds periodo)
    : _almacen(almacen), _api(api), _reloj(reloj) {
  _temporizador.setInterval(periodo);
  connect(&_temporizador, &QTimer::timeout, this, [this] { lanzar(sincronizar(), "Descarga de la plantilla"); });
}

Plantilla& Plantilla::i() {
  static auto* p = new Plantilla(Almacen::i(), Api::i(), relojSistema());
  return *p;
}

std::vector<QString> Plantilla::clavesDe(const ListaJson& lista) {
  std::vector<QString> claves;
  claves.reserve(lista.size());
  for (const auto& e : lista) claves.push_back(qtextoDe(miembro(e, "numero")).toLower());
  return claves;
}

void Plantilla::indexar(ListaJson lista) {
  std::vector<QString> claves = clavesDe(lista);
  _indexarConClaves(std::move(lista), std::move(claves));
}

void Plantilla::_indexarConClaves(ListaJson lista, std::vector<QString> claves) {
  QHash<QString, Json> indice;
  indice.reserve(static_cast<qsizetype>(lista.size()));
  for (size_t k = 0; k < lista.size(); ++k)
    indice.insert(std::move(claves[k]), std::move(lista[k]));  // a later entry with the same number replaces the earlier
  // Freeing tens of thousands of entries takes longer than building them; the old index is released
  // on a worker thread so the kiosk does not wait for it.
  QHash<QString, Json> viejo = std::exchange(_porNumero, std::move(indice));
  if (viejo.size() > 1000) QThreadPool::globalInstance()->start([v = std::move(viejo)]() mutable { v.clear(); });
}

QCoro::Task<> Plantilla::iniciar() {
  ListaJson lista = co_await _almacen.leerLista(kPlantilla);
  indexar(std::move(lista));
  const auto texto = co_await _almacen.claves().leer(kFecha);
  fecha = texto ? leerIso(QString::fromStdString(*texto)) : std::nullopt;
  _temporizador.start();
  lanzar(sincronizar(), "Descarga de la plantilla");
}

QCoro::Task<bool> Plantilla::sincronizar() {
  if (!_almacen.vinculado()) co_return false;
  ++_descargas;
  struct Cuenta {
    int& n;
    ~Cuenta() { --n; }
  } cuenta{_descargas};
  Json respuesta;
  try {
    respuesta = co_await _api.get(QStringLiteral("/kiosko/empleados"));
  } catch (const ApiError&) {
    co_return false;  // the previous copy stays in use
  }
  Json& datos = respuesta["data"];
  if (!datos.is_object()) throw RespuestaInvalida("La lista de empleados no trae \"data\".");
  Json& empleados = datos["empleados"];
  if (!empleados.is_array()) throw RespuestaInvalida("La lista de empleados no trae \"empleados\".");
  ListaJson lista;
  lista.reserve(empleados.size());
  for (auto& e : empleados) {
    if (!e.is_object()) throw RespuestaInvalida("Un empleado de la lista no es un objeto.");
  }
  for (auto& e : empleados) lista.push_back(std::move(e));

  // The text to store (what guardarLista would write) is encoded on a worker thread while the keys
  // are worked out here; both only read the list until the entries move into the index.
  auto promesa = std::make_shared<QPromise<std::string>>();
  QFuture<std::string> codificado = promesa->future();
  promesa->start();
  QThreadPool::globalInstance()->start([promesa, fuente = &lista] {
    try {
      promesa->addResult(codificarLista(*fuente));
    } catch (...) {
      promesa->setException(std::current_exception());
    }
    promesa->finish();
  });
  std::vector<QString> claves = clavesDe(lista);
  std::string texto = co_await codificado;
  _indexarConClaves(std::move(lista), std::move(claves));
  fecha = _reloj.ahora();
  co_await _almacen.claves().escribir(kPlantilla, std::move(texto));
  co_await _almacen.claves().escribir(kFecha, textoLocal(*fecha).toStdString());
  co_return true;
}

const Json* Plantilla::buscar(const QString& numero) const {
  const auto it = _porNumero.constFind(numero.trimmed().toLower());
  return it == _porNumero.constEnd() ? nullptr : &*it;
}

void Plantilla::borrar() {
  _temporizador.stop();
  _porNumero.clear();
  fecha.reset();
}

}  // namespace tarvelo
