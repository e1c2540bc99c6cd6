// Stands in for the release installer in the updater's tests: writes its working folder and then
// every argument it was started with (its own path first), one per line, to the file named by
// TARVELO_PRUEBA_REGISTRO. The file appears whole or not at all.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* destino = std::getenv("TARVELO_PRUEBA_REGISTRO");
  if (!destino) return 2;
  std::string texto;
  char carpeta[PATH_MAX];
  if (::getcwd(carpeta, sizeof carpeta)) texto += carpeta;
  texto += '\n';
  for (int k = 0; k < argc; ++k) {
    texto += argv[k];
    texto += '\n';
  }
  const std::string parcial = std::string(destino) + ".parcial";
  std::FILE* f = std::fopen(parcial.c_str(), "w");
  if (!f) return 3;
  const bool escrito = std::fwrite(texto.data(), 1, texto.size(), f) == texto.size();
  if (std::fclose(f) != 0 || !escrito) return 4;
  return std::rename(parcial.c_str(), destino) == 0 ? 0 : 5;
}
