// Finds buttons of one colour in a picture, for tests that must tap a control of a program they
// cannot look into (the Windows package under Wine): tarvelo_buscar_botones IMAGEN RRGGBB [ANCHO] prints
// one line "x y ancho alto" per band of rows, top to bottom, that holds a run of at least ANCHO (120
// unless given) pixels of that colour (within a small tolerance, at most 1000 pixels) that begins right after a light
// pixel and ends before the picture's edge: a button on a card or a light page, not a dark background. Each line gives
// the centre of a band of such rows, and its width and height.
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool parecido(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 && std::abs(qBlue(a) - qBlue(b)) <= 8;
}

bool claro(QRgb a) { return qRed(a) > 190 && qGreen(a) > 190 && qBlue(a) > 190; }

}  // namespace

struct Banda {
  int arriba, abajo, izquierda, derecha;
};

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "uso: tarvelo_buscar_botones IMAGEN RRGGBB [ANCHO]\n");
    return 2;
  }
  const int anchoMinimo = argc == 4 ? std::atoi(argv[3]) : 120;
  const QImage imagen = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
  if (imagen.isNull()) return 1;
  const QRgb color = 0xff000000u | static_cast<QRgb>(std::strtoul(argv[2], nullptr, 16));
  // Rows with a run, grouped into bands; a button's label splits it into the rows above and below
  // the text, which are joined again when they overlap and lie close together.
  std::vector<Banda> bandas;
  for (int y = 0; y < imagen.height(); ++y) {
    const auto* fila = reinterpret_cast<const QRgb*>(imagen.constScanLine(y));
    int mejorInicio = 0, mejorLargo = 0;
    for (int x = 0, inicio = -1; x <= imagen.width(); ++x) {
      const bool dentro = x < imagen.width() && parecido(fila[x], color);
      if (dentro && inicio < 0) inicio = x;
      if (!dentro && inicio >= 0) {
        const bool enBoton = inicio > 0 && x < imagen.width() && claro(fila[inicio - 1]) && x - inicio <= 1000;
        if (enBoton && x - inicio > mejorLargo) mejorLargo = x - inicio, mejorInicio = inicio;
        inicio = -1;
      }
    }
    if (mejorLargo < anchoMinimo || mejorLargo == 0) continue;
    const int izquierda = mejorInicio, derecha = mejorInicio + mejorLargo;
    if (!bandas.empty() && y - bandas.back().abajo <= 40 && izquierda < bandas.back().derecha &&
        derecha > bandas.back().izquierda) {
      auto& b = bandas.back();
      b.abajo = y;
      b.izquierda = std::min(b.izquierda, izquierda);
      b.derecha = std::max(b.derecha, derecha);
    } else {
      bandas.push_back({y, y, izquierda, derecha});
    }
  }
  for (const Banda& b : bandas)
    if (b.abajo - b.arriba >= 20)
      std::printf("%d %d %d %d\n", (b.izquierda + b.derecha) / 2, (b.arriba + b.abajo) / 2, b.derecha - b.izquierda,
                  b.abajo - b.arriba + 1);
  return 0;
}
