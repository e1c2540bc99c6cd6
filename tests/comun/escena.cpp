/*
 * Builds test scenes from real parts: store wrappers forward to a real store but fail or hold
 * chosen calls, a PC runs its services over such a store, and a kiosk window shows a page on top
 * of that PC. Control starts in the constructors, which finish their setup before the test body
 * runs, and the destructors unwind it in the opposite order. Waiting is done by spinning the Qt
 * event loop, through correr() for tasks and esperar() for conditions, so queued events keep being
 * handled meanwhile.
 */
#include "escena.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QTest>
#include <QVBoxLayout>
#include <httplib.h>
#include <stdexcept>
#include <thread>

#include "almacen_seguro_archivos.h"
#include "comun/correr.h"
#include "core/almacen.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/plantilla.h"

namespace tarvelo::pruebas {

// ---- stores that misbehave -----------------------------------------------------------------------

AlmacenQueFalla::AlmacenQueFalla(std::shared_ptr<AlmacenSeguro> real, std::string clave, bool borrados)
    : _real(std::move(real)), _clave(std::move(clave)), _borrados(borrados) {}
std::optional<std::string> AlmacenQueFalla::leer(const std::string& c) { return _real->leer(c); }
void AlmacenQueFalla::escribir(const std::string& c, const std::string& v) {
  // Thrown before the real store is touched, so the key keeps its earlier value and stays
  // readable.
  if (c == _clave && !_borrados) throw ErrorAlmacen("disco lleno");
  _real->escribir(c, v);
}
void AlmacenQueFalla::borrar(const std::string& c) {
  if (c == _clave && _borrados) throw ErrorAlmacen("disco dañado");
  _real->borrar(c);
}
// Forwarded even with `_borrados` set: only the deletion of the single key fails, not a full wipe.
void AlmacenQueFalla::borrarTodo() { _real->borrarTodo(); }

void AlmacenLento::soltarLecturas() {
  // The flag changes under the mutex, so a reader cannot test it, miss the notification and then
  // sleep for good.
  std::lock_guard l(_m);
  _retenidas = false;
  _cambio.notify_all();
}

std::optional<std::string> AlmacenLento::leer(const std::string& clave) {
  // Tested once, on entry: a read already held back when failures are switched on still reaches
  // the real store.
  if (_fallar) throw ErrorAlmacen("Permiso denegado");
  {
    std::unique_lock l(_m);
    // Set with the lock held, so it is true only for a read that is really being retained; an
    // unretained read leaves it false.
    _esperando = _retenidas.load();
    _cambio.wait(l, [this] { return !_retenidas; });
    _esperando = false;
  }
  return _real->leer(clave);
}

void AlmacenLento::escribir(const std::string& clave, const std::string& valor) {
  std::this_thread::sleep_for(_demora.load());
  _real->escribir(clave, valor);
}

std::optional<std::string> AlmacenConPuerta::leer(const std::string& clave) {
  // Each read uses up one permit and abrir() adds 1000, so one opening lets through the reads
  // already waiting and later ones up to that number.
  _puerta.acquire();
  return _real->leer(clave);
}

// ---- a PC ----------------------------------------------------------------------------------------

PcDePrueba::PcDePrueba(OpcionesPc o) : _ruta(o.carpeta.isEmpty() ? _carpeta.path() : o.carpeta) {
  _seguro = abrirAlmacenSeguro(_ruta.toStdString());
  PiezasServicios piezas;
  // Only the services see the wrapper; `_seguro` stays the real store, so a test can prepare or
  // inspect data without tripping the failure.
  piezas.almacenSeguro = o.envolver ? o.envolver(_seguro) : _seguro;
  // Port 9 (discard) is closed on these machines: a request fails at once.
  piezas.origen = QUrl(o.origen.isEmpty() ? QStringLiteral("http://127.0.0.1:9") : o.origen);
  piezas.limitesApi.conexion = o.conexion;
  piezas.limitesApi.silencio = o.silencio;
  piezas.reloj = o.reloj;
  // What the platform tells of this machine and its temporary folder; never its process exit.
  piezas.equipo = crearEquipo();
  piezas.directorios = crearDirectorios();
  piezas.procesos = o.procesos;
  piezas.reproductorSonidos = o.sonidos;
  if (o.periodosLargos) {
    piezas.periodoCola = std::chrono::hours(1);
    piezas.periodoPlantilla = std::chrono::hours(1);
  }
  // Applied after the hour-long defaults so that an explicit period wins, even with
  // `periodosLargos` left on.
  if (o.periodoCola) piezas.periodoCola = *o.periodoCola;
  if (o.periodoPlantilla) piezas.periodoPlantilla = *o.periodoPlantilla;
  _s = std::make_unique<Servicios>(std::move(piezas));
  if (o.token) {
    // Written to the real store, so a wrapper that fails or holds calls cannot disturb the setup.
    // The services already exist by now, hence the token is also set on them directly.
    _seguro->escribir("token", o.token->toStdString());
    _s->almacen.token = o.token;
    _s->api.token = o.token;
  }
}

PcDePrueba::~PcDePrueba() {
  // Writes still under way (a configuration or a recent record being stored) end before the store.
  for (int k = 0; k < 6; ++k) {
    // Repeated with a little event handling in between, because a finished write may let a handler
    // start another.
    correr(_s->claves.vaciar());
    QTest::qWait(5);
  }
  _s->cola.detener();
  _s->plantilla.borrar();
  // Members then go in reverse order: services, store, temporary folder.
  esperar([this] { return !_s->cola.enviando() && !_s->plantilla.descargando(); });
}

// ---- the stand-in server -------------------------------------------------------------------------

Json pedir(const std::string& origen, const std::string& ruta, const Json& cuerpo, const std::string& token) {
  httplib::Client c(origen);
  c.set_tcp_nodelay(true);
  httplib::Headers cabeceras;
  if (!token.empty()) cabeceras.emplace("Authorization", "Bearer " + token);
  auto r = c.Post(ruta, cabeceras, cuerpo.dump(), "application/json");
  // Integer division keeps the whole 2xx range: 204 gives 2 and passes, 302 gives 3 and throws.
  if (!r || r->status / 100 != 2) throw std::runtime_error("falló " + ruta);
  return Json::parse(r->body);
}

ServidorVinculado::ServidorVinculado() {
  srv.iniciar();
  const auto demo = srv.demo();
  numero = demo.empleados.front().numero;
  pin = *demo.empleados.front().pin;
  token = vincular();
  // The employee accepts the agreement once, as on the kiosk; offline records need it.
  const Json id = pedir(srv.origen(), "/api/kiosko/identificar", Json{{"identificador", numero}, {"pin", pin}}, token);
  // Sent with the token the identification returned, not with the kiosk's.
  pedir(srv.origen(), "/api/reloj/acuerdo", Json{{"acepto", true}}, id["token"].get<std::string>());
}

// Leaves the `token` member alone; a caller that relinks must keep the returned one.
std::string ServidorVinculado::vincular(const std::string& tokenActual) {
  const Json r = pedir(srv.origen(), "/api/kiosko/vincular",
                       Json{{"codigo", srv.crearCodigo()},
                            {"plataforma", "linux"},
                            {"version", "1.0.1"},
                            {"equipo", "prueba"},
                            {"sistema", "prueba"}},
                       tokenActual);
  return r["token"].get<std::string>();
}

// ---- a linked kiosk on its screen ----------------------------------------------------------------

KioskoEnVentana::KioskoEnVentana(OpcionesKiosko o) : _pc(o.pc), _ventana(std::make_unique<QWidget>()) {
  auto* capa = new QVBoxLayout(_ventana.get());
  capa->setContentsMargins(0, 0, 0, 0);
  _ventana->resize(o.tamano);
  _pagina = new KioskoPage(
      _pc.servicios(), [] {}, nullptr, o.duraciones);
  // The layout gives the page to the window, which deletes it; `_pagina` is only a borrowed
  // pointer.
  capa->addWidget(_pagina);
  if (o.mostrar) {
    _ventana->show();
    _ventana->activateWindow();
    [[maybe_unused]] const bool activa = QTest::qWaitForWindowActive(_ventana.get());
  }
}

// The screen goes before the services it uses.
KioskoEnVentana::~KioskoEnVentana() { _ventana.reset(); }

bool esperar(const std::function<bool()>& listo, std::chrono::milliseconds limite) {
  QElapsedTimer t;
  t.start();
  while (!listo()) {
    // Checked after `listo`, so a condition that already holds succeeds even with a limit of zero.
    if (t.elapsed() > limite.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(1);
  }
  return true;
}

void cargarFuentes() {
  // A static initialiser runs once per process, so repeated calls do not register the fonts again.
  static const bool cargadas = [] {
    const QDir carpeta(QStringLiteral(TARVELO_CARPETA_FUENTES));
    for (const QString& archivo : carpeta.entryList({"*.ttf", "*.otf"}, QDir::Files))
      QFontDatabase::addApplicationFont(carpeta.filePath(archivo));
    return true;
  }();
  (void)cargadas;
}

}  // namespace tarvelo::pruebas
