#include "revincular.h"

#include <QPointer>

#include "core/api.h"
#include "core/cola.h"
#include "core/plantilla.h"
#include "core/servicios.h"
#include "core/tareas.h"
#include "core/vinculacion.h"
#include "vincular_page.h"

namespace tarvelo {

DialogoRevincular::DialogoRevincular(QWidget* contexto, Servicios& servicios)
    : DialogoKiosko(contexto, QStringLiteral("Vincular con código nuevo"), 460, false), _servicios(servicios) {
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
  _vincular = agregarBoton(TipoBoton::Relleno, QStringLiteral("Vincular"), "BotonVincular");

  QPointer<DialogoRevincular> yo(this);
  connect(_cancelar, &QPushButton::clicked, this, [yo] {
    if (yo && !yo->_ocupado) yo->reject();
  });
  connect(_vincular, &QPushButton::clicked, this, [yo] {
    if (yo) lanzar(yo->vincular(), "Vinculación con código nuevo");
  });
  connect(_confirmacion->editor(), &QLineEdit::returnPressed, this, [yo] {
    if (yo && !yo->_ocupado) lanzar(yo->vincular(), "Vinculación con código nuevo");
  });
  reconstruir();
}

void DialogoRevincular::reconstruir() {
  _textoAviso->setVisible(_aviso.has_value());
  _textoAviso->setText(_aviso.value_or(QString()));
  _vincular->setText(_ocupado ? QStringLiteral("Vinculando…") : QStringLiteral("Vincular"));
  _vincular->setEnabled(!_ocupado);
  _cancelar->setEnabled(!_ocupado);
}

QCoro::Task<> DialogoRevincular::vincular() {
  if (_ocupado) co_return;
  QPointer<DialogoRevincular> yo(this);
  const QString codigo = _codigo->texto();
  const QString admin = _admin->texto();
  if (auto aviso = revisarCodigos(codigo, admin, _confirmacion->texto())) {
    _aviso = std::move(aviso);
    reconstruir();
    co_return;
  }
  _ocupado = true;
  _aviso.reset();
  reconstruir();

  std::optional<QString> fallo;
  try {
    co_await vincularEquipo(_servicios, codigo, admin, TipoVinculacion::nueva);
  } catch (...) {
    fallo = mensajeDeVinculacion(falloActual("Vinculación con código nuevo"), kNoHayConexion);
  }
  if (fallo) {
    if (!yo) co_return;
    _aviso = std::move(fallo);
    _ocupado = false;
    reconstruir();
    co_return;
  }
  if (yo) yo->accept();
}

QCoro::Task<bool> revincularConCodigo(QWidget* contexto, Servicios& servicios) {
  auto espera = abrirDialogo(std::make_unique<DialogoRevincular>(contexto, servicios));
  const std::optional<bool> resultado = co_await std::move(espera);
  co_return resultado == true;
}

}  // namespace tarvelo
