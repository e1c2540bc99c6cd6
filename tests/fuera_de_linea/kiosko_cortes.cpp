// A kiosk on its screen (offscreen) that checks in employees one after another, as a person would type
// them, until it is killed: the number, Enter, the six PIN keys, and the first action offered when
// the server is out of reach. The queue sends every 300 ms and the roster is downloaded every second.
// It prints "intento <number>" before the number is typed, "confirmado <number>" once the screen shows
// the record taken (by the server or stored on this PC), and "arrancado <queue>" once the store was
// read at start, with the numbers the stored queue holds.
// Usage: kiosko_cortes <origin> <folder> <token> <number>...
#include <QApplication>
#include <QTest>
#include <cstdio>

#include "comun/checar_en_pantalla.h"
#include "comun/correr.h"
#include "comun/escena.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/tema.h"
#include "core/vinculacion.h"
#include "pantallas/kiosko_page.h"

using namespace tarvelo;
using namespace std::chrono_literals;
using Fase = FlujoChecada::Fase;

namespace {

void decir(const std::string& linea) {
  std::printf("%s\n", linea.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 5) return 2;
  aplicarTema(app, temaKiosko());
  pruebas::OpcionesPc o;
  o.origen = QString::fromLocal8Bit(argv[1]);
  o.carpeta = QString::fromLocal8Bit(argv[2]);
  o.periodosLargos = false;
  o.periodoCola = 300ms;
  o.periodoPlantilla = 1s;
  o.conexion = 1s;
  o.silencio = 2s;
  pruebas::PcDePrueba pc(o);
  Servicios& s = pc.servicios();
  // The start-up's own steps: the link, then what the store holds, then the network work.
  pruebas::correr(s.almacen.cargar());
  if (!s.almacen.vinculado() || s.almacen.token != QString::fromLocal8Bit(argv[3])) {
    decir("almacen-ilegible");
    return 3;
  }
  s.api.token = s.almacen.token;
  pruebas::correr(cargarServiciosDelVinculo(s));
  std::string cola;
  for (const auto& r : s.cola.pendientes()) cola += " " + textoDe(r, "identificador");
  decir("arrancado" + cola);
  arrancarServiciosDelVinculo(s);

  DuracionesKiosko d;
  d.checada.resultado = 150ms;
  d.checada.error = 150ms;
  d.checada.inactividadPin = 1s;  // a PIN refused goes back to the number soon
  d.checada.inactividadEleccion = 1s;
  QWidget ventana;
  ventana.resize(1280, 720);
  auto* pagina = new KioskoPage(
      s, [] {}, &ventana, d);
  pagina->resize(ventana.size());
  ventana.show();
  if (!QTest::qWaitForWindowExposed(&ventana)) return 4;
  FlujoChecada& flujo = pagina->flujo();

  for (int k = 4; k < argc; ++k) {
    const QString numero = QString::fromLocal8Bit(argv[k]);
    decir("intento " + numero.toStdString());
    switch (pruebas::checarEnPantalla(pagina, numero, QStringLiteral("135790"))) {
      case pruebas::Checada::sinNumero: return 5;
      case pruebas::Checada::sinPin: return 6;
      case pruebas::Checada::sinFin: return 7;
      case pruebas::Checada::numeroRechazado: continue;
      case pruebas::Checada::terminada: break;
    }
    if (flujo.fase() == Fase::resultado) decir("confirmado " + numero.toStdString());
  }
  decir("fin");
  return 0;
}
