#include "componentes.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QIconEngine>
#include <QInputMethodQueryEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScroller>
#include <QStyle>
#include <QTimer>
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

// A glyph of the icon font as a button's icon, in the colour the theme gives the button's label in
// each state: the button's palette, which its style sheet rule sets.
class IconoDeBoton : public QIconEngine {
public:
  IconoDeBoton(char16_t codigo, QWidget* boton) : _codigo(codigo), _boton(boton) {}
  QIconEngine* clone() const override { return new IconoDeBoton(_codigo, _boton); }
  QString key() const override { return QStringLiteral("tarvelo::IconoDeBoton"); }

  void paint(QPainter* p, const QRect& rect, QIcon::Mode modo, QIcon::State) override {
    const QPalette::ColorGroup grupo = modo == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
    const QColor color = _boton ? _boton->palette().color(grupo, QPalette::ButtonText) : QColor(Qt::black);
    QFont f(QStringLiteral("Material Icons"));
    f.setPixelSize(rect.height());
    p->save();
    p->setRenderHint(QPainter::TextAntialiasing);
    p->setFont(f);
    p->setPen(color);
    // At the left of the icon's room, as high as it: the rest is the gap before the label.
    p->drawText(QRect(rect.topLeft(), QSize(rect.height(), rect.height())), Qt::AlignCenter, textoIcono(_codigo));
    p->restore();
  }

  QPixmap pixmap(const QSize& tamano, QIcon::Mode modo, QIcon::State estado) override {
    return scaledPixmap(tamano, modo, estado, 1.0);
  }

  QPixmap scaledPixmap(const QSize& tamano, QIcon::Mode modo, QIcon::State estado, qreal escala) override {
    QPixmap imagen(tamano * escala);
    imagen.setDevicePixelRatio(escala);
    imagen.fill(Qt::transparent);
    QPainter p(&imagen);
    paint(&p, QRect(QPoint(0, 0), tamano), modo, estado);
    return imagen;
  }

private:
  char16_t _codigo;
  QPointer<QWidget> _boton;
};

}  // namespace

QPushButton* crearBoton(TipoBoton tipo, const QString& texto, QWidget* padre, char16_t icono) {
  auto* boton = new QPushButton(texto, padre);
  static const char* nombres[] = {"relleno", "contorno", "texto", "flotante"};
  boton->setProperty("tipo", nombres[static_cast<int>(tipo)]);
  boton->setCursor(Qt::PointingHandCursor);
  // Enter belongs to the field the user is typing in, never to a default button.
  boton->setAutoDefault(false);
  // A tap leaves the keyboard where it is (a scanner may be typing); Tab still reaches the button.
  boton->setFocusPolicy(Qt::TabFocus);
  if (icono != 0) {
    boton->setProperty("conIcono", true);
    boton->setIcon(QIcon(new IconoDeBoton(icono, boton)));
  }
  return boton;
}

namespace {

// Answers "no" for the field whenever anyone asks whether it takes input-method text: the line edit
// would say yes while editable, whatever its attribute says, and the platform opens its keyboard on it.
class SinMetodoDeEntrada : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* objeto, QEvent* evento) override {
    if (evento->type() == QEvent::InputMethodQuery) {
      auto* consulta = static_cast<QInputMethodQueryEvent*>(evento);
      if (consulta->queries() & Qt::ImEnabled) {
        objeto->event(evento);  // the other answers stay the field's
        consulta->setValue(Qt::ImEnabled, false);
        return true;
      }
    }
    // Making the field editable again (after a busy spell) turns the attribute back on.
    if (evento->type() == QEvent::ReadOnlyChange)
      static_cast<QWidget*>(objeto)->setAttribute(Qt::WA_InputMethodEnabled, false);
    return false;
  }
};

}  // namespace

void sinTecladoDelSistema(QLineEdit* campo) {
  campo->setAttribute(Qt::WA_InputMethodEnabled, false);
  campo->installEventFilter(new SinMetodoDeEntrada(campo));
}

