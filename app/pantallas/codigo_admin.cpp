#include "codigo_admin.h"

#include <QLineEdit>
#include <QPointer>
#include <algorithm>

#include "componentes.h"
#include "core/almacen.h"
#include "core/tareas.h"
#include "core/tema.h"

namespace tarvelo {

QValidator::State ValidadorDigitos::validate(QString& texto, int& pos) const {
  QString antes;
  QString despues;
  for (qsizetype i = 0; i < texto.size(); ++i) {
    const QChar c = texto.at(i);
    if (c < u'0' || c > u'9') continue;  // other scripts' digits are not code digits either
    (i < pos ? antes : despues).append(c);
  }
  const qsizetype sobra = antes.size() + despues.size() - _maximo;
  if (sobra > 0) {
    antes.chop(std::min(sobra, antes.size()));
    despues.truncate(std::max<qsizetype>(0, _maximo - antes.size()));
  }
  texto = antes + despues;
  pos = static_cast<int>(antes.size());
  return Acceptable;
}

// The code dialog; it also runs the whole prompt, as the one part allowed to change the prompt's
// state.
class PreguntaCodigoAdmin : public DialogoKiosko {
public:
  PreguntaCodigoAdmin(QWidget* contexto, const QString& titulo, Servicios& servicios);

  static QCoro::Task<std::optional<bool>> pedir(QPointer<QWidget> contexto, QString titulo, Servicios* servicios);

private:
  void probar();

  Almacen* _almacen;
  Reloj* _reloj;
  std::shared_ptr<EstadoCodigoAdmin> _estado;
  CampoTexto* _campo;
  QLabel* _error;
};

namespace {

constexpr int kAnchoDialogo = 360;
constexpr int kLargoCodigo = 6;

QString claveBloqueo() { return QString::fromLatin1(kClaveBloqueoAdmin); }

std::unique_ptr<DialogoKiosko> crearAvisoBloqueo(QWidget* contexto) {
  auto dialogo = std::make_unique<DialogoKiosko>(contexto, QStringLiteral("Bloqueado"), kAnchoDialogo, true);
  dialogo->setObjectName(QStringLiteral("DialogoBloqueado"));
  auto* texto = crearTexto(QStringLiteral("Demasiados intentos. Espera unos minutos."), 16);
  texto->setObjectName(QStringLiteral("TextoBloqueado"));
  dialogo->contenido()->addWidget(texto);
  auto* cerrar = crearBoton(TipoBoton::Texto, QStringLiteral("Cerrar"), dialogo->tarjeta());
  cerrar->setObjectName(QStringLiteral("BotonCerrar"));
  dialogo->acciones()->addWidget(cerrar);
  QObject::connect(cerrar, &QPushButton::clicked, dialogo.get(), &QDialog::reject);
  return dialogo;
}

}  // namespace

PreguntaCodigoAdmin::PreguntaCodigoAdmin(QWidget* contexto, const QString& titulo, Servicios& servicios)
    : DialogoKiosko(contexto, titulo, kAnchoDialogo, true), _almacen(servicios.almacen),
      _reloj(servicios.reloj), _estado(servicios.codigoAdmin) {
  setObjectName(QStringLiteral("DialogoCodigoAdmin"));

  _campo = new CampoTexto(QStringLiteral("Código de administrador"));
  _campo->setObjectName(QStringLiteral("CampoCodigoAdmin"));
  _campo->ocultarTexto(true);
  QLineEdit* editor = _campo->editor();
  editor->setObjectName(QStringLiteral("EditorCodigoAdmin"));
  // The validator, not maxLength: the line edit would cut a paste to length before the letters are
  // dropped, losing digits.
  editor->setValidator(new ValidadorDigitos(kLargoCodigo, editor));
  editor->setInputMethodHints(editor->inputMethodHints() | Qt::ImhDigitsOnly);
  editor->setContextMenuPolicy(Qt::NoContextMenu);

  _error = crearTexto(QStringLiteral("Código incorrecto."), 14, 700, colores::rojoError);
  _error->setObjectName(QStringLiteral("ErrorCodigoAdmin"));
  _error->hide();

  contenido()->addWidget(_campo);
  contenido()->addWidget(_error);

  auto* cancelar = crearBoton(TipoBoton::Texto, QStringLiteral("Cancelar"), tarjeta());
  cancelar->setObjectName(QStringLiteral("BotonCancelar"));
  auto* entrar = crearBoton(TipoBoton::Relleno, QStringLiteral("Entrar"), tarjeta());
  entrar->setObjectName(QStringLiteral("BotonEntrar"));
  acciones()->addWidget(cancelar);
  acciones()->addWidget(entrar);

  connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
  connect(entrar, &QPushButton::clicked, this, [this] { probar(); });
  connect(editor, &QLineEdit::returnPressed, this, [this] { probar(); });
}

void PreguntaCodigoAdmin::probar() {
  if (!isVisible()) return;  // already answered
  if (_almacen->verificarAdmin(_campo->texto())) {
    _estado->_intentosFallidos = 0;
    accept();
    return;
  }
  _estado->_intentosFallidos += 1;
  if (_estado->_intentosFallidos < kIntentosAntesDeBloquear) {
    _error->show();
    _campo->editor()->clear();
    return;
  }
  // The lock holds in memory at once; the stored copy only has to outlive a restart, so nobody waits
  // for it, and a failed write leaves the lock to this run alone.
  const Instante fin = _reloj->ahora() + kDuracionBloqueoAdmin;
  _estado->_bloqueadoHasta = fin;
  lanzar(_almacen->claves().escribir(claveBloqueo(), textoLocal(fin).toStdString()),
         "Guardar el bloqueo del código de administrador");
  _estado->_intentosFallidos = 0;
  reject();
}

QCoro::Task<std::optional<bool>> PreguntaCodigoAdmin::pedir(QPointer<QWidget> contexto, QString titulo,
                                                            Servicios* s) {
  Servicios& servicios = s ? *s : Servicios::proceso();
  const std::shared_ptr<EstadoCodigoAdmin> estado = servicios.codigoAdmin;

  if (!estado->_bloqueoLeido) {
    // Set first: a failed read is not retried by later prompts.
    estado->_bloqueoLeido = true;
    auto lectura = servicios.almacen->claves().leer(claveBloqueo());
    const std::optional<std::string> valor = co_await std::move(lectura);
    if (valor) {
      const QString texto = QString::fromStdString(*valor);
      if (const auto fin = leerIso(texto)) estado->_bloqueadoHasta = *fin;
    }
  }
  if (!contexto) co_return false;

  if (estado->_bloqueadoHasta && servicios.reloj->ahora() < *estado->_bloqueadoHasta) {
    auto aviso = abrirDialogo(crearAvisoBloqueo(contexto));
    co_await std::move(aviso);
    co_return false;
  }

  auto pregunta = abrirDialogo(std::make_unique<PreguntaCodigoAdmin>(contexto, titulo, servicios));
  const std::optional<bool> resultado = co_await std::move(pregunta);
  co_return resultado;
}

QCoro::Task<std::optional<bool>> pedirCodigoAdmin(QWidget* contexto, QString titulo, Servicios* servicios) {
  return PreguntaCodigoAdmin::pedir(contexto, std::move(titulo), servicios);
}

QCoro::Task<std::optional<bool>> pedirCodigoAdmin(QWidget* contexto, Servicios* servicios) {
  return PreguntaCodigoAdmin::pedir(contexto, QStringLiteral("Administración del kiosko"), servicios);
}

}  // namespace tarvelo
