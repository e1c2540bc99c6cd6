#include "main.h"

#include <QApplication>
#include <QVBoxLayout>
#include <exception>

#include "core/actualizacion_fallida.h"
#include "core/actualizador.h"
#include "core/almacen.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/fallo.h"
#include "core/plantilla.h"
#include "core/recientes.h"
#include "core/tareas.h"
#include "core/tema.h"
#include "core/version.h"
#include "core/vinculacion.h"
#include "pantallas/almacen_ilegible.h"
#include "pantallas/codigo_admin.h"
#include "pantallas/kiosko_page.h"
#include "pantallas/primer_cuadro.h"
#include "pantallas/vincular_page.h"
#include "tarvelo/registro.h"

namespace tarvelo {
namespace {

// Once the store has been read: the server client gets the stored token (an empty one as it is), and
// a linked PC reads its queue, roster and recent records. Nothing goes to the network yet.
QCoro::Task<> cargarConAlmacen(Servicios* s) {
  s->api.token = s->almacen.token;
  if (!s->almacen.vinculado()) co_return;
  co_await cargarServiciosDelVinculo(*s);
  co_await sinDetenerse(s->recientes.cargar(), "Inicio: leer los registros recientes");
  co_await sinDetenerse(s->recientes.cargarUltimas(), "Inicio: leer las últimas acciones");
}

// The work that needs the network: the queue's first send and the roster's download of a linked PC,
// and the update check, linked or not (an unlinked kiosk can still be updated).
void arrancarRed(Servicios* s, bool vinculado) {
  if (vinculado) arrancarServiciosDelVinculo(*s);
  try {
    s->actualizador.iniciar();
  } catch (...) {
    falloActual("Inicio: iniciar el actualizador");
  }
  registrarActualizacionFallida(*s);
  marcarArranque("red");
}

QCoro::Task<bool> sinShell() { co_return false; }

}  // namespace

KioskoApp::KioskoApp(Servicios& servicios, QWidget* padre, bool almacenLeido)
    : QWidget(padre),
      _servicios(servicios),
      _navegador(new Navegador(this)),
      _vinculado(almacenLeido && servicios.almacen.vinculado()),
      _almacenIlegible(!almacenLeido) {
  setObjectName(QStringLiteral("KioskoApp"));
  setWindowTitle(QStringLiteral("Tarvelo Kiosko"));
  auto* capa = new QVBoxLayout(this);
  capa->setContentsMargins(0, 0, 0, 0);
  capa->addWidget(_navegador);
  if (_servicios.ventana) {
    QPointer<KioskoApp> yo(this);
    _oyenteCierre = _servicios.ventana->agregarOyenteCierre([yo] {
      if (yo) lanzar(yo->onWindowClose(), "Cierre de la ventana");
    });
    _oyenteFin = _servicios.ventana->agregarOyenteFin([yo] {
      if (yo) yo->terminarEscrituras();
    });
  }
  construir();
}

KioskoApp::~KioskoApp() {
  if (_servicios.ventana && _oyenteCierre) _servicios.ventana->quitarOyenteCierre(_oyenteCierre);
  if (_servicios.ventana && _oyenteFin) _servicios.ventana->quitarOyenteFin(_oyenteFin);
}

// The system is ending the application (a shutdown, a log-off, a service stop): nobody is asked for
// the code, and what the store was asked to write reaches the disk first. The wait is bounded so a
// store that no longer answers cannot hold the shutdown back.
void KioskoApp::terminarEscrituras() { _servicios.terminarEscrituras(); }

void KioskoApp::construir() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) aplicarTema(*app, temaKiosko());
  marcarArranque("tema");
  if (_almacenIlegible) {
    QPointer<KioskoApp> yo(this);
    AccionesAlmacenIlegible acciones;
    acciones.reintentar = [yo] { return yo ? yo->releerAlmacen() : sinShell(); };
    acciones.apartar = [yo] { return yo ? yo->apartarAlmacen() : sinShell(); };
    acciones.cerrar = [yo] {
      if (yo) yo->cerrarVentana();
    };
    _paginaIlegible = new AlmacenIlegiblePage(std::move(acciones));
    _navegador->ponerInicio(_paginaIlegible);
  } else if (_vinculado) {
    QPointer<KioskoApp> yo(this);
    _navegador->ponerInicio(new KioskoPage(_servicios, [yo] {
      if (!yo) return;
      yo->_vinculado = false;
      yo->construir();
    }));
  } else {
    QPointer<KioskoApp> yo(this);
    _navegador->ponerInicio(new VincularPage(_servicios, [yo] {
      if (yo) yo->alVincular();
    }));
  }
}

void KioskoApp::alVincular() {
  // The link has started the queue and the roster; the linking screen stayed busy until then.
  _vinculado = true;
  construir();
}

