// A busy month of one kiosk, quickly: thousands of check-ins through the screen (online, refused by a
// wrong PIN, and offline while the server is cut off), the roster of 50,000 employees downloaded every
// few seconds, the configuration loaded every second, the queue sending every 200 ms through outages,
// a new link every thousand check-ins, and the administration screen opened and closed. It prints the
// kiosk's resident and private memory at the start and after each thousand check-ins, and the growth
// per further thousand after the first; on Windows also its handles and its USER and GDI objects
// (open descriptors on Linux). The server runs in a process of its own, so that only the kiosk is
// counted. On Windows the screen is a real window of Windows' own platform (under Wine, on the
// display it is given); on Linux it is offscreen.
// Usage: bench_mes [thousands of check-ins, default 5]
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <cstdio>

#include "comun/correr.h"
#include "comun/escena.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/plantilla.h"
#include "core/tema.h"
#include "core/vinculacion.h"
#include "medidas.h"
#include "pantallas/admin_page.h"
#include "pantallas/kiosko_page.h"
#include "tarvelo/servidor/servidor.h"

using namespace tarvelo;
using namespace tarvelo::medidas;
using namespace std::chrono_literals;
using Fase = FlujoChecada::Fase;

namespace {

constexpr int kEmpleados = 50000;
#ifdef _WIN32
constexpr const char* kNombreManejadores = "manejadores";
#else
constexpr const char* kNombreManejadores = "descriptores";
#endif
constexpr const char* kPin = "135790";
std::string numeroDe(int k) { return std::to_string(600000 + k); }

// Handles, USER and GDI objects as a column: "-" where the system gives no figure.
QString objetos(const Objetos& o) {
  auto n = [](long v) { return v < 0 ? QStringLiteral("-") : QString::number(v); };
  return QStringLiteral("%1 %2 %3").arg(n(o.manejadores), 12).arg(n(o.usuario), 6).arg(n(o.gdi), 5);
}

// The server, in the child: 50,000 employees, the ones that check in having accepted the agreement
// (offline records need it), and a linked kiosk. Hands "<origin> <control origin> <token>" over.
void servir(int checadas, const std::function<void(const std::string&)>& avisar) {
  servidor::Opciones o;
  o.puertoControl = 0;
  auto* srv = new servidor::Servidor(o);
  srv->iniciar();
  for (int k = 0; k < kEmpleados; ++k) srv->crearEmpleado({numeroDe(k), "Empleado " + std::to_string(k), kPin, {}});
  const std::string token = pruebas::pedir(srv->origen(), "/api/kiosko/vincular",
                                           Json{{"codigo", srv->crearCodigo()},
                                                {"plataforma", "linux"},
                                                {"version", "1.0.0"},
                                                {"equipo", "banco"},
                                                {"sistema", "banco"}})["token"]
                                .get<std::string>();
  for (int k = 0; k < checadas; ++k) {
    const Json id = pruebas::pedir(srv->origen(), "/api/kiosko/identificar",
                                   Json{{"identificador", numeroDe(k)}, {"pin", kPin}}, token);
    pruebas::pedir(srv->origen(), "/api/reloj/acuerdo", Json{{"acepto", true}}, id["token"].get<std::string>());
  }
  avisar(srv->origen() + " http://127.0.0.1:" + std::to_string(srv->puertoControl()) + " " + token);
}

}  // namespace

