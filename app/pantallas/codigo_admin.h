// The administrator-code prompt: the one door to closing the kiosk and to its administration screen.
// It asks the core's rule (AccesoAdmin) whether a code is right and whether the code is locked.
#ifndef TARVELO_PANTALLAS_CODIGO_ADMIN_H
#define TARVELO_PANTALLAS_CODIGO_ADMIN_H

#include <QString>
#include <QValidator>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "core/servicios.h"

namespace tarvelo {

// Asks for the administrator code over the calling screen `contexto`.
//   true: the correct code; false: "Cancelar", locked, the lockout's wrong code, or the calling screen
//   was already gone; none: dismissed by a tap outside. Callers take only true as a yes.
// Uses the store, clock and lockout of `servicios`. Throws ErrorAlmacen when the first prompt of the
// run cannot read the stored lockout; no dialog is shown then, and later prompts open without it.
QCoro::Task<std::optional<bool>> pedirCodigoAdmin(QWidget* contexto, Servicios& servicios,
                                                  QString titulo = QStringLiteral("Administración del kiosko"));

// Keeps only ASCII digits, at most `maximo`, whatever is typed or pasted. When an edit would make the
// text too long, the excess is taken from what was just inserted (the characters before the cursor).
class ValidadorDigitos : public QValidator {
public:
  explicit ValidadorDigitos(int maximo, QObject* padre = nullptr) : QValidator(padre), _maximo(maximo) {}
  State validate(QString& texto, int& pos) const override;

private:
  int _maximo;
};

}  // namespace tarvelo

#endif
