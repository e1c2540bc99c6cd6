#include "kiosko_page.h"

#include <QApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

#include "admin_page.h"
#include "ayuda.h"
#include "core/almacen.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/credencial.h"
#include "core/plantilla.h"
#include "core/recientes.h"
#include "core/servicios.h"
#include "core/tareas.h"
#include "core/tema.h"
#include "revincular.h"
#include "tarvelo/plataforma/almacen_seguro.h"
#include "tarvelo/registro.h"

namespace tarvelo {
namespace {

const QString kNumeroVacio = QStringLiteral("Escribe tu número de empleado o escanea tu credencial.");
const QString kNoEncontrado =
    QStringLiteral("No encontramos ese número de empleado. Revísalo o pregunta a tu encargado.");
const QString kSinPin = QStringLiteral("Todavía no tienes PIN para el kiosko. Pídelo a tu encargado.");
const QString kConexionPerdida = QStringLiteral("Se perdió la conexión. Vuelve a intentarlo.");
const QString kGuardadoSinConexion = QStringLiteral("Se guardó en este equipo y se enviará solo cuando haya internet.");
// The record is in the queue in memory and goes out with the next send; only a restart before then
// would lose it. Said plainly, so that nobody records the same action twice.
const QString kPendienteSinGuardar = QStringLiteral(
    "Tu registro quedó en espera y se enviará solo cuando haya internet, pero no se pudo guardar en este "
    "equipo: si se apaga antes, se perderá. No hace falta registrarlo otra vez.");

const QStringList kAcciones{QStringLiteral("entrada"), QStringLiteral("pausa_inicio"), QStringLiteral("pausa_fin"),
                            QStringLiteral("salida")};

QString etiquetaBoton(const QString& accion) {
  if (accion == QLatin1String("entrada")) return QStringLiteral("Entrada");
  if (accion == QLatin1String("pausa_inicio")) return QStringLiteral("Salida a comida");
  if (accion == QLatin1String("pausa_fin")) return QStringLiteral("Regreso de comida");
  if (accion == QLatin1String("salida")) return QStringLiteral("Salida");
  return accion;
}

QString etiquetaResultado(const QString& accion) {
  if (accion == QLatin1String("entrada")) return QStringLiteral("Entrada registrada");
  if (accion == QLatin1String("pausa_inicio")) return QStringLiteral("Salida a comida");
  if (accion == QLatin1String("pausa_fin")) return QStringLiteral("Regreso de comida");
  if (accion == QLatin1String("salida")) return QStringLiteral("Salida registrada");
  return QStringLiteral("Registrado");
}

char16_t iconoAccion(const QString& accion) {
  if (accion == QLatin1String("entrada")) return iconos::entrar;
  if (accion == QLatin1String("pausa_inicio")) return iconos::comida;
  if (accion == QLatin1String("pausa_fin")) return iconos::menuComida;
  return iconos::salir;
}

bool esRevocado(const ApiError& e) { return e.datos && textoDe(*e.datos, "codigo") == "revocado"; }

// A JSON value used as text; absent and null count as none.
std::optional<QString> textoOpcional(const Json& valor) {
  if (valor.is_null()) return std::nullopt;
  return qtextoDe(valor);
}

QLabel* etiqueta(const QString& texto, const char* rol, QWidget* padre) {
  auto* e = new QLabel(texto, padre);
  e->setProperty("rol", rol);
  e->setAlignment(Qt::AlignCenter);
  e->setWordWrap(true);
  return e;
}

void repulir(QWidget* w) {
  w->style()->unpolish(w);
  w->style()->polish(w);
}

}  // namespace

// ---- TextoRecortado ------------------------------------------------------------------------------

TextoRecortado::TextoRecortado(int lineas, QWidget* padre) : QWidget(padre), _lineas(lineas) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TextoRecortado::setText(const QString& texto) {
  if (texto == _texto) return;
  _texto = texto;
  setAccessibleName(texto);
  updateGeometry();
  update();
}

QStringList TextoRecortado::lineasVisibles() const {
  QStringList lineas;
  const QFontMetrics fm(font());
  const int ancho = qMax(1, width());
  QTextLayout capa(_texto, font());
  QTextOption opcion;
  opcion.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  capa.setTextOption(opcion);
  capa.beginLayout();
  for (;;) {
    QTextLine linea = capa.createLine();
    if (!linea.isValid()) break;
    linea.setLineWidth(ancho);
    if (lineas.size() == _lineas - 1) {
      // The last line takes the rest of the text, cut with an ellipsis when it does not fit.
      lineas << fm.elidedText(_texto.mid(linea.textStart()).simplified(), Qt::ElideRight, ancho);
      break;
    }
    lineas << _texto.mid(linea.textStart(), linea.textLength()).trimmed();
  }
  capa.endLayout();
  return lineas;
}

QSize TextoRecortado::sizeHint() const {
  const QFontMetrics fm(font());
  return {fm.horizontalAdvance(_texto), fm.lineSpacing() * _lineas};
}

QSize TextoRecortado::minimumSizeHint() const { return {40, QFontMetrics(font()).lineSpacing()}; }

void TextoRecortado::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  const QStringList lineas = lineasVisibles();
  const QFontMetrics fm(font());
  int y = (height() - fm.lineSpacing() * int(lineas.size())) / 2;
  for (const QString& l : lineas) {
    p.drawText(QRect(0, y, width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, l);
    y += fm.lineSpacing();
  }
}

// ---- PuntosPin -----------------------------------------------------------------------------------

namespace {
constexpr int kDiametroPunto = 22;
constexpr int kEspacioPunto = 16;
}  // namespace

PuntosPin::PuntosPin(QWidget* padre) : QWidget(padre) {
  setObjectName(QStringLiteral("PuntosPin"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(sizeHint());
  fijar(0);
}

void PuntosPin::fijar(int llenos) {
  _llenos = llenos;
  setAccessibleName(QStringLiteral("%1 de 6 dígitos").arg(llenos));
  update();
}

QSize PuntosPin::sizeHint() const { return {6 * kDiametroPunto + 5 * kEspacioPunto + 4, kDiametroPunto + 4}; }

void PuntosPin::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colores::marino, 2.5));
  for (int k = 0; k < 6; ++k) {
    p.setBrush(k < _llenos ? QBrush(colores::marino) : Qt::NoBrush);
    p.drawEllipse(QRectF(2 + k * (kDiametroPunto + kEspacioPunto), 2, kDiametroPunto, kDiametroPunto));
  }
}

// ---- RelojKiosko ---------------------------------------------------------------------------------

