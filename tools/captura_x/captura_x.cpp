// Saves what an X display shows (its root window) as a PNG: the Wine desktop in the Windows package
// tests. Fails when the picture is a single colour, that is, when nothing was drawn.
//
//   QT_QPA_PLATFORM=xcb DISPLAY=:N tarvelo_captura_x salida.png
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: tarvelo_captura_x salida.png\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  QScreen* pantalla = QGuiApplication::primaryScreen();
  if (!pantalla) {
    std::fprintf(stderr, "tarvelo_captura_x: no hay pantalla\n");
    return 1;
  }
  const QImage imagen = pantalla->grabWindow(0).toImage();
  QSet<QRgb> colores;
  for (int y = 0; y < imagen.height() && colores.size() < 64; y += 4)
    for (int x = 0; x < imagen.width() && colores.size() < 64; x += 4) colores.insert(imagen.pixel(x, y));
  if (imagen.isNull() || !imagen.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "tarvelo_captura_x: no se pudo guardar %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %dx%d, %s\n", argv[1], imagen.width(), imagen.height(),
              colores.size() >= 64 ? "64 colores o más" : qPrintable(QStringLiteral("%1 colores").arg(colores.size())));
  return colores.size() > 1 ? 0 : 1;
}
