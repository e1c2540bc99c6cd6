/*
 * Publishes a service that lists the attached screens through Qt. Each call to pantallas queries
 * QGuiApplication afresh and keeps no state between calls, so a screen plugged in later shows up
 * in the next call.
 */
#include <QGuiApplication>
#include <QScreen>

#include "tarvelo/plataforma/info_pantalla.h"
#include "tarvelo/plataforma/registro_plugins.h"
#include "vorell/registrador.h"

namespace tarvelo {
namespace {

class InfoPantallaQt final : public InfoPantalla {
public:
  std::vector<Pantalla> pantallas() const override {
    std::vector<Pantalla> lista;
    const QScreen* principal = QGuiApplication::primaryScreen();
    for (const QScreen* s : QGuiApplication::screens()) {
      const QRect g = s->geometry();
      const double r = s->devicePixelRatio();
      // Qt gives sizes in device-independent pixels, so they are multiplied back: 1280 x 720 at
      // ratio 1.5 becomes 1920 x 1080.
      lista.push_back({g.x(), g.y(), static_cast<int>(g.width() * r), static_cast<int>(g.height() * r),
                       s->logicalDotsPerInch() / 96.0, s == principal});
    }
    return lista;
  }
};

}  // namespace
}  // namespace tarvelo

void InfoPantallaPluginRegisterWithRegistrar(VorellPluginRegistrarRef ref) {
  vorell::registrador(ref)->publicar(tarvelo::kServicioInfoPantalla, std::make_shared<tarvelo::InfoPantallaQt>());
}