RelojKiosko::RelojKiosko(QWidget* padre) : QWidget(padre) {
  setObjectName(QStringLiteral("Reloj"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QFont RelojKiosko::fuenteHora() const {
  QFont f = font();
  f.setPixelSize(_tamanoHora);
  f.setWeight(QFont::Black);
  return f;
}

QFont RelojKiosko::fuenteFecha() const {
  QFont f = font();
  f.setPixelSize(qBound(20, _tamanoHora * 26 / 100, 34));
  f.setWeight(QFont::Medium);
  return f;
}

void RelojKiosko::fijar(Instante t) {
  const QString hora = KioskoPage::_hora(t);
  const QString fecha = KioskoPage::_fecha(t);
  if (hora == _hora && fecha == _fecha) return;
  const bool soloHora = fecha == _fecha && hora.size() == _hora.size();
  _hora = hora;
  _fecha = fecha;
  setAccessibleName(_hora + QStringLiteral(", ") + _fecha);
  // Once a second only the digits change: repaint just them.
  if (soloHora) {
    update(rectHora());
  } else {
    update();
  }
}

void RelojKiosko::fijarTamano(int tamanoHora) {
  if (tamanoHora == _tamanoHora) return;
  _tamanoHora = tamanoHora;
  _medidas.reset();
  updateGeometry();
  update();
}

void RelojKiosko::changeEvent(QEvent* evento) {
  if (evento->type() == QEvent::FontChange) _medidas.reset();
  QWidget::changeEvent(evento);
}

const RelojKiosko::Medidas& RelojKiosko::medidas() const {
  if (!_medidas) {
    const QFontMetrics mh(fuenteHora());
    Medidas m;
    for (char c = '0'; c <= '9'; ++c) m.celda = qMax(m.celda, mh.horizontalAdvance(QChar(c)));
    m.dosPuntos = mh.horizontalAdvance(QLatin1Char(':'));
    m.digitos = mh.tightBoundingRect(QStringLiteral("0123456789"));
    _medidas = m;
  }
  return *_medidas;
}

QRect RelojKiosko::rectHora() const {
  const Medidas& m = medidas();
  int ancho = 0;
  for (const QChar c : _hora) ancho += c.isDigit() ? m.celda : m.dosPuntos;
  // A few pixels around the ink for antialiasing.
  return QRect((width() - ancho) / 2 - 4, 0, ancho + 8, m.digitos.height() + 4);
}

QSize RelojKiosko::sizeHint() const {
  // The digits' own height rather than the font's line: the clock should not push the card down.
  const Medidas& m = medidas();
  const QFontMetrics ff(fuenteFecha());
  const int alto = m.digitos.height() + _tamanoHora / 6 + ff.lineSpacing();
  return {m.celda * 6 + m.dosPuntos * 2 + 16, alto};
}

void RelojKiosko::paintEvent(QPaintEvent* evento) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const Medidas& m = medidas();
  const QFont fh = fuenteHora();
  const QFontMetrics mh(fh);
  // Every digit in a cell as wide as the widest digit, so the time never shifts as it changes.
  int ancho = 0;
  for (const QChar c : _hora) ancho += c.isDigit() ? m.celda : m.dosPuntos;
  const int base = -m.digitos.top();
  p.setFont(fh);
  p.setPen(Qt::white);
  double x = (width() - ancho) / 2.0;
  for (const QChar c : _hora) {
    const int w = c.isDigit() ? m.celda : m.dosPuntos;
    p.drawText(QPointF(x + (w - mh.horizontalAdvance(c)) / 2.0, base), QString(c));
    x += w;
  }
  const int yFecha = m.digitos.height() + _tamanoHora / 6;
  if (evento->rect().bottom() < yFecha) return;  // only the digits asked for
  p.setFont(fuenteFecha());
  p.setPen(colores::grisAzul);
  p.drawText(QRect(0, yFecha, width(), height() - yFecha), Qt::AlignHCenter | Qt::AlignTop, _fecha);
}

// ---- EncabezadoKiosko ----------------------------------------------------------------------------

void EncabezadoKiosko::mousePressEvent(QMouseEvent* evento) {
  // Presses on the two buttons never get here: the buttons take them.
  if (evento->button() == Qt::LeftButton) emit tocado();
  evento->accept();
}

// ---- KioskoPage ----------------------------------------------------------------------------------

KioskoPage::KioskoPage(Servicios& servicios, std::function<void()> alDesvincular, QWidget* padre,
                       DuracionesKiosko duraciones)
    : QWidget(padre), _s(servicios), _alDesvincular(std::move(alDesvincular)), _duraciones(duraciones) {
  setObjectName(QStringLiteral("KioskoPage"));
  setAttribute(Qt::WA_StyledBackground);
  _reloj = _ahora();
  _construir();

  // Children of the screen, so they can be found by name; they still stop with it.
  const std::pair<QTimer*, const char*> temporizadores[] = {{&_temporizadorReloj, "TemporizadorReloj"},
                                                            {&_temporizadorConfig, "TemporizadorConfig"},
                                                            {&_temporizadorResultado, "TemporizadorResultado"},
                                                            {&_temporizadorError, "TemporizadorError"},
                                                            {&_temporizadorInactividad, "TemporizadorInactividad"}};
  for (const auto& [t, nombre] : temporizadores) {
    t->setParent(this);
    t->setObjectName(QLatin1String(nombre));
  }
  _temporizadorResultado.setSingleShot(true);
  _temporizadorError.setSingleShot(true);
  _temporizadorInactividad.setSingleShot(true);
  QPointer<KioskoPage> yo(this);
  connect(&_temporizadorReloj, &QTimer::timeout, this, &KioskoPage::_tic);
  connect(&_temporizadorConfig, &QTimer::timeout, this, [yo] {
    if (yo) lanzar(yo->_cargarConfig(), "Configuración del kiosko");
  });
  connect(&_temporizadorResultado, &QTimer::timeout, this, [this] { _reiniciar(); });
  connect(&_temporizadorError, &QTimer::timeout, this, [this] {
    if (!_error) return;
    _error.reset();
    _reconstruir();
  });
  connect(&_temporizadorInactividad, &QTimer::timeout, this, [this] {
    if (_ocupado || _fase == Fase::id || _fase == Fase::resultado) return;
    _reiniciar();
  });
  if (_s.cola) connect(_s.cola, &Cola::cambio, this, &KioskoPage::_reconstruirCola);
  // The administrator gesture: the code, then the administration screen over this one; the
  // configuration is read again once it closes.
  connect(this, &KioskoPage::gestoAdministrador, this, [this, yo] {
    lanzar(abrirAdministracion(this, &_s, _alDesvincular,
                               [yo] {
                                 if (yo) lanzar(yo->_cargarConfig(), "Configuración del kiosko");
                               }),
           "Administración");
  });
  // Every pointer press on this window re-arms the inactivity timer, without taking the press.
  qApp->installEventFilter(this);

  _temporizadorReloj.start(_duraciones.reloj);
  lanzar(_cargarConfig(), "Configuración del kiosko");
  _temporizadorConfig.start(_duraciones.config);
  _reconstruir();
  _reconstruirCola();
  _enfocar();
}

KioskoPage::~KioskoPage() {
  qApp->removeEventFilter(this);
  // Anything that finishes later finds the round over.
  ++_ronda;
}

Instante KioskoPage::_ahora() const {
  if (_s.cola) return _s.cola->ahora();
  return _s.reloj ? _s.reloj->ahora() : relojSistema().ahora();
}

bool KioskoPage::_sinComidas() const { return _s.almacen && _s.almacen->comidaModo == QLatin1String("no"); }

QString KioskoPage::_hora(Instante t) {
  return QDateTime::fromMSecsSinceEpoch(t.us / 1000, Qt::LocalTime).time().toString(QStringLiteral("HH:mm:ss"));
}

QString KioskoPage::_fecha(Instante t) {
  static const char* const dias[] = {"lunes", "martes", "miércoles", "jueves", "viernes", "sábado", "domingo"};
  static const char* const meses[] = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                                      "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
  const QDate d = QDateTime::fromMSecsSinceEpoch(t.us / 1000, Qt::LocalTime).date();
  return QStringLiteral("%1 %2 de %3 de %4")
      .arg(QString::fromUtf8(dias[d.dayOfWeek() - 1]))
      .arg(d.day())
      .arg(QString::fromUtf8(meses[d.month() - 1]))
      .arg(d.year());
}

// ---- construction --------------------------------------------------------------------------------

void KioskoPage::_construir() {
  auto* raiz = new QVBoxLayout(this);
  raiz->setContentsMargins(0, 0, 0, 0);
  raiz->setSpacing(0);
  _encabezado = _construirEncabezado();
  raiz->addWidget(_encabezado);

  _banner = new QFrame(this);
  _banner->setObjectName(QStringLiteral("BannerRevocado"));
  auto* capaBanner = new QHBoxLayout(_banner);
  capaBanner->setContentsMargins(16, 10, 16, 10);
  capaBanner->setSpacing(16);
  capaBanner->addStretch(1);
  auto* textoBanner = new QLabel(QStringLiteral("Este kiosko fue desactivado desde el panel."), _banner);
  textoBanner->setObjectName(QStringLiteral("TextoRevocado"));
  textoBanner->setWordWrap(true);
  textoBanner->setAlignment(Qt::AlignCenter);
  capaBanner->addWidget(textoBanner, 0);
  auto* revincular = new QPushButton(QStringLiteral("Vincular con código nuevo"), _banner);
  revincular->setObjectName(QStringLiteral("BotonRevincular"));
  revincular->setAccessibleName(revincular->text());
  revincular->setCursor(Qt::PointingHandCursor);
  revincular->setAutoDefault(false);
  capaBanner->addWidget(revincular, 0);
  capaBanner->addStretch(1);
  raiz->addWidget(_banner);
  QPointer<KioskoPage> yo(this);
  connect(revincular, &QPushButton::clicked, this, [yo] {
    if (yo) lanzar(yo->_revincular(), "Vincular de nuevo");
  });

  _hueco = new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Fixed);
  raiz->addItem(_hueco);
  _relojVista = new RelojKiosko(this);
  _relojVista->fijar(_reloj);  // from the first frame, not only after the first second
  raiz->addWidget(_relojVista);
  raiz->addSpacing(10);

  _desplazable = new QScrollArea(this);
  _desplazable->setObjectName(QStringLiteral("DesplazableTarjeta"));
  _desplazable->setWidgetResizable(true);
  _desplazable->setFrameShape(QFrame::NoFrame);
  _desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _desplazable->setFocusPolicy(Qt::NoFocus);
  auto* lienzo = new QWidget;
  lienzo->setObjectName(QStringLiteral("LienzoTarjeta"));
  auto* vertical = new QVBoxLayout(lienzo);
  vertical->setContentsMargins(16, 0, 16, 16);
  vertical->addStretch(1);
  auto* horizontal = new QHBoxLayout;
  horizontal->addStretch(1);
  horizontal->addWidget(_construirTarjeta(), 100);
  horizontal->addStretch(1);
  vertical->addLayout(horizontal);
  vertical->addStretch(1);
  _desplazable->setWidget(lienzo);
  raiz->addWidget(_desplazable, 1);
}

QWidget* KioskoPage::_construirEncabezado() {
  auto* encabezado = new EncabezadoKiosko(this);
  encabezado->setObjectName(QStringLiteral("Encabezado"));
  auto* capa = new QHBoxLayout(encabezado);
  capa->setContentsMargins(24, 14, 16, 14);
  capa->setSpacing(12);

  _logo = new QFrame(encabezado);
  _logo->setObjectName(QStringLiteral("LogoEmpresa"));
  _logo->setFixedSize(64, 64);
  auto* capaLogo = new QVBoxLayout(_logo);
  capaLogo->setContentsMargins(6, 6, 6, 6);
  _logoImagen = new QLabel(_logo);
  _logoImagen->setAlignment(Qt::AlignCenter);
  _logoImagen->setAccessibleName(QStringLiteral("Logotipo de la empresa"));
  capaLogo->addWidget(_logoImagen);
  capa->addWidget(_logo);

  _nombreEmpresa = new TextoRecortado(2, encabezado);
  _nombreEmpresa->setObjectName(QStringLiteral("NombreEmpresa"));
  _nombreEmpresa->setMinimumHeight(64);
  capa->addWidget(_nombreEmpresa, 1);

  auto iconoBoton = [&](char16_t icono, const QString& nombre, const char* objeto) {
    auto* b = new QPushButton(textoIcono(icono), encabezado);
    b->setObjectName(QLatin1String(objeto));
    b->setProperty("tipo", "iconoEncabezado");
    b->setToolTip(nombre);
    b->setAccessibleName(nombre);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);  // a touch control: the keyboard stays with the card
    b->setAutoDefault(false);
    capa->addWidget(b);
    return b;
  };
  auto* recientes = iconoBoton(iconos::historial, QStringLiteral("Últimos registros"), "BotonRecientes");
  auto* ayuda = iconoBoton(iconos::ayuda, QStringLiteral("Ayuda"), "BotonAyuda");

  _insignia = new QLabel(encabezado);
  _insignia->setObjectName(QStringLiteral("InsigniaPendientes"));
  _insignia->setAlignment(Qt::AlignCenter);
  capa->addWidget(_insignia);

  QPointer<KioskoPage> yo(this);
  connect(encabezado, &EncabezadoKiosko::tocado, this, [yo] {
    if (yo) yo->_toqueAdmin();
  });
  connect(recientes, &QPushButton::clicked, this, [yo] {
    if (yo) lanzar(yo->_verRecientes(), "Últimos registros");
  });
  connect(ayuda, &QPushButton::clicked, this, [yo] {
    if (yo) lanzar(yo->_ayuda(), "Ayuda");
  });
  return encabezado;
}

