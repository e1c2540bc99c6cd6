#include "teclado_numerico.h"

#include <QEvent>
#include <QGridLayout>
#include <QPointer>

#include "core/tema.h"

namespace tarvelo {

TecladoNumerico::TecladoNumerico(bool conCerrar, QWidget* padre) : QWidget(padre) {
  setObjectName(QStringLiteral("Teclado"));
  auto* rejilla = new QGridLayout(this);
  rejilla->setContentsMargins(0, 0, 0, 0);
  rejilla->setSpacing(8);
  auto tecla = [&](const QString& texto, int fila, int columna, char16_t icono = 0, const QString& nombre = {}) {
    auto* b = new QPushButton(icono ? textoIcono(icono) : texto, this);
    b->setProperty("tipo", "tecla");
    b->setProperty("icono", icono != 0);
    b->setObjectName(QStringLiteral("Tecla") + (nombre.isEmpty() ? texto : nombre));
    b->setAccessibleName(icono ? nombre : texto);
    b->setFocusPolicy(Qt::NoFocus);  // the keyboard stays where it types
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(kAnchoTecla, _altoTecla);
    rejilla->addWidget(b, fila, columna);
    _teclas << b;
    return b;
  };
  for (int k = 0; k <= 9; ++k) {
    const int fila = k == 0 ? 3 : (k - 1) / 3;
    const int columna = k == 0 ? 1 : (k - 1) % 3;
    auto* b = tecla(QString::number(k), fila, columna);
    connect(b, &QPushButton::clicked, this, [this, k] { emit digito(k); });
  }
  connect(tecla(QString(), 3, 0, iconos::borrar, QStringLiteral("Borrar")), &QPushButton::clicked, this,
          &TecladoNumerico::borrar);
  if (conCerrar)
    connect(tecla(QString(), 3, 2, iconos::cerrar, QStringLiteral("Cancelar")), &QPushButton::clicked, this,
            &TecladoNumerico::cerrar);
}

void TecladoNumerico::fijarAltoTecla(int alto) {
  if (alto == _altoTecla) return;
  _altoTecla = alto;
  for (auto* t : _teclas) t->setFixedHeight(alto);
}

void TecladoNumerico::escribirEn(QLineEdit* campo) {
  QPointer<QLineEdit> destino(campo);
  connect(this, &TecladoNumerico::digito, campo, [destino](int valor) {
    if (destino && !destino->isReadOnly()) destino->insert(QString::number(valor));
  });
  connect(this, &TecladoNumerico::borrar, campo, [destino] {
    if (destino && !destino->isReadOnly()) destino->backspace();
  });
}

}  // namespace tarvelo
