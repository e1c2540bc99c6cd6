// Work that can wait until a screen is on view: the network, above all, must not hold back the first
// frame of the kiosk.
#ifndef TARVELO_PANTALLAS_PRIMER_CUADRO_H
#define TARVELO_PANTALLAS_PRIMER_CUADRO_H

#include <QWidget>
#include <chrono>
#include <functional>

namespace tarvelo {

inline constexpr std::chrono::milliseconds kEsperaPrimerCuadro{1000};

// Runs `luego` once, right after the first frame that shows `vista` has been painted. A widget that is
// not painted within `espera` (never shown, a minimised window) does not hold the work back: it runs
// then. Nothing runs once `vista` is gone.
void trasPrimerCuadro(QWidget* vista, std::function<void()> luego,
                      std::chrono::milliseconds espera = kEsperaPrimerCuadro);

}  // namespace tarvelo

#endif
