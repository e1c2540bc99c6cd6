// The engine on Qt: one QApplication, one view widget, the application module loaded with QLibrary.
//
// On Linux the view is itself the top-level window. Frames: while the view is hidden, a forced redraw
// renders the whole widget tree offscreen (what a compositor would be handed); once it is shown, a
// frame is every repaint of the view. The next-frame callback runs after the first frame produced
// after it was set.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibrary>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>

#include "vorell/entorno.h"
#include "vorell/motor.h"
#include "vorell/registrador.h"
#include "vista_nativa.h"
#include "tarvelo/registro.h"

namespace {

QString desdeRuta(const VorellPathChar* ruta) {
  if (!ruta) return {};
#if defined(_WIN32)
  return QString::fromWCharArray(ruta);
#else
  return QString::fromUtf8(ruta);
#endif
}

// Relative paths of the project are relative to the program's own folder, not the working folder.
QString resolver(const QString& ruta) {
  if (ruta.isEmpty() || QDir::isAbsolutePath(ruta)) return ruta;
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" + QString(ruta).replace('\\', '/'));
}

QApplication* asegurarAplicacion() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char nombre[] = "tarvelo_kiosko";
  static char* argv[] = {nombre, nullptr};
  return new QApplication(argc, argv);
}

}  // namespace

class VistaQt;

struct VorellEngine_ : public QObject {
  QString carpetaAssets;
  QLibrary modulo;
  vorell::FuncionEntrada entrada = nullptr;
  std::vector<std::string> argumentos;
  std::map<std::string, std::shared_ptr<void>> servicios;
  std::map<std::string, std::unique_ptr<vorell::Registrador>> registradores;
  VorellNextFrameCallback alCuadro = nullptr;
  void* datosCuadro = nullptr;
  QPointer<VistaQt> vista;
  std::unique_ptr<vorell::Entorno> entorno;
  // Plug-ins that want the top-level window's messages (close prevention on Windows).
  std::map<int, vorell::Registrador::DelegadoMensajes> delegados;
  int siguienteDelegado = 1;
  bool avisarPrimerCuadro = false;
  bool primerCuadroVisible = false;
  QString captura;

  // The faces in the assets' fonts folder. The names are matched by their ending, not by a pattern:
  // a pattern would bring the regular-expression library into every start for two endings.
  void cargarFuentes() {
    QDir fuentes(carpetaAssets + "/fonts");
    for (const QString& archivo : fuentes.entryList(QDir::Files, QDir::Name))
      if (archivo.endsWith(u".ttf", Qt::CaseInsensitive) || archivo.endsWith(u".otf", Qt::CaseInsensitive))
        QFontDatabase::addApplicationFont(fuentes.filePath(archivo));
  }

  void cuadroProducido(bool visible);
};

class VistaQt : public QWidget {
public:
  explicit VistaQt(VorellEngine_* motor) : _motor(motor) {
    setObjectName("VistaMotor");
    setAttribute(Qt::WA_DeleteOnClose, false);
  }

protected:
  bool event(QEvent* e) override {
    const bool r = QWidget::event(e);
    // A window shown but not yet exposed paints nothing on an update request: that is no frame.
    if (isVisible() && (e->type() == QEvent::Paint || (e->type() == QEvent::UpdateRequest && expuesta())) && _motor)
      _motor->cuadroProducido(true);
    return r;
  }

private:
  bool expuesta() const { return windowHandle() && windowHandle()->isExposed(); }

  VorellEngine_* _motor;
};

void VorellEngine_::cuadroProducido(bool visible) {
  if (visible && !primerCuadroVisible) {
    primerCuadroVisible = true;
    // The view's own paint comes first in the frame; the frame is on screen on the next turn, once
    // what the view holds has been painted and the window flushed.
    QTimer::singleShot(0, this, [this] {
      tarvelo::marcarArranque("primer-cuadro");
      if (avisarPrimerCuadro) {
        std::fputs("primer-cuadro\n", stdout);
        std::fflush(stdout);
      }
    });
    if (!captura.isEmpty()) {
      // Leave the module time to build its first screen before taking the picture.
      QTimer::singleShot(2000, this, [this] {
        if (vista && vista->grab().save(captura))
          tarvelo::registrar(tarvelo::NivelRegistro::info, "Captura de la primera pantalla: %s",
                             captura.toUtf8().constData());
      });
    }
  }
  if (alCuadro) {
    auto cb = alCuadro;
    auto datos = datosCuadro;
    alCuadro = nullptr;
    datosCuadro = nullptr;
    cb(datos);
  }
}

