/*
 * Translates HTTP requests into calls on one shared Estado and turns its answers into JSON, over a
 * public listener and an optional control listener. A routed public request first meets
 * aplicarFalla, which may stall it or answer in its place; then its handler takes the bearer token
 * and body, calls Estado and writes the reply, and anotar records it. Control handlers and the
 * methods of Servidor change the same Estado and, through cambiarFalla, the fault. mEscuchas
 * guards the listeners, mFalla the fault and stop flags, and mSolicitudes the request log; code
 * that needs the first two takes mEscuchas first. Handlers point into Impl, so the listeners must
 * be closed before it is destroyed.
 */
#include "tarvelo/servidor/servidor.h"

#include "cripto.h"
#include "escucha.h"
#include "estado.h"
#include "tiempo_texto.h"
#include "tarvelo/comun/profundidad_json.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace tarvelo::servidor {

namespace {

const char* const kTipoJson = "application/json";

// An answer that already carries its text is sent exactly as stored; otherwise the JSON value is
// serialised here. Both go out as application/json.
void responder(httplib::Response& res, const Respuesta& r) {
  res.status = r.status;
  res.set_content(r.texto ? *r.texto : r.cuerpo.dump(), kTipoJson);
}

void responderError(httplib::Response& res, int status, const std::string& texto) {
  responder(res, {status, Json{{"error", texto}}});
}

// The bearer token of a request; none without an "Authorization: Bearer ..." header.
std::optional<std::string> bearer(const httplib::Request& req) {
  const auto valor = req.get_header_value("Authorization");
  // "Bearer " with its space is seven characters, so anything shorter, including the empty value
  // of a missing header, holds no token. The scheme is compared in lower case; the token after it
  // keeps its case.
  if (valor.size() < 7) return std::nullopt;
  std::string esquema = valor.substr(0, 7);
  for (auto& c : esquema) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (esquema != "bearer ") return std::nullopt;
  return valor.substr(7);
}

// Type names are case-insensitive, and parameters such as a charset may follow.
bool esTipoJson(const std::string& tipo) {
  // " Application/JSON ; charset=utf-8" is cut at the semicolon, trimmed and lowered to
  // "application/json". Without a semicolon find gives npos and substr keeps the whole text.
  std::string medio = tipo.substr(0, tipo.find(';'));
  const auto inicio = medio.find_first_not_of(" \t");
  const auto fin = medio.find_last_not_of(" \t");
  medio = inicio == std::string::npos ? std::string() : medio.substr(inicio, fin - inicio + 1);
  for (auto& c : medio) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return medio == kTipoJson;
}

// The decoded body of a POST, or the answer to give when it is not a JSON object.
std::optional<Json> cuerpoJson(const httplib::Request& req, httplib::Response& res) {
  Json cuerpo;
  // A body refused by the nesting check is not parsed: cuerpo stays null, which is not an object,
  // and ends in the same 400. Parsing is told not to throw, so bad syntax comes back as a
  // discarded value. When this returns nothing the reply is already written, and the caller just
  // returns.
  if (!anidaMasDe(req.body)) cuerpo = Json::parse(req.body, nullptr, false);
  if (cuerpo.is_discarded() || !cuerpo.is_object()) {
    responderError(res, 400, "La solicitud no es un objeto JSON válido.");
    return std::nullopt;
  }
  return cuerpo;
}

std::string textoDeStatus(int status) {
  switch (status) {
    case 400: return "La solicitud no es válida.";
    case 401: return "Falta la autorización.";
    case 404: return "No existe esa dirección en el servidor.";
    case 405: return "Método no permitido.";
    case 413: return "La solicitud es demasiado grande.";
    case 414: return "La dirección es demasiado larga.";
    case 415: return "La solicitud debe ser JSON.";
    default: break;
  }
  // Statuses without a text of their own are told apart by class: 502 gets the server error
  // sentence, 403 the general one.
  return status >= 500 ? "Ocurrió un error en el servidor." : "No se pudo atender la solicitud.";
}

// Faults answer with HTML instead of the usual JSON, so a client sees what a failing proxy might
// send. A status outside the four named ones, such as 507, is titled "507 Server Error".
std::string paginaError(int status) {
  const char* frase = status == 500   ? "Internal Server Error"
                      : status == 502 ? "Bad Gateway"
                      : status == 503 ? "Service Unavailable"
                      : status == 504 ? "Gateway Timeout"
                                      : "Server Error";
  const auto titulo = std::to_string(status) + " " + frase;
  return "<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\"><title>" + titulo +
         "</title></head>\n<body><h1>" + titulo +
         "</h1><p>El servicio no está disponible por el momento.</p></body></html>\n";
}

std::string horaDeRegistro() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  // Handlers log from several threads, and localtime_r writes to this local struct instead of the
  // buffer localtime shares.
  localtime_r(&t, &local);
  char texto[16];
  std::strftime(texto, sizeof texto, "%H:%M:%S", &local);
  return texto;
}

}  // namespace

