#include "plantilla.h"

#include "almacen.h"
#include "api.h"
#include "tareas.h"

#include <utility>

namespace tarvelo {
namespace {

const QString kPlantilla = QStringLiteral("plantilla");
const QString kFecha = QStringLiteral("plantillaFecha");

}  // namespace

Plantilla::Plantilla(Almacen& almacen, Api& api, const Reloj& reloj, std::chrono::milliseconds periodo)
    : _almacen(almacen), _api(api), _reloj(reloj) {
  _temporizador.setInterval(periodo);
  connect(&_temporizador, &QTimer::timeout, this, [this] {
    if (!descargando()) lanzar(sincronizar(), "Descarga de la plantilla");
  });
}

QCoro::Task<> Plantilla::iniciar() {
  co_await cargar();
  arrancar();
}

QCoro::Task<> Plantilla::cargar() {
  // The stored list is indexed from its text as it is; text that is not a list of objects reads as
  // an empty list.
  std::optional<std::string> guardada = co_await _almacen.claves().leer(kPlantilla);
  _porNumero = guardada ? IndicePlantilla::deGuardada(std::move(*guardada)) : IndicePlantilla{};
  const auto texto = co_await _almacen.claves().leer(kFecha);
  fecha = texto ? leerIso(QString::fromStdString(*texto)) : std::nullopt;
}

void Plantilla::arrancar() {
  _temporizador.start();
  lanzar(sincronizar(), "Descarga de la plantilla");
}

QCoro::Task<bool> Plantilla::sincronizar() {
  if (!_almacen.vinculado()) co_return false;
  const quint64 numero = ++_pedidas;
  ++_descargas;
  struct Cuenta {
    Plantilla* p;
    ~Cuenta() {
      // Told later, not from inside this download's own unwinding.
      if (--p->_descargas == 0) QMetaObject::invokeMethod(p, &Plantilla::descargaTerminada, Qt::QueuedConnection);
    }
  } cuenta{this};
  std::string cuerpo;
  try {
    // Ended by silence only: a large roster on a slow link is never cut while it still arrives.
    cuerpo = co_await _api.getTexto(QStringLiteral("/kiosko/empleados"), kMaximo, EsperaApi::mientrasLlegue);
  } catch (const ApiError&) {
    co_return false;  // the previous copy stays in use
  } catch (const RespuestaInvalida& e) {
    // Reported by whoever started the download; the log then says what stays in use.
    throw RespuestaInvalida(std::string(e.what()) +
                            " Se conserva la plantilla anterior (empleados: " + std::to_string(total()) + ").");
  }
  if (numero < _vigente) co_return false;  // a download that started later already replaced the roster
  // The answer's text becomes the roster's (the previous one stays until this one is whole), and
  // the store writes that same text: the list is held once, besides the previous roster.
  _porNumero = IndicePlantilla::deRespuesta(std::move(cuerpo));
  _vigente = numero;
  fecha = _reloj.ahora();
  co_await _almacen.claves().escribir(kPlantilla, _porNumero.textoCompartido());
  // Forgotten meanwhile (the PC was unlinked): its date stays out of the emptied store.
  if (numero < _vigente) co_return false;
  co_await _almacen.claves().escribir(kFecha, textoLocal(*fecha).toStdString());
  co_return true;
}

const Json* Plantilla::buscar(const QString& numero) const { return _porNumero.buscar(numero); }

void Plantilla::borrar() {
  _temporizador.stop();
  _porNumero = IndicePlantilla{};
  fecha.reset();
  _vigente = _pedidas + 1;  // a download under way no longer brings back what was forgotten
}

}  // namespace tarvelo