QWidget* KioskoPage::_construirTarjeta() {
  _tarjeta = new QFrame;
  _tarjeta->setObjectName(QStringLiteral("Tarjeta"));
  _tarjeta->setMaximumWidth(560);
  _tarjeta->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  // The focus area of the PIN phase: physical keys reach the keypad through it.
  _tarjeta->setFocusPolicy(Qt::TabFocus);
  auto* capa = new QVBoxLayout(_tarjeta);
  capa->setContentsMargins(28, 22, 28, 20);
  capa->setSpacing(0);
  QPointer<KioskoPage> yo(this);

  auto pagina = [&](Fase fase, const char* nombre) {
    auto* p = new QWidget(_tarjeta);
    p->setObjectName(QLatin1String(nombre));
    auto* c = new QVBoxLayout(p);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(10);
    capa->addWidget(p);
    _paginas[int(fase)] = p;
    return c;
  };

  // id
  {
    auto* c = pagina(Fase::id, "PaginaId");
    c->setSpacing(14);
    c->addWidget(etiqueta(QStringLiteral("Registra tu entrada o salida"), "tituloTarjeta", _tarjeta));
    _campoNumero = new CampoTexto(QStringLiteral("Número de empleado"), _tarjeta);
    _campoNumero->setObjectName(QStringLiteral("CampoNumero"));
    _campoNumero->editor()->setObjectName(QStringLiteral("EditorNumero"));
    _campoNumero->editor()->setAlignment(Qt::AlignCenter);
    _campoNumero->editor()->setAccessibleName(QStringLiteral("Número de empleado"));
    _campoNumero->editor()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    _campoNumero->editor()->setMinimumHeight(48);
    c->addWidget(_campoNumero);
    _errorId = etiqueta(QString(), "error", _tarjeta);
    _errorId->setObjectName(QStringLiteral("ErrorNumero"));
    c->addWidget(_errorId);
    _continuarBoton = crearBoton(TipoBoton::Relleno, QStringLiteral("Continuar"), _tarjeta);
    _continuarBoton->setObjectName(QStringLiteral("BotonContinuar"));
    c->addWidget(_continuarBoton);
    connect(_campoNumero->editor(), &QLineEdit::returnPressed, this, [yo] {
      if (yo) lanzar(yo->_continuar(), "Número de empleado");
    });
    connect(_continuarBoton, &QPushButton::clicked, this, [yo] {
      if (yo) lanzar(yo->_continuar(), "Número de empleado");
    });
  }
  // pin
  {
    auto* c = pagina(Fase::pin, "PaginaPin");
    c->setSpacing(8);
    _textoNumero = etiqueta(QString(), "textoTarjeta", _tarjeta);
    _textoNumero->setObjectName(QStringLiteral("TextoNumero"));
    c->addWidget(_textoNumero);
    c->addWidget(etiqueta(QStringLiteral("Escribe tu PIN de 6 números"), "tituloTarjeta", _tarjeta));
    c->addSpacing(4);
    _puntos = new PuntosPin(_tarjeta);
    c->addWidget(_puntos, 0, Qt::AlignHCenter);
    _errorPin = etiqueta(QString(), "error", _tarjeta);
    _errorPin->setObjectName(QStringLiteral("ErrorPin"));
    c->addWidget(_errorPin);
    c->addWidget(_teclado(_tarjeta), 0, Qt::AlignHCenter);
    _cancelarPin = crearBoton(TipoBoton::Texto, QStringLiteral("Cancelar"), _tarjeta);
    _cancelarPin->setObjectName(QStringLiteral("BotonCancelarPin"));
    _cancelarPin->setAccessibleName(QStringLiteral("Cancelar"));
    c->addWidget(_cancelarPin, 0, Qt::AlignHCenter);
    connect(_cancelarPin, &QPushButton::clicked, this, [this] { _reiniciar(); });
  }
  // eleccion
  {
    auto* c = pagina(Fase::eleccion, "PaginaEleccion");
    c->setSpacing(14);
    _saludo = etiqueta(QString(), "tituloTarjeta", _tarjeta);
    _saludo->setObjectName(QStringLiteral("Saludo"));
    c->addWidget(_saludo);
    c->addWidget(etiqueta(QStringLiteral("¿Qué vas a registrar?"), "textoTarjeta", _tarjeta));
    _comida = crearBoton(TipoBoton::Relleno, QStringLiteral("Salida a comida"), _tarjeta, iconos::comida);
    _comida->setObjectName(QStringLiteral("BotonComida"));
    c->addWidget(_comida);
    _salida = crearBoton(TipoBoton::Relleno, QStringLiteral("Registrar salida"), _tarjeta, iconos::salir);
    _salida->setObjectName(QStringLiteral("BotonSalida"));
    c->addWidget(_salida);
    _cancelarEleccion = crearBoton(TipoBoton::Texto, QStringLiteral("Cancelar"), _tarjeta);
    _cancelarEleccion->setObjectName(QStringLiteral("BotonCancelarEleccion"));
    _cancelarEleccion->setAccessibleName(QStringLiteral("Cancelar"));
    c->addWidget(_cancelarEleccion, 0, Qt::AlignHCenter);
    connect(_comida, &QPushButton::clicked, this, [yo] {
      if (yo && !yo->_ocupado && yo->_fase == Fase::eleccion)
        lanzar(yo->_checar(yo->_tokenEmpleado, QStringLiteral("pausa_inicio")), "Registro");
    });
    connect(_salida, &QPushButton::clicked, this, [yo] {
      if (yo && !yo->_ocupado && yo->_fase == Fase::eleccion)
        lanzar(yo->_checar(yo->_tokenEmpleado, QStringLiteral("salida")), "Registro");
    });
    connect(_cancelarEleccion, &QPushButton::clicked, this, [this] { _reiniciar(); });
  }
  // sinConexion
  {
    auto* c = pagina(Fase::sinConexion, "PaginaSinConexion");
    auto* icono = crearIcono(iconos::nubeApagada, 56, colores::naranja, _tarjeta);
    c->addWidget(icono);
    c->addWidget(etiqueta(QStringLiteral("Sin conexión con el servidor"), "tituloTarjeta", _tarjeta));
    c->addWidget(etiqueta(QStringLiteral("Tu registro se guardará y se enviará solo cuando haya internet. "
                                         "¿Qué vas a registrar?"),
                          "textoTarjeta", _tarjeta));
    _opciones = new QWidget(_tarjeta);
    _opciones->setObjectName(QStringLiteral("OpcionesSinConexion"));
    _capaOpciones = new QVBoxLayout(_opciones);
    _capaOpciones->setContentsMargins(0, 4, 0, 0);
    _capaOpciones->setSpacing(10);
    c->addWidget(_opciones);
    auto* cancelar = crearBoton(TipoBoton::Texto, QStringLiteral("Cancelar"), _tarjeta);
    cancelar->setObjectName(QStringLiteral("BotonCancelarSinConexion"));
    cancelar->setAccessibleName(QStringLiteral("Cancelar"));
    c->addWidget(cancelar, 0, Qt::AlignHCenter);
    connect(cancelar, &QPushButton::clicked, this, [this] { _reiniciar(); });
  }
  // resultado
  {
    auto* c = pagina(Fase::resultado, "PaginaResultado");
    c->setSpacing(8);
    _iconoResultado = crearIcono(iconos::correcto, 84, colores::verdeRegistrado, _tarjeta);
    _iconoResultado->setObjectName(QStringLiteral("IconoResultado"));
    c->addWidget(_iconoResultado);
    _resNombre = etiqueta(QString(), "", _tarjeta);
    _resNombre->setObjectName(QStringLiteral("ResultadoNombre"));
    c->addWidget(_resNombre);
    _resEtiqueta = etiqueta(QString(), "", _tarjeta);
    _resEtiqueta->setObjectName(QStringLiteral("ResultadoEtiqueta"));
    c->addWidget(_resEtiqueta);
    _resHora = etiqueta(QString(), "", _tarjeta);
    _resHora->setObjectName(QStringLiteral("ResultadoHora"));
    c->addWidget(_resHora);
    _resMensaje = etiqueta(QString(), "", _tarjeta);
    _resMensaje->setObjectName(QStringLiteral("ResultadoMensaje"));
    c->addWidget(_resMensaje);
  }
  return _tarjeta;
}

