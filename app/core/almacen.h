// The kiosk's persistent state: the link to the company, the company settings, the administrator
// code's salted digest, and the stored lists of the other services.
#ifndef TARVELO_CORE_ALMACEN_H
#define TARVELO_CORE_ALMACEN_H

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "almacen_claves.h"
#include "json.h"

namespace tarvelo {

struct Vinculo {
  QString token;
  QString empresaId;
  QString empresaNombre;
  std::optional<QString> empresaLogo;
  QString dispositivo;
};

// A device token travels as header text, so only a header-safe one is a token: one or more visible
// ASCII characters, with no space or control character (a CR LF would add headers of its own).
bool tokenValido(const QString& token);

class Almacen {
public:
  explicit Almacen(AlmacenClaves& claves);

  std::optional<QString> token;
  std::optional<QString> empresaNombre;
  std::optional<QString> empresaLogo;
  std::optional<QString> dispositivo;
  std::optional<QString> adminHash;
  QString comidaModo = QStringLiteral("opcional");
  // The outcome sounds of a check-in: on unless the administrator turned them off ("sonidos" is "no").
  // Missing or unreadable, they are on.
  bool sonidos = true;

  // Linked: a token that is present and not empty.
  bool vinculado() const { return token && !token->isEmpty(); }

  // Reads every key, also after one that cannot be read (it stays none), and then throws one
  // ErrorAlmacen naming what could not be read. A stored token that is not header-safe is no link.
  QCoro::Task<> cargar();
  QCoro::Task<> guardarVinculo(Vinculo vinculo);
  QCoro::Task<> guardarConfig(QString comidaModo, QString empresaNombre, std::optional<QString> empresaLogo);
  // Keeps the administrator's choice; throws ErrorAlmacen, leaving the choice as it was, when it cannot.
  QCoro::Task<> guardarSonidos(bool activos);
  QCoro::Task<> guardarLista(QString clave, ListaJson lista);
  QCoro::Task<ListaJson> leerLista(QString clave);
  // For lists whose every element is worth keeping (the queue, the refused records): the elements
  // that are objects, in order, even when others are not; what is left out is said once on standard
  // error. A text that is not a readable array reads as empty, also said.
  QCoro::Task<ListaJson> leerListaConservando(QString clave);
  QCoro::Task<> definirAdmin(QString codigo);
  // A new link with its administrator code, stored so that a cut at any moment leaves the PC either
  // unlinked or linked with that code: the digest first, then the link, whose token goes last.
  QCoro::Task<> guardarVinculacion(Vinculo vinculo, QString codigoAdmin);
  bool verificarAdmin(const QString& codigo) const;
  // Erases the stored token, the step that unlinks the PC; throws ErrorAlmacen, changing nothing, when
  // it cannot.
  QCoro::Task<> borrarToken();
  // The token goes first, so a cut part-way leaves an unlinked PC, never a linked one without its code.
  QCoro::Task<> desvincular();
  // Sets an unreadable store aside (AlmacenSeguro::apartar) and forgets what was read of it: the PC is
  // then unlinked over an empty store. The folder it went to; throws ErrorAlmacen.
  QCoro::Task<QString> apartar();
  // Takes back a link that could not be stored whole: the link's keys and fields, nothing else.
  // Failures to delete are ignored; the in-memory fields are cleared first.
  QCoro::Task<> olvidarVinculo();

  // Single-value keys that other services keep directly in the store.
  AlmacenClaves& claves() { return _claves; }

private:
  AlmacenClaves& _claves;
};

// The stored list text, decoded: an array whose elements are all objects; anything else is empty.
ListaJson decodificarLista(const std::string& texto);
std::string codificarLista(const ListaJson& lista);

// The stored list text, keeping every element that is an object.
struct ListaLeida {
  ListaJson elementos;
  size_t omitidos = 0;  // elements that are not objects
  bool legible = true;  // false when the text is not a JSON array of a sane depth
};
ListaLeida decodificarListaConservando(const std::string& texto);

}  // namespace tarvelo

#endif
