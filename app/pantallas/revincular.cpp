#include "revincular.h"

#include "core/servicios.h"
#include "core/tareas.h"
#include "core/vinculacion.h"
#include "vincular_page.h"

namespace tarvelo {

DialogoRevincular::DialogoRevincular(QWidget* contexto, Servicios& servicios)
    : DialogoKiosko(contexto, QStringLiteral("Vincular con código nuevo"), 460, false),
      _flujo(new FlujoVinculacion(servicios, TipoVinculacion::nueva, this)) {
  setObjectName(QStringLiteral("DialogoRevincular"));
  auto* c = contenido();
  c->addWidget(
      crearTexto(QStringLiteral("En el panel: Configuración → Cómo checan → Administrar kioscos → «Vincular otro "
                                "equipo» o «Nuevo código». Escribe aquí el código que te da y define un nuevo "
                                "código de administrador."),
                 "instruccion"));
  _codigo = crearCampoCodigo(QStringLiteral("Código de vinculación"), 24, 5, this);
  _codigo->setObjectName(QStringLiteral("CampoCodigo"));
  c->addWidget(_codigo);
  _admin = crearCampoAdmin(QStringLiteral("Nuevo código de administrador"), this);
  _admin->setObjectName(QStringLiteral("CampoAdmin"));
  c->addWidget(_admin);
  _confirmacion = crearCampoAdmin(QStringLiteral("Repite el código de administrador"), this);
  _confirmacion->setObjectName(QStringLiteral("CampoConfirmacion"));
  c->addWidget(_confirmacion);
  _textoAviso = new QLabel(this);
  _textoAviso->setTextFormat(Qt::PlainText);  // the server's own text
  _textoAviso->setObjectName(QStringLiteral("TextoError"));
  _textoAviso->setWordWrap(true);
  c->addWidget(_textoAviso);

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
  _reconstruir();
}

void DialogoRevincular::_reconstruir() {
  _textoAviso->setVisible(_flujo->aviso().has_value());
  _textoAviso->setText(_flujo->aviso().value_or(QString()));
  _botonVincular->setText(_flujo->ocupado() ? QStringLiteral("Vinculando…") : QStringLiteral("Vincular"));
  _botonVincular->setEnabled(!_flujo->ocupado());
  _cancelar->setEnabled(!_flujo->ocupado());
}

void DialogoRevincular::_vincular() {
  lanzar(_flujo->vincular(_codigo->texto(), _admin->texto(), _confirmacion->texto()), "Vinculación con código nuevo");
}

QCoro::Task<bool> revincularConCodigo(QWidget* contexto, Servicios& servicios) {
  auto espera = abrirDialogo(std::make_unique<DialogoRevincular>(contexto, servicios));
  const std::optional<bool> resultado = co_await std::move(espera);
  co_return resultado == true;
}

}  // namespace tarvelo
