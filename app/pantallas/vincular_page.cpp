#include "vincular_page.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "ayuda.h"
#include "componentes.h"
#include "core/servicios.h"
#include "core/tareas.h"
#include "core/tema.h"
#include "core/vinculacion.h"
#include "teclado_numerico.h"

namespace tarvelo {

namespace {

// The letters a linking code can hold besides the digits.
const QString kLetrasCodigo = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");

CampoTexto* crearCampoCodigo(const QString& etiqueta, int tamanoLetra, int espaciado, QWidget* padre) {
  auto* campo = new CampoTexto(etiqueta, padre);
  auto* e = campo->editor();
  e->setObjectName(QStringLiteral("EditorCodigo"));
  e->setMaxLength(kLargoCodigoVinculacion);
  e->setAlignment(Qt::AlignCenter);
  e->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
  // Size and weight are the theme's (QLineEdit#EditorCodigo); the spacing is the font's own.
  QFont f = e->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, espaciado);
  e->setFont(f);
  e->setMinimumHeight(tamanoLetra + 20);
  sinTecladoDelSistema(e);
  return campo;
}

CampoTexto* crearCampoAdmin(const QString& etiqueta, QWidget* padre) {
  auto* campo = new CampoTexto(etiqueta, padre);
  campo->ocultarTexto(true);
  campo->editor()->setMaxLength(kDigitosCodigoAdmin);
  campo->editor()->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  sinTecladoDelSistema(campo->editor());
  return campo;
}

}  // namespace

FormularioVinculacion::FormularioVinculacion(const QString& etiquetaAdmin, int tamanoLetra, int espaciado,
                                             QWidget* padre)
    : QWidget(padre) {
  setObjectName(QStringLiteral("FormularioVinculacion"));
  auto* capa = new QVBoxLayout(this);
  capa->setContentsMargins(0, 0, 0, 0);
  capa->setSpacing(10);
  _codigo = crearCampoCodigo(QStringLiteral("Código de vinculación"), tamanoLetra, espaciado, this);
  _codigo->setObjectName(QStringLiteral("CampoCodigo"));
  capa->addWidget(_codigo);
  // Side by side: the keys under them leave no room for a row each on a low window.
  auto* fila = _fila = new QHBoxLayout;
  fila->setSpacing(10);
  _admin = crearCampoAdmin(etiquetaAdmin, this);
  _admin->setObjectName(QStringLiteral("CampoAdmin"));
  fila->addWidget(_admin, 1);
  _confirmacion = crearCampoAdmin(QStringLiteral("Repite el código"), this);
  _confirmacion->setObjectName(QStringLiteral("CampoConfirmacion"));
  _confirmacion->editor()->setAccessibleName(QStringLiteral("Repite el código de administrador"));
  fila->addWidget(_confirmacion, 1);
  capa->addLayout(fila);
  _teclado = new TecladoAlfanumerico(kLetrasCodigo, QStringLiteral("TeclaCodigo"), this);
  capa->addWidget(_teclado, 0, Qt::AlignHCenter);

  connect(_teclado, &TecladoAlfanumerico::caracter, this, [this](QChar c) {
    if (_destino && !_destino->isReadOnly()) _destino->insert(QString(c));
  });
  connect(_teclado, &TecladoAlfanumerico::borrar, this, [this] {
    if (_destino && !_destino->isReadOnly()) _destino->backspace();
  });
  // The field the keys type into follows the focus among the three; elsewhere (a button reached by
  // Tab) it stays where it was.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* ahora) {
    for (auto* campo : {_codigo, _admin, _confirmacion})
      if (ahora == campo->editor()) _escribirEn(campo->editor());
  });
  _escribirEn(_codigo->editor());
}

void FormularioVinculacion::_escribirEn(QLineEdit* campo) {
  if (campo == _destino) return;
  _destino = campo;
  const bool codigo = campo == _codigo->editor();
  _teclado->permitirLetras(codigo);
  // A linking code is mostly letters.
  if (codigo) _teclado->mostrarLetras(true);
}