namespace {

class EntornoQt final : public vorell::Entorno {
public:
  explicit EntornoQt(VorellEngine_* motor) : _motor(motor) {}
  std::shared_ptr<void> servicio(const std::string& nombre) const override {
    auto it = _motor->servicios.find(nombre);
    return it == _motor->servicios.end() ? nullptr : it->second;
  }
  QWidget* vista() const override { return _motor->vista; }
  std::string carpetaAssets() const override { return _motor->carpetaAssets.toStdString(); }
  std::vector<std::string> argumentos() const override { return _motor->argumentos; }

private:
  VorellEngine_* _motor;
};

class RegistradorQt final : public vorell::Registrador {
public:
  explicit RegistradorQt(VorellEngine_* motor) : _motor(motor) {}
  void publicar(const std::string& nombre, std::shared_ptr<void> servicio) override {
    _motor->servicios[nombre] = std::move(servicio);
  }
  void* vista() override { return vorell::manejadorNativo(_motor->vista.data()); }
  // On Linux no native messages arrive, so the delegates are simply never asked.
  int agregarDelegadoMensajes(DelegadoMensajes delegado) override {
    const int id = _motor->siguienteDelegado++;
    _motor->delegados.emplace(id, std::move(delegado));
    return id;
  }
  void quitarDelegadoMensajes(int id) override { _motor->delegados.erase(id); }

private:
  VorellEngine_* _motor;
};

}  // namespace

struct VorellViewController_ {
  VorellEngine_* motor = nullptr;
};

