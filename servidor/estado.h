#pragma once

// The server's data and rules, apart from HTTP: each operation takes what a request carried
// (token, decoded body) and gives the status and JSON body to answer with. One mutex guards it
// all, so requests from any number of connection threads are safe.

#include "tarvelo/servidor/servidor.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

namespace tarvelo::servidor {

using Json = nlohmann::ordered_json;

struct Respuesta {
  Respuesta(int status = 200, Json cuerpo = Json::object(), std::shared_ptr<const std::string> texto = nullptr)
      : status(status), cuerpo(std::move(cuerpo)), texto(std::move(texto)) {}
  int status;
  Json cuerpo;
  std::shared_ptr<const std::string> texto;  // the body already encoded; cuerpo is then unused
};

class Estado {
public:
  explicit Estado(Reloj reloj);

  Demo sembrar();  // the demo company; returns what to print

  // "/api" calls. token: the bearer token, none when the request had none.
  Respuesta vincular(const std::optional<std::string>& token, const Json& cuerpo);
  Respuesta config(const std::optional<std::string>& token);
  Respuesta verificar(const std::optional<std::string>& token, const Json& cuerpo);
  Respuesta identificar(const std::optional<std::string>& token, const Json& cuerpo);
  Respuesta empleados(const std::optional<std::string>& token);
  Respuesta sincronizar(const std::optional<std::string>& token, const Json& cuerpo);
  Respuesta estadoReloj(const std::optional<std::string>& token);
  Respuesta acuerdo(const std::optional<std::string>& token, const Json& cuerpo);
  Respuesta checar(const std::optional<std::string>& token, const Json& cuerpo);

  // Update notice and installer. origenPropio: this server's origin, for its own installer.
  Json notaVersion(const std::string& origenPropio) const;
  std::optional<std::string> instalador(const std::string& nombre) const;
  static std::string nombreInstalador(const std::string& version);

  // Control.
  std::pair<std::string, Instante> crearCodigo(const std::string& nombreKiosko);
  void crearEmpleado(const EmpleadoNuevo& empleado);
  bool revocarKiosko(int id);
  void fijarAcuerdo(const std::optional<std::string>& texto);
  void fijarEmpresa(const std::string& nombre);
  void fijarLogo(const std::optional<std::string>& logo);
  void fijarComidaModo(const std::string& modo);
  void fijarEspera(std::chrono::seconds espera);
  Publicacion publicar(const std::string& version, const std::string& notas, const std::string& archivo,
                       const std::optional<std::string>& url, const std::optional<std::string>& sha256);
  void adelantar(std::chrono::seconds cuanto);

  std::vector<Kiosko> kioscos() const;
  std::vector<Registro> registros() const;
  // The kiosk a device token belongs to, revoked or not; 0 when it is no kiosk's current token.
  int kioskoDelToken(const std::optional<std::string>& token) const;
  Publicacion version() const;
  Json resumen() const;  // what GET /control/estado shows
  Instante ahora() const;

  static bool versionValida(const std::string& version);

private:
  struct Empleado {
    int id = 0;
    std::string numero;
    std::string nombre;
    std::optional<std::string> email;
    std::string sal;
    std::string pinHash;  // empty: no PIN
    int acuerdoAceptado = 0;  // version of the agreement the employee accepted, 0 none
  };
  struct KioskoInterno {
    Kiosko datos;
    std::string tokenHash;
  };
  struct Codigo {
    Instante expira;
    bool usado = false;
    std::string nombreKiosko;
  };
  struct Sesion {
    int empleado = 0;
    int kiosko = 0;
    Instante expira;
  };
  struct Resultado {
    std::string estado;
    Json motivo;
  };
  struct Ciclo {
    std::string siguiente;
    bool puedeIniciarPausa = false;
    const Registro* ultimo = nullptr;
  };

  Instante _ahora() const;
  Empleado* _buscar(const std::string& identificador);
  bool _pinCorrecto(const Empleado& e, const std::string& pin) const;
  // The employee a kiosk's call names, who must have a kiosk PIN; or the refusal to answer with.
  std::optional<Respuesta> _empleadoConPin(const std::optional<std::string>& token, const Json& cuerpo,
                                           KioskoInterno*& k, Empleado*& e);
  std::optional<Respuesta> _kiosko(const std::optional<std::string>& token, bool revocado401, KioskoInterno*& kiosko);
  std::optional<Respuesta> _sesion(const std::optional<std::string>& token, Empleado*& empleado, int* kiosko = nullptr);
  Ciclo _ciclo(const Empleado& e) const;
  void _guardarEmpleado(const EmpleadoNuevo& nuevo);
  Json _empresaJson() const;

  mutable std::mutex _m;
  Reloj _reloj;
  std::chrono::seconds _adelanto{0};

  std::string _empresa;
  std::optional<std::string> _logo;
  std::string _comidaModo = "opcional";
  std::string _textoAcuerdo;
  int _versionAcuerdo = 1;
  std::chrono::seconds _espera{20};

  std::vector<Empleado> _empleados;
  std::unordered_map<std::string, size_t> _porNumero;
  // The employee list as sent, encoded once per change: a large company asks for it every 10 minutes
  // from every kiosk.
  std::shared_ptr<const std::string> _empleadosTexto;  // lower-cased number -> position in _empleados
  std::vector<KioskoInterno> _kioscos;
  std::map<std::string, Codigo> _codigos;
  std::map<std::string, Sesion> _sesiones;  // by token hash
  std::map<std::pair<int, std::string>, Resultado> _sincronizados;  // (kiosk, idLocal)
  std::vector<Registro> _registros;

  Publicacion _publicacion;
  std::map<std::string, std::string> _instaladores;  // file name -> bytes
};

}  // namespace tarvelo::servidor
