// Renders every screen and dialog offscreen to PNG files, for reviews and for the README.
// Usage: tarvelo_capturas <folder>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>
#include <vector>

#include "almacen_seguro_archivos.h"
#include "core/actualizador.h"
#include "core/almacen.h"
#include "core/api.h"
#include "core/cola.h"
#include "core/plantilla.h"
#include "core/recientes.h"
#include "core/servicios.h"
#include "core/tareas.h"
#include "core/tema.h"
#include "pantallas/admin_page.h"
#include "pantallas/almacen_ilegible.h"
#include "pantallas/ayuda.h"
#include "pantallas/codigo_admin.h"
#include "pantallas/revincular.h"
#include "pantallas/vincular_page.h"

using namespace tarvelo;

namespace {

// Services over a throwaway store, and a server that takes connections and never answers, so a
// request stays under way for as long as the picture needs.
struct Entorno {
  QTemporaryDir carpeta;
  AlmacenClaves claves{abrirAlmacenSeguro(carpeta.path().toStdString())};
  Almacen almacen{claves};
  QTcpServer mudo;
  QNetworkAccessManager red;
  Http http{&red};
  std::unique_ptr<Api> api;
  Servicios s;
  Entorno() {
    mudo.listen(QHostAddress::LocalHost);
    api = std::make_unique<Api>(http, QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(mudo.serverPort())));
    s.almacen = &almacen;
    s.api = api.get();
    s.equipo = crearEquipo();
  }
};

void escribir(QWidget* raiz, const char* campo, const QString& texto) {
  auto* e = raiz->findChild<CampoTexto*>(campo)->editor();
  e->clear();
  QTest::keyClicks(e, texto);
}

struct Captura {
  QString nombre;
  QSize tamano;
  // Fills the window; what it returns stays alive until the picture is taken.
  std::function<std::shared_ptr<void>(QWidget*, Entorno&)> preparar;
};

std::shared_ptr<void> pantallaVincular(QWidget* v, Entorno& e, const QString& codigo, bool pulsar) {
  auto* pagina = new VincularPage(e.s, [] {}, v);
  pagina->resize(v->size());
  pagina->show();
  if (!codigo.isNull()) {
    escribir(pagina, "CampoCodigo", codigo);
    escribir(pagina, "CampoAdmin", QStringLiteral("482913"));
    escribir(pagina, "CampoConfirmacion", QStringLiteral("482913"));
  }
  if (pulsar) QTest::mouseClick(pagina->findChild<QPushButton*>("BotonVincular"), Qt::LeftButton);
  return nullptr;
}

// The administration screen of a linked kiosk over services of its own; `estado` sets what it shows.
struct Administracion {
  Servicios s;
  Cola cola;
  Plantilla plantilla;
  Recientes recientes;
  Actualizador actualizador;
  QPointer<AdminPage> pagina;
  Administracion(Entorno& e)
      : s(e.s), cola(e.almacen, *e.api, relojSistema(), std::chrono::hours(1)),
        plantilla(e.almacen, *e.api, relojSistema(), std::chrono::hours(1)), recientes(e.almacen, relojSistema()),
        actualizador(e.http, QUrl(QStringLiteral("http://127.0.0.1:%1").arg(e.mudo.serverPort())), nullptr, nullptr) {
    s.cola = &cola;
    s.plantilla = &plantilla;
    s.recientes = &recientes;
    s.actualizador = &actualizador;
    s.version = crearInfoVersion();
  }
  ~Administracion() { delete pagina; }  // before the services it listens to
};

enum class Oferta { ninguna, notas, instalando0, instalando04, error };

