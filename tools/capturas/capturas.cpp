// Renders every screen and dialog offscreen to PNG files, for reviews and for the README.
// Usage: tarvelo_capturas <folder>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/tema.h"
#include "pantallas/ayuda.h"

using namespace tarvelo;

namespace {

struct Captura {
  QString nombre;
  QSize tamano;
  // Fills the window and returns what must stay alive until the picture is taken.
  std::function<std::shared_ptr<void>(QWidget*)> preparar;
};

void guardar(QWidget& ventana, const QString& ruta) {
  QApplication::processEvents();
  if (ventana.grab().save(ruta)) std::printf("%s\n", qPrintable(ruta));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "Uso: tarvelo_capturas <carpeta>\n");
    return 2;
  }
  const QString carpeta = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(carpeta);
  QFontDatabase::addApplicationFont(QStringLiteral(TARVELO_FUENTE_ICONOS));
  aplicarTema(app, temaKiosko());

  const std::vector<Captura> capturas{
      {"ayuda-vinculado", {1280, 720},
       [](QWidget* v) -> std::shared_ptr<void> { return crearDialogoAyuda(v, true); }},
      {"ayuda-sin-vincular", {1280, 720},
       [](QWidget* v) -> std::shared_ptr<void> { return crearDialogoAyuda(v, false); }},
      {"ayuda-800x600", {800, 600},
       [](QWidget* v) -> std::shared_ptr<void> { return crearDialogoAyuda(v, true); }},
  };
  for (const auto& c : capturas) {
    QWidget ventana;
    ventana.setObjectName(QStringLiteral("Pagina"));
    ventana.setAttribute(Qt::WA_StyledBackground);
    ventana.resize(c.tamano);
    ventana.show();
    auto vivo = c.preparar(&ventana);
    for (auto* d : ventana.findChildren<QDialog*>()) d->show();
    guardar(ventana, carpeta + "/" + c.nombre + ".png");
  }
  return 0;
}
