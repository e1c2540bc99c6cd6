#include "componentes.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <qcoro/qcorosignal.h>

#include "core/tema.h"

namespace tarvelo {

CampoTexto::CampoTexto(const QString& etiqueta, QWidget* padre) : QFrame(padre) {
  setObjectName(QStringLiteral("MarcoCampo"));
  auto* capa = new QVBoxLayout(this);
  capa->setContentsMargins(16, 6, 16, 8);
  capa->setSpacing(0);
  _etiqueta = new QLabel(etiqueta, this);
  _etiqueta->setObjectName(QStringLiteral("EtiquetaCampo"));
  // The floating label keeps its place when hidden, so the field does not jump.
  auto politica = _etiqueta->sizePolicy();
  politica.setRetainSizeWhenHidden(true);
  _etiqueta->setSizePolicy(politica);
  _editor = new QLineEdit(this);
  // A screen reader names the field by its label, whether the label floats or sits inside as a hint.
  _editor->setAccessibleName(etiqueta);
  _etiqueta->setBuddy(_editor);
  _editor->setPlaceholderText(etiqueta);
  _editor->setMinimumHeight(36);
  _editor->installEventFilter(this);
  capa->addWidget(_etiqueta);
  capa->addWidget(_editor);
  setFocusProxy(_editor);
  connect(_editor, &QLineEdit::textChanged, this, [this] { actualizar(); });
  actualizar();
}

void CampoTexto::ocultarTexto(bool ocultar) { _editor->setEchoMode(ocultar ? QLineEdit::Password : QLineEdit::Normal); }

bool CampoTexto::eventFilter(QObject* objeto, QEvent* evento) {
  if (objeto == _editor && (evento->type() == QEvent::FocusIn || evento->type() == QEvent::FocusOut)) actualizar();
  return QFrame::eventFilter(objeto, evento);
}

void CampoTexto::actualizar() {
  const bool foco = _editor->hasFocus();
  const bool flotante = foco || !_editor->text().isEmpty();
  _etiqueta->setVisible(flotante);
  // With the label above, the hint inside would say the same twice.
  _editor->setPlaceholderText(flotante ? QString() : _etiqueta->text());
  if (property("foco").toBool() != foco) {
    setProperty("foco", foco);
    style()->unpolish(this);
    style()->polish(this);
    _etiqueta->style()->unpolish(_etiqueta);
    _etiqueta->style()->polish(_etiqueta);
  }
}

namespace {
// A button whose icon and label sit in a layout of its own. It asks for the room that layout needs
// each time it is measured, so always in the fonts the style sheet gave its label, also after the
// style is applied anew. A width fixed when the button is made is taken before the style applies,
// and the style's min-width replaces it whenever the style is applied again.
class BotonConCapa final : public QPushButton {
public:
  using QPushButton::QPushButton;
  QSize sizeHint() const override {
    const QSize propio = QPushButton::sizeHint();
    return layout() ? propio.expandedTo(layout()->totalSizeHint()) : propio;
  }
  QSize minimumSizeHint() const override {
    const QSize propio = QPushButton::minimumSizeHint();
    return layout() ? propio.expandedTo(layout()->totalMinimumSize()) : propio;
  }
};
}  // namespace

QPushButton* crearBoton(TipoBoton tipo, const QString& texto, QWidget* padre, char16_t icono) {
  // A button with a text of its own is measured by Qt from that text, after the style applies.
  QPushButton* boton = icono != 0 ? new BotonConCapa(padre) : new QPushButton(padre);
  static const char* nombres[] = {"relleno", "contorno", "texto", "flotante"};
  boton->setProperty("tipo", nombres[static_cast<int>(tipo)]);
  boton->setCursor(Qt::PointingHandCursor);
  // Enter belongs to the field the user is typing in, never to a default button.
  boton->setAutoDefault(false);
  if (icono != 0) {
    // The icon is drawn from the icon font, beside the label.
    auto* capa = new QHBoxLayout(boton);
    capa->setContentsMargins(20, 0, 20, 0);
    capa->setSpacing(8);
    const bool claro = tipo == TipoBoton::Relleno || tipo == TipoBoton::Flotante;
    const QColor color = temaKiosko().color(claro ? "onPrimary" : "marino");
    auto* simbolo = crearIcono(icono, 22, color, boton);
    simbolo->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* etiqueta = new QLabel(texto, boton);
    etiqueta->setTextFormat(Qt::PlainText);
    etiqueta->setObjectName(QStringLiteral("EtiquetaBoton"));
    etiqueta->setAttribute(Qt::WA_TransparentForMouseEvents);
    capa->addWidget(simbolo);
    capa->addWidget(etiqueta);
    boton->setAccessibleName(texto);
    boton->setText(QString());
  } else {
    boton->setText(texto);
  }
  return boton;
}

namespace {

// What a screen reader gets for an icon: nothing to read, and not shown.
class IconoAccesible : public QAccessibleWidget {
public:
  explicit IconoAccesible(QWidget* w) : QAccessibleWidget(w, QAccessible::NoRole) {}
  QString text(QAccessible::Text) const override { return {}; }
  QAccessible::State state() const override {
    QAccessible::State estado = QAccessibleWidget::state();
    estado.invisible = true;
    estado.focusable = false;
    return estado;
  }
};

QAccessibleInterface* fabricaAccesible(const QString& clase, QObject* objeto) {
  if (clase == QLatin1String("tarvelo::Icono") && objeto && objeto->isWidgetType())
    return new IconoAccesible(static_cast<QWidget*>(objeto));
  return nullptr;
}

}  // namespace

Icono::Icono(char16_t codigo, QWidget* padre) : QLabel(textoIcono(codigo), padre) {
  static const bool instalada = (QAccessible::installFactory(fabricaAccesible), true);
  (void)instalada;
  setObjectName(QStringLiteral("Icono"));
  setAlignment(Qt::AlignCenter);
}

QLabel* crearIcono(char16_t codigo, int tamano, const QColor& color, QWidget* padre) {
  auto* etiqueta = new Icono(codigo, padre);
  // Through the style sheet: the application's style sheet would override a font set on the widget.
  etiqueta->setStyleSheet(
      QStringLiteral("font-family: 'Material Icons'; font-size: %1px; color: %2; background: transparent;")
          .arg(tamano)
          .arg(color.name()));
  return etiqueta;
}

QLabel* crearTexto(const QString& texto, int tamano, int peso, const QColor& color, QWidget* padre) {
  auto* etiqueta = new QLabel(texto, padre);
  // Never read as markup: labels carry names and messages that come from outside.
  etiqueta->setTextFormat(Qt::PlainText);
  QString estilo = QStringLiteral("font-size: %1px; font-weight: %2;").arg(tamano).arg(peso);
  if (color.isValid()) estilo += QStringLiteral(" color: %1;").arg(color.name());
  etiqueta->setStyleSheet(estilo);
  etiqueta->setWordWrap(true);
  return etiqueta;
}

namespace {
// The dialog's content: it asks for the room its content needs now (a scroll area otherwise keeps the
// size it first measured, and an error shown under a field would stay out of sight), up to the
// height at which it starts to scroll.
class ContenidoDesplazable : public QScrollArea {
public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    if (!widget()) return QScrollArea::sizeHint();
    const int h = fontMetrics().height();
    const int marco = 2 * frameWidth();
    return (widget()->sizeHint() + QSize(marco, marco)).boundedTo(QSize(36 * h, 24 * h));
  }
};
}  // namespace

