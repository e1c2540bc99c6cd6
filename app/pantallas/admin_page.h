// The administration screen, opened from the kiosk screen with the administrator code: what this PC
// is linked to and which version it runs, a pending update, the deactivation warning, the cached
// employee list, the records waiting to be sent and those the server refused, the switch of the
// check-in's sounds; and the actions to send now, unlink this PC, close the application and go back
// to the kiosk.
#ifndef TARVELO_PANTALLAS_ADMIN_PAGE_H
#define TARVELO_PANTALLAS_ADMIN_PAGE_H

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "plataforma/plataforma.h"

namespace tarvelo {

class Servicios;

// "1.0.1 (2)" for version "1.0.1" and build "2"; the version alone when there is no build number.
QString textoVersion(const VersionAplicacion& version);

// The name of the system this build runs on, as the screen shows it: "Linux" or "Windows".
QString nombreSistema();

// The most refused records the expanded list shows; the newest ones.
inline constexpr int kRechazadosVisibles = 30;

class AdminPage : public QWidget {
  Q_OBJECT
public:
  // `alDesvincular` runs after a successful unlink, once every page above the first is closed.
  AdminPage(Servicios& servicios, std::function<void()> alDesvincular, QWidget* padre = nullptr);

  const QString& version() const { return _version; }
  bool enviando() const { return _enviando; }
  bool desvinculando() const { return _desvinculando; }
  const std::optional<QString>& mensajeEnvio() const { return _mensajeEnvio; }

private:
  QCoro::Task<> _sincronizar();  // "Enviar ahora"
  QCoro::Task<> _desvincular();  // "Desvincular este equipo", confirmation first
  QCoro::Task<> _guardarSonidos(bool activos);  // the switch, kept in the store
  void _leerVersion();
  void _reconstruir();  // everything but the update card
  void _reconstruirActualizacion();  // the update card alone
  void _reconstruirRechazados();
  void _cerrar();  // back to the kiosk screen

  Servicios& _servicios;
  std::function<void()> _alDesvincular;

  QString _version;
  std::optional<QString> _fallida;  // the update that did not install, once the platform has answered
  bool _enviando = false;
  std::optional<QString> _mensajeEnvio;
  bool _desvinculando = false;  // the unlink's steps are under way
  bool _rechazadosAbiertos = false;  // the refused records' card is expanded
  std::optional<bool> _sonidosPedidos;  // the switch's new state while the store keeps it
  bool _falloSonidos = false;  // the last change could not be kept

  QLabel* _empresa;
  QLabel* _detalleVinculo;
  QLabel* _actualizacionFallida;
  QFrame* _actualizacion;
  QFrame* _desactivado;
  QLabel* _tituloPlantilla;
  QLabel* _detallePlantilla;
  QLabel* _tituloPendientes;
  QLabel* _detallePendientes;
  QPushButton* _enviar;
  QFrame* _rechazados;
  QPushButton* _cabeceraRechazados;
  QLabel* _tituloRechazados;
  QLabel* _flechaRechazados;
  QWidget* _listaRechazados;
  QPushButton* _interruptorSonidos;
  QLabel* _iconoSonidos;
  QLabel* _errorSonidos;
  QPushButton* _desvincularBoton;
  QLabel* _errorDesvincular;
  // Ways out of the screen, held while an unlink runs.
  QPushButton* _atras;
  QPushButton* _volver;
  QPushButton* _cerrarApp;
  std::optional<QString> _mensajeDesvincular;
};

// What the administrator gesture opens: the administrator code over `pantalla` and, with the right
// code and `pantalla` still shown, the administration screen pushed over it. `alCerrar` runs once that
// screen has closed, when `pantalla` is again the one shown.
QCoro::Task<> abrirAdministracion(QPointer<QWidget> pantalla, Servicios& servicios, std::function<void()> alDesvincular,
                                  std::function<void()> alCerrar);

}  // namespace tarvelo

#endif