// A store that could not be read at start is read again; once it can, the PC carries on as start-up
// would have: the linked services start and the linking or kiosk screen replaces the message.
QCoro::Task<bool> KioskoApp::releerAlmacen() {
  QPointer<KioskoApp> yo(this);
  Servicios* s = &_servicios;
  try {
    co_await s->almacen.cargar();
  } catch (...) {
    falloActual("Inicio: leer el almacén");
    co_return false;
  }
  co_await cargarConAlmacen(s);
  if (s->almacen.vinculado()) arrancarServiciosDelVinculo(*s);
  if (!yo) co_return true;
  _almacenIlegible = false;
  _vinculado = s->almacen.vinculado();
  construir();
  co_return true;
}

// The unreadable data moves into a dated folder beside the store, never deleted (README, support), and
// the PC starts over unlinked on an empty store.
QCoro::Task<bool> KioskoApp::apartarAlmacen() {
  Servicios* s = &_servicios;
  try {
    auto tarea = s->almacen.apartar();
    const QString destino = co_await std::move(tarea);
    registrar(NivelRegistro::aviso, "Los datos que no se podían leer se apartaron en %s; el equipo queda sin vincular",
              destino.toUtf8().constData());
  } catch (...) {
    falloActual("Apartar el almacén");
    co_return false;
  }
  co_return co_await releerAlmacen();
}

void KioskoApp::cerrarVentana() {
  if (!_servicios.ventana) return;
  _servicios.ventana->prevenirCierre(false);
  _servicios.ventana->cerrar();
}

QCoro::Task<> KioskoApp::onWindowClose() {
  QPointer<KioskoApp> yo(this);
  QWidget* contexto = _navegador->contextoActual();
  if (!contexto) co_return;  // nothing built yet: the window stays open
  // A store that cannot be read may hold a link whose code cannot be checked; nothing can be recorded
  // either, so the page asks for a confirmation instead.
  if (_almacenIlegible) {
    if (_paginaIlegible) co_await _paginaIlegible->pedirCierre();
    co_return;
  }
  // A second Alt+F4 while the prompt is up would only stack a second prompt on it.
  if (_pidiendoCierre) co_return;
  // An unlink is not cut half-way: it ends linked as before or on the linking screen.
  if (_servicios.desvinculando) co_return;
  std::optional<bool> resultado = true;
  if (_vinculado) {
    // A linked kiosk closes only with the administrator code.
    _pidiendoCierre = true;
    try {
      auto pregunta = pedirCodigoAdmin(contexto, _servicios, QStringLiteral("Cerrar el kiosko"));
      resultado = co_await std::move(pregunta);
    } catch (...) {
      if (yo) _pidiendoCierre = false;
      throw;
    }
    if (!yo) co_return;
    _pidiendoCierre = false;
  }
  if (!yo || resultado != true || _servicios.desvinculando) co_return;
  cerrarVentana();
}

QCoro::Task<KioskoApp*> main(QWidget* vista, Servicios* s) {
  registrar(NivelRegistro::info, "Tarvelo Kiosko %s (%s) inicia", versionActual, kPlataforma);
  auto ventana = s->ventana;
  try {
    if (!ventana) throw std::runtime_error("no hay gestor de ventana");
    // Guarded from the first moment: a close request before the shell exists waits for it.
    ventana->prevenirCierre(true);
    OpcionesVentana opciones;
    opciones.anchoMinimo = 800;
    opciones.altoMinimo = 600;
    opciones.titulo = "Tarvelo Kiosko";
    ventana->esperarListo(opciones, [ventana] {
      ventana->pantallaCompleta(true);
      ventana->prevenirCierre(true);
      ventana->mostrar();
      ventana->enfocar();
    });
  } catch (...) {
    falloActual("Inicio: ventana");
  }
  marcarArranque("ventana");
  try {
    if (!s->despierto) throw std::runtime_error("no hay bloqueo de pantalla");
    s->despierto->activar();
  } catch (...) {
    falloActual("Inicio: mantener la pantalla encendida");
  }
  // A store that cannot be read may hold a link: nothing is started over it, and the shell says so
  // and reads it again until it can.
  bool almacenLeido = true;
  s->claves.lecturasInmediatas(true);
  try {
    co_await s->almacen.cargar();
  } catch (...) {
    falloActual("Inicio: leer el almacén");
    almacenLeido = false;
  }
  marcarArranque("almacen");
  if (almacenLeido) co_await cargarConAlmacen(s);
  s->claves.lecturasInmediatas(false);
  marcarArranque("cola-plantilla-recientes");

  // The screen shows with what the store holds; the network work begins once it is on screen.
  auto* app = new KioskoApp(*s, vista, almacenLeido);
  const bool vinculado = almacenLeido && s->almacen.vinculado();
  trasPrimerCuadro(app, [s, vinculado] {
    marcarArranque("pantalla-en-pantalla");
    arrancarRed(s, vinculado);
  });
  if (vista) {
    if (!vista->layout()) {
      auto* capa = new QVBoxLayout(vista);
      capa->setContentsMargins(0, 0, 0, 0);
    }
    vista->layout()->addWidget(app);
    app->show();
  }
  marcarArranque("pantalla");
  co_return app;
}

}  // namespace tarvelo