int main(int argc, char** argv) {
  const int miles = argc > 1 ? std::max(2, std::atoi(argv[1])) : 5;
  std::string linea;
  const long servidorPid = enProcesoAparte([&](const auto& avisar) { servir(miles * 1000, avisar); }, &linea);
  if (servidorPid < 0) return 1;
  const QStringList partes = QString::fromStdString(linea).split(' ');
  const std::string control = partes[1].toStdString();
  auto cortar = [&](bool si) {
    pruebas::pedir(control, "/control/falla", Json{{"modo", si ? "rechazar" : "ninguna"}});
  };

#ifndef _WIN32
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  QApplication app(argc, argv);
  aplicarTema(app, temaKiosko());
  pruebas::OpcionesPc o;
  o.origen = partes[0];
  o.token = partes[2];
  o.periodosLargos = false;
  o.periodoCola = 200ms;
  o.periodoPlantilla = 3s;
  o.conexion = 1s;
  o.silencio = 3s;
  pruebas::PcDePrueba pc(o);
  Servicios& s = pc.servicios();
  pruebas::correr(s.almacen.cargar());
  pruebas::correr(s.almacen.definirAdmin("482915"));
  pruebas::correr(cargarServiciosDelVinculo(s));
  arrancarServiciosDelVinculo(s);

  DuracionesKiosko d;
  d.checada.config = 1s;
  d.checada.resultado = 1ms;
  d.checada.error = 1ms;
  d.checada.inactividadPin = 2s;
  d.checada.inactividadEleccion = 2s;
  QWidget ventana;
  ventana.resize(1280, 720);
  auto* pagina = new KioskoPage(
      s, [] {}, &ventana, d);
  pagina->resize(ventana.size());
  ventana.show();
  if (!QTest::qWaitForWindowExposed(&ventana)) return 2;
  FlujoChecada& flujo = pagina->flujo();
  auto* campo = pagina->findChild<QLineEdit*>(QStringLiteral("EditorNumero"));
  pruebas::esperar([&] { return s.plantilla.cargada(); }, 60s);

  int enLinea = 0, sinConexion = 0, rechazadas = 0, fallidas = 0;
  auto checar = [&](int k, bool pinMalo) {
    if (!pruebas::esperar([&] { return flujo.fase() == Fase::id && !flujo.ocupado(); }, 20s)) return false;
    campo->setFocus();
    QTest::keyClicks(campo, QString::fromStdString(numeroDe(k)));
    QTest::keyClick(campo, Qt::Key_Return);
    if (!pruebas::esperar([&] { return flujo.fase() == Fase::pin || flujo.error().has_value(); }, 20s)) return false;
    if (flujo.fase() != Fase::pin) return true;
    for (const QChar c : QString::fromLatin1(pinMalo ? "000000" : kPin))
      QTest::mouseClick(pagina->findChild<QPushButton*>(QStringLiteral("Tecla") + c), Qt::LeftButton);
    bool elegido = false;
    return pruebas::esperar(
        [&] {
          if (flujo.fase() == Fase::sinConexion && !elegido)
            if (auto* b = pagina->findChild<QPushButton*>(QStringLiteral("Opcion_entrada")); b && b->isVisible()) {
              elegido = true;
              QTest::mouseClick(b, Qt::LeftButton);
            }
          return !flujo.ocupado() && !flujo.registrando() &&
                 (flujo.fase() == Fase::resultado || flujo.fase() == Fase::id || flujo.error().has_value());
        },
        20s);
  };

  std::printf(
      "Un mes de un kiosko (%d000 checadas por la pantalla, plantilla de %d empleados cada 3 s, "
      "configuración cada 1 s, cola cada 200 ms con cortes, un vínculo nuevo y la administración cada mil):\n",
      miles, kEmpleados);
  std::printf("  %-22s %9s %9s %12s %6s %5s\n", "", "residente", "privada", kNombreManejadores, "USER", "GDI");
  std::vector<double> residente{residenteMb()}, privada{privadaMb()};
  std::vector<Objetos> tenidos{objetosDelProceso()};
  std::printf("  %-22s %7.1f MB %7.1f MB %s\n", "al empezar", residente.back(), privada.back(),
              qPrintable(objetos(tenidos.back())));
  int k = 0;
  for (int mil = 1; mil <= miles; ++mil) {
    for (int n = 0; n < 1000; ++n, ++k) {
      // In each hundred: 70 online, 10 refused (a wrong PIN), 20 offline in one outage.
      const int enCien = n % 100;
      if (enCien == 80) cortar(true);
      if (enCien == 0 && n > 0) cortar(false);
      const bool malo = enCien >= 70 && enCien < 80;
      if (!checar(k, malo)) ++fallidas;
      if (malo)
        ++rechazadas;
      else if (enCien >= 80)
        ++sinConexion;
      else
        ++enLinea;
    }
    cortar(false);
    // A new link (as after a deactivation) and the administration screen opened and closed.
    const std::string codigo = pruebas::pedir(control, "/control/codigos", Json::object())["codigo"].get<std::string>();
    pruebas::correr(
        vincularEquipo(s, QString::fromStdString(codigo), QStringLiteral("482915"), TipoVinculacion::nueva));
    {
      AdminPage admin(s, [] {});
      admin.resize(1280, 720);
      admin.show();
      QTest::qWait(200);
    }
    // Read when the kiosk is at rest (no roster download or send under way): the least of three
    // readings a second apart, so that a download that just ended does not count as growth.
    pruebas::esperar([&] { return s.cola.pendientes().empty(); }, 60s);
    double r = 1e9, p = 1e9;
    for (int lectura = 0; lectura < 3; ++lectura) {
      QTest::qWait(1000);
      pruebas::esperar([&] { return !s.plantilla.descargando() && !s.cola.enviando(); }, 10s);
      r = std::min(r, residenteMb());
      p = std::min(p, privadaMb());
    }
    residente.push_back(r);
    privada.push_back(p);
    tenidos.push_back(objetosDelProceso());
    std::printf("  %-22s %7.1f MB %7.1f MB %s   (cola: %zu, rechazadas guardadas: %zu)\n",
                qPrintable(QStringLiteral("tras %1 checadas").arg(mil * 1000)), residente.back(), privada.back(),
                qPrintable(objetos(tenidos.back())), s.cola.pendientes().size(), s.cola.rechazados().size());
    std::fflush(stdout);
  }
  const double porMilR = (residente.back() - residente[1]) / (miles - 1);
  const double porMilP = (privada.back() - privada[1]) / (miles - 1);
  const double porMilM = double(tenidos.back().manejadores - tenidos[1].manejadores) / (miles - 1);
  std::printf("Checadas: %d en línea, %d sin conexión, %d rechazadas (PIN equivocado), %d sin terminar.\n", enLinea,
              sinConexion, rechazadas, fallidas);
  std::printf(
      "Crecimiento por cada mil tras el primer millar: residente %+.2f MB, privada %+.2f MB "
      "(meta: < 1 MB) %s\n",
      porMilR, porMilP, std::max(porMilR, porMilP) < 1.0 ? "CUMPLE" : "NO CUMPLE");
  if (tenidos[1].manejadores < 0 || tenidos.back().manejadores < 0)
    std::printf("  %s: sin dato del sistema (meta: < 10 por cada mil)", kNombreManejadores);
  else
    std::printf("  %s %+.1f por cada mil (meta: < 10) %s", kNombreManejadores, porMilM,
                porMilM < 10 ? "CUMPLE" : "NO CUMPLE");
  for (const auto& [nombre, de] : {std::pair{"USER", &Objetos::usuario}, std::pair{"GDI", &Objetos::gdi}})
    if (tenidos.back().*de >= 0)
      std::printf(", %s %+.1f", nombre, double(tenidos.back().*de - tenidos[1].*de) / (miles - 1));
  std::printf("\n");
  terminarAparte(servidorPid);
  return 0;
}
