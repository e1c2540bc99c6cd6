/*
 * Builds the kiosk's services from a set of platform pieces, connects them to each other and ends
 * the process in order. piezasDelProceso gathers the pieces, leaving empty those whose creation
 * fails, and the Servicios constructor builds on them from the store and the HTTP layer up to the
 * queue, roster and updater. All of them share one store and one clock. On the way out, salir
 * gives pending writes a limited time before it ends the process.
 */
#include "servicios.h"

#include <QNetworkAccessManager>

#include "almacen.h"
#include "api.h"
#include "cola.h"
#include "plantilla.h"
#include "recientes.h"
#include "tarvelo/registro.h"

namespace tarvelo {
namespace {

// A platform service of this build, or none when the system refuses it: that is reported and the
// application goes on without it.
template <typename F>
auto crear(const char* nombre, F fabrica) -> decltype(fabrica()) {
  // Only exceptions derived from std::exception become a missing piece; any other type passes on
  // to the caller.
  try {
    return fabrica();
  } catch (const std::exception& e) {
    registrar(NivelRegistro::aviso, "No se pudo registrar %s: %s. La aplicación puede no funcionar como se espera.",
              nombre, e.what());
    return nullptr;
  }
}

// The updater's settings, with the device store emptied of pending writes before it ends the
// application unless the caller chose otherwise.
AjustesActualizador ajustesActualizador(AjustesActualizador ajustes, AlmacenClaves* claves) {
  // The callback holds a plain pointer, so the store must outlive the updater. Servicios ensures
  // it by declaring _claves before _actualizador: members are destroyed in reverse order.
  if (!ajustes.antesDeSalir) ajustes.antesDeSalir = [claves] { return claves->vaciar(); };
  return ajustes;
}

constexpr std::chrono::seconds kEsperaEscrituras{15};

}  // namespace

// The qualified name is needed because the member limitesApi hides the function of the same name.
PiezasServicios::PiezasServicios() : limitesApi(tarvelo::limitesApi()) {}

PiezasServicios piezasDelProceso(std::shared_ptr<AlmacenSeguro> almacenSeguro, std::shared_ptr<GestorVentana> ventana) {
  PiezasServicios p;
  p.almacenSeguro = std::move(almacenSeguro);
  p.ventana = std::move(ventana);
  p.origen = origenDelProceso();
  p.equipo = crear("información del equipo", crearEquipo);
  p.version = crear("información de versión", crearInfoVersion);
  p.directorios = crear("directorios de la aplicación", crearDirectorios);
  p.procesos = crear("procesos", crearProcesos);
  p.despierto = crear("bloqueo de pantalla", crearBloqueoPantalla);
  p.reproductorSonidos = crear("sonidos", crearReproductorSonidos);
  return p;
}

// The base copies the shared pointers before `piezas` is moved from, since bases are initialised
// first. Members then follow their declaration order in the header, not the order written here, so
// a service must be declared after those it takes.
Servicios::Servicios(PiezasServicios piezas)
    : ServiciosPlataforma(piezas),
      _piezas(std::move(piezas)),
      _claves(std::make_unique<AlmacenClaves>(_piezas.almacenSeguro)),
      _almacen(std::make_unique<Almacen>(*_claves)),
      _red(std::make_unique<QNetworkAccessManager>()),
      _http(std::make_unique<Http>(_red.get(), _piezas.autoridadesExtra)),
      _api(std::make_unique<Api>(*_http, QUrl(_piezas.origen.toString() + QStringLiteral("/api")), _piezas.limitesApi)),
      _cola(std::make_unique<Cola>(*_almacen, *_api, _piezas.reloj ? *_piezas.reloj : relojSistema(),
                                   _piezas.periodoCola)),
      _plantilla(std::make_unique<Plantilla>(*_almacen, *_api, _piezas.reloj ? *_piezas.reloj : relojSistema(),
                                             _piezas.periodoPlantilla)),
      _recientes(std::make_unique<Recientes>(*_almacen, _piezas.reloj ? *_piezas.reloj : relojSistema())),
      _actualizador(std::make_unique<Actualizador>(*_http, _piezas.origen, _piezas.directorios, _piezas.procesos,
                                                   ajustesActualizador(_piezas.actualizador, _claves.get()))),
      _sonidos(std::make_unique<Sonidos>(*_almacen, reproductorSonidos)),
      reloj(_piezas.reloj ? *_piezas.reloj : relojSistema()),
      claves(*_claves),
      almacen(*_almacen),
      http(*_http),
      api(*_api),
      cola(*_cola),
      plantilla(*_plantilla),
      recientes(*_recientes),
      actualizador(*_actualizador),
      codigoAdmin(_codigoAdmin),
      sonidos(*_sonidos) {}

// Defined here, where the owned classes are complete; the header only forward-declares several of
// them, and unique_ptr cannot delete an incomplete type.
Servicios::~Servicios() = default;

bool Servicios::terminarEscrituras() {
  if (claves.esperarPendientes(kEsperaEscrituras)) return true;
  registrar(NivelRegistro::aviso, "Fin: el almacén no terminó de escribir a tiempo");
  return false;
}

void Servicios::salir(int codigo) {
  // The result is not used: after the limit the process ends even with writes still pending.
  terminarEscrituras();
  if (procesos) procesos->salir(codigo);
  // Reached when there is no process service or its salir returns.
  std::exit(codigo);
}

}  // namespace tarvelo
