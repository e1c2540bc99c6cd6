/*
 * Provides two on-screen keypads: one of digits, and one that switches between a face of digits
 * and a face of letters. A key press becomes a signal, and escribirEn connects those signals to a
 * line edit, so the keypads hold no typed text themselves. The keys refuse the focus, which
 * therefore stays in the field being filled. Each keypad lists its keys so that one call can
 * change all their heights.
 */
#include "teclado_numerico.h"

#include <QEvent>
#include <QGridLayout>
#include <QPointer>
#include <QStackedLayout>

#include "core/tema.h"

namespace tarvelo {

TecladoNumerico::TecladoNumerico(bool conCerrar, QWidget* padre) : QWidget(padre) {
  setObjectName(QStringLiteral("Teclado"));
  auto* rejilla = new QGridLayout(this);
  rejilla->setContentsMargins(0, 0, 0, 0);
  rejilla->setSpacing(8);
  // Adds a key to the grid and to the list that fijarAltoTecla walks. A text key is named after
  // its text and an icon key after nombre: "Tecla5", "TeclaBorrar".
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
    // 1 to 9 fill three rows from the top and 0 goes to the middle of the fourth. For 5: row 4 / 3
    // = 1, column 4 % 3 = 1.
    const int fila = k == 0 ? 3 : (k - 1) / 3;
    const int columna = k == 0 ? 1 : (k - 1) % 3;
    auto* b = tecla(QString::number(k), fila, columna);
    connect(b, &QPushButton::clicked, this, [this, k] { emit digito(k); });
  }
  connect(tecla(QString(), 3, 0, iconos::borrar, QStringLiteral("Borrar")), &QPushButton::clicked, this,
          &TecladoNumerico::borrar);
  // Without this key the cell to the right of the 0 stays empty.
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
  // The field is the connection's context, so the connection ends when the field is destroyed.
  // Calls add up: a second field would receive the keys as well as the first.
  connect(this, &TecladoNumerico::digito, campo, [destino](int valor) {
    // insert replaces any selection and works on a read-only field too, hence the check.
    if (destino && !destino->isReadOnly()) destino->insert(QString::number(valor));
  });
  connect(this, &TecladoNumerico::borrar, campo, [destino] {
    if (destino && !destino->isReadOnly()) destino->backspace();
  });
}

namespace {

QPushButton* nuevaTecla(QWidget* padre, const QString& texto, const QString& nombre, const QString& accesible,
                        bool icono, QSize tamano) {
  auto* b = new QPushButton(texto, padre);
  b->setProperty("tipo", "tecla");
  b->setProperty("icono", icono);
  b->setObjectName(nombre);
  b->setAccessibleName(accesible);
  b->setFocusPolicy(Qt::NoFocus);  // the keyboard stays where it types
  b->setAutoDefault(false);
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedSize(tamano);
  return b;
}

}  // namespace

