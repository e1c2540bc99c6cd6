// A one-shot time limit that counts only the time this process was running. A PC that sleeps or a
// process that stalls (a frozen disk, a debugger, a suspended virtual machine) does not make the
// limit expire the moment it wakes: a result shown just before the stall is still shown for its full
// time afterwards. The request limits of the HTTP layer follow the same rule.
#ifndef TARVELO_CORE_PLAZO_DE_MARCHA_H
#define TARVELO_CORE_PLAZO_DE_MARCHA_H

#include <QObject>
#include <QTimer>
#include <chrono>

namespace tarvelo {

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

  // The longest wait between two checks; a check that comes later than twice its wait (or this long
  // past it) finds time the process did not run, which does not count.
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
