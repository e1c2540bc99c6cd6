/*
 * Answers the kiosk, employee and control calls from data held in memory. A kiosk exchanges a
 * one-time code for a device token. That token plus an employee's number and PIN opens a short
 * session, and the session token lets the employee accept the agreement and record the steps of
 * the working day. Records made offline arrive in batches under the device token and bypass the
 * session. Public methods take the mutex, while helpers whose names start with an underscore
 * expect it to be held already. Refusals travel as a ready-made Respuesta, so a helper that
 * returns an empty optional means "go on".
 */
#include "estado.h"

#include "cripto.h"
#include "tiempo_texto.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace tarvelo::servidor {

using namespace std::chrono_literals;

namespace {

// Expiry tests use >=, so a code made at 10:00 still works at 10:29:59 and is refused at 10:30:00.
constexpr auto kVigenciaCodigo = 30min;
// Counted from identificar and not extended by use: an employee who keeps working past ten minutes
// has to type the PIN again.
constexpr auto kVigenciaSesion = 10min;
// A day's cycle starts over when the last record is older than this (night shifts cross midnight).
constexpr auto kFinDeJornada = 16h;
// The refusal text in sincronizar spells out this number, so the two must change together.
constexpr std::size_t kMaxLote = 100;

const char* const kNoVinculado = "Este equipo no está vinculado. Vincúlalo con un código del panel.";
const char* const kRevocado = "Este kiosko fue desactivado desde el panel. Vincúlalo con un código nuevo.";
const char* const kSesionInvalida = "Tu sesión no es válida. Vuelve a escribir tu PIN.";
const char* const kSesionVencida = "Tu sesión expiró. Vuelve a escribir tu PIN.";
const char* const kNoEncontrado = "No encontramos ese número de empleado. Revísalo o pregunta a tu encargado.";
const char* const kSinPin = "Todavía no tienes PIN para el kiosko. Pídelo a tu encargado.";
const char* const kPinIncorrecto = "PIN incorrecto. Vuelve a intentarlo.";
const char* const kSinIdentificador = "Escribe tu número de empleado o escanea tu credencial.";

const char* const kAcuerdoDemo =
    "Acuerdo de registro de jornada\n\n"
    "Al registrar tu entrada, tus salidas y regresos de comida y tu salida en este kiosko, "
    "aceptas que la empresa guarde la fecha y la hora de cada registro para llevar el control "
    "de tu jornada laboral, como lo pide la ley.\n\n"
    "Tus registros solo se usan para calcular tus horas trabajadas y tu pago. Puedes pedir a "
    "Recursos Humanos una copia de tus registros cuando quieras.\n\n"
    "Tu PIN es personal: no lo compartas. Registrar la jornada de otra persona no está "
    "permitido.";

const char* const kLogoDemo =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAkElEQVR42u3WzQ2AMAgG0G8Dx9A5nM9pXaAevBX5FVGT"
    "Em5NeK2xUEzz+mhiAFnAvi1d5gC0rleCsXojYTSgVm9iqAaE6rTcucoxVkDYOAcIBlxfRgWoAfv2ZYA7RC2g/jYycGl8"
    "EujyV4AabwM3jYR7kAYEDGurCB/C2uxihq9dVwycipFZMfQrni3j6VgAHOVTUaQPGY4mAAAAAElFTkSuQmCC";

// The order here carries no meaning, since esAccion only tests membership; which action may follow
// which is decided in _ciclo.
const char* const kAcciones[] = {"entrada", "pausa_inicio", "pausa_fin", "salida"};

bool esAccion(const std::string& a) {
  return std::find(std::begin(kAcciones), std::end(kAcciones), a) != std::end(kAcciones);
}

// The last return also catches unknown actions, so callers pass text that esAccion accepted or
// that _ciclo produced.
std::string etiqueta(const std::string& accion) {
  if (accion == "entrada") return "la entrada";
  if (accion == "pausa_inicio") return "la salida a comida";
  if (accion == "pausa_fin") return "el regreso de comida";
  return "la salida";
}

Respuesta error(int status, const std::string& texto) { return {status, Json{{"error", texto}}}; }

// The extra "codigo" member lets a client tell a revoked kiosk from other refusals with the same
// status without reading the Spanish text.
Respuesta revocado(int status) { return {status, Json{{"error", kRevocado}, {"codigo", "revocado"}}}; }

// The lambda takes unsigned char because std::tolower is undefined for negative values, which the
// bytes of accented UTF-8 letters would be where char is signed.
std::string minusculas(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Text made only of blanks gives an empty string. For " 12 " the first kept position is 1 and the
// last is 2, so two characters are copied.
std::string recortar(const std::string& s) {
  const auto inicio = s.find_first_not_of(" \t\r\n\f\v");
  if (inicio == std::string::npos) return {};
  return s.substr(inicio, s.find_last_not_of(" \t\r\n\f\v") - inicio + 1);
}

// The text of a member that may come as text or as a whole number; none otherwise.
std::optional<std::string> texto(const Json& cuerpo, const char* clave) {
  if (!cuerpo.is_object()) return std::nullopt;
  const auto it = cuerpo.find(clave);
  if (it == cuerpo.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // The number 1001 reads as "1001", the same as the text form, but 1001.0 is a floating-point
  // value and gives none. A PIN with leading zeros has to come as text, because a JSON number
  // cannot carry them.
  if (it->is_number_integer()) return it->dump();
  return std::nullopt;
}

std::string recorte(std::string s, std::size_t largo = 200) {
  if (s.size() > largo) s.resize(largo);
  return s;
}

// A name without a space comes back whole, because find then gives npos and substr takes
// everything.
std::string primerNombre(const std::string& nombre) { return nombre.substr(0, nombre.find(' ')); }

std::string mensajeDe(const std::string& accion, const std::string& nombre) {
  const auto quien = primerNombre(nombre);
  if (accion == "entrada") return "¡Que tengas buen día, " + quien + "!";
  if (accion == "pausa_inicio") return "¡Buen provecho, " + quien + "!";
  if (accion == "pausa_fin") return "¡Qué bueno que regresaste, " + quien + "!";
  return "¡Hasta luego, " + quien + "! Descansa.";
}

const std::string kInstaladorDemo =
    "Instalador de demostración de Tarvelo Kiosko 1.0.1. Este archivo no instala nada.\n";

}  // namespace

// An empty Reloj falls back to the system clock. The demo installer's hash and its stored bytes
// come from the same constant, so the published sha256 matches what instalador returns.
Estado::Estado(Reloj reloj) : _reloj(std::move(reloj)) {
  if (!_reloj) _reloj = [] { return std::chrono::system_clock::now(); };
  _publicacion = {"1.0.1", "", "", sha256Hex(kInstaladorDemo)};
  _instaladores[nombreInstalador("1.0.1")] = kInstaladorDemo;
}

// Codes, sessions, cycles and online records all read the time here, so adelantar ages them
// together. The caller holds _m.
Instante Estado::_ahora() const { return _reloj() + _adelanto; }

Instante Estado::ahora() const {
  std::lock_guard l(_m);
  return _ahora();
}

Demo Estado::sembrar() {
  Demo demo;
  demo.empresa = "Panadería La Espiga";
  // The plain PINs leave through the returned Demo; _guardarEmpleado stores just a salted hash.
  // Employee 1003 has no PIN on purpose of the data below, so identifying with that number gives
  // the 403 of kSinPin.
  demo.empleados = {
      {"1001", "Ana María López", pinNuevo(), std::nullopt},
      {"1002", "Carlos Ruiz Méndez", pinNuevo(), std::nullopt},
      {"1003", "Lucía Fernández", std::nullopt, std::nullopt},
      {"E205", "Elena Mora", pinNuevo(), std::string("elena.mora@laespiga.mx")},
  };
  {
    // The lock lives in this inner block because crearCodigo, called after it, locks _m itself and
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard l(_m);
    _empresa = demo.empresa;
    _logo = kLogoDemo;
    _comidaModo = "opcional";
    _textoAcuerdo = kAcuerdoDemo;
    for (const auto& e : demo.empleados) _guardarEmpleado(e);
  }
  demo.codigo = crearCodigo("Recepción").first;
  return demo;
}

// ---- lookups -------------------------------------------------------------------------------

Estado::Empleado* Estado::_buscar(const std::string& identificador) {
  // Numbers are stored under the same trimmed, lower-cased form, so " e205" finds "E205". An "@"
  // switches to the e-mail search, which walks the whole list. The pointer returned goes into
  // _empleados and is good only until an employee is added, so it must not outlive the lock.
  const auto clave = minusculas(recortar(identificador));
  if (clave.empty()) return nullptr;
  if (clave.find('@') == std::string::npos) {
    const auto it = _porNumero.find(clave);
    return it == _porNumero.end() ? nullptr : &_empleados[it->second];
  }
  for (auto& e : _empleados) {
    if (e.email && minusculas(*e.email) == clave) return &e;
  }
  return nullptr;
}

bool Estado::_pinCorrecto(const Empleado& e, const std::string& pin) const {
  // The empty-hash test comes first so that an employee without a PIN matches no input, not even
  // an empty one.
  return !e.pinHash.empty() && igualesSeguro(sha256Hex(e.sal + pin), e.pinHash);
}

// Sets kiosko and returns nothing when the token belongs to an active kiosk. An unknown or absent
// token gives 401. For a revoked kiosk the status depends on the caller: config and sincronizar
// ask for 401, the calls that name an employee and the employee list ask for 403. The caller holds
// _m.
std::optional<Respuesta> Estado::_kiosko(const std::optional<std::string>& token, bool revocado401,
                                         KioskoInterno*& kiosko) {
  kiosko = nullptr;
  if (token && !token->empty()) {
    const auto hash = sha256Hex(*token);
    for (auto& k : _kioscos) {
      if (igualesSeguro(k.tokenHash, hash)) kiosko = &k;
    }
  }
  if (!kiosko) return error(401, kNoVinculado);
  if (kiosko->datos.revocado) return revocado(revocado401 ? 401 : 403);
  return std::nullopt;
}

int Estado::kioskoDelToken(const std::optional<std::string>& token) const {
  if (!token || token->empty()) return 0;
  // Hashed before locking, since this needs no shared data and other requests need not wait for
  // it.
  const auto hash = sha256Hex(*token);
  std::lock_guard l(_m);
  for (const auto& k : _kioscos)
    if (igualesSeguro(k.tokenHash, hash)) return k.datos.id;
  return 0;
}

// Resolves an employee's session token, found by its hash. The checks run in order: unknown
// session, expired session, revoked kiosk, vanished employee. The kiosk id is written only on
// success, so checar can rely on it once no refusal comes back. The caller holds _m.
std::optional<Respuesta> Estado::_sesion(const std::optional<std::string>& token, Empleado*& empleado, int* kiosko) {
  empleado = nullptr;
  const auto it = token && !token->empty() ? _sesiones.find(sha256Hex(*token)) : _sesiones.end();
  if (it == _sesiones.end()) return error(401, kSesionInvalida);
  if (_ahora() >= it->second.expira) {
    // Once erased, the same token is simply unknown: the first late call hears that the session
    // expired, the next that it is not valid.
    _sesiones.erase(it);
    return error(401, kSesionVencida);
  }
  // Revoking a kiosk does not touch _sesiones, so this is what stops sessions opened on it before.
  for (const auto& k : _kioscos) {
    if (k.datos.id == it->second.kiosko && k.datos.revocado) return revocado(403);
  }
  for (auto& e : _empleados) {
    if (e.id == it->second.empleado) empleado = &e;
  }
  if (!empleado) return error(401, kSesionInvalida);
  if (kiosko) *kiosko = it->second.kiosko;
  return std::nullopt;
}

// Works out the next step from the employee's latest record. The ultimo pointer goes into
// _registros, so it must be used before anything is appended there.
Estado::Ciclo Estado::_ciclo(const Empleado& e) const {
  const Registro* ultimo = nullptr;
  for (const auto& r : _registros) {
    // Latest means by time, not by position, because offline records can arrive after newer ones.
    // With equal times, >= lets the one stored later win.
    if (r.numero == e.numero && (!ultimo || r.hora >= ultimo->hora)) ultimo = &r;
  }
  // An entry at 22:00 still leads to "salida" at 06:00, 8 hours later, but after 14:00 the 16
  // hours have passed and the next step is "entrada" again. A record dated in the future gives a
  // negative difference and so keeps its cycle.
  if (!ultimo || _ahora() - ultimo->hora > kFinDeJornada) return {"entrada", false, ultimo};
  // Leaving is the expected step even when a break is possible; the break is offered beside it
  // through the flag. After "pausa_fin" the flag is false, so a cycle holds one break at most.
  if (ultimo->accion == "entrada") return {"salida", _comidaModo != "no", ultimo};
  if (ultimo->accion == "pausa_inicio") return {"pausa_fin", false, ultimo};
  if (ultimo->accion == "pausa_fin") return {"salida", false, ultimo};
  return {"entrada", false, ultimo};
}

Json Estado::_empresaJson() const {
  return Json{{"id", 1}, {"nombre", _empresa}, {"logo", _logo ? Json(*_logo) : Json(nullptr)}};
}

// ---- kiosk calls ---------------------------------------------------------------------------

Respuesta Estado::vincular(const std::optional<std::string>& token, const Json& cuerpo) {
  std::lock_guard l(_m);
  const auto dado = texto(cuerpo, "codigo");
  auto codigo = recortar(dado.value_or(""));
  // Codes are matched in upper case, so " ab12cd34 " typed by hand becomes "AB12CD34".
  std::transform(codigo.begin(), codigo.end(), codigo.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  static const std::regex forma("^[A-Z0-9]{8}$");
  if (!std::regex_match(codigo, forma)) return error(422, "El código tiene 8 letras y números.");
  const auto it = _codigos.find(codigo);
  if (it == _codigos.end()) {
    return error(404, "Ese código de vinculación no existe. Revísalo en el panel.");
  }
  if (it->second.usado) return error(409, "Ese código ya se usó. Genera uno nuevo en el panel.");
  if (_ahora() >= it->second.expira) {
    return error(410, "Ese código ya venció. Genera uno nuevo en el panel.");
  }
  it->second.usado = true;

  // The token a kiosk sends along when it links again names the kiosk to keep: same id, same
  // name, and the records it already sent stay recognised. Without one, a new kiosk is made.
  KioskoInterno* kiosko = nullptr;
  if (token && !token->empty()) {
    const auto hash = sha256Hex(*token);
    for (auto& k : _kioscos) {
      if (igualesSeguro(k.tokenHash, hash)) kiosko = &k;
    }
  }
  if (!kiosko) {
    KioskoInterno nuevo;
    // Kiosks are never removed from the list, only marked revoked, which keeps size plus one
    // unique: with three kiosks stored, the new one gets 4.
    nuevo.datos.id = static_cast<int>(_kioscos.size()) + 1;
    nuevo.datos.nombre = "Kiosko " + std::to_string(nuevo.datos.id);
    _kioscos.push_back(nuevo);
    // Safe to hold until the end of the method, as nothing below adds another kiosk and moves the
    // vector.
    kiosko = &_kioscos.back();
  }
  // A code made without a name leaves the present one: the old name on a relink, or "Kiosko 4" for
  // a new kiosk with id 4.
  if (!it->second.nombreKiosko.empty()) kiosko->datos.nombre = it->second.nombreKiosko;
  // A kiosk revoked earlier becomes active again by linking with a fresh code and its former
  // token.
  kiosko->datos.revocado = false;
  kiosko->datos.plataforma = recorte(texto(cuerpo, "plataforma").value_or(""));
  kiosko->datos.version = recorte(texto(cuerpo, "version").value_or(""));
  kiosko->datos.equipo = recorte(texto(cuerpo, "equipo").value_or(""));
  kiosko->datos.sistema = recorte(texto(cuerpo, "sistema").value_or(""));
  const auto nuevoToken = tokenNuevo();
  // Replacing the hash ends the former token at once. Only the hash is kept, so the reply is the
  // one chance for the kiosk to receive the token.
  kiosko->tokenHash = sha256Hex(nuevoToken);

  return {200, Json{{"token", nuevoToken},
                    {"empresa", _empresaJson()},
                    {"dispositivo", {{"id", kiosko->datos.id}, {"nombre", kiosko->datos.nombre}}}}};
}

Respuesta Estado::config(const std::optional<std::string>& token) {
  std::lock_guard l(_m);
  KioskoInterno* k;
  if (auto r = _kiosko(token, true, k)) return *r;
  return {200, Json{{"data",
                     {{"horaServidor", textoUtc(_ahora())},
                      {"empresa", _empresa},
                      {"logo", _logo ? Json(*_logo) : Json(nullptr)},
                      {"comidaModo", _comidaModo},
                      {"dispositivo", k->datos.nombre}}}}};
}

// Shared by verificar and identificar, which both hold _m. Pointers k and e are meant for use only
// when nothing is returned, because an early refusal can leave e unset.
std::optional<Respuesta> Estado::_empleadoConPin(const std::optional<std::string>& token, const Json& cuerpo,
                                                 KioskoInterno*& k, Empleado*& e) {
  if (auto r = _kiosko(token, false, k)) return r;
  const auto identificador = texto(cuerpo, "identificador");
  if (!identificador || recortar(*identificador).empty()) return error(422, kSinIdentificador);
  e = _buscar(*identificador);
  if (!e) return error(404, kNoEncontrado);
  if (e->pinHash.empty()) return error(403, kSinPin);
  return std::nullopt;
}

// Lets a kiosk check the identifier before asking for the PIN. The PIN itself is not looked at
// here; a success means the employee exists and has one.
Respuesta Estado::verificar(const std::optional<std::string>& token, const Json& cuerpo) {
  std::lock_guard l(_m);
  KioskoInterno* k;
  Empleado* e;
  if (auto r = _empleadoConPin(token, cuerpo, k, e)) return *r;
  return {200, Json{{"ok", true}}};
}

Respuesta Estado::identificar(const std::optional<std::string>& token, const Json& cuerpo) {
  std::lock_guard l(_m);
  KioskoInterno* k;
  Empleado* e;
  if (auto r = _empleadoConPin(token, cuerpo, k, e)) return *r;
  const auto pin = texto(cuerpo, "pin");
  if (!pin || !_pinCorrecto(*e, *pin)) return error(403, kPinIncorrecto);

  const auto ahora = _ahora();
  // Sessions nobody uses again would otherwise stay forever, since _sesion erases an expired one
  // only when its token comes back.
  std::erase_if(_sesiones, [&](const auto& s) { return ahora >= s.second.expira; });
  const auto tokenEmpleado = tokenNuevo();
  // The map key is the token's hash, matching the lookup in _sesion; the plain token goes out in
  // the reply alone.
  _sesiones[sha256Hex(tokenEmpleado)] = {e->id, k->datos.id, ahora + kVigenciaSesion};
  return {200, Json{{"token", tokenEmpleado}, {"nombre", e->nombre}}};
}

Respuesta Estado::empleados(const std::optional<std::string>& token) {
  std::lock_guard l(_m);
  KioskoInterno* k;
  if (auto r = _kiosko(token, false, k)) return *r;
  // The encoded text is shared by pointer, so a reply under way keeps its copy alive even if
  // _guardarEmpleado drops the cached one.
  if (_empleadosTexto) return {200, Json::object(), _empleadosTexto};
  Json lista = Json::array();
  for (const auto& e : _empleados) {
    // Members the kiosk does not read travel along, as they do from the real server.
    Json entrada = {{"id", e.id}, {"numero", e.numero}, {"nombre", e.nombre}, {"conPin", !e.pinHash.empty()}};
    if (e.email) entrada["email"] = *e.email;
    lista.push_back(std::move(entrada));
  }
  _empleadosTexto = std::make_shared<const std::string>(Json{{"data", {{"empleados", lista}}}}.dump());
  return {200, Json::object(), _empleadosTexto};
}

// Stores a batch of offline records and answers for each item in the order sent. One bad item is
// refused alone and does not stop the rest.
Respuesta Estado::sincronizar(const std::optional<std::string>& token, const Json& cuerpo) {
  std::lock_guard l(_m);
  KioskoInterno* k;
  if (auto r = _kiosko(token, true, k)) return *r;
  const auto items = cuerpo.is_object() ? cuerpo.find("items") : cuerpo.end();
  if (!cuerpo.is_object() || items == cuerpo.end() || !items->is_array()) {
    return error(422, "La solicitud no trae la lista de registros.");
  }
  // Checked before the loop, so an oversized batch stores nothing; exactly 100 items pass.
  if (items->size() > kMaxLote) {
    return error(422, "Se pueden enviar hasta 100 registros por vez.");
  }

  Json resultados = Json::array();
  for (const auto& item : *items) {
    const auto idLocal = texto(item, "idLocal");
    // The reply echoes idLocal in the type it came in, while the lookup key uses its text: 7 comes
    // back as 7, yet 7 and "7" name the same record.
    const Json idRespuesta = item.is_object() && item.contains("idLocal") ? item["idLocal"] : Json(nullptr);
    // Without an identifier there is no key to remember the answer under, so such an item is
    // judged afresh each time.
    if (!idLocal || idLocal->empty()) {
      resultados.push_back({{"idLocal", idRespuesta},
                            {"estado", "rechazada"},
                            {"motivo", "El registro no trae su identificador local."}});
      continue;
    }
    // The kiosk id is part of the key, so two kiosks may both use idLocal "1". A relinked kiosk
    // keeps its id and therefore its earlier answers.
    const auto clave = std::make_pair(k->datos.id, *idLocal);
    auto previo = _sincronizados.find(clave);
    if (previo == _sincronizados.end()) {
      // The first answer for a record is its answer for good: a repeated send never records twice.
      Resultado r{"rechazada", nullptr};
      const auto accion = texto(item, "accion").value_or("");
      const auto hora = leerIso(texto(item, "horaDispositivo").value_or(""));
      const auto* e = _buscar(texto(item, "identificador").value_or(""));
      // The first failing check supplies the reason, so an unknown employee with a bad time hears
      // only about the number.
      if (!e) {
        r.motivo = "No encontramos ese número de empleado.";
      } else if (e->pinHash.empty()) {
        r.motivo = "El empleado no tiene PIN para el kiosko.";
      } else if (!_pinCorrecto(*e, texto(item, "pin").value_or(""))) {
        r.motivo = "PIN incorrecto.";
      } else if (!esAccion(accion)) {
        r.motivo = "El tipo de registro no es válido.";
      } else if (!hora) {
        r.motivo = "La hora del registro no es válida.";
      } else if (e->acuerdoAceptado != _versionAcuerdo) {
        r.motivo = "El empleado no ha aceptado el acuerdo de registro de jornada.";
      } else {
        // The time is the device's own, not the server's. Neither the order of the cycle nor the
        // wait between records is applied here, but the stored record counts in _ciclo for the
        // next online one.
        _registros.push_back({k->datos.id, e->numero, accion, *hora, true, *idLocal});
        r = {"aceptada", nullptr};
      }
      // Stored before the next item is read, so a duplicate inside one batch also gets the first
      // answer and adds no second record.
      previo = _sincronizados.emplace(clave, r).first;
    }
    resultados.push_back(
        {{"idLocal", idRespuesta}, {"estado", previo->second.estado}, {"motivo", previo->second.motivo}});
  }
  return {200, Json{{"data", {{"resultados", resultados}}}}};
}

// ---- employee calls ------------------------------------------------------------------------

Respuesta Estado::estadoReloj(const std::optional<std::string>& token) {
  std::lock_guard l(_m);
  Empleado* e;
  if (auto r = _sesion(token, e)) return *r;
  const auto ciclo = _ciclo(*e);
  // Acceptance is a match of version numbers: with the agreement at version 2, an employee who
  // accepted version 1 shows as not accepted.
  return {200, Json{{"data",
                     {{"acuerdoAceptado", e->acuerdoAceptado == _versionAcuerdo},
                      {"textoAcuerdo", _textoAcuerdo},
                      {"siguiente", ciclo.siguiente},
                      {"puedeIniciarPausa", ciclo.puedeIniciarPausa},
                      {"nombre", e->nombre}}}}};
}

Respuesta Estado::acuerdo(const std::optional<std::string>& token, const Json& cuerpo) {
  std::lock_guard l(_m);
  Empleado* e;
  if (auto r = _sesion(token, e)) return *r;
  // Only the JSON value true counts; "true", 1 or a missing member are refused. The object test
  // goes first because value() throws on other JSON types.
  if (!cuerpo.is_object() || cuerpo.value("acepto", Json()) != Json(true)) {
    return error(422, "Para registrar tu jornada necesitas aceptar el acuerdo.");
  }
  e->acuerdoAceptado = _versionAcuerdo;
  return {200, Json{{"ok", true}}};
}

// Records an online step at the server's time. The agreement comes first, then the wait since the
// last record, then the order of the cycle.
Respuesta Estado::checar(const std::optional<std::string>& token, const Json& cuerpo) {
  std::lock_guard l(_m);
  Empleado* e;
  int kiosko = 0;
  if (auto r = _sesion(token, e, &kiosko)) return *r;
  const auto accion = texto(cuerpo, "accion").value_or("");
  if (!esAccion(accion)) return error(422, "El tipo de registro no es válido.");
  if (e->acuerdoAceptado != _versionAcuerdo) {
    return error(403, "Primero acepta el acuerdo de registro de jornada.");
  }
  const auto ahora = _ahora();
  const auto ciclo = _ciclo(*e);
  // Tested before the order, so a double tap is told to wait instead of hearing that the step is
  // wrong. With a 20-second wait, a tap 5 seconds later gets 429 and one at exactly 20 passes. A
  // last record dated in the future, possible with offline times, does not block, and a wait of
  // zero turns the check off.
  if (ciclo.ultimo && ahora >= ciclo.ultimo->hora && ahora - ciclo.ultimo->hora < _espera) {
    return error(429, "Acabas de hacer un registro. Espera unos segundos antes de registrar otro.");
  }
  // Two actions can be right at once: after "entrada" both "salida" and, unless the meal mode is
  // "no", "pausa_inicio" pass.
  if (accion != ciclo.siguiente && !(accion == "pausa_inicio" && ciclo.puedeIniciarPausa)) {
    return error(409, "Ahora no corresponde registrar " + etiqueta(accion) + ": lo que sigue es " +
                          etiqueta(ciclo.siguiente) + ".");
  }
  // This append may move the vector, after which ciclo.ultimo must not be read.
  _registros.push_back({kiosko, e->numero, accion, ahora, false, ""});
  return {200, Json{{"data",
                     {{"mensaje", mensajeDe(accion, e->nombre)},
                      {"hora", horaLocal(ahora)},
                      {"accion", accion},
                      {"horaServidor", textoUtc(ahora)}}}}};
}

// ---- update notice -------------------------------------------------------------------------

std::string Estado::nombreInstalador(const std::string& version) { return "Tarvelo-Kiosko-Setup-" + version + ".exe"; }

// Accepts 1 to 32 characters starting with a letter or digit, with no slash or space, which suits
// text that becomes part of a file name and a URL: "1.0.1" passes, ".1" does not.
bool Estado::versionValida(const std::string& version) {
  static const std::regex forma("^[0-9A-Za-z][0-9A-Za-z.+-]{0,31}$");
  return std::regex_match(version, forma);
}

Json Estado::notaVersion(const std::string& origenPropio) const {
  std::lock_guard l(_m);
  // An empty url means the installer is served from here, under the same name publicar files it
  // by; for 1.0.1 the path ends in Tarvelo-Kiosko-Setup-1.0.1.exe.
  const auto url = _publicacion.url.empty()
                       ? origenPropio + "/assets/descargas/" + nombreInstalador(_publicacion.version)
                       : _publicacion.url;
  return Json{{"kiosko",
               {{"version", _publicacion.version},
                {"url", url},
                {"sha256", _publicacion.sha256},
                {"notas", _publicacion.notas}}}};
}

std::optional<std::string> Estado::instalador(const std::string& nombre) const {
  std::lock_guard l(_m);
  const auto it = _instaladores.find(nombre);
  if (it == _instaladores.end()) return std::nullopt;
  return it->second;
}

Publicacion Estado::publicar(const std::string& version, const std::string& notas, const std::string& archivo,
                             const std::optional<std::string>& url, const std::optional<std::string>& sha256) {
  std::lock_guard l(_m);
  // A sha256 given by the caller is published as it stands, even if it differs from the hash of
  // archivo; without one, the hash is computed.
  _publicacion = {version, notas, url.value_or(""), sha256.value_or(sha256Hex(archivo))};
  // Installers of earlier versions stay available by name, and publishing a version again replaces
  // its bytes.
  _instaladores[nombreInstalador(version)] = archivo;
  return _publicacion;
}

Publicacion Estado::version() const {
  std::lock_guard l(_m);
  return _publicacion;
}

// ---- control -------------------------------------------------------------------------------

std::pair<std::string, Instante> Estado::crearCodigo(const std::string& nombreKiosko) {
  std::lock_guard l(_m);
  std::string codigo;
  do {
    codigo = codigoNuevo();
  } while (_codigos.count(codigo));
  const auto expira = _ahora() + kVigenciaCodigo;
  _codigos[codigo] = {expira, false, recorte(nombreKiosko, 80)};
  return {codigo, expira};
}

// Creates or updates an employee, matched by trimmed, lower-cased number. An update keeps the id
// and the accepted agreement but replaces the rest, and saving without a PIN removes the one there
// was. The caller holds _m.
void Estado::_guardarEmpleado(const EmpleadoNuevo& nuevo) {
  // The cached list would otherwise go on showing the old data; empleados rebuilds it on the next
  // request.
  _empleadosTexto.reset();
  const std::string clave = minusculas(recortar(nuevo.numero));
  auto posicion = _porNumero.find(clave);
  if (posicion == _porNumero.end()) {
    Empleado e;
    e.id = static_cast<int>(_empleados.size()) + 1;
    _empleados.push_back(e);
    // The index holds positions, not pointers, because growing the vector can move its elements.
    // It stays right as long as employees are never removed or reordered.
    posicion = _porNumero.emplace(clave, _empleados.size() - 1).first;
  }
  auto it = _empleados.begin() + static_cast<std::ptrdiff_t>(posicion->second);
  it->numero = recortar(nuevo.numero);
  it->nombre = nuevo.nombre;
  it->email = nuevo.email;
  it->sal = hexadecimal(bytesAleatorios(16));
  it->pinHash = nuevo.pin ? sha256Hex(it->sal + *nuevo.pin) : std::string();
}

void Estado::crearEmpleado(const EmpleadoNuevo& empleado) {
  std::lock_guard l(_m);
  _guardarEmpleado(empleado);
}

bool Estado::revocarKiosko(int id) {
  std::lock_guard l(_m);
  for (auto& k : _kioscos) {
    if (k.datos.id == id) {
      // The token hash stays, so the kiosk's next call is answered as revoked rather than unknown,
      // and vincular can still recognise it.
      k.datos.revocado = true;
      return true;
    }
  }
  return false;
}

void Estado::fijarAcuerdo(const std::optional<std::string>& texto) {
  std::lock_guard l(_m);
  if (texto) _textoAcuerdo = *texto;
  // Raised even when no new text is given, which makes every employee accept again before the next
  // record.
  ++_versionAcuerdo;
}

void Estado::fijarEmpresa(const std::string& nombre) {
  std::lock_guard l(_m);
  _empresa = nombre;
}

void Estado::fijarLogo(const std::optional<std::string>& logo) {
  std::lock_guard l(_m);
  _logo = logo;
}

// _ciclo compares only with "no"; any other value allows the meal break.
void Estado::fijarComidaModo(const std::string& modo) {
  std::lock_guard l(_m);
  _comidaModo = modo;
}

void Estado::fijarEspera(std::chrono::seconds espera) {
  std::lock_guard l(_m);
  _espera = espera;
}

void Estado::adelantar(std::chrono::seconds cuanto) {
  std::lock_guard l(_m);
  // Advances add up: two calls of 60 seconds put the clock 120 seconds ahead.
  _adelanto += cuanto;
}

std::vector<Kiosko> Estado::kioscos() const {
  std::lock_guard l(_m);
  std::vector<Kiosko> lista;
  for (const auto& k : _kioscos) lista.push_back(k.datos);
  return lista;
}

std::vector<Registro> Estado::registros() const {
  std::lock_guard l(_m);
  // Returns a copy, so the caller can read it after the lock is released while new records come
  // in.
  return _registros;
}

// Builds the whole picture under one lock, so its lists agree with each other. PINs appear only as
// a yes or no, and tokens and hashes of PINs are left out.
Json Estado::resumen() const {
  std::lock_guard l(_m);
  Json empleados = Json::array();
  for (const auto& e : _empleados) {
    empleados.push_back({{"numero", e.numero},
                         {"nombre", e.nombre},
                         {"email", e.email ? Json(*e.email) : Json(nullptr)},
                         {"conPin", !e.pinHash.empty()},
                         {"acuerdoAceptado", e.acuerdoAceptado == _versionAcuerdo}});
  }
  Json kioscos = Json::array();
  for (const auto& k : _kioscos) {
    kioscos.push_back({{"id", k.datos.id},
                       {"nombre", k.datos.nombre},
                       {"revocado", k.datos.revocado},
                       {"plataforma", k.datos.plataforma},
                       {"version", k.datos.version},
                       {"equipo", k.datos.equipo},
                       {"sistema", k.datos.sistema}});
  }
  Json registros = Json::array();
  for (const auto& r : _registros) {
    registros.push_back({{"kiosko", r.kiosko},
                         {"numero", r.numero},
                         {"accion", r.accion},
                         {"hora", textoUtc(r.hora)},
                         {"sinConexion", r.sinConexion}});
  }
  return Json{{"horaServidor", textoUtc(_ahora())},
              {"empresa", _empresa},
              {"logo", _logo ? Json(*_logo) : Json(nullptr)},
              {"comidaModo", _comidaModo},
              {"esperaSegundos", _espera.count()},
              {"textoAcuerdo", _textoAcuerdo},
              {"empleados", empleados},
              {"kioscos", kioscos},
              {"registros", registros},
              {"version",
               {{"version", _publicacion.version},
                {"notas", _publicacion.notas},
                {"url", _publicacion.url},
                {"sha256", _publicacion.sha256}}}};
}

}  // namespace tarvelo::servidor
