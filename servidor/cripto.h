#pragma once

#include <optional>
#include <string>

namespace tarvelo::servidor {

// Random material comes from the system's generator (OpenSSL's; BCrypt on Windows); std::rand is
// not good enough for tokens.
std::string bytesAleatorios(std::size_t cuantos);
std::string hexadecimal(const std::string& bytes);
std::string sha256Hex(const std::string& datos);

// 64 hexadecimal characters of fresh randomness: device and employee tokens.
std::string tokenNuevo();
// 8 characters from A-Z and 2-9, leaving out the easily confused O, I, 0 and 1.
std::string codigoNuevo();
// Six decimal digits.
std::string pinNuevo();

// Standard base64 (padding optional, blanks and line ends ignored); none when malformed.
std::optional<std::string> desdeBase64(const std::string& texto);

// Compares in constant time, so that the time taken does not reveal how much matched.
bool igualesSeguro(const std::string& a, const std::string& b);

}  // namespace tarvelo::servidor