TecladoAlfanumerico::TecladoAlfanumerico(const QString& letras, const QString& prefijo, QWidget* padre)
    : QWidget(padre) {
  setObjectName(prefijo);
  _caras = new QStackedLayout(this);
  _caras->setContentsMargins(0, 0, 0, 0);
  // A face's index comes from the order of these calls: digits first at 0, letters second at 1.
  // enLetras and mostrarLetras rely on that order.
  auto cara = [&] {
    auto* w = new QWidget(this);
    auto* rejilla = new QGridLayout(w);
    rejilla->setContentsMargins(0, 0, 0, 0);
    rejilla->setSpacing(8);
    // Centred in the keypad's width, which is the wider face's.
    rejilla->setAlignment(Qt::AlignCenter);
    _caras->addWidget(w);
    return std::pair{w, rejilla};
  };
  const QSize digito(TecladoNumerico::kAnchoTecla, _altoTecla);
  const QSize letra(kAnchoLetra, _altoTecla);
  auto teclaDe = [&](QWidget* w, QChar c, QSize tamano) {
    auto* b = nuevaTecla(w, QString(c), prefijo + c, QString(c), false, tamano);
    connect(b, &QPushButton::clicked, this, [this, c] { emit caracter(c); });
    _teclas << b;
    return b;
  };
  auto especial = [&](QWidget* w, const QString& texto, bool icono, const QString& nombre, const QString& accesible,
                      QSize tamano) {
    auto* b = nuevaTecla(w, texto, prefijo + nombre, accesible, icono, tamano);
    _teclas << b;
    return b;
  };

  // Digits.
  {
    auto [w, rejilla] = cara();
    for (int k = 0; k <= 9; ++k) {
      // The same places as in TecladoNumerico, with the switch to letters and the delete key on
      // either side of the 0.
      const int fila = k == 0 ? 3 : (k - 1) / 3;
      const int columna = k == 0 ? 1 : (k - 1) % 3;
      rejilla->addWidget(teclaDe(w, QChar(u'0' + k), digito), fila, columna);
    }
    _aLetras = especial(w, QStringLiteral("ABC"), false, QStringLiteral("Letras"), QStringLiteral("Letras"), digito);
    connect(_aLetras, &QPushButton::clicked, this, [this] { mostrarLetras(true); });
    rejilla->addWidget(_aLetras, 3, 0);
    auto* borra =
        especial(w, textoIcono(iconos::borrar), true, QStringLiteral("Borrar"), QStringLiteral("Borrar"), digito);
    connect(borra, &QPushButton::clicked, this, &TecladoAlfanumerico::borrar);
    rejilla->addWidget(borra, 3, 2);
  }
  // Letters, then the way back to the digits and delete.
  {
    auto [w, rejilla] = cara();
    constexpr int kPorFila = 7;
    int k = 0;
    for (const QChar c : letras) {
      // k keeps counting past the letters, so the two special keys take the next free cells. With
      // 26 letters the last one is at row 3, column 4, and the keys follow in columns 5 and 6.
      rejilla->addWidget(teclaDe(w, c, letra), k / kPorFila, k % kPorFila);
      ++k;
    }
    auto* aDigitos =
        especial(w, QStringLiteral("123"), false, QStringLiteral("Numeros"), QStringLiteral("Números"), letra);
    connect(aDigitos, &QPushButton::clicked, this, [this] { mostrarLetras(false); });
    rejilla->addWidget(aDigitos, k / kPorFila, k % kPorFila);
    ++k;
    // Its object name differs from that of the digit face's delete key, so each can be found by
    // name; both emit the same signal.
    auto* borra =
        especial(w, textoIcono(iconos::borrar), true, QStringLiteral("BorrarLetra"), QStringLiteral("Borrar"), letra);
    connect(borra, &QPushButton::clicked, this, &TecladoAlfanumerico::borrar);
    rejilla->addWidget(borra, k / kPorFila, k % kPorFila);
  }
  _caras->setCurrentIndex(0);
}

bool TecladoAlfanumerico::enLetras() const { return _caras->currentIndex() == 1; }

void TecladoAlfanumerico::mostrarLetras(bool letras) { _caras->setCurrentIndex(letras ? 1 : 0); }

void TecladoAlfanumerico::permitirLetras(bool permitir) {
  // Its cell stays, so the digits keep their places.
  auto politica = _aLetras->sizePolicy();
  politica.setRetainSizeWhenHidden(true);
  _aLetras->setSizePolicy(politica);
  _aLetras->setVisible(permitir);
  // With the switch hidden, a keypad left on the letters goes back to the digits.
  if (!permitir) mostrarLetras(false);
}

void TecladoAlfanumerico::fijarAltoTecla(int alto) {
  if (alto == _altoTecla) return;
  _altoTecla = alto;
  // The list holds the keys of both faces, so the hidden one has the new height when it is shown.
  for (auto* t : _teclas) t->setFixedHeight(alto);
}

void TecladoAlfanumerico::escribirEn(QLineEdit* campo) {
  QPointer<QLineEdit> destino(campo);
  // As a key typed there: through the field's length limit and validator, at the cursor.
  connect(this, &TecladoAlfanumerico::caracter, campo, [destino](QChar c) {
    if (destino && !destino->isReadOnly()) destino->insert(QString(c));
  });
  connect(this, &TecladoAlfanumerico::borrar, campo, [destino] {
    if (destino && !destino->isReadOnly()) destino->backspace();
  });
}

}  // namespace tarvelo
