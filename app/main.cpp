#include "main.h"

#include <QApplication>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

#include "core/actualizador.h"
#include "core/almacen.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/plantilla.h"
#include "core/recientes.h"
#include "core/tareas.h"
#include "core/tema.h"
#include "pantallas/codigo_admin.h"
#include "pantallas/kiosko_page.h"
#include "pantallas/vincular_page.h"

namespace tarvelo {
namespace {

void informar(const char* paso, const std::exception& e) {
  std::fprintf(stderr, "Inicio: %s: %s\n", paso, e.what());
}

// Desktop Windows has no system overlays to hide and no orientation lock; the requests are kept so
// that start-up reads the same on every platform.
void pedirModoInmersivo() {}
void pedirOrientaciones() {}

// The queue and then the roster; each failure is reported and does not stop the other.
QCoro::Task<> iniciarColaYPlantilla(Servicios* s) {
  try {
    if (s->cola) co_await s->cola->iniciar();
  } catch (const std::exception& e) {
    informar("iniciar la cola", e);
  }
  try {
    if (s->plantilla) co_await s->plantilla->iniciar();
  } catch (const std::exception& e) {
    informar("iniciar la plantilla", e);
  }
}

}  // namespace

KioskoApp::KioskoApp(Servicios& servicios, QWidget* padre)
    : QWidget(padre), _servicios(servicios), _navegador(new Navegador(this)),
      _vinculado(servicios.almacen && servicios.almacen->vinculado()) {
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
  }
  construir();
}

KioskoApp::~KioskoApp() {
  if (_servicios.ventana && _oyenteCierre) _servicios.ventana->quitarOyenteCierre(_oyenteCierre);
}

void KioskoApp::construir() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) aplicarTema(*app, temaKiosko());
  if (_vinculado) {
    QPointer<KioskoApp> yo(this);
    _navegador->ponerInicio(new KioskoPage(_servicios, [yo] {
      if (!yo) return;
      yo->_vinculado = false;
      yo->construir();
    }));
  } else {
    QPointer<KioskoApp> yo(this);
    _navegador->ponerInicio(new VincularPage(_servicios, [yo] {
      if (yo) lanzar(yo->_alVincular(), "Vinculación");
    }));
  }
}

QCoro::Task<> KioskoApp::_alVincular() {
  QPointer<KioskoApp> yo(this);
  // The linking screen stays busy until the queue and the roster have started.
  co_await iniciarColaYPlantilla(&_servicios);
  if (!yo) co_return;
  _vinculado = true;
  construir();
}

QCoro::Task<> KioskoApp::onWindowClose() {
  QPointer<KioskoApp> yo(this);
  QWidget* contexto = _navegador->contextoActual();
  if (!contexto) co_return;  // nothing built yet: the window stays open
  // A second Alt+F4 while the prompt is up would only stack a second prompt on it.
  if (_pidiendoCierre) co_return;
  std::optional<bool> resultado = true;
  if (_vinculado) {
    // A linked kiosk closes only with the administrator code.
    _pidiendoCierre = true;
    try {
      auto pregunta = pedirCodigoAdmin(contexto, QStringLiteral("Cerrar el kiosko"), &_servicios);
      resultado = co_await std::move(pregunta);
    } catch (...) {
      if (yo) _pidiendoCierre = false;
      throw;
    }
    if (!yo) co_return;
    _pidiendoCierre = false;
  }
  if (!yo || resultado != true || !_servicios.ventana) co_return;
  _servicios.ventana->prevenirCierre(false);
  _servicios.ventana->cerrar();
}

QCoro::Task<KioskoApp*> main(QWidget* vista, Servicios* s) {
  auto ventana = s->ventana;
  try {
    if (!ventana) throw std::runtime_error("no hay gestor de ventana");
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
  } catch (const std::exception& e) {
    informar("ventana", e);
  }
  pedirModoInmersivo();
  pedirOrientaciones();
  try {
    if (!s->despierto) throw std::runtime_error("no hay bloqueo de pantalla");
    s->despierto->activar();
  } catch (const std::exception& e) {
    informar("mantener la pantalla encendida", e);
  }
  try {
    co_await s->almacen->cargar();
  } catch (const std::exception& e) {
    informar("leer el almacén", e);
  }
  // Requests carry the stored device token from here on; an empty one is handed over as it is.
  if (s->api) s->api->token = s->almacen->token;

  // Services that only make sense on a linked PC.
  if (s->almacen->vinculado()) {
    co_await iniciarColaYPlantilla(s);
    try {
      if (s->recientes) {
        co_await s->recientes->cargar();
        co_await s->recientes->cargarUltimas();
      }
    } catch (const std::exception& e) {
      informar("leer los registros recientes", e);
    }
  }

  // Linked or not: an unlinked kiosk can still be updated. The first check runs in the background.
  try {
    if (s->actualizador) s->actualizador->iniciar();
  } catch (const std::exception& e) {
    informar("iniciar el actualizador", e);
  }

  auto* app = new KioskoApp(*s, vista);
  if (vista) {
    if (!vista->layout()) {
      auto* capa = new QVBoxLayout(vista);
      capa->setContentsMargins(0, 0, 0, 0);
    }
    vista->layout()->addWidget(app);
    app->show();
  }
  co_return app;
}

}  // namespace tarvelo
