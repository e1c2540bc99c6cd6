#include "cripto.h"

#ifdef _WIN32
// Windows: the system's own generator and hash (BCrypt), so that the server needs no OpenSSL there.
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#endif

#include <stdexcept>

namespace tarvelo::servidor {

std::string bytesAleatorios(std::size_t cuantos) {
  std::string bytes(cuantos, '\0');
#ifdef _WIN32
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(cuantos),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
#else
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(cuantos)) != 1) {
#endif
    throw std::runtime_error("no hay fuente de números aleatorios");
  }
  return bytes;
}

std::string hexadecimal(const std::string& bytes) {
  static const char digitos[] = "0123456789abcdef";
  std::string texto;
  texto.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    texto += digitos[c >> 4];
    texto += digitos[c & 0x0f];
  }
  return texto;
}

std::string sha256Hex(const std::string& datos) {
#ifdef _WIN32
  static const BCRYPT_ALG_HANDLE algoritmo = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    return BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ? nullptr : h;
  }();
  unsigned char resumen[32];
  if (!algoritmo || BCryptHash(algoritmo, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(datos.data())),
                               static_cast<ULONG>(datos.size()), resumen, sizeof resumen) < 0) {
    throw std::runtime_error("SHA-256 falló");
  }
  return hexadecimal(std::string(reinterpret_cast<char*>(resumen), sizeof resumen));
#else
  unsigned char resumen[EVP_MAX_MD_SIZE];
  unsigned int largo = 0;
  if (EVP_Digest(datos.data(), datos.size(), resumen, &largo, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 falló");
  }
  return hexadecimal(std::string(reinterpret_cast<char*>(resumen), largo));
#endif
}

std::string tokenNuevo() { return hexadecimal(bytesAleatorios(32)); }

namespace {

// Uniform choice from an alphabet: bytes beyond the largest multiple of its size are drawn again.
std::string textoAleatorio(const std::string& alfabeto, std::size_t largo) {
  const unsigned limite = 256 - 256 % alfabeto.size();
  std::string texto;
  while (texto.size() < largo) {
    for (unsigned char c : bytesAleatorios(largo)) {
      if (c < limite && texto.size() < largo) texto += alfabeto[c % alfabeto.size()];
    }
  }
  return texto;
}

}  // namespace

std::string codigoNuevo() { return textoAleatorio("ABCDEFGHJKLMNPQRSTUVWXYZ23456789", 8); }

std::string pinNuevo() { return textoAleatorio("0123456789", 6); }

std::optional<std::string> desdeBase64(const std::string& texto) {
  std::string bytes;
  unsigned acumulado = 0;
  int bits = 0;
  std::size_t relleno = 0;
  for (char c : texto) {
    int valor;
    if (c >= 'A' && c <= 'Z')
      valor = c - 'A';
    else if (c >= 'a' && c <= 'z')
      valor = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      valor = c - '0' + 52;
    else if (c == '+')
      valor = 62;
    else if (c == '/')
      valor = 63;
    else if (c == '=') {
      ++relleno;
      continue;
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      continue;
    } else {
      return std::nullopt;
    }
    if (relleno) return std::nullopt;  // data after padding
    acumulado = (acumulado << 6) | static_cast<unsigned>(valor);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((acumulado >> bits) & 0xff);
    }
  }
  if (bits >= 6 || relleno > 2) return std::nullopt;  // a lone trailing character
  return bytes;
}

bool igualesSeguro(const std::string& a, const std::string& b) {
#ifdef _WIN32
  if (a.size() != b.size()) return false;
  volatile unsigned char diferencia = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diferencia = diferencia | (a[i] ^ b[i]);
  return diferencia == 0;
#else
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
#endif
}

}  // namespace tarvelo::servidor