DialogoKiosko::DialogoKiosko(QWidget* contexto, const QString& titulo, int anchoMaximo, bool cerrarAlTocarFuera)
    : QDialog(contexto ? contexto->window() : nullptr),
      _anchoMaximo(anchoMaximo),
      _cerrarAlTocarFuera(cerrarAlTocarFuera) {
  _ventana = contexto ? contexto->window() : nullptr;
  // Drawn inside the application's window rather than as a window of its own: the scrim needs no
  // compositor, and a full-screen kiosk never shows a second window.
  if (_ventana) setWindowFlags(Qt::Widget);
  setAttribute(Qt::WA_StyledBackground, false);
  setObjectName(QStringLiteral("Dialogo"));

  auto* capaExterior = new QVBoxLayout(this);
  capaExterior->setContentsMargins(24, 24, 24, 24);
  capaExterior->setAlignment(Qt::AlignCenter);

  _tarjeta = new QFrame(this);
  _tarjeta->setObjectName(QStringLiteral("TarjetaDialogo"));
  _tarjeta->setMaximumWidth(anchoMaximo + 48);
  _tarjeta->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  capaExterior->addWidget(_tarjeta, 0, Qt::AlignCenter);

  auto* capaTarjeta = new QVBoxLayout(_tarjeta);
  capaTarjeta->setContentsMargins(24, 24, 24, 20);
  capaTarjeta->setSpacing(16);
  _titulo = new QLabel(titulo, _tarjeta);
  _titulo->setTextFormat(Qt::PlainText);
  _titulo->setObjectName(QStringLiteral("TituloDialogo"));
  _titulo->setWordWrap(true);
  capaTarjeta->addWidget(_titulo);

  auto* desplazable = new ContenidoDesplazable(_tarjeta);
  _desplazable = desplazable;
  desplazable->setObjectName(QStringLiteral("ContenidoDialogo"));
  desplazable->setWidgetResizable(true);
  desplazable->setFrameShape(QFrame::NoFrame);
  desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* interior = new QWidget(desplazable);
  interior->setObjectName(QStringLiteral("InteriorDialogo"));
  interior->setMaximumWidth(anchoMaximo);
  interior->setMinimumWidth(qMin(anchoMaximo, 280));
  _contenido = new QVBoxLayout(interior);
  _contenido->setContentsMargins(0, 0, 0, 0);
  _contenido->setSpacing(12);
  desplazable->setWidget(interior);
  // The scroll area does not ask for more room by itself when its content grows (an error shown under
  // a field): it is told to.
  interior->installEventFilter(this);
  capaTarjeta->addWidget(desplazable, 1);

  _acciones = new QHBoxLayout();
  _acciones->setSpacing(8);
  _acciones->addStretch(1);
  capaTarjeta->addLayout(_acciones);

  if (_ventana) {
    _ventana->installEventFilter(this);
    ajustarAVentana();
  }
}

