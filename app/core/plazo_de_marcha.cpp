#include "plazo_de_marcha.h"

namespace tarvelo {

using namespace std::chrono;

PlazoDeMarcha::PlazoDeMarcha(QObject* padre) : QObject(padre) {
  _tic.setSingleShot(true);
  _tic.setTimerType(Qt::PreciseTimer);
  connect(&_tic, &QTimer::timeout, this, [this] { _revisar(); });
}

void PlazoDeMarcha::iniciar(milliseconds duracion) {
  _duracion = duracion;
  _restante = duration_cast<microseconds>(duracion);
  _activo = true;
  _ultimo = steady_clock::now();
  _programar();
}

void PlazoDeMarcha::detener() {
  _activo = false;
  _tic.stop();
}

milliseconds PlazoDeMarcha::restante() const {
  if (!_activo) return milliseconds(0);
  const auto pasado = duration_cast<microseconds>(steady_clock::now() - _ultimo);
  return duration_cast<milliseconds>(std::max(microseconds(0), _restante - std::min(pasado, _esperado)));
}

// The limit is checked at least every kMayorPaso, so a stall is seen as a gap between two checks.
void PlazoDeMarcha::_programar() {
  _esperado = std::min<microseconds>(_restante, kMayorPaso);
  _tic.start(duration_cast<milliseconds>(_esperado + microseconds(999)));
}

void PlazoDeMarcha::_revisar() {
  if (!_activo) return;
  const auto ahora = steady_clock::now();
  auto paso = duration_cast<microseconds>(ahora - _ultimo);
  _ultimo = ahora;
  // Far later than asked: the process was not running meanwhile; only the expected wait counts.
  if (sinMarcha(paso, _esperado)) paso = _esperado;
  _restante -= paso;
  if (_restante.count() > 0) {
    _programar();
    return;
  }
  _activo = false;
  emit vencido();
}

}  // namespace tarvelo