void FormularioVinculacion::fijarEspacio(int espacio) {
  layout()->setSpacing(espacio);
  _fila->setSpacing(espacio);
}

void FormularioVinculacion::fijarOcupado(bool ocupado) { _teclado->setEnabled(!ocupado); }

VincularPage::VincularPage(Servicios& servicios, std::function<void()> alVincular, QWidget* padre)
    : QWidget(padre), _flujo(new FlujoVinculacion(servicios, TipoVinculacion::primera, this)) {
  setObjectName(QStringLiteral("VincularPage"));
  setAttribute(Qt::WA_StyledBackground);

  auto* exterior = new QVBoxLayout(this);
  exterior->setContentsMargins(0, 0, 0, 0);
  _desplazable = new QScrollArea(this);
  _desplazable->setWidgetResizable(true);
  _desplazable->setFrameShape(QFrame::NoFrame);
  // A tap on the background leaves the keyboard in the field that has it.
  desplazarConElDedo(_desplazable);
  exterior->addWidget(_desplazable);

  auto* lienzo = new QWidget;
  lienzo->setObjectName(QStringLiteral("Lienzo"));
  auto* centro = new QHBoxLayout(lienzo);
  centro->setContentsMargins(24, 16, 24, 72);
  // The texts beside the codes and their keys on a wide window, over them on a tall one.
  _columnas = new QBoxLayout(QBoxLayout::LeftToRight);
  _columnas->setSpacing(32);
  centro->addStretch(1);
  centro->addLayout(_columnas, 100);
  centro->addStretch(1);
  _desplazable->setWidget(lienzo);

  auto* textos = new QWidget(lienzo);
  textos->setMaximumWidth(420);
  textos->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  _capaTextos = new QVBoxLayout(textos);
  _capaTextos->setContentsMargins(0, 0, 0, 0);
  _capaTextos->setSpacing(14);
  _capaTextos->addStretch(1);
  _portada = crearIcono(iconos::reloj, "portada", textos);
  _capaTextos->addWidget(_portada);
  auto* titulo = crearTexto(QStringLiteral("Tarvelo Kiosko"), "tituloVinculacion", textos);
  titulo->setAlignment(Qt::AlignCenter);
  _capaTextos->addWidget(titulo);
  auto* subtitulo = crearTexto(QStringLiteral("Vincula este equipo con tu empresa"), "subtitulo", textos);
  subtitulo->setAlignment(Qt::AlignCenter);
  _capaTextos->addWidget(subtitulo);
  _capaTextos->addWidget(
      crearTexto(QStringLiteral("En el panel: Configuración → Cómo checan → Administrar kioscos → Agregar kiosko. "
                                "Te dará un código de 8 caracteres."),
                 "instruccion", textos));
  _capaTextos->addWidget(
      crearTexto(QStringLiteral("Define el código de administrador de este equipo (6 números). Sirve para salir "
                                "del kiosko o desvincularlo; guárdalo."),
                 "instruccion", textos));
  _capaTextos->addStretch(1);
  _columnas->addWidget(textos, 1);

  auto* codigos = new QWidget(lienzo);
  codigos->setMaximumWidth(520);
  codigos->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* c = new QVBoxLayout(codigos);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(12);
  c->addStretch(1);
  _formulario = new FormularioVinculacion(QStringLiteral("Código de administrador"), 26, 6, codigos);
  _codigo = _formulario->codigo();
  _admin = _formulario->admin();
  _confirmacion = _formulario->confirmacion();
  c->addWidget(_formulario);
  _textoAviso = new QLabel(codigos);
  _textoAviso->setTextFormat(Qt::PlainText);  // the server's own text
  _textoAviso->setObjectName(QStringLiteral("TextoError"));
  _textoAviso->setAlignment(Qt::AlignCenter);
  _textoAviso->setWordWrap(true);
  c->addWidget(_textoAviso);
  _boton = crearBoton(TipoBoton::Relleno, QStringLiteral("Vincular este equipo"), codigos);
  _boton->setObjectName(QStringLiteral("BotonVincular"));
  c->addWidget(_boton);
  c->addStretch(1);
  _columnas->addWidget(codigos, 1);

  _ayuda = crearBoton(TipoBoton::Flotante, QStringLiteral("Ayuda"), this, iconos::ayuda);
  _ayuda->setObjectName(QStringLiteral("BotonAyuda"));

  _ajuste.registrar(Cede::teclas, {.completo = [] { return TecladoNumerico::kAltoTecla; },
                                   .fijar = [this](int v) { _formulario->teclado()->fijarAltoTecla(v); },
                                   .veces = [] { return 4; }});
  _ajuste.registrar(Cede::portada, {.completo = [] { return 1; }, .fijar = [this](int v) { _portada->setVisible(v); }});
  _ajuste.registrar(Cede::espacios, {.completo = [] { return 14; },
                                     .fijar = [this](int v) { _capaTextos->setSpacing(v); },
                                     .veces = [] { return 4; }});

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
  if (_textoAviso->isVisibleTo(this) != _flujo->aviso().has_value()) _ajustarAltura();
  _formulario->fijarOcupado(_flujo->ocupado());
  _textoAviso->setVisible(_flujo->aviso().has_value());
  _textoAviso->setText(_flujo->aviso().value_or(QString()));
  _boton->setText(_flujo->ocupado() ? QStringLiteral("Vinculando…") : QStringLiteral("Vincular este equipo"));
  _boton->setEnabled(!_flujo->ocupado());
}

