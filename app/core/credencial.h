// What a credential scanner types into the employee-number field.
#ifndef TARVELO_CORE_CREDENCIAL_H
#define TARVELO_CORE_CREDENCIAL_H

#include <QString>

namespace tarvelo {

// The employee identifier in what was typed or scanned into the employee-number field, trimmed: a
// badge's "EMP|<company>|<number>|…" gives its third field, anything else is the number itself.
QString identificadorDeCredencial(const QString& texto);

}  // namespace tarvelo

#endif
