// How a screen or a dialog gives up height on a window too low for its full sizes: the controls that
// can give way, registered by the screen, and a table of steps that says which of them shrinks, in
// what order and down to what limit.
#ifndef TARVELO_PANTALLAS_AJUSTE_ALTURA_H
#define TARVELO_PANTALLAS_AJUSTE_ALTURA_H

#include <functional>
#include <map>
#include <span>

namespace tarvelo {

// What can give way. A measure is a height in pixels (a key's height, the clock's size) or, for what
// can only be shown or not, 1 (shown) and 0 (hidden or given up).
enum class Cede {
  hueco,  // the gap over the clock
  reloj,  // the clock's size
  fecha,  // the date under the clock
  relojEntero,  // the clock itself
  titulo,  // the card's title over the number
  espacios,  // the space between the controls of the number's page
  margenes,  // the card's margins above and below
  continuar,  // the number page's button that continues
  teclas,  // a keypad's keys
  eleccion,  // the choice's buttons
  opcionPrincipal,  // the offline choice's suggested button
  opciones,  // the offline choice's other buttons
  iconoSinConexion,  // the offline choice's cloud
  opcionesEnFilas,  // the offline choice's other buttons one under the other (0: two to a row)
  portada,  // the linking screen's picture over its title
  explicacion,  // a dialog's explanation over its fields
};

// One step of a table: `que` shrinks down to `limite`.
struct PasoDeAjuste {
  Cede que;
  int limite;
};

class AjusteAltura {
public:
  struct Control {
    std::function<int()> completo;  // its full measure for the window now
    std::function<void(int)> fijar;
    // How many times its measure stacks in the height (four rows of keys): a step takes what is
    // missing divided among them.
    std::function<int()> veces = {};
    // Whether it counts now (its page is shown); none: always.
    std::function<bool()> enJuego = {};
  };

  explicit AjusteAltura(std::span<const PasoDeAjuste> pasos) : _pasos(pasos) {}

  void registrar(Cede que, Control control);

  // Puts every control at its full measure, lays out with `asentar`, then, while `falta` (the height
  // the content lacks) is positive, takes the first step whose control is in play and above its
  // limit, and lays out again. A control never goes below its step's limit.
  void ajustar(const std::function<int()>& falta, const std::function<void()>& asentar);

  // The measure a control was given last (its full one before any fitting).
  int medida(Cede que) const;

private:
  struct Registrado {
    Control control;
    int medida = 0;
  };
  void poner(Registrado& r, int medida);
  std::span<const PasoDeAjuste> _pasos;
  std::map<Cede, Registrado> _controles;
};

// The kiosk screen's steps. The gap, the clock and the date give way first; then each phase's own
// controls, down to what a finger still hits easily; then the offline choice's cloud, and its other
// buttons two to a row. On the lowest windows the clock goes, then the keys come down to the least a
// finger hits, then the card's title goes, its spaces narrow, the number's "Continuar" comes down to a
// key's height and the card's margins narrow. No key is ever hidden.
inline constexpr PasoDeAjuste kPasosKiosko[] = {
    {Cede::hueco, 12},          {Cede::reloj, 72},           {Cede::fecha, 0},      {Cede::teclas, 52},
    {Cede::eleccion, 52},       {Cede::opcionPrincipal, 52}, {Cede::opciones, 48},  {Cede::iconoSinConexion, 0},
    {Cede::opcionesEnFilas, 0}, {Cede::relojEntero, 0},      {Cede::hueco, 0},      {Cede::teclas, 48},
    {Cede::titulo, 0},          {Cede::espacios, 4},         {Cede::continuar, 48}, {Cede::margenes, 6},
};

// A dialog's steps: its keys, down to what a finger still hits easily; on a low window the keys come
// down to the least a finger hits before its explanation gives way, then its spaces narrow.
inline constexpr PasoDeAjuste kPasosDialogo[] = {
    {Cede::teclas, 56},
    {Cede::teclas, 48},
    {Cede::explicacion, 0},
    {Cede::espacios, 4},
};

// The linking screen's steps: the keys, then the picture, then the keys to the least a finger hits and
// the spaces between the texts.
inline constexpr PasoDeAjuste kPasosVinculacion[] = {
    {Cede::teclas, 56},
    {Cede::portada, 0},
    {Cede::teclas, 48},
    {Cede::espacios, 6},
};

}  // namespace tarvelo

#endif