QWidget* KioskoPage::_teclado(QWidget* padre) {
  auto* teclado = new QWidget(padre);
  teclado->setObjectName(QStringLiteral("Teclado"));
  auto* rejilla = new QGridLayout(teclado);
  rejilla->setContentsMargins(0, 0, 0, 0);
  rejilla->setSpacing(8);
  auto tecla = [&](const QString& texto, int fila, int columna, std::function<void()> alTocar = {}, char16_t icono = 0,
                   const QString& nombre = {}) {
    auto* b = new QPushButton(icono ? textoIcono(icono) : texto, teclado);
    b->setProperty("tipo", "tecla");
    b->setProperty("icono", icono != 0);
    b->setObjectName(QStringLiteral("Tecla") + (nombre.isEmpty() ? texto : nombre));
    b->setAccessibleName(icono ? nombre : texto);
    b->setFocusPolicy(Qt::NoFocus);  // the keyboard stays with the card
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(92, _altoTecla);
    rejilla->addWidget(b, fila, columna);
    _teclasPin << b;
    if (alTocar) {
      connect(b, &QPushButton::clicked, this, std::move(alTocar));
    } else {
      connect(b, &QPushButton::clicked, this, [this, texto] { _digito(texto); });
    }
  };
  for (int k = 1; k <= 9; ++k) tecla(QString::number(k), (k - 1) / 3, (k - 1) % 3);
  tecla(
      QString(), 3, 0, [this] { _borrar(); }, iconos::borrar, QStringLiteral("Borrar"));
  tecla(QStringLiteral("0"), 3, 1);
  tecla(
      QString(), 3, 2, [this] { _reiniciar(); }, iconos::cerrar, QStringLiteral("Cancelar"));
  return teclado;
}

// ---- drawing -------------------------------------------------------------------------------------

