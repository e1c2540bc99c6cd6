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

  static Instante desdeSegundos(int64_t s) { return {s * 1'000'000}; }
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

// Reads any ISO-8601 date-time: extended or basic form, "T" or a blank between date and time, a
// fraction of any length (cut to microseconds), "Z" or an offset for UTC-based times and local time
// without either; a date alone is its local midnight. Anything else reads as none.
std::optional<Instante> leerIso(QStringView texto);

}  // namespace tarvelo

#endif
