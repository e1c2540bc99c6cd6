// A one-shot time limit that counts only the time this process was running. A PC that sleeps or a
// process that stalls (a frozen disk, a debugger, a suspended virtual machine) does not make the
// limit expire the moment it wakes: a result shown just before the stall is still shown for its full
// time afterwards. The request limits of the HTTP layer follow the same rule.
#ifndef TARVELO_CORE_PLAZO_DE_MARCHA_H
#define TARVELO_CORE_PLAZO_DE_MARCHA_H

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace tarvelo {

// A wait that took `paso` where `esperado` was asked for took in time the process did not run (a
// stall, a sleep) when it is later than twice the wait, or more than 250 ms past it. The HTTP layer's
// limits and PlazoDeMarcha leave such time out.
inline bool sinMarcha(std::chrono::microseconds paso, std::chrono::microseconds esperado) {
  return paso > esperado + std::max<std::chrono::microseconds>(esperado, std::chrono::milliseconds(250));
}

class PlazoDeMarcha : public QObject {
  Q_OBJECT
public:
  explicit PlazoDeMarcha(QObject* padre = nullptr);

  // (Re)starts the limit with the whole duration.
  void iniciar(std::chrono::milliseconds duracion);
  void detener();
  bool activo() const { return _activo; }
  std::chrono::milliseconds duracion() const { return _duracion; }
  // Running time still to go.
  std::chrono::milliseconds restante() const;

  // The longest wait between two checks; time the process did not run (sinMarcha) does not count.
  static constexpr std::chrono::milliseconds kMayorPaso{250};

signals:
  void vencido();

private:
  void _revisar();
  void _programar();

  QTimer _tic;
  bool _activo = false;
  std::chrono::milliseconds _duracion{0};
  std::chrono::microseconds _restante{0};
  std::chrono::microseconds _esperado{0};
  std::chrono::steady_clock::time_point _ultimo;
};

}  // namespace tarvelo

#endif
