/*
 * Converts between instants and text: UTC with milliseconds, local hours and minutes, and the
 * reading of ISO 8601 style dates. The functions share no state of their own, but local times
 * follow the time zone of the process. leerIso moves a Lector through the text from left to right
 * and returns nothing at the first part that does not fit.
 */
#include "tiempo_texto.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace tarvelo::servidor {

using namespace std::chrono;

std::string textoUtc(Instante t) {
  // floor rounds towards the past, so the time of day stays positive before 1970: one millisecond
  // before the epoch gives 1969-12-31 and 23:59:59.999. Truncation would give 1970-01-01 and a
  // negative time.
  const auto ms = floor<milliseconds>(t);
  const auto dia = floor<days>(ms);
  const year_month_day fecha{dia};
  const hh_mm_ss hora{ms - dia};
  char texto[40];
  std::snprintf(texto, sizeof texto, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(fecha.year()), unsigned(fecha.month()),
                unsigned(fecha.day()), int(hora.hours().count()), int(hora.minutes().count()),
                int(hora.seconds().count()), int(hora.subseconds().count()));
  return texto;
}

std::string horaLocal(Instante t) {
  const std::time_t segundos = system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&segundos, &local);
  char texto[8];
  std::snprintf(texto, sizeof texto, "%02d:%02d", local.tm_hour, local.tm_min);
  return texto;
}

namespace {

// Keeps a reference, so the text must outlive it. numero wants exactly the given count of digits;
// after a failure i may have moved part of the way, so the caller has to give up.
struct Lector {
  const std::string& s;
  std::size_t i = 0;

  bool fin() const { return i >= s.size(); }
  bool sigue(char c) const { return !fin() && s[i] == c; }
  bool numero(int digitos, int& valor) {
    valor = 0;
    for (int k = 0; k < digitos; ++k, ++i) {
      if (fin() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
      valor = valor * 10 + (s[i] - '0');
    }
    return true;
  }
};

}  // namespace

std::optional<Instante> leerIso(const std::string& texto) {
  Lector l{texto};
  int a, me, d, h, mi = 0, se = 0;
  if (!l.numero(4, a) || !l.sigue('-')) return std::nullopt;
  ++l.i;
  if (!l.numero(2, me) || !l.sigue('-')) return std::nullopt;
  ++l.i;
  if (!l.numero(2, d) || !(l.sigue('T') || l.sigue('t') || l.sigue(' '))) return std::nullopt;
  ++l.i;
  if (!l.numero(2, h)) return std::nullopt;
  if (l.sigue(':')) {
    ++l.i;
    if (!l.numero(2, mi)) return std::nullopt;
    if (l.sigue(':')) {
      ++l.i;
      if (!l.numero(2, se)) return std::nullopt;
    }
  }
  nanoseconds fraccion{0};
  if (l.sigue('.') || l.sigue(',')) {
    ++l.i;
    long long valor = 0, escala = 1'000'000'000;
    int digitos = 0;
    while (!l.fin() && std::isdigit(static_cast<unsigned char>(texto[l.i]))) {
      // ".25" gives valor 25 and escala 10,000,000, hence 250,000,000 ns. Digits after the ninth
      // are consumed but dropped, which keeps valor from overflowing.
      if (digitos < 9) {
        valor = valor * 10 + (texto[l.i] - '0');
        escala /= 10;
      }
      ++digitos;
      ++l.i;
    }
    if (digitos == 0) return std::nullopt;
    fraccion = nanoseconds{valor * escala};
  }
  const year_month_day fecha{year{a}, month(unsigned(me)), day(unsigned(d))};
  // ok() refuses dates such as 30 February. Second 60 is let through for leap seconds and carries
  // into the next minute.
  if (!fecha.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;

  std::optional<minutes> desfase;
  if (l.sigue('Z') || l.sigue('z')) {
    ++l.i;
    desfase = minutes{0};
  } else if (l.sigue('+') || l.sigue('-')) {
    // The sign is read before the cursor passes it. "-05:30", "-0530" and "-05" are accepted; the
    // first gives -330 minutes, and subtracting that turns 09:00 into 14:30 UTC.
    const int signo = l.sigue('-') ? -1 : 1;
    ++l.i;
    int hz, mz = 0;
    if (!l.numero(2, hz)) return std::nullopt;
    if (l.sigue(':')) ++l.i;
    if (!l.fin() && !l.numero(2, mz)) return std::nullopt;
    if (hz > 23 || mz > 59) return std::nullopt;
    desfase = minutes{signo * (hz * 60 + mz)};
  }
  if (!l.fin()) return std::nullopt;

  if (desfase) {
    const auto utc = sys_days{fecha} + hours{h} + minutes{mi} + seconds{se} - *desfase;
    return time_point_cast<system_clock::duration>(utc + fraccion);
  }
  // No zone: the server's local time.
  std::tm local{};
  local.tm_year = a - 1900;
  local.tm_mon = me - 1;
  local.tm_mday = d;
  local.tm_hour = h;
  local.tm_min = mi;
  local.tm_sec = se;
  // -1 makes mktime work out whether daylight saving time applied on that date.
  local.tm_isdst = -1;
  const std::time_t segundos = std::mktime(&local);
  if (segundos == static_cast<std::time_t>(-1)) return std::nullopt;
  return time_point_cast<system_clock::duration>(system_clock::from_time_t(segundos) + fraccion);
}

}  // namespace tarvelo::servidor