struct Servidor::Impl {
  // estado is built from opciones.reloj, and members are initialised in declaration order, so
  // opciones must stay declared before estado.
  explicit Impl(Opciones o) : opciones(std::move(o)), estado(opciones.reloj) {}

  Opciones opciones;
  Estado estado;
  Demo demo;

  std::mutex mEscuchas;  // serialises starting, stopping and re-opening the listeners
  std::unique_ptr<Escucha> publica;
  std::unique_ptr<Escucha> control;
  std::atomic<int> puerto{0};  // read by handlers while a reopened listener sets it
  int puertoControl = -1;
  int aceptadasAntes = 0;  // connections of public listeners already closed

  // Guards the fields from falla down to colgadas. Stalled requests wait on cambioFalla with this
  // mutex, so a change to the fault or to deteniendo is made under it and followed by a notify.
  std::mutex mFalla;
  std::condition_variable cambioFalla;
  Falla falla = Falla::ninguna;
  int statusFalla = 503;
  std::vector<std::string> rutasFalla;
  // Set by detener and cleared by iniciar. While it is set, stalled requests stop waiting and
  // cambiarFalla does not reopen the public port.
  bool deteniendo = false;
  int colgadas = 0;

  mutable std::mutex mSolicitudes;
  std::vector<Solicitud> solicitudes;

  void abrirPublica();
  void configurarPublica(Escucha& e);
  void configurarControl(Escucha& e);
  void configurarComun(Escucha& e, bool publica);
  bool aplicarFalla(const httplib::Request& req, httplib::Response& res);
  void cambiarFalla(Falla nueva, int status, std::vector<std::string> rutas);
  void anotar(const httplib::Request& req, const httplib::Response& res, bool publica);
};

// ---- listeners -----------------------------------------------------------------------------

void Servidor::Impl::configurarComun(Escucha& e, bool esPublica) {
  // The public limit is 4 MiB and the control limit 256 MiB, because /control/version receives a
  // whole installer inside its JSON. Base64 turns 3 bytes into 4, so 256 MiB of body carries
  // somewhat less than 192 MiB of file.
  e.set_payload_max_length(esPublica ? 4u << 20 : 256u << 20);
  // Every refusal carries a JSON object with a Spanish "error", also those cpp-httplib makes
  // itself (unknown path, malformed request).
  e.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    // A handler that wrote its own error body, such as the 404 for an unknown installer, keeps it;
    // a reply without a body gets the general text for its status.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    responderError(res, res.status, textoDeStatus(res.status));
    return httplib::Server::HandlerResponse::Handled;
  }));
  // An exception that escapes a handler becomes a 500 with a fixed text, so its message does not
  // reach the client.
  e.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    responderError(res, 500, "Ocurrió un error en el servidor.");
  });
  e.set_logger(
      [this, esPublica](const httplib::Request& req, const httplib::Response& res) { anotar(req, res, esPublica); });
}

void Servidor::Impl::anotar(const httplib::Request& req, const httplib::Response& res, bool publica) {
  // Only method, path, status and which kiosk's token came along: tokens travel in headers and PINs
  // in bodies.
  if (publica) {
    // The token is resolved before mSolicitudes is taken, so the log is not locked while Estado is
    // consulted.
    const int kiosko = estado.kioskoDelToken(bearer(req));
    std::lock_guard l(mSolicitudes);
    solicitudes.push_back({req.method, req.path, res.status, kiosko});
  }
  // Control requests reach this callback too, though they are left out of solicitudes. It runs
  // after mSolicitudes is released and possibly on several threads at once, so the callback has to
  // do its own locking.
  if (opciones.registro) {
    opciones.registro(horaDeRegistro() + " " + req.method + " " + req.path + " " + std::to_string(res.status));
  }
}

