// The scenes tests, benchmarks and the pictures tool share: a PC with every service of its own over a
// store in a temporary folder, the stand-in server with a linked kiosk, a linked kiosk showing its
// screen, and stores that fail, stall or wait at a gate the way a disk can.
#ifndef TARVELO_PRUEBAS_ESCENA_H
#define TARVELO_PRUEBAS_ESCENA_H

#include <QSemaphore>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/servicios.h"
#include "pantallas/kiosko_page.h"
#include "tarvelo/plataforma/almacen_seguro.h"
#include "tarvelo/servidor/servidor.h"

namespace tarvelo::pruebas {

// ---- stores that misbehave -----------------------------------------------------------------------

// Every write of one key fails, as on a full or broken disk; or, with `borrados`, every deletion of it
// (a damaged disk that still lets the key be read and written).
class AlmacenQueFalla : public AlmacenSeguro {
public:
  AlmacenQueFalla(std::shared_ptr<AlmacenSeguro> real, std::string clave, bool borrados = false);
  std::optional<std::string> leer(const std::string& c) override;
  void escribir(const std::string& c, const std::string& v) override;
  void borrar(const std::string& c) override;
  void borrarTodo() override;
  std::string apartar() override { return _real->apartar(); }

private:
  std::shared_ptr<AlmacenSeguro> _real;
  std::string _clave;
  bool _borrados;
};

// Reads that wait until the test lets them go (so start-up stays unfinished meanwhile), reads that
// fail, and slow writes.
class AlmacenLento final : public AlmacenSeguro {
public:
  explicit AlmacenLento(std::shared_ptr<AlmacenSeguro> real) : _real(std::move(real)) {}
  void retenerLecturas() { _retenidas = true; }
  void soltarLecturas();
  bool lecturaEsperando() const { return _esperando; }
  void escriturasLentas(std::chrono::milliseconds demora) { _demora = demora; }
  void fallarLecturas(bool fallar) { _fallar = fallar; }

  std::optional<std::string> leer(const std::string& clave) override;
  void escribir(const std::string& clave, const std::string& valor) override;
  void borrar(const std::string& clave) override { _real->borrar(clave); }
  void borrarTodo() override { _real->borrarTodo(); }
  std::string apartar() override { return _real->apartar(); }

private:
  std::shared_ptr<AlmacenSeguro> _real;
  std::mutex _m;
  std::condition_variable _cambio;
  std::atomic<bool> _retenidas = false;
  std::atomic<bool> _esperando = false;
  std::atomic<bool> _fallar = false;
  std::atomic<std::chrono::milliseconds> _demora{std::chrono::milliseconds(0)};
};

// Reads wait until the test opens the gate, to act while a read is under way.
class AlmacenConPuerta : public AlmacenSeguro {
public:
  explicit AlmacenConPuerta(std::shared_ptr<AlmacenSeguro> real) : _real(std::move(real)) {}
  void abrir() { _puerta.release(1000); }
  std::optional<std::string> leer(const std::string& clave) override;
  void escribir(const std::string& c, const std::string& v) override { _real->escribir(c, v); }
  void borrar(const std::string& c) override { _real->borrar(c); }
  void borrarTodo() override { _real->borrarTodo(); }
  std::string apartar() override { return _real->apartar(); }

private:
  std::shared_ptr<AlmacenSeguro> _real;
  QSemaphore _puerta;
};

// ---- sounds --------------------------------------------------------------------------------------

// A player that notes every sound it is asked for and plays none; with `falla` set, every sound fails
// with that text, as a missing file does.
class SonidosAnotados final : public ReproductorSonidos {
public:
  std::vector<Sonido> pedidos;
  std::string falla;
  void reproducir(Sonido sonido) override {
    pedidos.push_back(sonido);
    if (!falla.empty()) throw ErrorPlataforma(falla);
  }
};

// ---- a PC ----------------------------------------------------------------------------------------

struct OpcionesPc {
  // The server's origin; by default a port that refuses at once.
  QString origen;
  // The store's folder; by default a temporary one of its own.
  QString carpeta;
  // A stored device token (the link's other keys stay empty), also given to the server client.
  std::optional<QString> token;
  // Puts a store that misbehaves in front of the real one.
  std::function<std::shared_ptr<AlmacenSeguro>(std::shared_ptr<AlmacenSeguro>)> envolver;
  std::chrono::milliseconds conexion{2000};
  std::chrono::milliseconds silencio{5000};
  const Reloj* reloj = nullptr;
  // The platform's processes, for the updater; none by default (a test must not end itself).
  std::shared_ptr<Procesos> procesos;
  // The player of the check-in's sounds; none by default (tests are silent).
  std::shared_ptr<ReproductorSonidos> sonidos;
  // The queue's and the roster's own timers wait an hour, so only what a test does sends or downloads.
  bool periodosLargos = true;
  // Or they run at these periods (when set, over `periodosLargos`).
  std::optional<std::chrono::milliseconds> periodoCola, periodoPlantilla;
};

// Every service of a kiosk over a store in a folder of its own.
class PcDePrueba {
public:
  explicit PcDePrueba(OpcionesPc opciones = {});
  // Waits for the store's pending writes and for a send or a download under way before the services go.
  ~PcDePrueba();

