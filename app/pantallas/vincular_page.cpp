#include "vincular_page.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ayuda.h"
#include "componentes.h"
#include "core/servicios.h"
#include "core/tareas.h"
#include "core/tema.h"
#include "core/vinculacion.h"

namespace tarvelo {

CampoTexto* crearCampoCodigo(const QString& etiqueta, int tamanoLetra, int espaciado, QWidget* padre) {
  auto* campo = new CampoTexto(etiqueta, padre);
  auto* e = campo->editor();
  e->setObjectName(QStringLiteral("EditorCodigo"));
  e->setMaxLength(8);
  e->setAlignment(Qt::AlignCenter);
  e->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
  // Size and weight are the theme's (QLineEdit#EditorCodigo); the spacing is the font's own.
  QFont f = e->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, espaciado);
  e->setFont(f);
  e->setMinimumHeight(tamanoLetra + 20);
  return campo;
}

CampoTexto* crearCampoAdmin(const QString& etiqueta, QWidget* padre) {
  auto* campo = new CampoTexto(etiqueta, padre);
  campo->ocultarTexto(true);
  campo->editor()->setMaxLength(6);
  campo->editor()->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  return campo;
}

VincularPage::VincularPage(Servicios& servicios, std::function<void()> alVincular, QWidget* padre)
    : QWidget(padre), _flujo(new FlujoVinculacion(servicios, TipoVinculacion::primera, this)) {
  setObjectName(QStringLiteral("VincularPage"));
  setAttribute(Qt::WA_StyledBackground);

  auto* exterior = new QVBoxLayout(this);
  exterior->setContentsMargins(0, 0, 0, 0);
  auto* desplazable = new QScrollArea(this);
  desplazable->setWidgetResizable(true);
  desplazable->setFrameShape(QFrame::NoFrame);
  // A tap on the background leaves the keyboard in the field that has it.
  desplazarConElDedo(desplazable);
  exterior->addWidget(desplazable);

  auto* lienzo = new QWidget;
  lienzo->setObjectName(QStringLiteral("Lienzo"));
  auto* centro = new QHBoxLayout(lienzo);
  centro->setContentsMargins(24, 16, 24, 72);
  auto* columna = new QWidget(lienzo);
  columna->setMaximumWidth(520);
  columna->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  centro->addStretch(1);
  centro->addWidget(columna, 100);
  centro->addStretch(1);
  desplazable->setWidget(lienzo);

  auto* c = new QVBoxLayout(columna);
  c->setSpacing(14);
  c->addStretch(1);
  auto* icono = crearIcono(iconos::reloj, "portada", columna);
  c->addWidget(icono);
  auto* titulo = crearTexto(QStringLiteral("Tarvelo Kiosko"), "tituloVinculacion", columna);
  titulo->setAlignment(Qt::AlignCenter);
  c->addWidget(titulo);
  auto* subtitulo = crearTexto(QStringLiteral("Vincula este equipo con tu empresa"), "subtitulo", columna);
  subtitulo->setAlignment(Qt::AlignCenter);
  c->addWidget(subtitulo);
  c->addSpacing(8);
  c->addWidget(
      crearTexto(QStringLiteral("En el panel: Configuración → Cómo checan → Administrar kioscos → Agregar kiosko. "
                                "Te dará un código de 8 caracteres."),
                 "instruccion", columna));
  _codigo = crearCampoCodigo(QStringLiteral("Código de vinculación"), 26, 6, columna);
  _codigo->setObjectName(QStringLiteral("CampoCodigo"));
  c->addWidget(_codigo);
  c->addWidget(
      crearTexto(QStringLiteral("Define el código de administrador de este equipo (6 números). Sirve para salir "
                                "del kiosko o desvincularlo; guárdalo."),
                 "instruccion", columna));
  _admin = crearCampoAdmin(QStringLiteral("Código de administrador"), columna);
  _admin->setObjectName(QStringLiteral("CampoAdmin"));
  c->addWidget(_admin);
  _confirmacion = crearCampoAdmin(QStringLiteral("Repite el código de administrador"), columna);
  _confirmacion->setObjectName(QStringLiteral("CampoConfirmacion"));
  c->addWidget(_confirmacion);
  _textoAviso = new QLabel(columna);
  _textoAviso->setTextFormat(Qt::PlainText);  // the server's own text
  _textoAviso->setObjectName(QStringLiteral("TextoError"));
  _textoAviso->setAlignment(Qt::AlignCenter);
  _textoAviso->setWordWrap(true);
  c->addWidget(_textoAviso);
  _boton = crearBoton(TipoBoton::Relleno, QStringLiteral("Vincular este equipo"), columna);
  _boton->setObjectName(QStringLiteral("BotonVincular"));
  c->addWidget(_boton);
  c->addStretch(1);

  _ayuda = crearBoton(TipoBoton::Flotante, QStringLiteral("Ayuda"), this, iconos::ayuda);
  _ayuda->setObjectName(QStringLiteral("BotonAyuda"));

  connect(_flujo, &FlujoVinculacion::cambio, this, &VincularPage::_reconstruir);
  // The flow stays busy until the shell replaces this screen with the kiosk screen.
  connect(_flujo, &FlujoVinculacion::vinculado, this, [alVincular = std::move(alVincular)] {
    if (alVincular) alVincular();
  });
  connect(_boton, &QPushButton::clicked, this, &VincularPage::_vincular);
  connect(_confirmacion->editor(), &QLineEdit::returnPressed, this, &VincularPage::_vincular);
  QPointer<VincularPage> yo(this);
  connect(_ayuda, &QPushButton::clicked, this, [yo] {
    if (yo) lanzar(mostrarAyuda(yo, false), "Ayuda");
  });
  _reconstruir();
}

void VincularPage::_reconstruir() {
  _textoAviso->setVisible(_flujo->aviso().has_value());
  _textoAviso->setText(_flujo->aviso().value_or(QString()));
  _boton->setText(_flujo->ocupado() ? QStringLiteral("Vinculando…") : QStringLiteral("Vincular este equipo"));
  _boton->setEnabled(!_flujo->ocupado());
}

void VincularPage::_vincular() {
  lanzar(_flujo->vincular(_codigo->texto(), _admin->texto(), _confirmacion->texto()), "Vinculación");
}

void VincularPage::resizeEvent(QResizeEvent* evento) {
  QWidget::resizeEvent(evento);
  _ayuda->adjustSize();
  _ayuda->move(width() - _ayuda->width() - 16, height() - _ayuda->height() - 16);
  _ayuda->raise();
}

// A keyboard or a badge reader types into the code field from the first moment, without a tap.
void VincularPage::showEvent(QShowEvent* evento) {
  QWidget::showEvent(evento);
  _codigo->editor()->setFocus(Qt::OtherFocusReason);
}

}  // namespace tarvelo