// The caller holds mEscuchas. A new Escucha gets its handlers before it opens, so no request can
// arrive ahead of its route. abrir returns the port in use and puerto keeps it: a first call with
// 0 may store 49152, and a later reopening then asks for 49152 again, so clients keep the same
// origin.
void Servidor::Impl::abrirPublica() {
  publica = std::make_unique<Escucha>();
  configurarComun(*publica, true);
  configurarPublica(*publica);
  puerto = publica->abrir(puerto);
}

void Servidor::Impl::configurarPublica(Escucha& e) {
  // Runs before routing, so a fault can cover unknown paths as well as registered ones. Handled
  // means the route is skipped.
  e.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return aplicarFalla(req, res) ? httplib::Server::HandlerResponse::Handled
                                  : httplib::Server::HandlerResponse::Unhandled;
  });

  // Binds a path to a member function of Estado that needs just the token. e is used while
  // registering; the stored handler captures this and op, which outlive this function.
  auto get = [&e, this](const char* ruta, Respuesta (Estado::*op)(const std::optional<std::string>&)) {
    e.Get(ruta, [this, op](const httplib::Request& req, httplib::Response& res) {
      responder(res, (estado.*op)(bearer(req)));
    });
  };
  auto post = [&e, this](const char* ruta, Respuesta (Estado::*op)(const std::optional<std::string>&, const Json&)) {
    e.Post(ruta, [this, op](const httplib::Request& req, httplib::Response& res) {
      // If the body is not an object, cuerpoJson has already written the 400 and the operation is
      // not called.
      if (auto cuerpo = cuerpoJson(req, res)) responder(res, (estado.*op)(bearer(req), *cuerpo));
    });
  };
  post("/api/kiosko/vincular", &Estado::vincular);
  get("/api/kiosko/config", &Estado::config);
  post("/api/kiosko/verificar", &Estado::verificar);
  post("/api/kiosko/identificar", &Estado::identificar);
  get("/api/kiosko/empleados", &Estado::empleados);
  post("/api/kiosko/sincronizar", &Estado::sincronizar);
  get("/api/reloj/estado", &Estado::estadoReloj);
  post("/api/reloj/acuerdo", &Estado::acuerdo);
  post("/api/reloj/checar", &Estado::checar);

  // Must be registered before the pattern below, which also matches "version.json"; the first
  // matching route wins.
  e.Get("/assets/descargas/version.json", [this](const httplib::Request& req, httplib::Response& res) {
    const auto host = req.get_header_value("Host");
    // The Host header gives the address by which the client reached the server, which need not be
    // spelled 127.0.0.1. Without it the origin is built from the bound port.
    const auto origen = host.empty() ? "http://127.0.0.1:" + std::to_string(puerto) : "http://" + host;
    res.set_content(estado.notaVersion(origen).dump(), kTipoJson);
  });
  e.Get("/assets/descargas/([^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
    const auto archivo = estado.instalador(req.matches[1]);
    if (!archivo) return responderError(res, 404, "No existe ese archivo.");
    res.set_content(*archivo, "application/octet-stream");
  });
}

// True when a fault answered the request (or it must get no answer at all).
bool Servidor::Impl::aplicarFalla(const httplib::Request& req, httplib::Response& res) {
  std::unique_lock l(mFalla);
  // Both lambdas read the fault fields and must run with mFalla held. Paths match by prefix:
  // "/api/reloj" covers "/api/reloj/checar", while a text found further inside the path does not
  // count.
  const auto afecta = [&] {
    if (rutasFalla.empty()) return true;
    for (const auto& r : rutasFalla) {
      if (req.path.rfind(r, 0) == 0) return true;
    }
    return false;
  };
  const auto seguir = [&] { return deteniendo || falla != Falla::colgar || !afecta(); };
  if (!seguir()) {
    ++colgadas;
    // wait releases mFalla while it sleeps, so the fault can be changed and other requests can
    // pass. The checks below read the fields afresh after waking: a request stalled by colgar gets
    // the error page if the fault has become error, and goes on to its route if it has become
    // ninguna.
    cambioFalla.wait(l, seguir);
    --colgadas;
  }
  if (deteniendo || falla == Falla::rechazar) {
    // Its connection has been cut already; whatever is written here goes nowhere.
    res.status = 503;
    return true;
  }
  if (falla == Falla::error && afecta()) {
    res.status = statusFalla;
    res.set_content(paginaError(statusFalla), "text/html; charset=utf-8");
    return true;
  }
  return false;
}