DialogoKiosko::~DialogoKiosko() {
  // Nothing is focused from here: the window around the dialog may be going as well.
  _focoPrevio = nullptr;
  soltarTeclado();
}

QPushButton* DialogoKiosko::agregarBoton(TipoBoton tipo, const QString& texto, const char* nombre) {
  auto* boton = crearBoton(tipo, texto, _tarjeta);
  boton->setObjectName(QLatin1String(nombre));
  _acciones->addWidget(boton);
  return boton;
}

QCoro::Task<int> DialogoKiosko::esperarRespuesta() {
  if (_ventana) {
    ajustarAVentana();
    raise();
  }
  open();
  const int resultado = co_await qCoro(this, &QDialog::finished);
  co_return resultado;
}

namespace {

// The dialogs that hold the keyboard, oldest first; the newest of a window is the one that has it.
QList<QPointer<DialogoKiosko>>& dialogosAbiertos() {
  static QList<QPointer<DialogoKiosko>> lista;
  return lista;
}

bool esTeclado(QEvent::Type tipo) {
  return tipo == QEvent::KeyPress || tipo == QEvent::KeyRelease || tipo == QEvent::ShortcutOverride ||
         tipo == QEvent::InputMethod;
}

}  // namespace

void DialogoKiosko::showEvent(QShowEvent* evento) {
  QDialog::showEvent(evento);
  tomarTeclado();
}

void DialogoKiosko::hideEvent(QHideEvent* evento) {
  QDialog::hideEvent(evento);
  soltarTeclado();
}

void DialogoKiosko::tomarTeclado() {
  if (_tieneTeclado) return;
  _tieneTeclado = true;
  QWidget* foco = window()->focusWidget();
  _focoPrevio = foco && !isAncestorOf(foco) ? foco : nullptr;
  dialogosAbiertos().append(this);
  qApp->installEventFilter(this);
  // A text field first, as it is what the dialog asks for; otherwise its first control.
  QWidget* primero = enfocable(true, nullptr);
  QWidget* destino = primero;
  for (QWidget* w = primero; w; w = enfocable(true, w)) {
    if (qobject_cast<QLineEdit*>(w)) {
      destino = w;
      break;
    }
    if (enfocable(true, w) == primero) break;  // round the whole ring
  }
  (destino ? destino : this)->setFocus(Qt::OtherFocusReason);
}

void DialogoKiosko::soltarTeclado() {
  if (!_tieneTeclado) return;
  _tieneTeclado = false;
  qApp->removeEventFilter(this);
  dialogosAbiertos().removeAll(this);
  dialogosAbiertos().removeAll(nullptr);
  QWidget* previo = _focoPrevio;
  _focoPrevio = nullptr;
  if (!previo || !previo->isVisible() || !previo->isEnabled()) return;
  // Back where it was, unless another dialog over the same window holds the keyboard and the
  // control lies beneath it.
  for (const auto& d : dialogosAbiertos())
    if (d && d->window() == window() && !d->isAncestorOf(previo)) return;
  previo->setFocus(Qt::OtherFocusReason);
}