extern "C" {

void VorellEngineResyncOutputStreams(void) {
  std::ios::sync_with_stdio(true);
  std::cout.clear();
  std::cerr.clear();
}

unsigned int VorellDesktopGetDpiForMonitor(intptr_t monitor) { return vorell::dpiDeMonitor(monitor); }

VorellEngineRef VorellEngineCreate(const VorellEngineProperties* p) {
  if (!p) return nullptr;
  asegurarAplicacion();
  tarvelo::marcarArranque("qt");
  auto motor = std::make_unique<VorellEngine_>();
  motor->carpetaAssets = resolver(desdeRuta(p->assets_path));
  const QString rutaModulo = resolver(desdeRuta(p->module_path));
  const std::string nombreEntrada = (p->entry_point && *p->entry_point) ? p->entry_point : "main";
  for (int i = 0; i < p->entry_point_argc && p->entry_point_argv; ++i)
    motor->argumentos.emplace_back(p->entry_point_argv[i] ? p->entry_point_argv[i] : "");

  if (!QFileInfo::exists(rutaModulo)) {
    tarvelo::registrar(tarvelo::NivelRegistro::error, "No existe el módulo de la aplicación: %s",
                       rutaModulo.toUtf8().constData());
    return nullptr;
  }
  motor->modulo.setFileName(rutaModulo);
  if (!motor->modulo.load()) {
    tarvelo::registrar(tarvelo::NivelRegistro::error, "No se pudo cargar el módulo de la aplicación: %s",
                       motor->modulo.errorString().toUtf8().constData());
    return nullptr;
  }
  tarvelo::marcarArranque("modulo");
  const std::string simbolo = "vorell_entrada_" + nombreEntrada;
  motor->entrada = reinterpret_cast<vorell::FuncionEntrada>(motor->modulo.resolve(simbolo.c_str()));
  if (!motor->entrada) {
    tarvelo::registrar(tarvelo::NivelRegistro::error, "El módulo no tiene el punto de entrada %s",
                       nombreEntrada.c_str());
    return nullptr;
  }
  motor->avisarPrimerCuadro = qEnvironmentVariableIsSet("VORELL_AVISAR_PRIMER_CUADRO");
  motor->captura = qEnvironmentVariable("VORELL_CAPTURA");
  motor->cargarFuentes();
  tarvelo::marcarArranque("fuentes");
  motor->entorno = std::make_unique<EntornoQt>(motor.get());
  return motor.release();
}

bool VorellEngineDestroy(VorellEngineRef motor) {
  delete motor;
  return true;
}

VorellViewControllerRef VorellViewControllerCreate(int ancho, int alto, VorellEngineRef motor) {
  if (!motor) return nullptr;
  auto* vista = new VistaQt(motor);
  vorell::prepararVista(vista);
  const qreal escala = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
  vista->resize(static_cast<int>(ancho / escala), static_cast<int>(alto / escala));
  motor->vista = vista;
  // The module starts from the event loop, after the host has registered its plug-ins.
  QTimer::singleShot(0, motor, [motor] {
    if (motor->entrada) motor->entrada(motor->entorno.get());
  });
  auto* controlador = new VorellViewController_;
  controlador->motor = motor;
  return controlador;
}

void VorellViewControllerDestroy(VorellViewControllerRef controlador) {
  if (!controlador) return;
  if (controlador->motor) delete controlador->motor->vista.data();
  delete controlador->motor;
  delete controlador;
}

VorellEngineRef VorellViewControllerGetEngine(VorellViewControllerRef c) { return c ? c->motor : nullptr; }

VorellViewRef VorellViewControllerGetView(VorellViewControllerRef c) {
  return (c && c->motor && c->motor->vista) ? reinterpret_cast<VorellViewRef>(c->motor->vista.data()) : nullptr;
}

void VorellViewControllerForceRedraw(VorellViewControllerRef c) {
  if (!c || !c->motor || !c->motor->vista) return;
  auto* motor = c->motor;
  QTimer::singleShot(0, motor, [motor] {
    if (!motor->vista) return;
    const bool recienMostrada = !motor->vista->isVisible() && vorell::mostrarVistaAdoptada(motor->vista);
    if (motor->vista->isVisible() && !recienMostrada) {
      motor->vista->update();
    } else {
      // Hidden, or just shown inside a host window that is itself still hidden: nothing can be
      // painted on screen until the host shows its window, which it does after this frame. Showing
      // lays the tree out and its first paint is the frame on screen; a paint offscreen here would
      // only be thrown away (and hold a picture of the whole view in memory). The frame is handed
      // over one turn later, so that what the module asked of its window on its first turn (full
      // screen, above all) applies while the window is hidden: it then appears once, at its size,
      // rather than at the host's size first and resized, laid out and painted again.
      QTimer::singleShot(0, motor, [motor] { motor->cuadroProducido(false); });
    }
  });
}

bool VorellViewControllerHandleTopLevelWindowProc(VorellViewControllerRef c, void* ventana, unsigned int mensaje,
                                                  uintptr_t wparam, intptr_t lparam, intptr_t* resultado) {
  if (!c || !c->motor) return false;
  // A copy: a delegate may remove itself while it runs.
  const auto delegados = c->motor->delegados;
  for (const auto& [id, delegado] : delegados) {
    if (!delegado) continue;
    if (const auto r = delegado(ventana, mensaje, wparam, lparam)) {
      if (resultado) *resultado = *r;
      return true;
    }
  }
  return false;
}

void* VorellViewGetNativeWindow(VorellViewRef vista) {
  if (!vista) return nullptr;
  return reinterpret_cast<void*>(reinterpret_cast<VistaQt*>(vista)->winId());
}

VorellPluginRegistrarRef VorellEngineGetPluginRegistrar(VorellEngineRef motor, const char* nombre) {
  if (!motor || !nombre) return nullptr;
  auto& r = motor->registradores[nombre];
  if (!r) r = std::make_unique<RegistradorQt>(motor);
  return reinterpret_cast<VorellPluginRegistrarRef>(r.get());
}

void VorellEngineSetNextFrameCallback(VorellEngineRef motor, VorellNextFrameCallback cb, void* datos) {
  if (!motor) return;
  motor->alCuadro = cb;
  motor->datosCuadro = datos;
}

void VorellEngineReloadSystemFonts(VorellEngineRef motor) {
  if (!motor) return;
  QFontDatabase::removeAllApplicationFonts();
  motor->cargarFuentes();
  QEvent cambio(QEvent::ApplicationFontChange);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &cambio);
}

#if !defined(_WIN32)
void VorellViewShow(VorellViewRef vista) {
  if (!vista) return;
  auto* w = reinterpret_cast<VistaQt*>(vista);
  // Normal unless the application already took the window full screen.
  if (w->windowState().testFlag(Qt::WindowFullScreen))
    w->show();
  else
    w->showNormal();
  w->raise();
  w->activateWindow();
}

int VorellRunLoop(void) { return QApplication::exec(); }
#endif

}  // extern "C"
