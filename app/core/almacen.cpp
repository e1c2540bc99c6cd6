/*
 * Holds the PC's link, the administrator digest and the settings twice: as fields in memory and as
 * texts under keys in AlmacenClaves. cargar fills the fields from the store, and the saving and
 * deleting methods change both sides; which side goes first decides what is left when the store
 * throws. Lists have no field here: they are turned into JSON text and back on each call. The
 * stored token is what marks the PC as linked, so several methods place its write or deletion with
 * care.
 */
#include "almacen.h"
#include "tarvelo/registro.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace tarvelo {
namespace {

// Keeps an absent key apart from one that holds empty text.
std::optional<QString> aTexto(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  return QString::fromStdString(*v);
}

// The salt is joined as the text it is stored as, not as the bytes it encodes; definirAdmin and
// verificarAdmin both come through here, so a change in the joining would make the digests already
// stored match no code.
QString digestoHex(const QString& sal, const QString& codigo) {
  return QString::fromLatin1(QCryptographicHash::hash((sal + codigo).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Same answer as ==, without stopping at the first differing character.
bool igualesTiempoConstante(const QString& a, const QString& b) {
  // Stopping early on the length tells nothing about the code: a SHA-256 in hexadecimal has 64
  // characters whatever was hashed.
  if (a.size() != b.size()) return false;
  char16_t diferencia = 0;
  for (qsizetype k = 0; k < a.size(); ++k) diferencia |= a[k].unicode() ^ b[k].unicode();
  return diferencia == 0;
}

void anotarFallo(std::string* fallos, const std::string& que) {
  if (!fallos->empty()) *fallos += "; ";
  *fallos += que;
}

// The key's text, or none when it is absent or cannot be read; a failure is added to `fallos`.
QCoro::Task<std::optional<QString>> leerClave(AlmacenClaves* claves, const char* clave, std::string* fallos) {
  // Only ErrorAlmacen is collected here; another exception leaves cargar before it has set a
  // field.
  try {
    co_return aTexto(co_await claves->leer(QString::fromLatin1(clave)));
  } catch (const ErrorAlmacen& e) {
    anotarFallo(fallos, e.what());
  }
  co_return std::nullopt;
}

}  // namespace

Almacen::Almacen(AlmacenClaves& claves) : _claves(claves) {}

// Accepts visible ASCII only, 0x21 to 0x7e, so a space, a line break or an accented letter makes
// the whole token invalid.
bool tokenValido(const QString& token) {
  if (token.isEmpty()) return false;
  for (const QChar c : token)
    if (c.unicode() < 0x21 || c.unicode() > 0x7e) return false;
  return true;
}

QCoro::Task<> Almacen::cargar() {
  // Every key is read before any field is set, and one unreadable key does not leave the others
  // unread; whatever failed is reported once, after the readable ones are in place.
  std::string fallos;
  auto nuevoToken = co_await leerClave(&_claves, "token", &fallos);
  auto nuevoNombre = co_await leerClave(&_claves, "empresaNombre", &fallos);
  auto nuevoLogo = co_await leerClave(&_claves, "empresaLogo", &fallos);
  auto nuevoDispositivo = co_await leerClave(&_claves, "dispositivo", &fallos);
  auto nuevoHash = co_await leerClave(&_claves, "adminHash", &fallos);
  auto nuevoModo = co_await leerClave(&_claves, "comidaModo", &fallos);
  // A setting that cannot be read keeps its default and is only reported: it is no reason to call the
  // whole store unreadable.
  std::string falloSonidos;
  const auto textoSonidos = co_await leerClave(&_claves, "sonidos", &falloSonidos);
  if (!falloSonidos.empty())
    registrar(NivelRegistro::aviso, "Almacén: no se pudo leer \"sonidos\" (%s); quedan activos", falloSonidos.c_str());
  else if (textoSonidos && *textoSonidos != QLatin1String("si") && *textoSonidos != QLatin1String("no"))
    registrar(NivelRegistro::aviso, "Almacén: \"sonidos\" no es \"si\" ni \"no\"; quedan activos");
  if (nuevoToken && !nuevoToken->isEmpty() && !tokenValido(*nuevoToken)) {
    nuevoToken.reset();
    registrar(NivelRegistro::aviso, "Almacén: el token guardado no es válido; el equipo queda sin vincular");
  }
  token = std::move(nuevoToken);
  empresaNombre = std::move(nuevoNombre);
  empresaLogo = std::move(nuevoLogo);
  dispositivo = std::move(nuevoDispositivo);
  adminHash = std::move(nuevoHash);
  // An unreadable mode gets the same default as an absent one, but its failure is still thrown
  // below.
  comidaModo = nuevoModo.value_or(QStringLiteral("opcional"));
  // Only a stored "no" silences the kiosk: an absent or unreadable value is an empty optional,
  // which differs from "no" and so gives true.
  sonidos = textoSonidos != QStringLiteral("no");
  if (!fallos.empty()) throw ErrorAlmacen(fallos);
}

QCoro::Task<> Almacen::guardarVinculo(Vinculo v) {
  // Memory takes the new link before the first write, so after a failed write this run already
  // uses it while the store holds just the keys written until then. empresaId is only stored; no
  // field is set for it.
  token = v.token;
  empresaNombre = v.empresaNombre;
  empresaLogo = v.empresaLogo;
  dispositivo = v.dispositivo;
  co_await _claves.escribir(QStringLiteral("empresaId"), v.empresaId.toStdString());
  co_await _claves.escribir(QStringLiteral("empresaNombre"), v.empresaNombre.toStdString());
  co_await _claves.escribir(QStringLiteral("dispositivo"), v.dispositivo.toStdString());
  // A company without a logo must not show the previous company's.
  if (v.empresaLogo)
    co_await _claves.escribir(QStringLiteral("empresaLogo"), v.empresaLogo->toStdString());
  else
    co_await _claves.borrar(QStringLiteral("empresaLogo"));
  // Last: a stored token is what makes the PC linked, so a cut before it leaves the link unstored.
  co_await _claves.escribir(QStringLiteral("token"), v.token.toStdString());
}

QCoro::Task<> Almacen::guardarVinculacion(Vinculo vinculo, QString codigoAdmin) {
  // The administrator code goes first because guardarVinculo ends by storing the token: once the
  // PC is stored as linked, its code is stored as well. If this throws, the link is not touched.
  co_await definirAdmin(std::move(codigoAdmin));
  co_await guardarVinculo(std::move(vinculo));
}

QCoro::Task<> Almacen::guardarConfig(QString modo, QString nombre, std::optional<QString> logo) {
  empresaNombre = nombre;
  co_await _claves.escribir(QStringLiteral("empresaNombre"), nombre.toStdString());
  // No logo here means the present one stays, in memory and in the store, unlike in
  // guardarVinculo, where it erases the key.
  if (logo) {
    empresaLogo = logo;
    co_await _claves.escribir(QStringLiteral("empresaLogo"), logo->toStdString());
  }
  comidaModo = modo;
  co_await _claves.escribir(QStringLiteral("comidaModo"), modo.toStdString());
}

std::string codificarLista(const ListaJson& lista) {
  // Element by element: building a JSON array first would copy every element.
  std::string texto = "[";
  for (size_t k = 0; k < lista.size(); ++k) {
    if (k > 0) texto += ',';
    texto += codificar(lista[k]);
  }
  texto += ']';
  return texto;
}

// All or nothing: for [{"a":1},5] the 5 makes the result empty, while decodificarListaConservando
// keeps the object and counts one left out.
ListaJson decodificarLista(const std::string& texto) {
  if (texto.empty()) return {};
  auto valor = decodificarJson(texto);
  if (!valor || !valor->is_array()) return {};
  auto& elementos = valor->get_ref<Json::array_t&>();
  for (const auto& e : elementos)
    if (!e.is_object()) return {};
  // The elements are moved out of the parsed value, which is possible because the loop above has
  // already accepted every one of them.
  return ListaJson(std::make_move_iterator(elementos.begin()), std::make_move_iterator(elementos.end()));
}

ListaLeida decodificarListaConservando(const std::string& texto) {
  ListaLeida leida;
  if (texto.empty()) return leida;
  auto valor = decodificarJson(texto);
  if (!valor || !valor->is_array()) {
    // Lets the caller tell a text that is no JSON array from a list that is simply empty.
    leida.legible = false;
    return leida;
  }
  for (auto& e : valor->get_ref<Json::array_t&>()) {
    if (e.is_object())
      leida.elementos.push_back(std::move(e));
    else
      ++leida.omitidos;
  }
  return leida;
}

QCoro::Task<> Almacen::guardarSonidos(bool activos) {
  // Store first: if the write throws, the setting in memory keeps its value.
  co_await _claves.escribir(QStringLiteral("sonidos"), activos ? "si" : "no");
  sonidos = activos;
}

QCoro::Task<> Almacen::guardarLista(QString clave, ListaJson lista) {
  co_await _claves.escribir(clave, codificarLista(lista));
}

QCoro::Task<ListaJson> Almacen::leerLista(QString clave) {
  const auto texto = co_await _claves.leer(clave);
  // A key never written reads as an empty list; a failure of the store passes on to the caller.
  if (!texto) co_return ListaJson{};
  co_return decodificarLista(*texto);
}

QCoro::Task<ListaJson> Almacen::leerListaConservando(QString clave) {
  const auto texto = co_await _claves.leer(clave);
  if (!texto) co_return ListaJson{};
  ListaLeida leida = decodificarListaConservando(*texto);
  // Said once, when the list is read; the next save of the list no longer holds what was left out.
  const QByteArray nombre = clave.toUtf8();
  if (!leida.legible)
    registrar(NivelRegistro::aviso, "Almacén: \"%s\" no se puede leer como lista; se toma como vacía.",
              nombre.constData());
  else if (leida.omitidos > 0)
    registrar(NivelRegistro::aviso,
              "Almacén: \"%s\" tiene %zu elemento(s) que no son objetos; se omiten y se conservan los %zu demás.",
              nombre.constData(), leida.omitidos, leida.elementos.size());
  co_return std::move(leida.elementos);
}

QCoro::Task<> Almacen::definirAdmin(QString codigo) {
  // Twelve bytes become exactly 16 base64 characters, without padding. That alphabet has no ":",
  // so the separator added below is the only one and verificarAdmin can split on it.
  QByteArray bytes(12, Qt::Uninitialized);
  auto* generador = QRandomGenerator::system();
  for (auto& b : bytes) b = static_cast<char>(generador->bounded(256));
  const QString sal = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
  // The new code counts in this run from here on, even if the write that follows fails.
  adminHash = sal + QLatin1Char(':') + digestoHex(sal, codigo);
  co_await _claves.escribir(QStringLiteral("adminHash"), adminHash->toStdString());
}

bool Almacen::verificarAdmin(const QString& codigo) const {
  // Without a digest no code is right, and neither is one when the stored text does not split into
  // exactly two parts.
  if (!adminHash) return false;
  const QStringList partes = adminHash->split(QLatin1Char(':'));
  if (partes.size() != 2) return false;
  return igualesTiempoConstante(digestoHex(partes[0], codigo), partes[1]);
}

QCoro::Task<> Almacen::olvidarVinculo() {
  token.reset();
  empresaNombre.reset();
  empresaLogo.reset();
  dispositivo.reset();
  adminHash.reset();
  for (const char* clave : {"token", "empresaId", "empresaNombre", "empresaLogo", "dispositivo", "adminHash"}) {
    // Each key has its own try, so one that cannot be deleted does not keep the later ones in the
    // store. The caller is not told of it; the fields are already empty by then.
    try {
      co_await _claves.borrar(QString::fromLatin1(clave));
    } catch (const ErrorAlmacen&) {
    }
  }
}

QCoro::Task<QString> Almacen::apartar() {
  // Awaited before any field is cleared: if the store cannot be set aside, the link in memory
  // stays as it was.
  const QString destino = co_await _claves.apartar();
  adminHash.reset();
  dispositivo.reset();
  empresaLogo.reset();
  empresaNombre.reset();
  token.reset();
  sonidos = true;
  co_return destino;
}

QCoro::Task<> Almacen::borrarToken() {
  // Only the token goes; the company, the device and the administrator code stay. The field is
  // emptied after the deletion, so a failure leaves both sides with the token.
  co_await _claves.borrar(QStringLiteral("token"));
  token.reset();
}

QCoro::Task<> Almacen::desvincular() {
  adminHash.reset();
  dispositivo.reset();
  empresaLogo.reset();
  empresaNombre.reset();
  token.reset();
  // Deleted by itself before the rest: if borrarTodo then fails, the PC is nevertheless stored as
  // unlinked.
  co_await _claves.borrar(QStringLiteral("token"));
  co_await _claves.borrarTodo();
  sonidos = true;  // the store is empty: the setting is back to its default
}

}  // namespace tarvelo
