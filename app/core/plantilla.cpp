#include "plantilla.h"

#include "almacen.h"
#include "api.h"
#include "cola.h"
#include "tareas.h"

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

void Plantilla::_indexar(ListaJson lista) {
  QHash<QString, Json> indice;
  indice.reserve(static_cast<qsizetype>(lista.size()));
  for (auto& e : lista) {
    const QString clave = qtextoDe(miembro(e, "numero")).toLower();
    indice.insert(clave, std::move(e));  // a later entry with the same number replaces the earlier
  }
  _porNumero = std::move(indice);
}

QCoro::Task<> Plantilla::iniciar() {
  ListaJson lista = co_await _almacen.leerLista(kPlantilla);
  _indexar(std::move(lista));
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
  if (!datos.is_object()) throw RespuestaMalFormada("La lista de empleados no trae \"data\".");
  Json& empleados = datos["empleados"];
  if (!empleados.is_array()) throw RespuestaMalFormada("La lista de empleados no trae \"empleados\".");
  ListaJson lista;
  lista.reserve(empleados.size());
  for (auto& e : empleados) {
    if (!e.is_object()) throw RespuestaMalFormada("Un empleado de la lista no es un objeto.");
  }
  for (auto& e : empleados) lista.push_back(std::move(e));

  // Encoded before the entries move into the index: the stored text is what guardarLista would write.
  std::string texto = codificarLista(lista);
  _indexar(std::move(lista));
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