bool DialogoKiosko::esArriba() const {
  const auto& lista = dialogosAbiertos();
  for (auto it = lista.crbegin(); it != lista.crend(); ++it)
    if (*it && (*it)->window() == window()) return *it == this;
  return false;
}

QWidget* DialogoKiosko::enfocable(bool siguiente, QWidget* desde) const {
  // The window's focus chain is a ring; the dialog's controls are the part of it inside the dialog.
  QWidget* inicio = desde ? desde : const_cast<DialogoKiosko*>(this);
  QWidget* w = inicio;
  for (int pasos = 0; pasos < 10000; ++pasos) {
    w = siguiente ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == inicio) return nullptr;
    if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
      return w;
  }
  return nullptr;
}

bool DialogoKiosko::focusNextPrevChild(bool siguiente) {
  // Tab and Shift+Tab go round the dialog's own controls, never to the screen beneath.
  QWidget* actual = window()->focusWidget();
  const bool dentro = actual && isAncestorOf(actual);
  QWidget* destino = enfocable(siguiente, dentro ? actual : nullptr);
  if (!destino && dentro) destino = actual;
  if (destino) destino->setFocus(siguiente ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

bool DialogoKiosko::event(QEvent* evento) {
  // A key that no control of the dialog takes stops here: window shortcuts stay silent and the
  // screen beneath never sees it; nor does the wheel scroll it.
  if (evento->type() == QEvent::ShortcutOverride || evento->type() == QEvent::Wheel) {
    evento->accept();
    return true;
  }
  const bool resultado = QDialog::event(evento);
  if (esTeclado(evento->type())) {
    evento->accept();
    return true;
  }
  return resultado;
}

void DialogoKiosko::ajustarAVentana() {
  if (!_ventana) return;
  setGeometry(_ventana->rect());
  // The column is as wide as asked when the window allows; the card scrolls, never beyond the window.
  _desplazable->setMinimumWidth(qMax(200, qMin(_anchoMaximo + 12, _ventana->width() - 96)));
  _tarjeta->setMaximumHeight(qMax(200, _ventana->height() - 48));
}

bool DialogoKiosko::eventFilter(QObject* objeto, QEvent* evento) {
  if (objeto == _ventana && evento->type() == QEvent::Resize) ajustarAVentana();
  if (evento->type() == QEvent::LayoutRequest && objeto == static_cast<QScrollArea*>(_desplazable)->widget())
    _desplazable->updateGeometry();
  if (_tieneTeclado && esTeclado(evento->type()) && objeto->isWidgetType()) {
    auto* w = static_cast<QWidget*>(objeto);
    // Keys meant for the screen beneath (the focus was taken back there, or they were sent to one of
    // its controls) go to the dialog's control instead: a scan typed now is neither lost nor acted on
    // beneath.
    if (w->window() == window() && w != this && !isAncestorOf(w) && esArriba()) {
      QWidget* destino = window()->focusWidget();
      if (!destino || !isAncestorOf(destino)) destino = focusWidget();
      if (!destino || !isAncestorOf(destino)) destino = enfocable(true, nullptr);
      if (!destino) destino = this;
      // An event on its way back out of the dialog stops here rather than going round again.
      if (_reenviando) return true;
      if (!destino->hasFocus()) destino->setFocus(Qt::OtherFocusReason);
      _reenviando = true;
      QCoreApplication::sendEvent(destino, evento);
      _reenviando = false;
      return true;
    }
  }
  return QDialog::eventFilter(objeto, evento);
}

void DialogoKiosko::mousePressEvent(QMouseEvent* evento) {
  if (!_tarjeta->geometry().contains(evento->position().toPoint())) {
    if (_cerrarAlTocarFuera) done(kDescartado);
    evento->accept();
    return;
  }
  QDialog::mousePressEvent(evento);
}

void DialogoKiosko::keyPressEvent(QKeyEvent* evento) {
  if (evento->key() == Qt::Key_Escape) {
    // Escape counts as a tap outside: only dialogs that allow it close, and without a choice.
    if (_cerrarAlTocarFuera) done(kDescartado);
    evento->accept();
    return;
  }
  // Every other key, Enter included, belongs to the control that took it or to nobody: each field
  // decides what Enter does, and nothing passes on to the window beneath.
  evento->accept();
}

void DialogoKiosko::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), colores::velo);
}

}  // namespace tarvelo
