/*
 * Reads the system clock as microseconds since the Unix epoch and converts such instants to and
 * from ISO-8601 text. textoUtc and textoLocal share one formatter, while leerIso checks the text's
 * shape with a pattern and its ranges by hand. Text without a zone is taken as the PC's local
 * time, so textoLocal's output reads back correctly only under the same time zone.
 */
#include "tiempo.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>
#include <chrono>
#include <limits>

namespace tarvelo {
namespace {

class RelojDelSistema final : public Reloj {
public:
  Instante ahora() const override {
    using namespace std::chrono;
    return {duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()};
  }
};

// Division rounded down, where C++ rounds toward zero. For -1 microsecond it gives second -1,
// leaving 999999 microseconds, so instants before 1970 keep a non-negative fraction.
int64_t divPiso(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Expects 0 to 999999. Three digits, or six when needed: 250000 gives ".250" and 250007 gives
// ".250007".
QString fraccion(int64_t micros) {
  const int ms = static_cast<int>(micros / 1000);
  const int resto = static_cast<int>(micros % 1000);
  QString texto = QStringLiteral(".%1").arg(ms, 3, 10, QLatin1Char('0'));
  if (resto != 0) texto += QStringLiteral("%1").arg(resto, 3, 10, QLatin1Char('0'));
  return texto;
}

QString texto(Instante t, bool utc) {
  const int64_t segundos = divPiso(t.us, kMicrosPorSegundo);
  const int64_t micros = t.us - segundos * kMicrosPorSegundo;
  const QDateTime dt = QDateTime::fromSecsSinceEpoch(segundos, utc ? Qt::UTC : Qt::LocalTime);
  QString s = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  // Years outside 0000-9999 are not written by this system; Qt pads them differently, leave as is.
  s += fraccion(micros);
  if (utc) s += QLatin1Char('Z');
  return s;
}

}  // namespace

Reloj& relojSistema() {
  static RelojDelSistema reloj;
  return reloj;
}

QString textoUtc(Instante t) { return texto(t, true); }
QString textoLocal(Instante t) { return texto(t, false); }

// Positive when the server is ahead. A server time outside the accepted range gives none, so an
// absurd answer never becomes an offset.
std::optional<int64_t> desfaseConServidor(Instante servidor, Instante pc) {
  if (servidor < kPrimeraHoraServidor || servidor >= kFinHoraServidor) return std::nullopt;
  return servidor - pc;
}

std::optional<Instante> leerIso(QStringView entrada) {
  static const QRegularExpression patron(
      QStringLiteral(R"(^([+-]?\d{4,6})-?(\d{2})-?(\d{2}))"  // date
                     R"((?:[Tt ](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d+))?)?)?)?)"  // time
                     R"(\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));  // zone
  const QString texto = entrada.trimmed().toString();
  const auto m = patron.match(texto);
  if (!m.hasMatch()) return std::nullopt;
  // A zone without a time is not a date-time.
  if (!m.captured(8).isEmpty() && m.captured(4).isEmpty()) return std::nullopt;

  const QDate fecha(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!fecha.isValid()) return std::nullopt;
  const int h = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
  const int mi = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
  const int s = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
  int64_t micros = 0;
  if (!m.captured(7).isEmpty()) {
    // Pads or cuts to six digits: "5" becomes 500000 microseconds, and digits after the sixth are
    // dropped without rounding.
    const QString f = (m.captured(7) + QStringLiteral("000000")).left(6);
    micros = f.toLongLong();
  }
  // 24:00 is the end of the day in ISO-8601.
  bool finDeDia = false;
  if (h == 24 && mi == 0 && s == 0 && micros == 0) {
    finDeDia = true;
  } else if (h > 23 || mi > 59 || s > 59) {
    return std::nullopt;
  }

  const QString zona = m.captured(8);
  QDateTime dt;
  const QTime hora(finDeDia ? 0 : h, mi, s);
  if (zona.isEmpty()) {
    dt = QDateTime(fecha, hora, Qt::LocalTime);
  } else if (zona.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
    dt = QDateTime(fecha, hora, Qt::UTC);
  } else {
    // The sign covers hours and minutes alike: "-06:30" gives -(6 * 3600 + 30 * 60) = -23400
    // seconds.
    const int signo = zona.startsWith(QLatin1Char('-')) ? -1 : 1;
    const QString digitos = zona.mid(1).remove(QLatin1Char(':'));
    const int zh = digitos.left(2).toInt();
    const int zm = digitos.size() > 2 ? digitos.mid(2, 2).toInt() : 0;
    if (zh > 23 || zm > 59) return std::nullopt;
    dt = QDateTime(fecha, hora, Qt::OffsetFromUTC, signo * (zh * 3600 + zm * 60));
  }
  if (!dt.isValid()) return std::nullopt;
  // Six-digit years go beyond what a count of microseconds holds (about 292,000 years either way).
  constexpr int64_t kMaxSegundos = std::numeric_limits<int64_t>::max() / kMicrosPorSegundo - 86400;
  const int64_t segundos = dt.toSecsSinceEpoch();
  // The limit is a day short of the maximum, leaving room for the fraction and the day added
  // below.
  if (segundos > kMaxSegundos || segundos < -kMaxSegundos) return std::nullopt;
  int64_t us = segundos * kMicrosPorSegundo + micros;
  // "2024-01-31T24:00Z" was read as 00:00 of that date; the added day makes it 1 February, 00:00.
  if (finDeDia) us += 86400LL * kMicrosPorSegundo;
  return Instante{us};
}

}  // namespace tarvelo
