#include "almacen_ilegible.h"

#include <QPointer>
#include <QVBoxLayout>

#include "componentes.h"
#include "core/tareas.h"
#include "core/tema.h"

namespace tarvelo {

AlmacenIlegiblePage::AlmacenIlegiblePage(std::function<QCoro::Task<bool>()> reintentar, QWidget* padre)
    : QWidget(padre), _reintento(std::move(reintentar)) {
  setObjectName(QStringLiteral("AlmacenIlegiblePage"));
  auto* centro = new QHBoxLayout(this);
  centro->setContentsMargins(24, 24, 24, 24);
  auto* columna = new QWidget(this);
  columna->setMaximumWidth(560);
  centro->addStretch(1);
  centro->addWidget(columna, 100);
  centro->addStretch(1);

  auto* c = new QVBoxLayout(columna);
  c->setSpacing(16);
  c->addStretch(1);
  c->addWidget(crearIcono(iconos::problemaDatos, "portada", columna));
  auto* titulo = crearTexto(QStringLiteral("No se pueden leer los datos de este equipo"), "tituloAviso", columna);
  titulo->setObjectName(QStringLiteral("TituloAlmacenIlegible"));
  titulo->setAlignment(Qt::AlignCenter);
  titulo->setWordWrap(true);
  c->addWidget(titulo);
  auto* texto =
      crearTexto(QStringLiteral("El kiosko lo vuelve a intentar por sí solo cada pocos segundos. Mientras tanto "
                                "no registra checadas. Si no se resuelve, reinicia el equipo o avisa a quien "
                                "lo administra."),
                 "subtitulo", columna);
  texto->setObjectName(QStringLiteral("TextoAlmacenIlegible"));
  texto->setAlignment(Qt::AlignCenter);
  texto->setWordWrap(true);
  c->addWidget(texto);
  c->addSpacing(8);
  _boton = crearBoton(TipoBoton::Relleno, QStringLiteral("Intentar ahora"), columna);
  _boton->setObjectName(QStringLiteral("BotonReintentar"));
  _boton->setMinimumHeight(52);
  c->addWidget(_boton, 0, Qt::AlignHCenter);
  c->addStretch(1);

  QPointer<AlmacenIlegiblePage> yo(this);
  connect(_boton, &QPushButton::clicked, this, [yo] {
    if (yo) lanzar(yo->_reintentar(), "Lectura del almacén");
  });
  _temporizador.setInterval(kPeriodo);
  connect(&_temporizador, &QTimer::timeout, this, [yo] {
    if (yo) lanzar(yo->_reintentar(), "Lectura del almacén");
  });
  _temporizador.start();
  _reconstruir();
}

QCoro::Task<> AlmacenIlegiblePage::_reintentar() {
  if (_reintentando || !_reintento) co_return;
  QPointer<AlmacenIlegiblePage> yo(this);
  _reintentando = true;
  _reconstruir();
  bool leido = false;
  try {
    leido = co_await _reintento();
  } catch (...) {
  }
  // Once read, the shell has replaced this page (it may already be gone).
  if (!yo || leido) co_return;
  _reintentando = false;
  _reconstruir();
}

void AlmacenIlegiblePage::_reconstruir() {
  _boton->setEnabled(!_reintentando);
  const QString texto = _reintentando ? QStringLiteral("Intentando…") : QStringLiteral("Intentar ahora");
  _boton->setText(texto);
  _boton->setAccessibleName(texto);
}

}  // namespace tarvelo