void desplazarConElDedo(QAbstractScrollArea* area) {
  area->setFocusPolicy(Qt::NoFocus);
  QWidget* vista = area->viewport();
  QScroller::grabGesture(vista, QScroller::TouchGesture);
  QScroller* desplazador = QScroller::scroller(vista);
  QScrollerProperties p = desplazador->scrollerProperties();
  // The content stops at its ends, as a list on a kiosk should; no rubber band.
  p.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                    QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
  p.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                    QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
  desplazador->setScrollerProperties(p);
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

DibujoInterruptor::DibujoInterruptor(QAbstractButton* boton) : QWidget(boton), _boton(boton) {
  setObjectName(QStringLiteral("DibujoInterruptor"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
  connect(boton, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

void DibujoInterruptor::paintEvent(QPaintEvent*) {
  const Tema& tema = temaKiosko();
  const bool activo = _boton->isChecked();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!_boton->isEnabled()) p.setOpacity(0.38);
  // Material's switch: a filled track with a large light knob on the right when on; an outlined
  // track with a small knob on the left when off.
  const QRectF pista = QRectF(rect()).adjusted(1, 1, -1, -1);
  const qreal radio = pista.height() / 2;
  if (activo) {
    p.setPen(Qt::NoPen);
    p.setBrush(tema.color("primary"));
  } else {
    p.setPen(QPen(tema.color("outline"), 2));
    p.setBrush(tema.color("surfaceContainerHighest"));
  }
  p.drawRoundedRect(pista, radio, radio);
  p.setPen(Qt::NoPen);
  p.setBrush(tema.color(activo ? "onPrimary" : "outline"));
  const QPointF centro(activo ? pista.right() - radio : pista.left() + radio, pista.center().y());
  const qreal perilla = activo ? 12 : 8;
  p.drawEllipse(centro, perilla, perilla);
}

QLabel* crearIcono(char16_t codigo, const char* rol, QWidget* padre) {
  auto* etiqueta = new Icono(codigo, padre);
  etiqueta->setProperty("rolIcono", rol);
  return etiqueta;
}

void cambiarRolIcono(QLabel* icono, const char* rol) {
  if (icono->property("rolIcono").toString() == QLatin1String(rol)) return;
  icono->setProperty("rolIcono", rol);
  icono->style()->unpolish(icono);
  icono->style()->polish(icono);
}

QString partibleEnCualquierPunto(const QString& texto) {
  // Runs shorter than this wrap at their spaces as any text does.
  constexpr int kLargoSinCorte = 24;
  QString resultado;
  int corrida = 0;
  for (const QChar c : texto) {
    if (c.isSpace()) {
      corrida = 0;
    } else if (++corrida > kLargoSinCorte) {
      resultado += QChar(0x200B);
    }
    resultado += c;
  }
  return resultado;
}

QLabel* crearTexto(const QString& texto, const char* rol, QWidget* padre) {
  auto* etiqueta = new QLabel(texto, padre);
  // Never read as markup: labels carry names and messages that come from outside.
  etiqueta->setTextFormat(Qt::PlainText);
  etiqueta->setProperty("rol", rol);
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
    // As wide as the content will be: the viewport's width, or less when the content has a narrower
    // limit (one more wrapped line otherwise).
    const int ancho = qMin(viewport()->width(), widget()->maximumWidth());
    const int alto = widget()->hasHeightForWidth() ? widget()->heightForWidth(ancho) : widget()->sizeHint().height();
    return QSize(widget()->sizeHint().width() + marco, alto + marco)
        .boundedTo(QSize(36 * h, _altoMaximo > 0 ? _altoMaximo : 24 * h));
  }
  // The room the window leaves it: as much as fits under the title and over the buttons.
  void fijarAltoMaximo(int alto) {
    if (alto == _altoMaximo) return;
    _altoMaximo = alto;
    updateGeometry();
  }
  // The height the content lacks at `ancho` to show whole in that room.
  int falta(int ancho) const {
    if (!widget() || _altoMaximo <= 0) return 0;
    const int w = qMin(ancho, widget()->maximumWidth());
    const int alto = widget()->hasHeightForWidth() ? widget()->heightForWidth(w) : widget()->sizeHint().height();
    return alto + 2 * frameWidth() - _altoMaximo;
  }

protected:
  // The height it asks for depends on its width (wrapped text): asked again once the width changes.
  void resizeEvent(QResizeEvent* evento) override {
    QScrollArea::resizeEvent(evento);
    if (evento->size().width() != evento->oldSize().width()) updateGeometry();
  }

private:
  int _altoMaximo = 0;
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
  desplazarConElDedo(desplazable);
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
  // Fitted again once laid out on view, against the room it really got.
  QPointer<DialogoKiosko> yo(this);
  QTimer::singleShot(0, this, [yo] {
    if (yo && yo->isVisible()) yo->ajustarAVentana();
  });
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
  // The content takes what the window leaves under the title and over the buttons, so a window of
  // 1280 x 720 shows a dialog whole; only a lower one scrolls it.
  const int titulo = _titulo->heightForWidth(qMin(_anchoMaximo, _ventana->width() - 96));
  const int acciones = _acciones->sizeHint().height();
  auto* contenido = static_cast<ContenidoDesplazable*>(_desplazable);
  contenido->fijarAltoMaximo(qMax(120, _ventana->height() - 48 - 44 - 32 - titulo - acciones));
  // What the dialog registered gives up height, in the table's order, before the content scrolls.
  const int ancho = _desplazable->minimumWidth();
  QWidget* interior = contenido->widget();
  // Measured from the room given once on view; before, from the room the window leaves.
  const bool visible = isVisible();
  _ajuste.ajustar(
      [contenido, ancho, visible] {
        if (!visible) return contenido->falta(ancho);
        QWidget* w = contenido->widget();
        const int vista = contenido->viewport()->width();
        const int alto = w->hasHeightForWidth() ? w->heightForWidth(vista) : w->sizeHint().height();
        return qMax(contenido->falta(ancho), alto - contenido->viewport()->height());
      },
      [interior] {
        // Every layout settles, and every control with a layout of its own (a keypad) tells the
        // content that its size changed, so the content is measured at the new sizes at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QWidget* w : interior->findChildren<QWidget*>())
          if (w->layout()) {
            w->layout()->invalidate();
            w->updateGeometry();
          }
        interior->layout()->invalidate();
        interior->layout()->activate();
      });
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
