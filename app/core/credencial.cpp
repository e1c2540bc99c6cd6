/*
 * Picks the identifier out of scanned text by position, never failing.
 */
#include "credencial.h"

#include <QStringList>

namespace tarvelo {

QString identificadorDeCredencial(const QString& texto) {
  const QString limpio = texto.trimmed();
  if (!limpio.startsWith(QStringLiteral("EMP|"))) return limpio;
  const QStringList campos = limpio.split(QLatin1Char('|'));
  // A badge cut short, "EMP|7" or "EMP|7||x", comes back whole.
  if (campos.size() >= 3 && !campos[2].isEmpty()) return campos[2];
  return limpio;
}

}  // namespace tarvelo
