// Time with microsecond resolution and the system's ISO-8601 time text.
//
// QDateTime stops at milliseconds, and queued records name themselves by their microsecond, so the
// kiosk keeps instants as microseconds since 1970-01-01 00:00:00 UTC.
#ifndef TARVELO_CORE_TIEMPO_H
#define TARVELO_CORE_TIEMPO_H

#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>
#include <optional>

namespace tarvelo {

struct Instante {
  int64_t us = 0;  // microseconds since the epoch, UTC

  static constexpr Instante desdeSegundos(int64_t s) { return {s * 1'000'000}; }
  friend auto operator<=>(const Instante&, const Instante&) = default;
  friend Instante operator+(Instante a, int64_t us) { return {a.us + us}; }
  friend int64_t operator-(Instante a, Instante b) { return a.us - b.us; }
};

inline constexpr int64_t kMicrosPorSegundo = 1'000'000;

// The device's clock; tests replace it.
class Reloj {
public:
  virtual ~Reloj() = default;
  virtual Instante ahora() const = 0;
};

// The PC's real clock.
Reloj& relojSistema();

// A clock that tests set and move by hand.
class RelojManual : public Reloj {
public:
  explicit RelojManual(Instante inicio = {}) : _ahora(inicio) {}
  Instante ahora() const override { return _ahora; }
  void fijar(Instante t) { _ahora = t; }
  void avanzar(int64_t us) { _ahora.us += us; }

private:
  Instante _ahora;
};

// "2026-12-15T10:00:00.000Z"; three more fraction digits when the microseconds are not zero.
QString textoUtc(Instante t);

// The same instant as local time of the PC, without zone designator.
QString textoLocal(Instante t);

// The first and the last instant a queued record can be stamped with: "idLocal" is a count of
// microseconds without sign, "horaDispositivo" has a four-digit year.
inline constexpr Instante kPrimerSello{0};  // 1970-01-01T00:00:00.000Z
inline constexpr Instante kUltimoSello{253402300799999999};  // 9999-12-31T23:59:59.999999Z

// The server times the kiosk takes for its clock: from 2000-01-01T00:00:00Z up to, not including,
// 2100-01-01T00:00:00Z. Any real server is inside; a server that says year 1 or 9999 is not.
inline constexpr Instante kPrimeraHoraServidor{946684800000000};
inline constexpr Instante kFinHoraServidor{4102444800000000};

// The offset that puts the PC's clock (`pc`, read when the server's answer came) on the server's
// time; none when the server's time is outside the range above, and the kiosk keeps the offset it had.
std::optional<int64_t> desfaseConServidor(Instante servidor, Instante pc);

// Reads any ISO-8601 date-time: extended or basic form, "T" or a blank between date and time, a
// fraction of any length (cut to microseconds), "Z" or an offset for UTC-based times and local time
// without either; a date alone is its local midnight. Anything else reads as none, and so do years
// too far off to count in microseconds.
std::optional<Instante> leerIso(QStringView texto);

}  // namespace tarvelo

#endif
