/*
 * Shows the form for linking again and hands its three texts to a linking flow, which does the
 * work. The flow's signals drive the dialog: a change redraws the busy state and the message, and
 * success accepts the dialog. revincularConCodigo opens it and turns its outcome into the boolean
 * its caller awaits.
 */
#include "revincular.h"

#include "core/servicios.h"
#include "core/tareas.h"
#include "core/vinculacion.h"
#include "teclado_numerico.h"
#include "vincular_page.h"

namespace tarvelo {

DialogoRevincular::DialogoRevincular(QWidget* contexto, Servicios& servicios)
    : DialogoKiosko(contexto, QStringLiteral("Vincular con código nuevo"), 500, false),
      _flujo(new FlujoVinculacion(servicios, TipoVinculacion::nueva, this)) {
  setObjectName(QStringLiteral("DialogoRevincular"));
  auto* c = contenido();
  auto* explicacion =
      crearTexto(QStringLiteral("En el panel: Configuración → Cómo checan → Administrar kioscos → «Vincular otro "
                                "equipo» o «Nuevo código». Escribe aquí el código que te da y define un nuevo "
                                "código de administrador."),
                 "instruccion");
  c->addWidget(explicacion);
  _formulario = new FormularioVinculacion(QStringLiteral("Nuevo código de administrador"), 24, 5, this);
  _codigo = _formulario->codigo();
  _admin = _formulario->admin();
  _confirmacion = _formulario->confirmacion();
  c->addWidget(_formulario);
  _textoAviso = new QLabel(this);
  _textoAviso->setTextFormat(Qt::PlainText);  // the server's own text
  _textoAviso->setObjectName(QStringLiteral("TextoError"));
  _textoAviso->setWordWrap(true);
  c->addWidget(_textoAviso);

  // The keys give up height on a low window, then the explanation, so that the fields, the keys and
  // the buttons fit together.
  ajuste().registrar(Cede::teclas, {.completo = [] { return TecladoNumerico::kAltoTecla; },
                                    .fijar = [this](int v) { _formulario->teclado()->fijarAltoTecla(v); },
                                    .veces = [] { return 4; }});
  // The value serves as a flag here: 1 shows the explanation and 0 hides it, with nothing in
  // between.
  ajuste().registrar(Cede::explicacion,
                     {.completo = [] { return 1; }, .fijar = [explicacion](int v) { explicacion->setVisible(v); }});
  ajuste().registrar(Cede::espacios, {.completo = [] { return 12; },
                                      .fijar =
                                          [this](int v) {
                                            contenido()->setSpacing(v);
                                            // The form's own gap stops at 10: a value of 12 gives
                                            // 12 in the dialog and 10 in the form, while 6 gives 6
                                            // in both.
                                            _formulario->fijarEspacio(qMin(v, 10));
                                          },
                                      .veces = [] { return 3; }});
  ajustarAVentana();

  // "Cancelar" answers no, but never while a link is under way.
  _cancelar = agregarBoton(TipoBoton::Texto, QStringLiteral("Cancelar"), "BotonCancelar");
  _botonVincular = agregarBoton(TipoBoton::Relleno, QStringLiteral("Vincular"), "BotonVincular");

  connect(_flujo, &FlujoVinculacion::cambio, this, &DialogoRevincular::_reconstruir);
  connect(_flujo, &FlujoVinculacion::vinculado, this, &DialogoRevincular::accept);
  connect(_cancelar, &QPushButton::clicked, this, [this] {
    if (!_flujo->ocupado()) reject();
  });
  connect(_botonVincular, &QPushButton::clicked, this, &DialogoRevincular::_vincular);
  connect(_confirmacion->editor(), &QLineEdit::returnPressed, this, &DialogoRevincular::_vincular);
  // The first draw sets the texts and the enabled buttons before any signal has arrived.
  _reconstruir();
}

void DialogoRevincular::_reconstruir() {
  // Compared before the label is touched, because the lines below change its visibility.
  // isVisibleTo answers for the label even while the dialog itself is not on view. Despite its
  // name, the flag is also true when a message goes away.
  const bool crece = _textoAviso->isVisibleTo(this) != _flujo->aviso().has_value();
  _formulario->fijarOcupado(_flujo->ocupado());
  _textoAviso->setVisible(_flujo->aviso().has_value());
  _textoAviso->setText(_flujo->aviso().value_or(QString()));
  _botonVincular->setText(_flujo->ocupado() ? QStringLiteral("Vinculando…") : QStringLiteral("Vincular"));
  _botonVincular->setEnabled(!_flujo->ocupado());
  _cancelar->setEnabled(!_flujo->ocupado());
  // The constructor's own draw skips this, as the dialog is not visible yet.
  if (crece && isVisible()) ajustarAVentana();  // room for the message
}

void DialogoRevincular::_vincular() {
  // The outcome is not read here: it comes back through the flow's cambio and vinculado signals.
  lanzar(_flujo->vincular(_codigo->texto(), _admin->texto(), _confirmacion->texto()), "Vinculación con código nuevo");
}

QCoro::Task<bool> revincularConCodigo(QWidget* contexto, Servicios& servicios) {
  auto espera = abrirDialogo(std::make_unique<DialogoRevincular>(contexto, servicios));
  const std::optional<bool> resultado = co_await std::move(espera);
  // A dialog that ends without an answer leaves the optional empty, which compares unequal to true
  // and so counts as not relinked.
  co_return resultado == true;
}

}  // namespace tarvelo
