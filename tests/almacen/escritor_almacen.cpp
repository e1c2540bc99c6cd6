// Writes keys into a store in a loop until it is killed. Every value carries its own key, a serial
// number and a digest of itself, so the checker can tell a whole value from a torn one.
#include <QCryptographicHash>
#include <cstdio>
#include <random>
#include <string>

#include "almacen_seguro_archivos.h"

std::string valorDe(const std::string& clave, unsigned long n, std::mt19937& azar) {
  // Sizes from a few bytes to past one page, so a torn write would show.
  std::uniform_int_distribution<int> largo(1, 40000);
  std::string cuerpo(static_cast<size_t>(largo(azar)), 'a' + static_cast<char>(n % 26));
  std::string valor = clave + "|" + std::to_string(n) + "|" + cuerpo;
  const auto digesto = QCryptographicHash::hash(QByteArray::fromStdString(valor), QCryptographicHash::Sha256).toHex();
  return valor + "|" + digesto.toStdString();
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto almacen = tarvelo::abrirAlmacenSeguro(argv[1]);
  std::mt19937 azar(std::random_device{}());
  std::puts("listo");
  std::fflush(stdout);
  for (unsigned long n = 0;; ++n) {
    const std::string clave = "clave" + std::to_string(n % 7);
    almacen->escribir(clave, valorDe(clave, n, azar));
  }
}