void KioskoPage::_reconstruir() {
  for (int k = 0; k < 5; ++k) _paginas[k]->setVisible(k == int(_fase));

  const QString error = _error.value_or(QString());
  _errorId->setText(error);
  _errorId->setVisible(_error.has_value() && _fase == Fase::id);
  _errorPin->setText(error);
  _errorPin->setVisible(_error.has_value() && _fase == Fase::pin);

  _continuarBoton->setText(_ocupado ? QStringLiteral("Verificando…") : QStringLiteral("Continuar"));
  _continuarBoton->setAccessibleName(_continuarBoton->text());
  _continuarBoton->setEnabled(!_ocupado);

  _textoNumero->setText(QStringLiteral("Número: ") + _identificador);
  _puntos->fijar(int(_pin.size()));
  for (auto* t : _teclasPin) t->setEnabled(!_ocupado);
  _cancelarPin->setEnabled(!_ocupado);

  _saludo->setText(QStringLiteral("Hola, ") + _nombreEmpleado);
  _comida->setEnabled(!_ocupado);
  _salida->setEnabled(!_ocupado);
  _cancelarEleccion->setEnabled(!_ocupado);

  if (_fase == Fase::resultado) {
    _iconoResultado->setText(textoIcono(_resultadoSinConexion ? iconos::nubeApagada : iconos::correcto));
    _iconoResultado->setStyleSheet(
        QStringLiteral("font-family: 'Material Icons'; font-size: 84px; color: %1; background: transparent;")
            .arg((_resultadoSinConexion ? colores::naranja : colores::verdeRegistrado).name()));
    _resNombre->setText(_resultadoNombre);
    _resNombre->setVisible(!_resultadoNombre.isEmpty());
    _resEtiqueta->setText(_resultadoEtiqueta);
    _resHora->setText(_resultadoHora);
    _resHora->setVisible(!_resultadoHora.isEmpty());
    _resMensaje->setText(_resultadoMensaje);
    _resMensaje->setVisible(!_resultadoMensaje.isEmpty());
  }
  _reconstruirEncabezado();
}