void Servidor::Impl::cambiarFalla(Falla nueva, int status, std::vector<std::string> rutas) {
  // mEscuchas is held to the end, so two changes cannot close or open the public listener at once.
  // mFalla is held just for the assignments, because requests being woken need it to leave
  // aplicarFalla before their listener can finish closing.
  std::lock_guard le(mEscuchas);
  Falla anterior;
  {
    std::lock_guard l(mFalla);
    anterior = falla;
    falla = nueva;
    statusFalla = status;
    // Refusing works on the whole port, so path prefixes are dropped.
    rutasFalla = nueva == Falla::rechazar ? std::vector<std::string>{} : std::move(rutas);
  }
  if (nueva == Falla::rechazar && anterior != Falla::rechazar && publica) {
    // Cut first, so that requests woken from a stall cannot answer on their connection.
    publica->cortar();
    cambioFalla.notify_all();
    publica->cerrar();
    // The count is taken over before the listener is destroyed, which keeps conexionesAceptadas
    // growing across a refusal: 3 connections before it and 2 on the reopened listener give 5.
    aceptadasAntes += publica->conexionesAceptadas();
    publica.reset();
    return;
  }
  cambioFalla.notify_all();
  bool reabrir = nueva != Falla::rechazar && anterior == Falla::rechazar && puerto > 0;
  {
    std::lock_guard l(mFalla);
    // After detener, lifting a refusal changes the fault fields but leaves the port closed.
    reabrir = reabrir && !deteniendo;
  }
  if (reabrir) abrirPublica();
}

// ---- control interface ---------------------------------------------------------------------

