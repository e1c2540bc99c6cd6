/*
 * Rethrows the exception in flight to sort it by type into a Fallo, logs its detail, and lets a
 * coroutine step fail without stopping its caller.
 */
#include "fallo.h"

#include <exception>

#include "api.h"
#include "tarvelo/plataforma/almacen_seguro.h"
#include "tarvelo/registro.h"

namespace tarvelo {

Fallo falloActual(const char* donde) {
  Fallo f;
  std::string detalle;
  try {
    // With no exception being handled, this bare throw calls std::terminate, which the catch (...)
    // below cannot stop.
    throw;
  } catch (const ApiError& e) {
    f.mensaje = e.mensaje;
    f.status = e.status;
    // Stays false when the server answered, whatever the exception's own flag says.
    f.enviada = e.sinConexion && e.enviada;
    if (e.sinConexion) {
      f.tipo = TipoFallo::sinConexion;
    } else if (e.datos && textoDe(*e.datos, "codigo") == "revocado") {
      f.tipo = TipoFallo::revocado;
    } else {
      f.tipo = TipoFallo::rechazado;
    }
    // A refusal is the server's answer, not a fault of the kiosk: nothing to report.
    if (!e.sinConexion) return f;
    detalle = "sin conexión";
  } catch (const RespuestaInvalida& e) {
    f.tipo = TipoFallo::invalida;
    f.mensaje = e.mensaje;
    f.hecha = e.exitosa;
    detalle = e.what();
  } catch (const ErrorAlmacen& e) {
    f.tipo = TipoFallo::almacen;
    f.mensaje = QStringLiteral("No se pudo guardar en este equipo.");
    detalle = e.what();
  } catch (const std::exception& e) {
    // `tipo` keeps its default, inesperado, here and in the last handler.
    f.mensaje = kRespuestaInesperada;
    detalle = e.what();
  } catch (...) {
    f.mensaje = kRespuestaInesperada;
    detalle = "falla desconocida";
  }
  registrar(f.tipo == TipoFallo::sinConexion ? NivelRegistro::aviso : NivelRegistro::error, "%s: %s", donde,
            detalle.c_str());
  return f;
}

QCoro::Task<> sinDetenerse(QCoro::Task<> paso, const char* donde) {
  try {
    // A failure of `paso` is rethrown by co_await, so the await must sit inside the try.
    co_await std::move(paso);
  } catch (...) {
    falloActual(donde);
  }
}

}  // namespace tarvelo