void VincularPage::_vincular() {
  lanzar(_flujo->vincular(_codigo->texto(), _admin->texto(), _confirmacion->texto()), "Vinculación");
}

void VincularPage::_ajustarAltura() {
  // Once laid out, so what is measured is what is drawn; the keys and the picture give up height in
  // the table's order before the screen has to scroll.
  if (_ajustePendiente) return;
  _ajustePendiente = true;
  QPointer<VincularPage> yo(this);
  QTimer::singleShot(0, this, [yo] {
    if (!yo) return;
    yo->_ajustePendiente = false;
    if (!yo->isVisible()) return;
    yo->_ajuste.ajustar(
        [yo] {
          QWidget* lienzo = yo->_desplazable->widget();
          const int ancho = yo->_desplazable->viewport()->width();
          // The columns' height for the width can fall short of what they take once a message shows
          // under the codes; the larger of the two is what the scroll area gives them.
          const int necesita =
              qMax(lienzo->hasHeightForWidth() ? lienzo->heightForWidth(ancho) : 0, lienzo->sizeHint().height());
          return necesita - yo->_desplazable->viewport()->height();
        },
        [yo] {
          QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
          for (QWidget* w = yo->_formulario->teclado(); w && w != yo; w = w->parentWidget()) {
            w->updateGeometry();
            if (w->layout()) w->layout()->invalidate();
          }
          yo->layout()->invalidate();
          yo->layout()->activate();
        });
  });
}

void VincularPage::resizeEvent(QResizeEvent* evento) {
  QWidget::resizeEvent(evento);
  _columnas->setDirection(width() >= height() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  _ajustarAltura();
  _ayuda->adjustSize();
  _ayuda->move(width() - _ayuda->width() - 16, height() - _ayuda->height() - 16);
  _ayuda->raise();
}

// A keyboard or a badge reader types into the code field from the first moment, without a tap.
void VincularPage::showEvent(QShowEvent* evento) {
  QWidget::showEvent(evento);
  _ajustarAltura();
  _codigo->editor()->setFocus(Qt::OtherFocusReason);
}

}  // namespace tarvelo