  Servicios& servicios() { return *_s; }
  Servicios* operator->() { return _s.get(); }
  std::string carpeta() const { return _ruta.toStdString(); }
  // The real store, under whatever misbehaving one the options put in front of it.
  const std::shared_ptr<AlmacenSeguro>& seguro() const { return _seguro; }

private:
  QTemporaryDir _carpeta;
  QString _ruta;
  std::shared_ptr<AlmacenSeguro> _seguro;
  std::unique_ptr<Servicios> _s;
};

// ---- the stand-in server -------------------------------------------------------------------------

// A POST to the stand-in, as another program would make it; throws when it does not succeed.
Json pedir(const std::string& origen, const std::string& ruta, const Json& cuerpo, const std::string& token = {});

// The stand-in server in this process, with a kiosk linked to it and one employee who has accepted
// the agreement (offline records need that).
struct ServidorVinculado {
  servidor::Servidor srv;
  std::string token;
  std::string numero;
  std::string pin;

  ServidorVinculado();
  QString origen() const { return QString::fromStdString(srv.origen()); }
  // Links (or, with the kiosk's current token, relinks) with a fresh code.
  std::string vincular(const std::string& tokenActual = {});
};

// ---- a linked kiosk on its screen ----------------------------------------------------------------

struct OpcionesKiosko {
  OpcionesPc pc;
  DuracionesKiosko duraciones;
  QSize tamano{1280, 720};
  bool mostrar = true;
};

// A PC linked to the server at `pc.origen` with `pc.token`, showing the kiosk screen in a window of its
// own.
class KioskoEnVentana {
public:
  explicit KioskoEnVentana(OpcionesKiosko opciones);
  ~KioskoEnVentana();

  Servicios& servicios() { return _pc.servicios(); }
  PcDePrueba& pc() { return _pc; }
  QWidget* ventana() const { return _ventana.get(); }
  KioskoPage* pagina() const { return _pagina; }
  FlujoChecada& flujo() const { return _pagina->flujo(); }
  template <typename T = QWidget>
  T* w(const char* nombre) const {
    return _ventana->findChild<T*>(QLatin1String(nombre));
  }

private:
  PcDePrueba _pc;
  std::unique_ptr<QWidget> _ventana;
  KioskoPage* _pagina = nullptr;
};

// Loads the fonts the package ships (the text face and the icons), as the engine does at start.
void cargarFuentes();

// Spins the event loop until `listo` or the limit; whether it became true.
bool esperar(const std::function<bool()>& listo, std::chrono::milliseconds limite = std::chrono::seconds(10));

}  // namespace tarvelo::pruebas

#endif
