#include "dialogo_acuerdo.h"

#include <QPlainTextEdit>

namespace tarvelo {

DialogoAcuerdo::DialogoAcuerdo(QWidget* contexto, const QString& texto)
    : DialogoKiosko(contexto, QStringLiteral("Acuerdo de registro de jornada"), 560, false) {
  setObjectName(QStringLiteral("DialogoAcuerdo"));
  // A text box that lays out only what is in sight: an agreement of many pages opens at once, and
  // the clock, the keys and the queue never wait for it. Plain text, whatever the server sent.
  auto* cuerpo = new QPlainTextEdit(tarjeta());
  cuerpo->setObjectName(QStringLiteral("TextoAcuerdo"));
  cuerpo->setReadOnly(true);
  cuerpo->setFrameShape(QFrame::NoFrame);
  cuerpo->setFocusPolicy(Qt::NoFocus);  // the answer's buttons hold the keyboard
  cuerpo->setPlainText(texto);
  cuerpo->setAccessibleName(QStringLiteral("Texto del acuerdo"));
  desplazarConElDedo(cuerpo);
  // Tall enough to read a few paragraphs; the box scrolls the rest.
  const int alto = contexto && contexto->window() ? contexto->window()->height() * 45 / 100 : 320;
  cuerpo->setFixedHeight(qBound(160, alto, 420));
  contenido()->addWidget(cuerpo);
  agregarAccion(TipoBoton::Texto, QStringLiteral("No acepto"), false, "BotonNoAcepto");
  agregarAccion(TipoBoton::Relleno, QStringLiteral("Acepto"), true, "BotonAcepto");
}

}  // namespace tarvelo
