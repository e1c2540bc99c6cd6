/*
 * Keeps two lists in memory, the latest results and one last action per employee, and saves the
 * whole list to the store after each change. cargar and cargarUltimas fill them from the store; a
 * change made before loading would save a list without the stored entries. Per-employee entries
 * sit in a vector, with a hash from the lowercased number to its position, so both must change
 * together. sugerida answers from memory alone.
 */
#include "recientes.h"

#include "almacen.h"

namespace tarvelo {
namespace {

QString claveDe(const QString& numero) { return numero.trimmed().toLower(); }

const QString kRecientes = QStringLiteral("recientes");
const QString kUltimas = QStringLiteral("ultimas");

}  // namespace

Recientes::Recientes(Almacen& almacen, const Reloj& reloj) : _almacen(almacen), _reloj(reloj) {}

QCoro::Task<> Recientes::cargar() {
  _registros = co_await _almacen.leerLista(kRecientes);
  emit cambio();
}

void Recientes::ponerUltima(const QString& clave, Json entrada) {
  const auto it = _indice.constFind(clave);
  if (it != _indice.constEnd()) {
    // Replaced in place: the entry keeps its position, so the other indexed positions stay valid.
    _ultimas[*it].second = std::move(entrada);
  } else {
    _indice.insert(clave, _ultimas.size());
    _ultimas.emplace_back(clave, std::move(entrada));
  }
}

QCoro::Task<> Recientes::cargarUltimas() {
  ListaJson lista = co_await _almacen.leerLista(kUltimas);
  _ultimas.clear();
  _indice.clear();
  for (auto& e : lista) {
    // marcar stores the number already trimmed, so lowercasing gives the same key as claveDe. If
    // two entries share a key, the later one wins but takes the earlier one's place.
    const QString clave = qtextoDe(miembro(e, "numero")).toLower();
    ponerUltima(clave, std::move(e));
  }
}

QCoro::Task<> Recientes::agregar(QString accion, Instante cuando, QString nombre, bool sinConexion) {
  Json r;
  r["nombre"] = nombre.toStdString();
  r["accion"] = accion.toStdString();
  r["cuando"] = textoLocal(cuando).toStdString();
  r["sinConexion"] = sinConexion;
  _registros.insert(_registros.begin(), std::move(r));
  if (_registros.size() > 5) _registros.resize(5);
  // The save gets its own copy, since _registros stays readable while the write is awaited.
  ListaJson copia = _registros;
  co_await _almacen.guardarLista(kRecientes, std::move(copia));
  emit cambio();
}

QCoro::Task<> Recientes::marcar(QString numero, QString accion) {
  const Instante ahora = _reloj.ahora();
  Json u;
  u["numero"] = numero.trimmed().toStdString();
  u["accion"] = accion.toStdString();
  u["cuando"] = textoLocal(ahora).toStdString();
  ponerUltima(claveDe(numero), std::move(u));

  // Drop entries older than the limit in whole hours; unreadable dates and future ones stay.
  std::vector<std::pair<QString, Json>> vigentes;
  for (auto& [clave, entrada] : _ultimas) {
    const auto cuando = leerIso(qtextoDe(miembro(entrada, "cuando")));
    const int64_t edad = cuando ? ahora - *cuando : 0;
    // The division drops the fraction: 36 h 59 min counts as 36 and stays, 37 h is dropped.
    if (edad / (3600 * kMicrosPorSegundo) > kHorasVigencia) continue;
    vigentes.emplace_back(clave, std::move(entrada));
  }
  _ultimas = std::move(vigentes);
  // Dropped entries shift the positions of those after them, so the index is rebuilt whole.
  _indice.clear();
  for (size_t k = 0; k < _ultimas.size(); ++k) _indice.insert(_ultimas[k].first, k);
  ListaJson lista = listaUltimas();
  co_await _almacen.guardarLista(kUltimas, std::move(lista));
}

Accion Recientes::sugerida(const QString& numero) const {
  const auto it = _indice.constFind(claveDe(numero));
  if (it == _indice.constEnd()) return Accion::entrada;
  const auto ultima = accionDe(qtextoDe(miembro(_ultimas[*it].second, "accion")));
  return ultima ? siguienteDe(*ultima) : Accion::entrada;
}

QCoro::Task<> Recientes::borrar() {
  _ultimas.clear();
  _indice.clear();
  co_await _almacen.guardarLista(kUltimas, ListaJson{});
  _registros.clear();
  co_await _almacen.guardarLista(kRecientes, ListaJson{});
  emit cambio();
}

ListaJson Recientes::listaUltimas() const {
  ListaJson lista;
  lista.reserve(_ultimas.size());
  for (const auto& par : _ultimas) lista.push_back(par.second);
  return lista;
}

}  // namespace tarvelo
