// Stand-in engine for the Windows tests (see motor_prueba.h).
#include "motor_prueba.h"

#include <shellscalingapi.h>

#include <cstdio>
#include <cstdlib>

#include "vorell/motor.h"
#include "vorell/registrador.h"

namespace {

// Stands in for the engine behind its C interface, using a plain child window as the view and
// noting in g_observado what the host and its plug-ins ask for. The host creates an engine and
// hands it to a view controller, which owns it from then on. A forced redraw posts a private
// message to the view, whose window procedure runs producirCuadro. Plug-ins publish services and
// message delegates through registrars that write into the engine. Destroying the controller
// writes the report, then takes down the window and the engine.
constexpr UINT kProducirCuadro = WM_APP + 0x40;
constexpr wchar_t kClaseVista[] = L"VorellPruebaVista";

vorell_prueba::Observado g_observado;
vorell_prueba::Configuracion g_configuracion;
HINSTANCE g_instancia = nullptr;

LONG WINAPI terminarAlFallar(EXCEPTION_POINTERS*) {
  ::TerminateProcess(::GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

// An unset variable gives a null pointer, which std::string must not be built from, so unset and
// empty read the same.
std::string variable(const char* nombre) {
  const char* valor = std::getenv(nombre);
  return valor ? valor : "";
}

std::wstring variableW(const wchar_t* nombre) {
  const wchar_t* valor = _wgetenv(nombre);
  return valor ? valor : L"";
}

// Two digits per byte, high half first: 0x2F gives "2f". The bytes are read as unsigned so that
// values from 0x80 up cannot become negative indexes.
std::string hex(const void* datos, size_t n) {
  static const char digitos[] = "0123456789abcdef";
  std::string texto;
  const auto* p = static_cast<const unsigned char*>(datos);
  for (size_t i = 0; i < n; ++i) {
    texto += digitos[p[i] >> 4];
    texto += digitos[p[i] & 15];
  }
  return texto;
}
std::string hex(const std::string& s) { return hex(s.data(), s.size()); }
// Encodes the UTF-16 units as they lie in memory, low byte first: L"A" gives "4100".
std::string hex(const std::wstring& s) { return hex(s.data(), s.size() * sizeof(wchar_t)); }

bool mismoRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

struct VorellEngine_;

namespace {

class RegistradorPrueba final : public vorell::Registrador {
public:
  explicit RegistradorPrueba(VorellEngine_* motor) : _motor(motor) {}
  void publicar(const std::string& nombre, std::shared_ptr<void> servicio) override;
  void* vista() override;
  int agregarDelegadoMensajes(DelegadoMensajes delegado) override;
  void quitarDelegadoMensajes(int id) override;

private:
  // Not owned: the engine holds this registrar in its map, so the pointer outlives it.
  VorellEngine_* _motor;
};

}  // namespace

struct VorellEngine_ {
  // Held by pointer because the registrar's address is handed out as a handle and must not change.
  std::map<std::string, std::unique_ptr<RegistradorPrueba>> registradores;
  std::map<std::string, std::shared_ptr<void>> servicios;
  std::vector<std::pair<int, vorell::Registrador::DelegadoMensajes>> delegados;
  // Ids start at 1 and are not reused after a removal.
  int siguienteDelegado = 1;
  VorellNextFrameCallback alCuadro = nullptr;
  void* datosCuadro = nullptr;
  HWND vista = nullptr;
  std::string guion;
  std::wstring informe;

  ~VorellEngine_() {
    // Services go before the registrars they were given.
    servicios.clear();
    // Still filled while the services are destroyed, so a service may remove its own delegate from
    // its destructor.
    delegados.clear();
  }

  void producirCuadro();
  void escribirInforme() const;
};

struct VorellViewController_ {
  VorellEngine_* motor = nullptr;
};

namespace {

// Set once a view controller exists and cleared when that controller is destroyed; an engine
// without a controller is not reachable through servicio() or vista().
VorellEngine_* g_motorVivo = nullptr;

void RegistradorPrueba::publicar(const std::string& nombre, std::shared_ptr<void> servicio) {
  g_observado.servicios.push_back(nombre);
  // A name published twice is listed twice in g_observado, but the later service replaces the
  // earlier one here.
  _motor->servicios[nombre] = std::move(servicio);
}

void* RegistradorPrueba::vista() { return _motor->vista; }

int RegistradorPrueba::agregarDelegadoMensajes(DelegadoMensajes delegado) {
  const int id = _motor->siguienteDelegado++;
  _motor->delegados.emplace_back(id, std::move(delegado));
  return id;
}

void RegistradorPrueba::quitarDelegadoMensajes(int id) {
  auto& d = _motor->delegados;
  for (auto it = d.begin(); it != d.end(); ++it)
    if (it->first == id) {
      d.erase(it);
      // Erasing invalidates the iterator, so the loop must end here. An unknown id changes
      // nothing.
      return;
    }
}

LRESULT CALLBACK procedimientoVista(HWND ventana, UINT mensaje, WPARAM wparam, LPARAM lparam) {
  if (mensaje == kProducirCuadro) {
    // The pointer is stored only after CreateWindowExW returns, so it is still null for messages
    // handled during creation.
    if (auto* motor = reinterpret_cast<VorellEngine_*>(::GetWindowLongPtrW(ventana, GWLP_USERDATA)))
      motor->producirCuadro();
    return 0;
  }
  if (mensaje == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint also validates the dirty area; without it Windows would keep sending WM_PAINT.
    HDC dc = ::BeginPaint(ventana, &ps);
    HBRUSH fondo = ::CreateSolidBrush(RGB(0x0F, 0x27, 0x42));
    ::FillRect(dc, &ps.rcPaint, fondo);
    ::DeleteObject(fondo);
    ::EndPaint(ventana, &ps);
    return 0;
  }
  return ::DefWindowProcW(ventana, mensaje, wparam, lparam);
}

void registrarClaseVista() {
  static bool registrada = false;
  if (registrada) return;
  WNDCLASSW clase{};
  clase.lpfnWndProc = procedimientoVista;
  // The class belongs to this DLL's instance, and the view must be created with the same handle to
  // find it.
  clase.hInstance = g_instancia;
  clase.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  clase.lpszClassName = kClaseVista;
  ::RegisterClassW(&clase);
  registrada = true;
}

}  // namespace

void VorellEngine_::producirCuadro() {
  HWND raiz = ::GetAncestor(vista, GA_ROOT);
  // Read before the count goes up. The counter is global, so "first" means first since the last
  // reiniciar(), not first for this engine.
  const bool primero = g_observado.cuadros == 0;
  ++g_observado.cuadros;
  // Sampled before the callback, which may be what shows the window. A view that is its own root
  // has no host window and counts as not visible.
  if (primero) g_observado.visibleAntesPrimerCuadro = raiz != vista && ::IsWindowVisible(raiz);

  if (alCuadro) {
    // The callback runs once. It is copied and cleared before the call so that it can register
    // another for the next frame without losing it.
    auto callback = alCuadro;
    auto datos = datosCuadro;
    alCuadro = nullptr;
    datosCuadro = nullptr;
    callback(datos);
  }

  if (primero && raiz != vista) {
    g_observado.visibleTrasPrimerCuadro = ::IsWindowVisible(raiz);
    ::GetWindowRect(raiz, &g_observado.ventanaTrasPrimerCuadro);
    // Both rectangles are compared in the root's client coordinates; the mapping treats a RECT as
    // two points. With the client origin at screen (108,131), a view at (108,131)-(908,731)
    // becomes (0,0)-(800,600) and fills an 800 by 600 client area.
    RECT cliente{}, contenido{};
    ::GetClientRect(raiz, &cliente);
    ::GetWindowRect(vista, &contenido);
    ::MapWindowPoints(HWND_DESKTOP, raiz, reinterpret_cast<POINT*>(&contenido), 2);
    g_observado.contenidoLlenaTrasPrimerCuadro = mismoRect(cliente, contenido);
    // Posted, not sent: closing may destroy this engine, which must not happen while its own
    // method is running.
    if (guion == "cerrar") ::PostMessageW(raiz, WM_CLOSE, 0, 0);
  }
}

void VorellEngine_::escribirInforme() const {
  if (informe.empty()) return;
  FILE* f = _wfopen(informe.c_str(), L"wb");
  if (!f) return;
  const auto& o = g_observado;
  // Paths and arguments are written in hex so that line breaks or non-ASCII characters cannot
  // disturb the one-entry-per-line format.
  std::fprintf(f, "ruta_assets=%s\n", hex(o.rutaAssets).c_str());
  std::fprintf(f, "ruta_icu=%s\n", hex(o.rutaIcu).c_str());
  std::fprintf(f, "ruta_modulo=%s\n", hex(o.rutaModulo).c_str());
  std::fprintf(f, "entrada=%s\n", hex(o.entrada).c_str());
  std::fprintf(f, "argumentos_nulos=%d\n", o.listaArgumentosNula ? 1 : 0);
  for (const auto& a : o.argumentos) std::fprintf(f, "argumento=%s\n", hex(a).c_str());
  for (const auto& r : o.registradores) std::fprintf(f, "registrador=%s\n", r.c_str());
  for (const auto& s : o.servicios) std::fprintf(f, "servicio=%s\n", s.c_str());
  std::fprintf(f, "tamano_pedido=%d,%d\n", o.anchoPedido, o.altoPedido);
  std::fprintf(f, "cuadros=%d\n", o.cuadros);
  std::fprintf(f, "visible_antes=%d\n", o.visibleAntesPrimerCuadro ? 1 : 0);
  std::fprintf(f, "visible_despues=%d\n", o.visibleTrasPrimerCuadro ? 1 : 0);
  const RECT& r = o.ventanaTrasPrimerCuadro;
  // Written as left, top, width, height: (100,50)-(900,650) gives 100,50,800,600.
  std::fprintf(f, "ventana=%ld,%ld,%ld,%ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::fprintf(f, "contenido_llena=%d\n", o.contenidoLlenaTrasPrimerCuadro ? 1 : 0);
  std::fclose(f);
}

namespace vorell_prueba {

Observado& observado() { return g_observado; }
Configuracion& configuracion() { return g_configuracion; }

// Leaves a living engine and its services alone; its next frame counts as the first again.
void reiniciar() {
  g_observado = Observado{};
  g_configuracion = Configuracion{};
}

// The caller shares ownership, so a service held by a test can outlive the engine. The type is
// erased, and the caller must cast back to the right one.
std::shared_ptr<void> servicio(const std::string& nombre) {
  if (!g_motorVivo) return nullptr;
  auto it = g_motorVivo->servicios.find(nombre);
  return it == g_motorVivo->servicios.end() ? nullptr : it->second;
}

HWND vista() { return g_motorVivo ? g_motorVivo->vista : nullptr; }

}  // namespace vorell_prueba

extern "C" {

void VorellEngineResyncOutputStreams(void) { ++g_observado.resincronizaciones; }

unsigned int VorellDesktopGetDpiForMonitor(intptr_t monitor) {
  UINT x = 0, y = 0;
  // Falls back to 96, the DPI of 100% scaling.
  if (FAILED(::GetDpiForMonitor(reinterpret_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) return 96;
  return x;
}

VorellEngineRef VorellEngineCreate(const VorellEngineProperties* p) {
  if (!p) return nullptr;
  if (g_configuracion.fallarMotor || variable("VORELL_PRUEBA_FALLAR") == "motor") {
    std::fputs("motor de prueba: no se crea el motor\n", stderr);
    return nullptr;
  }
  auto* motor = new VorellEngine_;
  ++g_observado.motoresCreados;
  g_observado.rutaAssets = p->assets_path ? p->assets_path : L"";
  g_observado.rutaIcu = p->icu_data_path ? p->icu_data_path : L"";
  g_observado.rutaModulo = p->module_path ? p->module_path : L"";
  g_observado.entrada = p->entry_point ? p->entry_point : "";
  // Kept apart because a null list and an empty one both leave argumentos empty.
  g_observado.listaArgumentosNula = p->entry_point_argv == nullptr;
  g_observado.argumentos.clear();
  for (int i = 0; i < p->entry_point_argc && p->entry_point_argv; ++i)
    g_observado.argumentos.emplace_back(p->entry_point_argv[i] ? p->entry_point_argv[i] : "");
  motor->guion = variable("VORELL_PRUEBA_GUION");
  motor->informe = variableW(L"VORELL_PRUEBA_INFORME");
  return motor;
}

// For an engine that has no controller; one handed to a controller is deleted with it and must not
// be destroyed here too. No report is written on this path.
bool VorellEngineDestroy(VorellEngineRef motor) {
  delete motor;
  return true;
}

// Takes ownership of the engine even on failure: when the view cannot be made the engine is
// deleted, so the caller must not use or destroy it after a null result.
VorellViewControllerRef VorellViewControllerCreate(int ancho, int alto, VorellEngineRef motor) {
  if (!motor) return nullptr;
  if (g_configuracion.fallarVista || variable("VORELL_PRUEBA_FALLAR") == "vista") {
    std::fputs("motor de prueba: no se crea la vista\n", stderr);
    delete motor;
    return nullptr;
  }
  registrarClaseVista();
  // Made as a child of the message-only parent; the host moves it into its window.
  motor->vista = ::CreateWindowExW(0, kClaseVista, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, ancho, alto,
                                   HWND_MESSAGE, nullptr, g_instancia, nullptr);
  if (!motor->vista) {
    delete motor;
    return nullptr;
  }
  ::SetWindowLongPtrW(motor->vista, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(motor));
  g_observado.anchoPedido = ancho;
  g_observado.altoPedido = alto;
  ++g_observado.controladoresCreados;
  g_motorVivo = motor;
  auto* controlador = new VorellViewController_;
  controlador->motor = motor;
  return controlador;
}

void VorellViewControllerDestroy(VorellViewControllerRef controlador) {
  if (!controlador) return;
  ++g_observado.controladoresDestruidos;
  if (auto* motor = controlador->motor) {
    motor->escribirInforme();
    // Cleared before the engine goes, so lookups made during teardown get null.
    if (g_motorVivo == motor) g_motorVivo = nullptr;
    // The host's window may already have destroyed the view as its child. The engine is deleted
    // afterwards because the view still points to it.
    if (::IsWindow(motor->vista)) ::DestroyWindow(motor->vista);
    delete motor;
  }
  delete controlador;
}

VorellEngineRef VorellViewControllerGetEngine(VorellViewControllerRef c) { return c ? c->motor : nullptr; }

VorellViewRef VorellViewControllerGetView(VorellViewControllerRef c) {
  // The view handle is the engine pointer itself, which VorellViewGetNativeWindow casts back;
  // there is no separate object to free.
  return (c && c->motor && c->motor->vista) ? reinterpret_cast<VorellViewRef>(c->motor) : nullptr;
}

void VorellViewControllerForceRedraw(VorellViewControllerRef c) {
  // A kiosk that hangs before its first frame: the window never shows.
  if (c && c->motor && c->motor->guion == "sin-cuadro") return;
  // Each call posts its own message, so two calls produce two frames.
  if (c && c->motor && c->motor->vista) ::PostMessageW(c->motor->vista, kProducirCuadro, 0, 0);
}

bool VorellViewControllerHandleTopLevelWindowProc(VorellViewControllerRef c, void* ventana, unsigned int mensaje,
                                                  uintptr_t wparam, intptr_t lparam, intptr_t* resultado) {
  if (!c || !c->motor) return false;
  g_observado.mensajesOfrecidos.push_back(mensaje);
  // A message claimed here does not reach the delegates, though it has already been recorded as
  // offered.
  if (g_configuracion.reclamar && g_configuracion.reclamar->first == mensaje) {
    *resultado = g_configuracion.reclamar->second;
    return true;
  }
  // A copy: a delegate may add or remove delegates.
  const auto delegados = c->motor->delegados;
  // Delegates are asked in the order they were added, and the first to answer ends the round. One
  // removed during the round is still called from the copy.
  for (const auto& [id, delegado] : delegados) {
    if (auto r = delegado(ventana, mensaje, wparam, lparam)) {
      *resultado = *r;
      return true;
    }
  }
  return false;
}

void* VorellViewGetNativeWindow(VorellViewRef vista) {
  return vista ? reinterpret_cast<VorellEngine_*>(vista)->vista : nullptr;
}

VorellPluginRegistrarRef VorellEngineGetPluginRegistrar(VorellEngineRef motor, const char* nombre) {
  if (!motor || !nombre) return nullptr;
  g_observado.registradores.emplace_back(nombre);
  // The same name gets the same registrar back, while each request is recorded.
  auto& r = motor->registradores[nombre];
  if (!r) r = std::make_unique<RegistradorPrueba>(motor);
  // Converted to the base class first, so the handle holds a vorell::Registrador pointer and must
  // be cast back to exactly that type.
  return reinterpret_cast<VorellPluginRegistrarRef>(static_cast<vorell::Registrador*>(r.get()));
}

void VorellEngineSetNextFrameCallback(VorellEngineRef motor, VorellNextFrameCallback callback, void* datos) {
  if (!motor) return;
  // Replaces a callback still waiting; a null one cancels it.
  motor->alCuadro = callback;
  motor->datosCuadro = datos;
}

void VorellEngineReloadSystemFonts(VorellEngineRef motor) {
  if (motor) ++g_observado.recargasFuentes;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE instancia, DWORD motivo, LPVOID) {
  if (motivo == DLL_PROCESS_ATTACH) {
    g_instancia = instancia;
    // A crash must fail the test: under Wine an unhandled one may end with code 0.
    ::SetUnhandledExceptionFilter(terminarAlFallar);
  }
  return TRUE;
}
