// Writes lines through the process's logging function: escritor_registro N LARGO TEXTO writes N
// lines "TEXTO k" padded with dots to LARGO characters (k from 1), as warnings.
#include <cstdlib>
#include <string>

#include "tarvelo/registro.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int lineas = std::atoi(argv[1]);
  const std::size_t largo = static_cast<std::size_t>(std::atoi(argv[2]));
  for (int k = 1; k <= lineas; ++k) {
    std::string linea = std::string(argv[3]) + " " + std::to_string(k);
    if (linea.size() < largo) linea.append(largo - linea.size(), '.');
    tarvelo::registrar(tarvelo::NivelRegistro::aviso, "%s", linea.c_str());
  }
  return 0;
}
