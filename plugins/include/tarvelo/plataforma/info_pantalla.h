// Screens attached to the PC.
#ifndef TARVELO_PLATAFORMA_INFO_PANTALLA_H
#define TARVELO_PLATAFORMA_INFO_PANTALLA_H

#include <vector>

namespace tarvelo {

struct Pantalla {
  int x = 0, y = 0, ancho = 0, alto = 0;  // physical pixels
  double escala = 1.0;  // 1.0 at 96 DPI
  bool principal = false;
};

class InfoPantalla {
public:
  virtual ~InfoPantalla() = default;
  virtual std::vector<Pantalla> pantallas() const = 0;
};

inline constexpr const char* kServicioInfoPantalla = "info_pantalla";

}  // namespace tarvelo

#endif