std::shared_ptr<void> pantallaAdmin(QWidget* v, Entorno& e, Oferta oferta, bool revocado, int rechazados,
                                    int pendientes, bool desvincular) {
  e.almacen.empresaNombre = QStringLiteral("Panadería La Espiga");
  e.almacen.dispositivo = QStringLiteral("Caja de la entrada");
  auto a = std::make_shared<Administracion>(e);
  ListaJson plantilla;
  for (int k = 0; k < 37; ++k) plantilla.push_back(Json{{"numero", std::to_string(1000 + k)}, {"nombre", "Persona"}});
  a->plantilla.indexar(std::move(plantilla));
  a->plantilla.fecha = relojSistema().ahora();
  for (int k = 0; k < pendientes; ++k) a->cola.pendientes.push_back(Json{{"idLocal", std::to_string(k)}});
  for (int k = 1; k <= rechazados; ++k)
    a->cola.rechazados.push_back(Json{{"identificador", std::to_string(1000 + k)},
                                      {"hora", QStringLiteral("2026-12-15T%1:%2:00.000Z").arg(8 + k / 60, 2, 10, QLatin1Char('0')).arg(k % 60, 2, 10, QLatin1Char('0')).toStdString()},
                                      {"motivo", k % 3 == 0 ? "Falta aceptar el acuerdo." : "PIN incorrecto."}});
  a->cola.revocado = revocado;
  Actualizador& act = a->actualizador;
  if (oferta != Oferta::ninguna) {
    act.disponible = Json{{"version", "1.0.2"}, {"notas", "Lectura más rápida de credenciales y arreglos en el historial."}};
    act.instalando = oferta == Oferta::instalando0 || oferta == Oferta::instalando04;
    act.progreso = oferta == Oferta::instalando04 ? 0.4 : 0.0;
    if (oferta == Oferta::error) act.error = kHuellaNoCoincide;
  }
  a->pagina = new AdminPage(a->s, [] {}, v);
  a->pagina->resize(v->size());
  a->pagina->show();
  QTest::qWait(20);  // the platform's version answers
  if (rechazados > 0) {
    QTest::mouseClick(a->pagina->findChild<QPushButton*>("CabeceraTarjeta"), Qt::LeftButton);
    QTest::qWait(20);
    auto* area = a->pagina->findChild<QScrollArea*>("CuerpoAdmin");
    area->verticalScrollBar()->setValue(a->pagina->findChild<QWidget*>("TarjetaRechazados")->y());
  }
  if (desvincular) QTest::mouseClick(a->pagina->findChild<QPushButton*>("BotonDesvincular"), Qt::LeftButton);
  return a;
}

// The administrator prompt as the shell opens it; with a wrong code typed, or over a stored lockout.
std::shared_ptr<void> codigoAdmin(QWidget* v, Entorno& e, const QString& codigo, bool bloqueado) {
  QCoro::waitFor(e.almacen.definirAdmin(QStringLiteral("482913")));
  if (bloqueado) QCoro::waitFor(e.claves.escribir(QString::fromLatin1(kClaveBloqueoAdmin), "2099-01-01T00:00:00.000"));
  auto tarea = std::make_shared<QCoro::Task<std::optional<bool>>>(pedirCodigoAdmin(v, QStringLiteral("Cerrar el kiosko"), &e.s));
  QLineEdit* editor = nullptr;
  (void)QTest::qWaitFor([&] { return (editor = v->findChild<QLineEdit*>("EditorCodigoAdmin")) || v->findChild<QDialog*>(); }, 2000);
  if (editor && !codigo.isEmpty()) {
    QTest::keyClicks(editor, codigo);
    QTest::keyClick(editor, Qt::Key_Return);
  }
  return tarea;
}

QCoro::Task<bool> sigueSinLeerse() { co_return false; }

std::shared_ptr<void> pantallaAlmacenIlegible(QWidget* v) {
  auto* pagina = new AlmacenIlegiblePage([] { return sigueSinLeerse(); }, v);
  pagina->resize(v->size());
  pagina->show();
  return nullptr;
}