void KioskoPage::_reconstruirEncabezado() {
  _ajustarAltura();  // the card, the error or the company name's lines may have changed
  const std::optional<QString> nombre = _s.almacen ? _s.almacen->empresaNombre : std::nullopt;
  _nombreEmpresa->setText(nombre && !nombre->trimmed().isEmpty() ? *nombre : QStringLiteral("Tarvelo"));
  const std::optional<QString> logo = _s.almacen ? _s.almacen->empresaLogo : std::nullopt;
  if (_logoMostrado && *_logoMostrado == logo) return;
  _logoMostrado = logo;
  QPixmap imagen;
  if (const auto bytes = logoDe(logo)) imagen.loadFromData(*bytes);
  _logo->setVisible(!imagen.isNull());
  if (imagen.isNull()) return;
  const qreal escala = devicePixelRatioF();
  QPixmap ajustada = imagen.scaled(QSize(52, 52) * escala, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  ajustada.setDevicePixelRatio(escala);
  _logoImagen->setPixmap(ajustada);
}

void KioskoPage::_reconstruirCola() {
  const size_t pendientes = _s.cola ? _s.cola->pendientes.size() : 0;
  _insignia->setVisible(pendientes > 0);
  _insignia->setText(QStringLiteral("%1 por enviar").arg(pendientes));
  _insignia->setAccessibleName(_insignia->text());
  const bool revocado = _s.cola && _s.cola->revocado;
  if (_banner->isVisibleTo(this) != revocado) {
    _banner->setVisible(revocado);
    _ajustarAltura();
  }
}

void KioskoPage::_contenidoSinConexion() {
  while (QLayoutItem* item = _capaOpciones->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QStringList opciones = opcionesSinConexion(_idSinConexion);
  const QString sugerida = _s.recientes ? _s.recientes->sugerida(_idSinConexion) : QStringLiteral("entrada");
  QPointer<KioskoPage> yo(this);
  for (const QString& accion : opciones) {
    const bool principal = accion == sugerida;
    auto* b = crearBoton(principal ? TipoBoton::Relleno : TipoBoton::Contorno, etiquetaBoton(accion), _opciones,
                         iconoAccion(accion));
    b->setObjectName(QStringLiteral("Opcion_") + accion);
    b->setProperty("opcion", principal ? "principal" : "secundaria");
    repulir(b);
    _capaOpciones->addWidget(b);
    connect(b, &QPushButton::clicked, this, [yo, accion] {
      if (yo) lanzar(yo->_guardarSinConexion(accion), "Registro sin conexión");
    });
  }
  _ajustarAltura();
}

QStringList KioskoPage::opcionesSinConexion(const QString& identificador) const {
  const QString sugerida = _s.recientes ? _s.recientes->sugerida(identificador) : QStringLiteral("entrada");
  QStringList lista{sugerida};
  for (const QString& a : kAcciones)
    if (a != sugerida) lista << a;
  if (_sinComidas())
    lista.removeIf(
        [](const QString& a) { return a == QLatin1String("pausa_inicio") || a == QLatin1String("pausa_fin"); });
  return lista;
}

void KioskoPage::_enfocar() {
  if (!isVisible()) return;
  if (_fase == Fase::id) {
    _campoNumero->editor()->setFocus(Qt::OtherFocusReason);
  } else {
    _tarjeta->setFocus(Qt::OtherFocusReason);
  }
}

void KioskoPage::resizeEvent(QResizeEvent* evento) {
  QWidget::resizeEvent(evento);
  _ajustarAltura();
}

void KioskoPage::_ajustarAltura() {
  // Once the rebuilt card has been laid out, so what is measured is what is drawn.
  if (_ajustePendiente) return;
  _ajustePendiente = true;
  QPointer<KioskoPage> yo(this);
  QTimer::singleShot(0, this, [yo] {
    if (!yo) return;
    yo->_ajustePendiente = false;
    yo->_ajustarAlturaAhora();
  });
}

void KioskoPage::_ajustarAlturaAhora() {
  // The gap, the clock and the keys take their full sizes when the card fits under them. On a lower
  // window they give up height in that order (gap down to 12, clock down to 88, keys down to 56 high)
  // before the card has to scroll, so a 1280 x 720 screen shows the whole keypad.
  // Only what changes the heights asks for it again (not every digit typed).
  const QString firma = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                            .arg(width())
                            .arg(height())
                            .arg(int(_fase))
                            .arg(_error.has_value() ? _error->size() : -1)
                            .arg(_banner->isVisibleTo(this))
                            .arg(_nombreEmpresa->text(), isVisible() ? QStringLiteral("v") : QString());
  if (_fase == Fase::sinConexion || firma != _firmaAltura) {
    _firmaAltura = firma;
  } else {
    return;
  }
  int hueco = qBound(12, height() * 4 / 100, 44);
  int reloj = qBound(88, width() * 15 / 100, 150);
  int tecla = 74;
  const auto aplicar = [&] {
    _hueco->changeSize(0, hueco, QSizePolicy::Minimum, QSizePolicy::Fixed);
    _relojVista->fijarTamano(reloj);
    if (tecla != _altoTecla) {
      _altoTecla = tecla;
      for (auto* t : _teclasPin) t->setFixedHeight(tecla);
    }
    // Every layout under the screen settles first (a page just shown may still hold old sizes).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    layout()->invalidate();
    layout()->activate();
  };
  aplicar();
  if (!isVisible()) return;
  for (int paso = 0; paso < 40; ++paso) {
    QWidget* lienzo = _desplazable->widget();
    const int ancho = _desplazable->viewport()->width();
    const int necesita = lienzo->hasHeightForWidth() ? lienzo->heightForWidth(ancho) : lienzo->sizeHint().height();
    const int resto = necesita - _desplazable->viewport()->height();
    if (resto <= 0) break;
    if (hueco > 12) {
      hueco = qMax(12, hueco - resto);
    } else if (reloj > 88) {
      reloj = qMax(88, reloj - 4);
    } else if (_fase == Fase::pin && tecla > 56) {
      tecla = qMax(56, tecla - (resto + 3) / 4);
    } else {
      break;
    }
    aplicar();
  }
}

void KioskoPage::showEvent(QShowEvent* evento) {
  QWidget::showEvent(evento);
  _enfocar();
}

void KioskoPage::_tic() {
  _reloj = _ahora();
  _relojVista->fijar(_reloj);
}

// ---- input ---------------------------------------------------------------------------------------

bool KioskoPage::eventFilter(QObject* objeto, QEvent* evento) {
  const auto tipo = evento->type();
  if ((tipo == QEvent::MouseButtonPress || tipo == QEvent::TouchBegin) && objeto->isWidgetType()) {
    auto* w = static_cast<QWidget*>(objeto);
    if (w->window() == window() && _fase != Fase::id && _fase != Fase::resultado) _armarInactividad();
  }
  return QWidget::eventFilter(objeto, evento);
}

void KioskoPage::keyPressEvent(QKeyEvent* evento) {
  if (_teclas(evento)) {
    evento->accept();
    return;
  }
  QWidget::keyPressEvent(evento);
}

bool KioskoPage::_teclas(QKeyEvent* evento) {
  if (evento->type() != QEvent::KeyPress || _fase != Fase::pin) return false;
  if (evento->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const int k = evento->key();
  if (k >= Qt::Key_0 && k <= Qt::Key_9) {
    _digito(QString(QChar('0' + (k - Qt::Key_0))));
    return true;
  }
  if (k == Qt::Key_Backspace) {
    _borrar();
    return true;
  }
  if (k == Qt::Key_Escape) {
    _reiniciar();  // also while a request runs
    return true;
  }
  return false;
}

// ---- flow ----------------------------------------------------------------------------------------

QCoro::Task<> KioskoPage::_cargarConfig() {
  QPointer<KioskoPage> yo(this);
  Servicios* s = &_s;
  if (!s->api) co_return;
  try {
    auto tarea = s->api->get(QStringLiteral("/kiosko/config"));
    const Json respuesta = co_await std::move(tarea);
    if (!yo) co_return;
    const Json& datos = miembro(respuesta, "data");
    if (!datos.is_object()) throw RespuestaInvalida("La configuración no trae \"data\".");
    if (const auto hora = leerIso(qtextoDe(miembro(datos, "horaServidor"))); hora && s->cola) {
      const Instante pc = s->reloj ? s->reloj->ahora() : relojSistema().ahora();
      s->cola->desfase = *hora - pc;
      _tic();
    }
    // Cleared before the company data is stored, so that a revocation noticed meanwhile stands.
    if (s->cola) s->cola->marcarRevocado(false);
    if (s->almacen) {
      // A value the server left out keeps what is stored.
      const QString modo = textoOpcional(miembro(datos, "comidaModo")).value_or(s->almacen->comidaModo);
      const QString empresa =
          textoOpcional(miembro(datos, "empresa")).value_or(s->almacen->empresaNombre.value_or(QString()));
      auto guardar = s->almacen->guardarConfig(modo, empresa, textoOpcional(miembro(datos, "logo")));
      co_await std::move(guardar);
      if (!yo) co_return;
    }
  } catch (const ApiError& e) {
    if (yo && e.status == 401 && s->cola) s->cola->marcarRevocado(true);
  } catch (const std::exception& e) {
    // Silent like every configuration failure: the next load tries again.
    registrar(NivelRegistro::aviso, "Configuración del kiosko: %s", e.what());
  }
  if (yo) _reconstruir();
}

QCoro::Task<> KioskoPage::_continuar() {
  if (_ocupado || _fase != Fase::id) co_return;
  QPointer<KioskoPage> yo(this);
  Servicios* s = &_s;
  const quint64 ronda = _ronda;
  const QString identificador = identificadorDeCredencial(_campoNumero->texto());
  _nombrePlantilla.clear();
  if (identificador.isEmpty()) {
    _mostrarError(kNumeroVacio);
    co_return;
  }
  _ocupado = true;
  _error.reset();
  _reconstruir();

  std::optional<ApiError> fallo;
  std::optional<QString> mensaje;
  try {
    Json cuerpo{{"identificador", identificador.toStdString()}};
    auto tarea = s->api->post(QStringLiteral("/kiosko/verificar"), std::move(cuerpo));
    co_await std::move(tarea);
  } catch (const ApiError& e) {
    fallo = e;
  } catch (const RespuestaInvalida& e) {
    mensaje = e.mensaje;
  } catch (const std::exception&) {
    mensaje = kRespuestaInesperada;
  }
  // Nothing is touched once the screen is gone: its services may be going too.
  if (!yo) co_return;
  QString nombrePlantilla;
  if (!fallo && !mensaje && s->cola) s->cola->marcarRevocado(false);
  if (fallo) {
    if (!fallo->sinConexion) mensaje = fallo->mensaje;
    if (esRevocado(*fallo) && s->cola) s->cola->marcarRevocado(true);
    if (fallo->sinConexion && s->plantilla && s->plantilla->cargada() && !identificador.contains(QLatin1Char('@'))) {
      const Json* empleado = s->plantilla->buscar(identificador);
      if (!empleado) {
        mensaje = kNoEncontrado;
      } else if (miembro(*empleado, "conPin") == true) {
        nombrePlantilla = qtextoDe(miembro(*empleado, "nombre"));
      } else {
        mensaje = kSinPin;
      }
    }
  }
  if (ronda != _ronda) co_return;
  if (mensaje) {
    _mostrarError(*mensaje);
    _campoNumero->editor()->setFocus(Qt::OtherFocusReason);
    _campoNumero->editor()->selectAll();
    co_return;
  }
  _nombrePlantilla = nombrePlantilla;
  _identificador = identificador;
  _fase = Fase::pin;
  _pin.clear();
  _error.reset();
  _ocupado = false;
  _reconstruir();
  _armarInactividad();
  _enfocar();
}

void KioskoPage::_digito(const QString& d) {
  if (_ocupado || _fase != Fase::pin || _pin.size() >= 6) return;
  _pin += d;
  _error.reset();
  _reconstruir();
  if (_pin.size() == 6) lanzar(_enviarPin(), "PIN");
}

void KioskoPage::_borrar() {
  if (_ocupado || _fase != Fase::pin || _pin.isEmpty()) return;
  _pin.chop(1);
  _reconstruir();
}

QCoro::Task<> KioskoPage::_enviarPin() {
  if (_ocupado) co_return;
  QPointer<KioskoPage> yo(this);
  Servicios* s = &_s;
  const quint64 ronda = _ronda;
  _ocupado = true;
  _error.reset();
  _reconstruir();
  const QString identificador = _identificador;
  const QString pin = _pin;

  enum class Fallo { ninguno, sinConexion, mensaje } fallo = Fallo::ninguno;
  QString mensaje;
  QString token, siguiente;
  bool pausaPosible = false;
  bool revocado = false;
  try {
    Json cuerpo{{"identificador", identificador.toStdString()}, {"pin", pin.toStdString()}};
    auto identificar = s->api->post(QStringLiteral("/kiosko/identificar"), std::move(cuerpo));
    const Json empleado = co_await std::move(identificar);
    if (!yo || ronda != _ronda) co_return;
    const auto tokenLeido = textoOpcional(miembro(empleado, "token"));
    if (!tokenLeido || tokenLeido->isEmpty()) throw RespuestaInvalida("La identificación no trae \"token\".");
    token = *tokenLeido;
    _nombreEmpleado = textoOpcional(miembro(empleado, "nombre")).value_or(QString());

    auto estadoTarea = s->api->get(QStringLiteral("/reloj/estado"), token);
    const Json estado = co_await std::move(estadoTarea);
    if (!yo || ronda != _ronda) co_return;
    const Json& datos = miembro(estado, "data");
    if (!datos.is_object()) throw RespuestaInvalida("El estado del empleado no trae \"data\".");
    const auto siguienteLeido = textoOpcional(miembro(datos, "siguiente"));
    if (!siguienteLeido || siguienteLeido->isEmpty()) throw RespuestaInvalida("El estado no dice qué sigue.");
    siguiente = *siguienteLeido;
    pausaPosible = miembro(datos, "puedeIniciarPausa") == true && !_sinComidas();

    if (miembro(datos, "acuerdoAceptado") != true) {
      auto pregunta = _pedirAcuerdo(textoOpcional(miembro(datos, "textoAcuerdo")).value_or(QString()));
      const bool acepto = co_await std::move(pregunta);
      if (!yo || ronda != _ronda) co_return;
      if (!acepto) {
        _reiniciar();
        co_return;
      }
      Json si{{"acepto", true}};
      auto acuerdo = s->api->post(QStringLiteral("/reloj/acuerdo"), std::move(si), token);
      co_await std::move(acuerdo);
      if (!yo || ronda != _ronda) co_return;
    }
  } catch (const ApiError& e) {
    if (e.sinConexion) {
      fallo = Fallo::sinConexion;
    } else {
      fallo = Fallo::mensaje;
      mensaje = e.mensaje;
      revocado = esRevocado(e);
    }
  } catch (const RespuestaInvalida& e) {
    fallo = Fallo::mensaje;
    mensaje = e.mensaje;
  } catch (const std::exception&) {
    fallo = Fallo::mensaje;
    mensaje = kRespuestaInesperada;
  }
  if (!yo) co_return;
  if (revocado && s->cola) s->cola->marcarRevocado(true);
  if (ronda != _ronda) co_return;
  if (fallo == Fallo::sinConexion) {
    _idSinConexion = identificador;
    _pinSinConexion = pin;
    _fase = Fase::sinConexion;
    _ocupado = false;
    _contenidoSinConexion();
    _reconstruir();
    _armarInactividad();
    _enfocar();
    co_return;
  }
  if (fallo == Fallo::mensaje) {
    _pin.clear();
    _mostrarError(mensaje);
    _enfocar();
    co_return;
  }
  if (siguiente == QLatin1String("salida") && pausaPosible) {
    _tokenEmpleado = token;
    _fase = Fase::eleccion;
    _ocupado = false;
    _reconstruir();
    _armarInactividad();
    _enfocar();
    co_return;
  }
  co_await _checar(token, siguiente);
}

QCoro::Task<bool> KioskoPage::_pedirAcuerdo(QString texto) {
  auto espera = abrirDialogo(std::make_unique<DialogoAcuerdo>(this, texto));
  const std::optional<bool> respuesta = co_await std::move(espera);
  co_return respuesta == true;
}

QCoro::Task<> KioskoPage::_checar(QString token, QString accion) {
  QPointer<KioskoPage> yo(this);
  Servicios* s = &_s;
  const quint64 ronda = _ronda;
  const QString identificador = _identificador;
  const QString nombre = _nombreEmpleado;
  _ocupado = true;
  _reconstruir();

  std::optional<QString> fallo;
  Json datos;
  try {
    Json cuerpo{{"accion", accion.toStdString()}};
    auto tarea = s->api->post(QStringLiteral("/reloj/checar"), std::move(cuerpo), token);
    const Json respuesta = co_await std::move(tarea);
    datos = miembro(respuesta, "data");
  } catch (const ApiError& e) {
    fallo = e.sinConexion ? kConexionPerdida : e.mensaje;
  } catch (const RespuestaInvalida&) {
    // A successful status: the server took the record; only its texts are missing.
  } catch (const std::exception&) {
    fallo = kRespuestaInesperada;
  }
  if (!yo) co_return;
  if (!fallo) {
    if (s->recientes) lanzar(s->recientes->marcar(identificador, accion), "Última acción");
    const QString etiqueta = etiquetaResultado(accion);
    const QString mensaje = textoOpcional(miembro(datos, "mensaje")).value_or(QString());
    const QString hora = textoOpcional(miembro(datos, "hora")).value_or(QString());
    if (ronda != _ronda) {
      // The screen was reset meanwhile and may serve someone else: the record is kept in the recent
      // records without taking the screen over.
      if (s->recientes)
        lanzar(s->recientes->agregar(etiqueta, _ahora(),
                                     nombre.isEmpty() ? QStringLiteral("Registro sin nombre") : nombre, false),
               "Registros recientes");
      co_return;
    }
    _mostrarResultado(mensaje, nombre, etiqueta, hora, false);
    co_return;
  }
  if (ronda != _ronda) co_return;
  _pin.clear();
  _fase = Fase::pin;
  _armarInactividad();
  _mostrarError(*fallo);
  _enfocar();
}

QCoro::Task<> KioskoPage::_guardarSinConexion(QString accion) {
  // The buttons stay enabled while the record is stored; a second tap must not store it twice.
  if (_guardando || _fase != Fase::sinConexion) co_return;
  QPointer<KioskoPage> yo(this);
  Servicios* s = &_s;
  const quint64 ronda = _ronda;
  const QString identificador = _idSinConexion;
  const QString pin = _pinSinConexion;
  const QString nombre = _nombrePlantilla;
  _guardando = true;
  bool guardado = true;
  try {
    auto tarea = s->cola->agregar(identificador, pin, accion);
    co_await std::move(tarea);
  } catch (const std::exception& e) {
    // The queue keeps the record in memory and stores it with its next save that succeeds.
    registrar(NivelRegistro::error, "Registro sin conexión: %s", e.what());
    guardado = false;
  }
  if (!yo) co_return;
  try {
    if (s->recientes) {
      auto marcar = s->recientes->marcar(identificador, accion);
      co_await std::move(marcar);
    }
  } catch (const std::exception& e) {
    registrar(NivelRegistro::aviso, "Última acción: %s", e.what());
  }
  if (!yo) co_return;
  _guardando = false;
  _reconstruirCola();  // a record that could not be stored changed the queue without a notice
  const QString etiqueta = etiquetaBoton(accion) + QStringLiteral(" · sin conexión");
  if (ronda != _ronda) {
    if (s->recientes)
      lanzar(s->recientes->agregar(etiqueta, _ahora(),
                                   nombre.isEmpty() ? QStringLiteral("Registro sin nombre") : nombre, true),
             "Registros recientes");
    co_return;
  }
  _mostrarResultado(guardado ? kGuardadoSinConexion : kPendienteSinGuardar, nombre, etiqueta, QString(), true);
  _idSinConexion.clear();
  _pinSinConexion.clear();
}

void KioskoPage::_mostrarResultado(const QString& mensaje, const QString& nombre, const QString& etiqueta,
                                   const QString& hora, bool sinConexion) {
  if (_s.recientes)
    lanzar(_s.recientes->agregar(etiqueta, _ahora(), nombre.isEmpty() ? QStringLiteral("Registro sin nombre") : nombre,
                                 sinConexion),
           "Registros recientes");
  _temporizadorResultado.stop();
  _temporizadorInactividad.stop();
  _fase = Fase::resultado;
  _resultadoNombre = nombre;
  _resultadoEtiqueta = etiqueta;
  _resultadoMensaje = mensaje;
  _resultadoHora = hora;
  _resultadoSinConexion = sinConexion;
  _ocupado = false;
  _pin.clear();
  _tokenEmpleado.clear();
  _reconstruir();
  _temporizadorResultado.start(_duraciones.resultado);
}

void KioskoPage::_mostrarError(const QString& texto) {
  _temporizadorError.stop();
  _error = texto;
  _ocupado = false;
  _reconstruir();
  _temporizadorError.start(_duraciones.error);
}

void KioskoPage::_armarInactividad() {
  _temporizadorInactividad.stop();
  if (_fase == Fase::id || _fase == Fase::resultado) return;
  _temporizadorInactividad.start(_fase == Fase::pin ? _duraciones.inactividadPin : _duraciones.inactividadEleccion);
}

void KioskoPage::_reiniciar() {
  ++_ronda;
  _temporizadorInactividad.stop();
  _temporizadorResultado.stop();
  _campoNumero->editor()->clear();
  _fase = Fase::id;
  _pin.clear();
  _identificador.clear();
  _ocupado = false;
  _error.reset();
  _tokenEmpleado.clear();
  _nombreEmpleado.clear();
  _nombrePlantilla.clear();
  _idSinConexion.clear();
  _pinSinConexion.clear();
  _reconstruir();
  _enfocar();
}

// ---- header, dialogs -----------------------------------------------------------------------------

void KioskoPage::_toqueAdmin() {
  const Instante ahora = _s.reloj ? _s.reloj->ahora() : relojSistema().ahora();
  if ((ahora - _ultimoToque) / kMicrosPorSegundo <= 3 && ahora >= _ultimoToque) {
    ++_toques;
  } else {
    _toques = 1;
  }
  _ultimoToque = ahora;
  if (_toques >= 5) {
    _toques = 0;
    // The administration screen hooks in here: code prompt, then its page over this one.
    emit gestoAdministrador();
  }
}

QCoro::Task<> KioskoPage::_verRecientes() {
  QPointer<KioskoPage> yo(this);
  auto espera = abrirDialogo(std::make_unique<DialogoRecientes>(this, _s));
  co_await std::move(espera);
  if (yo) _enfocar();
}

QCoro::Task<> KioskoPage::_ayuda() {
  QPointer<KioskoPage> yo(this);
  co_await mostrarAyuda(this, true);
  if (yo) _enfocar();
}

QCoro::Task<> KioskoPage::_revincular() {
  QPointer<KioskoPage> yo(this);
  const bool vinculado = co_await revincularConCodigo(this, &_s);
  if (!yo) co_return;
  if (vinculado) lanzar(_cargarConfig(), "Configuración del kiosko");
  _reconstruir();
  _reconstruirCola();
  _enfocar();
}

// ---- DialogoAcuerdo ------------------------------------------------------------------------------

DialogoAcuerdo::DialogoAcuerdo(QWidget* contexto, const QString& texto)
    : DialogoKiosko(contexto, QStringLiteral("Acuerdo de registro de jornada"), 560, false) {
  setObjectName(QStringLiteral("DialogoAcuerdo"));
  auto* cuerpo = new QLabel(texto);
  cuerpo->setObjectName(QStringLiteral("TextoAcuerdo"));
  cuerpo->setWordWrap(true);
  cuerpo->setTextFormat(Qt::PlainText);
  cuerpo->setAccessibleName(texto);
  contenido()->addWidget(cuerpo);
  contenido()->addStretch(1);
  auto* no = crearBoton(TipoBoton::Texto, QStringLiteral("No acepto"), this);
  no->setObjectName(QStringLiteral("BotonNoAcepto"));
  no->setAccessibleName(no->text());
  auto* si = crearBoton(TipoBoton::Relleno, QStringLiteral("Acepto"), this);
  si->setObjectName(QStringLiteral("BotonAcepto"));
  si->setAccessibleName(si->text());
  acciones()->addWidget(no);
  acciones()->addWidget(si);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  connect(si, &QPushButton::clicked, this, &QDialog::accept);
}

// ---- DialogoRecientes ----------------------------------------------------------------------------

DialogoRecientes::DialogoRecientes(QWidget* contexto, Servicios& servicios)
    : DialogoKiosko(contexto, QStringLiteral("Últimos 5 registros"), 460, true), _s(servicios) {
  setObjectName(QStringLiteral("DialogoRecientes"));
  auto* cerrar = crearBoton(TipoBoton::Texto, QStringLiteral("Cerrar"), this);
  cerrar->setObjectName(QStringLiteral("BotonCerrar"));
  cerrar->setAccessibleName(cerrar->text());
  acciones()->addWidget(cerrar);
  connect(cerrar, &QPushButton::clicked, this, [this] { done(kDescartado); });
  if (_s.recientes) connect(_s.recientes, &Recientes::cambio, this, &DialogoRecientes::reconstruir);
  reconstruir();
}

char16_t DialogoRecientes::icono(const QString& accion) {
  if (accion.contains(QLatin1String("Entrada"))) return iconos::entrar;
  if (accion.contains(QLatin1String("comida"))) return iconos::comida;
  if (accion.contains(QStringLiteral("sin conexión"))) return iconos::nubeApagada;
  return iconos::salir;
}

QString DialogoRecientes::hora(const QString& cuando, Instante ahoraPc) {
  const Instante t = leerIso(cuando).value_or(ahoraPc);
  return QDateTime::fromMSecsSinceEpoch(t.us / 1000, Qt::LocalTime).time().toString(QStringLiteral("HH:mm"));
}

void DialogoRecientes::reconstruir() {
  while (QLayoutItem* item = contenido()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const ListaJson vacia;
  const ListaJson& registros = _s.recientes ? _s.recientes->registros() : vacia;
  if (registros.empty()) {
    auto* nada = new QLabel(QStringLiteral("Todavía no hay registros en este kiosko."));
    nada->setObjectName(QStringLiteral("SinRecientes"));
    nada->setWordWrap(true);
    contenido()->addWidget(nada);
    return;
  }
  const Instante ahora = _s.reloj ? _s.reloj->ahora() : relojSistema().ahora();
  for (const Json& r : registros) {
    const QString accion = qtextoDe(miembro(r, "accion"));
    const QString nombre = qtextoDe(miembro(r, "nombre"));
    const bool sinConexion = miembro(r, "sinConexion") == true;
    const QString hhmm = hora(qtextoDe(miembro(r, "cuando")), ahora);
    auto* fila = new QWidget;
    fila->setObjectName(QStringLiteral("FilaReciente"));
    fila->setAccessibleName(QStringLiteral("%1, %2, %3").arg(nombre, accion, hhmm));
    auto* capa = new QHBoxLayout(fila);
    capa->setContentsMargins(0, 4, 0, 4);
    capa->setSpacing(14);
    auto* simbolo = crearIcono(icono(accion), 30, sinConexion ? colores::naranja : colores::verdeRegistrado, fila);
    simbolo->setObjectName(QStringLiteral("IconoReciente"));
    simbolo->setProperty("sinConexion", sinConexion);
    capa->addWidget(simbolo);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(0);
    auto* titulo = new QLabel(nombre, fila);
    titulo->setObjectName(QStringLiteral("NombreReciente"));
    auto* sub = new QLabel(accion, fila);
    sub->setObjectName(QStringLiteral("AccionReciente"));
    textos->addWidget(titulo);
    textos->addWidget(sub);
    capa->addLayout(textos, 1);
    auto* horaEtiqueta = new QLabel(hhmm, fila);
    horaEtiqueta->setObjectName(QStringLiteral("HoraReciente"));
    capa->addWidget(horaEtiqueta);
    contenido()->addWidget(fila);
  }
}

}  // namespace tarvelo
