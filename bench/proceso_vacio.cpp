// The floor of any Windows program: it takes the start-up reading of tarvelo/linea_arranque.h as
// its main begins, and ends. scripts/medir-arranque-windows runs it under Wine to tell how much of
// a start is the system's own (process, loader, its DLLs) before Qt or the kiosk load anything.
#include "tarvelo/linea_arranque.h"

int main() {
  tarvelo::escribirLineaArranque("programa");
  return 0;
}
