// A kiosk linked to an in-process stand-in server, with one employee who has accepted the agreement.
#ifndef TARVELO_PRUEBAS_KIOSKO_DE_PRUEBA_H
#define TARVELO_PRUEBAS_KIOSKO_DE_PRUEBA_H

#include <httplib.h>

#include <stdexcept>
#include <string>

#include "core/json.h"
#include "tarvelo/servidor/servidor.h"

namespace tarvelo::pruebas {

inline Json pedir(const std::string& origen, const std::string& ruta, const Json& cuerpo,
                  const std::string& token = {}) {
  httplib::Client c(origen);
  c.set_tcp_nodelay(true);
  httplib::Headers cabeceras;
  if (!token.empty()) cabeceras.emplace("Authorization", "Bearer " + token);
  auto r = c.Post(ruta, cabeceras, cuerpo.dump(), "application/json");
  if (!r || r->status / 100 != 2) throw std::runtime_error("falló " + ruta);
  return Json::parse(r->body);
}

struct ServidorVinculado {
  servidor::Servidor srv;
  std::string token;
  std::string numero;
  std::string pin;

  ServidorVinculado() {
    srv.iniciar();
    const auto demo = srv.demo();
    numero = demo.empleados.front().numero;
    pin = *demo.empleados.front().pin;
    token = vincular();
    // The employee accepts the agreement once, as on the kiosk; offline records need it.
    const Json id =
        pedir(srv.origen(), "/api/kiosko/identificar", Json{{"identificador", numero}, {"pin", pin}}, token);
    pedir(srv.origen(), "/api/reloj/acuerdo", Json{{"acepto", true}}, id["token"].get<std::string>());
  }

  // Links (or, with the kiosk's current token, relinks) with a fresh code.
  std::string vincular(const std::string& tokenActual = {}) {
    const Json r = pedir(srv.origen(), "/api/kiosko/vincular",
                         Json{{"codigo", srv.crearCodigo()},
                              {"plataforma", "linux"},
                              {"version", "1.0.1"},
                              {"equipo", "prueba"},
                              {"sistema", "prueba"}},
                         tokenActual);
    return r["token"].get<std::string>();
  }
};

}  // namespace tarvelo::pruebas

#endif
