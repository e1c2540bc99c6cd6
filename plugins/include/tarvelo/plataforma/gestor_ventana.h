// Window management of the main window, as the application shell needs it.
#ifndef TARVELO_PLATAFORMA_GESTOR_VENTANA_H
#define TARVELO_PLATAFORMA_GESTOR_VENTANA_H

#include <functional>
#include <string>

namespace tarvelo {

struct OpcionesVentana {
  int anchoMinimo = 0;  // logical pixels
  int altoMinimo = 0;
  std::string titulo;  // UTF-8
};

// Every call runs on the UI thread and takes effect before it returns.
class GestorVentana {
public:
  virtual ~GestorVentana() = default;

  // Applies the options, then calls listo (later, from the event loop) and returns at once.
  virtual void esperarListo(const OpcionesVentana& opciones, std::function<void()> listo) = 0;

  virtual void pantallaCompleta(bool activa) = 0;
  virtual bool esPantallaCompleta() const = 0;

  // While on, a close request of the user (close button, Alt+F4, system menu) does not close the
  // window; the listeners are told instead.
  virtual void prevenirCierre(bool activa) = 0;
  virtual bool cierrePrevenido() const = 0;

  virtual void mostrar() = 0;
  virtual void enfocar() = 0;
  virtual bool visible() const = 0;

  // Closes the window as the application's own decision (not subject to close prevention).
  virtual void cerrar() = 0;

  // Close requests while prevention is on. A request made while nobody listens (the application is
  // still starting) is kept and told to the first listener added.
  virtual int agregarOyenteCierre(std::function<void()> oyente) = 0;
  virtual void quitarOyenteCierre(int id) = 0;

  // The system ends the application: SIGTERM, SIGHUP or SIGINT on Linux, the end of the session on
  // Windows (log-off, shutdown, a restart for updates). Close prevention does not hold it back. The
  // listeners run on the UI thread and return once nothing would be lost; then the application ends
  // with exit code 0 (on Windows the system ends the process once the session has ended). On Linux a
  // request made while nobody listens is kept for the first listener added.
  virtual int agregarOyenteFin(std::function<void()> oyente) = 0;
  virtual void quitarOyenteFin(int id) = 0;
};

inline constexpr const char* kServicioGestorVentana = "gestor_ventana";

}  // namespace tarvelo

#endif