template <typename F>
std::shared_ptr<void> dialogo(F&& crear) {
  std::shared_ptr<QDialog> d(crear());
  d->show();
  return d;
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
      {"vincular-vacia", {1280, 720}, [](QWidget* v, Entorno& e) { return pantallaVincular(v, e, QString(), false); }},
      {"vincular-error", {1280, 720}, [](QWidget* v, Entorno& e) { return pantallaVincular(v, e, "ABC-123", true); }},
      {"vincular-vinculando", {1280, 720}, [](QWidget* v, Entorno& e) { return pantallaVincular(v, e, "K7RM2QXE", true); }},
      {"vincular-800x600", {800, 600}, [](QWidget* v, Entorno& e) { return pantallaVincular(v, e, QString(), false); }},
      {"almacen-ilegible", {1280, 720}, [](QWidget* v, Entorno&) { return pantallaAlmacenIlegible(v); }},
      {"almacen-ilegible-800x600", {800, 600}, [](QWidget* v, Entorno&) { return pantallaAlmacenIlegible(v); }},
      {"revincular", {1280, 720},
       [](QWidget* v, Entorno& e) {
         return dialogo([&] {
           auto* d = new DialogoRevincular(v, e.s);
           escribir(d, "CampoCodigo", QStringLiteral("Q4TZ8WNE"));
           escribir(d, "CampoAdmin", QStringLiteral("1234"));
           return d;
         });
       }},
      {"codigo-admin", {1280, 720}, [](QWidget* v, Entorno& e) { return codigoAdmin(v, e, QString(), false); }},
      {"codigo-admin-incorrecto", {800, 600}, [](QWidget* v, Entorno& e) { return codigoAdmin(v, e, "1234", false); }},
      {"codigo-admin-bloqueado", {1280, 720}, [](QWidget* v, Entorno& e) { return codigoAdmin(v, e, QString(), true); }},
      {"ayuda-vinculado", {1280, 720},
       [](QWidget* v, Entorno&) -> std::shared_ptr<void> { return crearDialogoAyuda(v, true); }},
      {"ayuda-sin-vincular", {1280, 720},
       [](QWidget* v, Entorno&) -> std::shared_ptr<void> { return crearDialogoAyuda(v, false); }},
      {"ayuda-800x600", {800, 600},
       [](QWidget* v, Entorno&) -> std::shared_ptr<void> { return crearDialogoAyuda(v, true); }},
  };
  // The administration screen in each of its states, at both sizes.
  struct EstadoAdmin {
    const char* nombre;
    Oferta oferta;
    bool revocado;
    int rechazados;
    int pendientes;
    bool desvincular;
  };
  const std::vector<EstadoAdmin> estados{
      {"admin-sin-oferta", Oferta::ninguna, false, 0, 0, false},
      {"admin-oferta", Oferta::notas, false, 0, 2, false},
      {"admin-instalando-0", Oferta::instalando0, false, 0, 0, false},
      {"admin-instalando-40", Oferta::instalando04, false, 0, 0, false},
      {"admin-error-actualizacion", Oferta::error, false, 0, 0, false},
      {"admin-desactivado", Oferta::ninguna, true, 0, 3, false},
      {"admin-45-rechazados", Oferta::ninguna, false, 45, 0, false},
      {"admin-desvincular", Oferta::ninguna, false, 0, 0, true},
      {"admin-desvincular-pendientes", Oferta::ninguna, false, 0, 3, true},
  };
  std::vector<Captura> todas = capturas;
  for (const auto& est : estados) {
    for (const QSize tamano : {QSize(1280, 720), QSize(800, 600)}) {
      const QString nombre = QString::fromLatin1(est.nombre) +
                             (tamano.width() == 800 ? QStringLiteral("-800x600") : QString());
      todas.push_back({nombre, tamano, [est](QWidget* v, Entorno& e) {
                         return pantallaAdmin(v, e, est.oferta, est.revocado, est.rechazados, est.pendientes,
                                              est.desvincular);
                       }});
    }
  }
  for (const auto& c : todas) {
    Entorno entorno;
    QWidget ventana;
    ventana.setObjectName(QStringLiteral("Pagina"));
    ventana.setAttribute(Qt::WA_StyledBackground);
    ventana.resize(c.tamano);
    ventana.show();
    auto vivo = c.preparar(&ventana, entorno);
    for (auto* d : ventana.findChildren<QDialog*>()) d->show();
    QTest::qWait(50);
    const QString ruta = carpeta + "/" + c.nombre + ".png";
    if (ventana.grab().save(ruta)) std::printf("%s\n", qPrintable(ruta));
  }
  return 0;
}
