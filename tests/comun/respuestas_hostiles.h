// Bodies a hostile server sends to make a client take memory: compressed bodies that inflate far
// beyond their size (a compression bomb) or merely beyond the bounds, built with zlib without ever
// holding what they inflate to.
#ifndef TARVELO_PRUEBAS_RESPUESTAS_HOSTILES_H
#define TARVELO_PRUEBAS_RESPUESTAS_HOSTILES_H

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvelo::pruebas {

// `datos` as one gzip member.
inline std::string gzip(std::string_view datos) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
  std::string salida(deflateBound(&z, uLong(datos.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
  z.avail_in = uInt(datos.size());
  z.next_out = reinterpret_cast<Bytef*>(salida.data());
  z.avail_out = uInt(salida.size());
  const int r = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw std::runtime_error("zlib");
  salida.resize(z.total_out);
  return salida;
}

// A gzip body that inflates to `mib` MiB of zeros: one member of 1 MiB of zeros (about 1 KiB)
// repeated, as a gzip body may be.
inline std::string bombaGzip(size_t mib) {
  const std::string miembro = gzip(std::string(1024 * 1024, '\0'));
  std::string bomba;
  bomba.reserve(miembro.size() * mib);
  for (size_t k = 0; k < mib; ++k) bomba += miembro;
  return bomba;
}

// `n` letters that do not compress away, from a seed.
inline std::string letras(size_t n, uint32_t semilla = 5) {
  std::string s(n, 'a');
  for (char& c : s) c = char('a' + (semilla = semilla * 1103515245u + 12345u) % 26);
  return s;
}

}  // namespace tarvelo::pruebas

#endif
