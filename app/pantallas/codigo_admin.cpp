#include "codigo_admin.h"

#include <QLineEdit>
#include <QPointer>
#include <algorithm>

#include "componentes.h"
#include "teclado_numerico.h"
#include "core/acceso_admin.h"
#include "core/almacen.h"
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

// The code dialog; each code typed goes to the lockout rule.
class PreguntaCodigoAdmin : public DialogoKiosko {
public:
  PreguntaCodigoAdmin(QWidget* contexto, const QString& titulo, Servicios& servicios);

  static QCoro::Task<std::optional<bool>> pedir(QPointer<QWidget> contexto, QString titulo, Servicios* servicios);

private:
  void probar();

  Almacen* _almacen;
  const Reloj* _reloj;
  AccesoAdmin* _acceso;
  CampoTexto* _campo;
  QLabel* _error;
  TecladoNumerico* _teclado = nullptr;
};

namespace {

constexpr int kAnchoDialogo = 360;

std::unique_ptr<DialogoKiosko> crearAvisoBloqueo(QWidget* contexto) {
  auto dialogo = std::make_unique<DialogoKiosko>(contexto, QStringLiteral("Bloqueado"), kAnchoDialogo, true);
  dialogo->setObjectName(QStringLiteral("DialogoBloqueado"));
  auto* texto = crearTexto(QStringLiteral("Demasiados intentos. Espera unos minutos."), "cuerpo");
  texto->setObjectName(QStringLiteral("TextoBloqueado"));
  dialogo->contenido()->addWidget(texto);
  dialogo->agregarAccion(TipoBoton::Texto, QStringLiteral("Cerrar"), false, "BotonCerrar");
  return dialogo;
}

}  // namespace

PreguntaCodigoAdmin::PreguntaCodigoAdmin(QWidget* contexto, const QString& titulo, Servicios& servicios)
    : DialogoKiosko(contexto, titulo, kAnchoDialogo, true),
      _almacen(&servicios.almacen),
      _reloj(&servicios.reloj),
      _acceso(&servicios.codigoAdmin) {
  setObjectName(QStringLiteral("DialogoCodigoAdmin"));

  _campo = new CampoTexto(QStringLiteral("Código de administrador"));
  _campo->setObjectName(QStringLiteral("CampoCodigoAdmin"));
  _campo->ocultarTexto(true);
  QLineEdit* editor = _campo->editor();
  editor->setObjectName(QStringLiteral("EditorCodigoAdmin"));
  // The validator, not maxLength: the line edit would cut a paste to length before the letters are
  // dropped, losing digits.
  editor->setValidator(new ValidadorDigitos(kDigitosCodigoAdmin, editor));
  editor->setInputMethodHints(editor->inputMethodHints() | Qt::ImhDigitsOnly);
  editor->setContextMenuPolicy(Qt::NoContextMenu);

  _error = crearTexto(QStringLiteral("Código incorrecto."), "errorFormulario");
  _error->setObjectName(QStringLiteral("ErrorCodigoAdmin"));
  _error->hide();

  // The digits on screen as well: a PC with a touch screen alone can be closed and administered.
  _teclado = new TecladoNumerico(false, tarjeta());
  _teclado->escribirEn(editor);

  contenido()->addWidget(_campo);
  contenido()->addWidget(_error);
  contenido()->addWidget(_teclado, 0, Qt::AlignHCenter);
  // The keys give up height on a low window, so that the field, the keys and the buttons fit together.
  ajuste().registrar(Cede::teclas, {.completo = [] { return TecladoNumerico::kAltoTecla; },
                                    .fijar = [this](int v) { _teclado->fijarAltoTecla(v); },
                                    .veces = [] { return 4; }});
  ajustarAVentana();

  agregarAccion(TipoBoton::Texto, QStringLiteral("Cancelar"), false, "BotonCancelar");
  auto* entrar = agregarBoton(TipoBoton::Relleno, QStringLiteral("Entrar"), "BotonEntrar");

  connect(entrar, &QPushButton::clicked, this, [this] { probar(); });
  connect(editor, &QLineEdit::returnPressed, this, [this] { probar(); });
}

void PreguntaCodigoAdmin::probar() {
  if (!isVisible()) return;  // already answered
  switch (_acceso->probar(*_almacen, _campo->texto(), _reloj->ahora())) {
    case AccesoAdmin::Resultado::Correcto: accept(); return;
    case AccesoAdmin::Resultado::Incorrecto:
      _error->show();
      ajustarAVentana();  // room for the error
      _campo->editor()->clear();
      return;
    case AccesoAdmin::Resultado::Bloqueado:
      // The code that locks it closes the dialog without a message of its own.
      reject();
      return;
  }
}

QCoro::Task<std::optional<bool>> PreguntaCodigoAdmin::pedir(QPointer<QWidget> contexto, QString titulo, Servicios* s) {
  AccesoAdmin* acceso = &s->codigoAdmin;
  auto lectura = acceso->leerBloqueo(s->almacen);
  co_await std::move(lectura);
  if (!contexto) co_return false;

  if (acceso->bloqueado(s->reloj.ahora())) {
    auto aviso = abrirDialogo(crearAvisoBloqueo(contexto));
    co_await std::move(aviso);
    co_return false;
  }

  auto pregunta = abrirDialogo(std::make_unique<PreguntaCodigoAdmin>(contexto, titulo, *s));
  const std::optional<bool> resultado = co_await std::move(pregunta);
  co_return resultado;
}

QCoro::Task<std::optional<bool>> pedirCodigoAdmin(QWidget* contexto, Servicios& servicios, QString titulo) {
  return PreguntaCodigoAdmin::pedir(contexto, std::move(titulo), &servicios);
}

}  // namespace tarvelo