void Servidor::Impl::configurarControl(Escucha& e) {
  // Loopback only; and POSTs must say they carry JSON, which a web page cannot send to another
  // origin without the browser asking first.
  e.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.remote_addr.rfind("127.", 0) != 0) {
      responderError(res, 403, "La interfaz de control solo atiende a este equipo.");
      return httplib::Server::HandlerResponse::Handled;
    }
    // This applies to /control/kioscos/N/revocar as well, although that handler reads no body.
    if (req.method == "POST" && !esTipoJson(req.get_header_value("Content-Type"))) {
      responderError(res, 415, "La solicitud debe ser JSON (Content-Type: application/json).");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto ok = [](httplib::Response& res, Json datos = Json{{"ok", true}}) { responder(res, {200, std::move(datos)}); };
  // A missing key, a null and a value of another type all read as none. Callers use this to clear
  // a setting: {"texto": null} removes the agreement.
  auto textoOpcional = [](const Json& c, const char* clave) -> std::optional<std::string> {
    const auto it = c.find(clave);
    if (it == c.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };

  e.Get("/control/solicitudes", [this](const httplib::Request&, httplib::Response& res) {
    Json lista = Json::array();
    {
      // The list is copied to JSON under the lock and serialised after it is released, so logging
      // is not held up by the reply.
      std::lock_guard l(mSolicitudes);
      for (const auto& s : solicitudes)
        lista.push_back({{"metodo", s.metodo}, {"ruta", s.ruta}, {"status", s.status}, {"kiosko", s.kiosko}});
    }
    responder(res, {200, Json{{"solicitudes", std::move(lista)}}});
  });
  e.Get("/control/estado", [this](const httplib::Request&, httplib::Response& res) {
    auto datos = estado.resumen();
    std::lock_guard l(mFalla);
    // Indexed by the value of Falla, so the names must keep the order of the enum: colgar is 2 and
    // picks the third. A new fault needs its name here and in /control/falla.
    const char* nombres[] = {"ninguna", "rechazar", "colgar", "error"};
    datos["falla"] = {{"modo", nombres[static_cast<int>(falla)]}, {"status", statusFalla}, {"rutas", rutasFalla}};
    responder(res, {200, datos});
  });

  e.Post("/control/codigos", [this, textoOpcional](const httplib::Request& req, httplib::Response& res) {
    const auto c = cuerpoJson(req, res);
    if (!c) return;
    const auto [codigo, expira] = estado.crearCodigo(textoOpcional(*c, "nombre").value_or(""));
    responder(res, {201, Json{{"codigo", codigo}, {"expira", textoUtc(expira)}}});
  });

  e.Post("/control/empleados", [this, textoOpcional](const httplib::Request& req, httplib::Response& res) {
    const auto c = cuerpoJson(req, res);
    if (!c) return;
    EmpleadoNuevo nuevo;
    const auto numero = c->find("numero");
    // The number may come as an integer or as text: 17 becomes "17", while "017" keeps its zero. A
    // fraction or another type leaves it empty and ends in the 422 below.
    if (numero != c->end() && numero->is_number_integer()) nuevo.numero = numero->dump();
    if (numero != c->end() && numero->is_string()) nuevo.numero = numero->get<std::string>();
    nuevo.nombre = textoOpcional(*c, "nombre").value_or("");
    nuevo.pin = textoOpcional(*c, "pin");
    nuevo.email = textoOpcional(*c, "email");
    if (nuevo.numero.find_first_not_of(" \t") == std::string::npos || nuevo.nombre.empty()) {
      return responderError(res, 422, "Faltan el número o el nombre del empleado.");
    }
    // A PIN is optional, but one that is given must be exactly six ASCII digits: "12345" and
    // "12345a" are refused.
    if (nuevo.pin && (nuevo.pin->size() != 6 || nuevo.pin->find_first_not_of("0123456789") != std::string::npos)) {
      return responderError(res, 422, "El PIN son 6 números.");
    }
    estado.crearEmpleado(nuevo);
    responder(res, {201, Json{{"numero", nuevo.numero}, {"nombre", nuevo.nombre}, {"conPin", nuevo.pin.has_value()}}});
  });

  e.Post(R"(/control/kioscos/(\d+)/revocar)", [this, ok](const httplib::Request& req, httplib::Response& res) {
    if (!estado.revocarKiosko(std::stoi(req.matches[1]))) {
      return responderError(res, 404, "No existe ese kiosko.");
    }
    ok(res);
  });

  e.Post("/control/acuerdo", [this, ok, textoOpcional](const httplib::Request& req, httplib::Response& res) {
    const auto c = cuerpoJson(req, res);
    if (!c) return;
    estado.fijarAcuerdo(textoOpcional(*c, "texto"));
    ok(res);
  });

  e.Post("/control/empresa", [this, ok, textoOpcional](const httplib::Request& req, httplib::Response& res) {
    const auto c = cuerpoJson(req, res);
    if (!c) return;
    // The wait is checked before the setters run, so a refused request changes none of the
    // settings.
    const auto espera = c->find("esperaSegundos");
    if (espera != c->end() && (!espera->is_number_integer() || espera->get<long long>() < 0)) {
      return responderError(res, 422, "La espera es un número de segundos.");
    }
    if (auto nombre = textoOpcional(*c, "nombre")) estado.fijarEmpresa(*nombre);
    // The presence of the key decides here, not its type: null clears the logo and a missing key
    // leaves it alone. The name and the meal mode change just when text is given.
    if (c->contains("logo")) estado.fijarLogo(textoOpcional(*c, "logo"));
    if (auto modo = textoOpcional(*c, "comidaModo")) estado.fijarComidaModo(*modo);
    if (espera != c->end()) estado.fijarEspera(std::chrono::seconds(espera->get<long long>()));
    ok(res);
  });

  e.Post("/control/version", [this, textoOpcional](const httplib::Request& req, httplib::Response& res) {
    const auto c = cuerpoJson(req, res);
    if (!c) return;
    const auto version = textoOpcional(*c, "version").value_or("");
    // Checked before the file is decoded, with the same test that publicarVersion applies for
    // callers in C++.
    if (!Estado::versionValida(version)) return responderError(res, 422, "La versión no es válida.");
    const auto archivo = desdeBase64(textoOpcional(*c, "archivoBase64").value_or(""));
    if (!archivo) return responderError(res, 422, "\"archivoBase64\" no es base64 válido.");
    const auto publicada = estado.publicar(version, textoOpcional(*c, "notas").value_or(""), *archivo,
                                           textoOpcional(*c, "url"), textoOpcional(*c, "sha256"));
    responder(res, {201, Json{{"version", publicada.version},
                              {"notas", publicada.notas},
                              {"url", publicada.url},
                              {"sha256", publicada.sha256},
                              {"archivo", Estado::nombreInstalador(publicada.version)},
                              {"bytes", archivo->size()}}});
  });

  e.Post("/control/falla", [this, ok, textoOpcional](const httplib::Request& req, httplib::Response& res) {
    const auto c = cuerpoJson(req, res);
    if (!c) return;
    const auto modo = textoOpcional(*c, "modo").value_or("");
    Falla falla;
    if (modo == "ninguna")
      falla = Falla::ninguna;
    else if (modo == "rechazar")
      falla = Falla::rechazar;
    else if (modo == "colgar")
      falla = Falla::colgar;
    else if (modo == "error")
      falla = Falla::error;
    else
      return responderError(res, 422, "El modo es \"ninguna\", \"rechazar\", \"colgar\" o \"error\".");
    const auto valorStatus = c->find("status");
    if (valorStatus != c->end() && !valorStatus->is_number_integer()) {
      return responderError(res, 422, "El status es un número de 500 a 599.");
    }
    // The range is checked on the long long, before the narrowing to int: 4294967799 would
    // otherwise wrap to 503 on usual platforms and pass.
    const long long status = valorStatus == c->end() ? 503 : valorStatus->get<long long>();
    if (status < 500 || status > 599) return responderError(res, 422, "El status va de 500 a 599.");
    std::vector<std::string> rutas;
    // A missing list leaves rutas empty, which applies the fault to the whole public port. The
    // contains test is also needed because operator[] on a const Json requires the key to exist.
    if (c->contains("rutas")) {
      if (!(*c)["rutas"].is_array()) return responderError(res, 422, "\"rutas\" es una lista de textos.");
      for (const auto& r : (*c)["rutas"]) {
        if (!r.is_string()) return responderError(res, 422, "\"rutas\" es una lista de textos.");
        rutas.push_back(r.get<std::string>());
      }
    }
    // Leaving the refusing mode binds the old port again, which can fail if another process has
    // taken it meanwhile. The control listener is separate and can still report that.
    try {
      cambiarFalla(falla, static_cast<int>(status), std::move(rutas));
    } catch (const std::exception&) {
      return responderError(res, 500, "No se pudo volver a abrir el puerto del servidor.");
    }
    ok(res);
  });

  e.Post("/control/reloj", [this, ok](const httplib::Request& req, httplib::Response& res) {
    const auto c = cuerpoJson(req, res);
    if (!c) return;
    const auto segundos = c->find("adelantarSegundos");
    if (segundos == c->end() || !segundos->is_number_integer()) {
      return responderError(res, 422, "\"adelantarSegundos\" es un número entero.");
    }
    estado.adelantar(std::chrono::seconds(segundos->get<long long>()));
    // The reply carries the clock as it reads after the change.
    ok(res, Json{{"horaServidor", textoUtc(estado.ahora())}});
  });
}

// ---- Servidor ------------------------------------------------------------------------------

Servidor::Servidor(Opciones opciones) : _d(std::make_unique<Impl>(std::move(opciones))) {
  // abrirPublica reads the port from here, so before the first start puerto() returns the
  // requested number, possibly 0. The demo data is created at construction and can be read before
  // iniciar.
  _d->puerto = _d->opciones.puerto;
  _d->demo = _d->estado.sembrar();
}

// Handlers hold pointers into Impl, so the listeners are stopped before the unique_ptr frees it.
Servidor::~Servidor() { detener(); }

void Servidor::iniciar() {
  std::lock_guard le(_d->mEscuchas);
  {
    std::lock_guard l(_d->mFalla);
    // Cleared so that a server can start again after detener; otherwise aplicarFalla would answer
    // 503 to its requests.
    _d->deteniendo = false;
  }
  _d->abrirPublica();
  if (_d->opciones.puertoControl >= 0) {
    _d->control = std::make_unique<Escucha>();
    _d->configurarComun(*_d->control, false);
    _d->configurarControl(*_d->control);
    _d->puertoControl = _d->control->abrir(_d->opciones.puertoControl);
  }
}

void Servidor::detener() {
  std::lock_guard le(_d->mEscuchas);
  // Cut connections first, then wake stalled requests, then wait for the threads.
  for (auto* e : {_d->publica.get(), _d->control.get()}) {
    if (e) e->cortar();
  }
  {
    std::lock_guard l(_d->mFalla);
    // Set under the mutex so that a request cannot test the condition, miss the notification and
    // then sleep on.
    _d->deteniendo = true;
  }
  _d->cambioFalla.notify_all();
  for (auto* e : {_d->publica.get(), _d->control.get()}) {
    if (e) e->cerrar();
  }
}

int Servidor::puerto() const { return _d->puerto; }
int Servidor::puertoControl() const { return _d->puertoControl; }
std::string Servidor::origen() const { return "http://127.0.0.1:" + std::to_string(_d->puerto); }

std::string Servidor::crearCodigo(const std::string& nombreKiosko) {
  return _d->estado.crearCodigo(nombreKiosko).first;
}
void Servidor::crearEmpleado(const EmpleadoNuevo& empleado) { _d->estado.crearEmpleado(empleado); }
bool Servidor::revocarKiosko(int id) { return _d->estado.revocarKiosko(id); }
void Servidor::fijarAcuerdo(const std::optional<std::string>& texto) { _d->estado.fijarAcuerdo(texto); }
void Servidor::fijarEmpresa(const std::string& nombre) { _d->estado.fijarEmpresa(nombre); }
void Servidor::fijarLogo(const std::optional<std::string>& logo) { _d->estado.fijarLogo(logo); }
void Servidor::fijarComidaModo(const std::string& modo) { _d->estado.fijarComidaModo(modo); }
void Servidor::fijarEsperaEntreRegistros(std::chrono::seconds espera) { _d->estado.fijarEspera(espera); }

Publicacion Servidor::publicarVersion(const std::string& version, const std::string& notas, const std::string& archivo,
                                      const std::optional<std::string>& url, const std::optional<std::string>& sha256) {
  // The control interface answers 422 for the same failed test; callers in C++ get an exception.
  if (!Estado::versionValida(version)) throw std::invalid_argument("versión no válida: " + version);
  return _d->estado.publicar(version, notas, archivo, url, sha256);
}

void Servidor::fijarFalla(Falla falla, int status, std::vector<std::string> rutas) {
  _d->cambiarFalla(falla, status, std::move(rutas));
}

void Servidor::adelantarReloj(std::chrono::seconds cuanto) { _d->estado.adelantar(cuanto); }

// The data as seeded by the constructor; employees or codes created later do not appear in it.
Demo Servidor::demo() const { return _d->demo; }
std::vector<Kiosko> Servidor::kioscos() const { return _d->estado.kioscos(); }
std::vector<Registro> Servidor::registros() const { return _d->estado.registros(); }
Publicacion Servidor::version() const { return _d->estado.version(); }
Instante Servidor::ahora() const { return _d->estado.ahora(); }

std::vector<Solicitud> Servidor::solicitudes() const {
  // The copy is made under the lock, so the caller gets a snapshot that later requests do not
  // alter.
  std::lock_guard l(_d->mSolicitudes);
  return _d->solicitudes;
}

int Servidor::colgadas() const {
  std::lock_guard l(_d->mFalla);
  return _d->colgadas;
}

int Servidor::conexionesAceptadas() const {
  // The lock keeps cambiarFalla from destroying the listener during the read, or from being seen
  // after it has added the old count but before it has dropped that listener.
  std::lock_guard le(_d->mEscuchas);
  return _d->aceptadasAntes + (_d->publica ? _d->publica->conexionesAceptadas() : 0);
}

}  // namespace tarvelo::servidor
