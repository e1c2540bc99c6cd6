// Renders every screen and dialog offscreen to PNG files, for reviews and for the README.
// Usage: tarvelo_capturas <folder>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>
#include <vector>

#include "almacen_seguro_archivos.h"
#include "core/almacen.h"
#include "core/api.h"
#include "core/servicios.h"
#include "core/tareas.h"
#include "core/tema.h"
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
      {"revincular", {1280, 720},
       [](QWidget* v, Entorno& e) {
         return dialogo([&] {
           auto* d = new DialogoRevincular(v, e.s);
           escribir(d, "CampoCodigo", QStringLiteral("Q4TZ8WNE"));
           escribir(d, "CampoAdmin", QStringLiteral("1234"));
           return d;
         });
       }},
      {"ayuda-vinculado", {1280, 720},
       [](QWidget* v, Entorno&) -> std::shared_ptr<void> { return crearDialogoAyuda(v, true); }},
      {"ayuda-sin-vincular", {1280, 720},
       [](QWidget* v, Entorno&) -> std::shared_ptr<void> { return crearDialogoAyuda(v, false); }},
      {"ayuda-800x600", {800, 600},
       [](QWidget* v, Entorno&) -> std::shared_ptr<void> { return crearDialogoAyuda(v, true); }},
  };
  for (const auto& c : capturas) {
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
