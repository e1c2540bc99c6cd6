#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tarvelo::servidor {

using Instante = std::chrono::system_clock::time_point;

// "2024-05-01T14:03:07.120Z": UTC, always three fraction digits.
std::string textoUtc(Instante t);
// "14:03" in the server's local time zone: the large time the kiosk shows after a record.
std::string horaLocal(Instante t);
// Any ISO-8601 date-time with "T" (or a blank), optional seconds and fraction, and "Z", an offset
// (+hh:mm, +hhmm, +hh) or no zone (read as the server's local time). None when unreadable.
std::optional<Instante> leerIso(const std::string& texto);

}  // namespace tarvelo::servidor
