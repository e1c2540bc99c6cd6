// Renders every screen and dialog offscreen to PNG files, for reviews and for the README.
// Usage: tarvelo_capturas <folder>
#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QDir>
#include <QRegularExpression>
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

#include "comun/carpeta_temporal.h"
#include "comun/correr.h"
#include "comun/escena.h"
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
#include "pantallas/kiosko_page.h"
#include "pantallas/revincular.h"
#include "pantallas/vincular_page.h"
#include "core/vinculacion.h"
#include "tarvelo/servidor/servidor.h"

using namespace tarvelo;

namespace {

// Services over a throwaway store, and a server that takes connections and never answers, so a
// request stays under way for as long as the picture needs.
struct Entorno {
  // Declared before pc so that it is destroyed after it: the services go away while the port they
  // point at is still listening.
  QTcpServer mudo;
  std::unique_ptr<pruebas::PcDePrueba> pc;
  Entorno() {
    // No port is given, so the system picks a free one. That is why listen comes before
    // serverPort() is read for the origin below.
    mudo.listen(QHostAddress::LocalHost);
    pruebas::OpcionesPc o;
    o.origen = QStringLiteral("http://127.0.0.1:%1").arg(mudo.serverPort());
    pc = std::make_unique<pruebas::PcDePrueba>(o);
    s().version = crearInfoVersion();
  }
  Servicios& s() { return pc->servicios(); }
};

// Types through key events rather than setting the text, so the field reacts as it does to a
// person. A CampoTexto with that object name must already exist under raiz, because the search
// result is used directly.
void escribir(QWidget* raiz, const char* campo, const QString& texto) {
  auto* e = raiz->findChild<CampoTexto*>(campo)->editor();
  e->clear();
  QTest::keyClicks(e, texto);
}

// One picture to take. preparar may return null when everything it made is a child of the window,
// which then deletes it. Otherwise it returns an owner, which main lets go before the window and
// the services.
struct Captura {
  QString nombre;
  QSize tamano;
  // Fills the window; what it returns stays alive until the picture is taken.
  std::function<std::shared_ptr<void>(QWidget*, Entorno&)> preparar;
};

// A null codigo leaves the form untouched, and pulsar decides whether the button is tapped. The
// server of Entorno never answers, so a request started by that tap is still under way when the
// picture is taken.
std::shared_ptr<void> pantallaVincular(QWidget* v, Entorno& e, const QString& codigo, bool pulsar) {
  auto* pagina = new VincularPage(
      e.s(), [] {}, v);
  // The window has no layout and is already visible, so the page needs both its size and its own
  // show() call.
  pagina->resize(v->size());
  pagina->show();
  // The test is isNull, not isEmpty: QString() means "type nothing", while an empty but non-null
  // text would still fill in the two administrator fields.
  if (!codigo.isNull()) {
    escribir(pagina, "CampoCodigo", codigo);
    escribir(pagina, "CampoAdmin", QStringLiteral("482913"));
    escribir(pagina, "CampoConfirmacion", QStringLiteral("482913"));
  }
  if (pulsar) QTest::mouseClick(pagina->findChild<QPushButton*>("BotonVincular"), Qt::LeftButton);
  return nullptr;
}

// The administration screen of a linked kiosk; `estado` sets what it shows.
struct Administracion {
  // A QPointer turns null if the window deletes the page first, and the delete in the destructor
  // then does nothing instead of freeing it twice.
  QPointer<AdminPage> pagina;
  ~Administracion() { delete pagina; }  // before the services it listens to
};

// ninguna leaves the updater as it was. The others all put an available version in it; the two
// instalando values add progress of 0 or 0.4, and error adds a failure message.
enum class Oferta { ninguna, notas, instalando0, instalando04, error };

// A roster in the store, loaded as a start would.
void ponerPlantilla(Servicios& s, const ListaJson& lista) {
  // Goes through the store instead of filling the object: the list is written first and cargar
  // then reads it, so the order of these two lines matters.
  pruebas::correr(pruebas::guardarPlantilla(s.almacen.claves(), lista));
  pruebas::correr(s.plantilla.cargar());
}

// Puts the services in the wanted state first and builds the page last, so the page finds the
// roster, queue and updater already set. Taps come after that, since they need the finished
// widgets.
std::shared_ptr<void> pantallaAdmin(QWidget* v, Entorno& e, Oferta oferta, bool revocado, int rechazados,
                                    int pendientes, bool desvincular) {
  Servicios& s = e.s();
  s.almacen.empresaNombre = QStringLiteral("Panadería La Espiga");
  s.almacen.dispositivo = QStringLiteral("Caja de la entrada");
  auto a = std::make_shared<Administracion>();
  ListaJson plantilla;
  // Gives 37 people, numbered 1000 to 1036.
  for (int k = 0; k < 37; ++k) plantilla.push_back(Json{{"numero", std::to_string(1000 + k)}, {"nombre", "Persona"}});
  ponerPlantilla(s, plantilla);
  s.plantilla.fecha = relojSistema().ahora();
  // The queue as it finds its lists in the store.
  ListaJson cola, lista;
  for (int k = 0; k < pendientes; ++k) cola.push_back(Json{{"idLocal", std::to_string(k)}});
  // Starts at 1 so that numbers and times move together: k = 45 gives identifier 1045 at 08:45,
  // and k = 60 would give 09:00. Every third record has the agreement as its reason, so 45 records
  // hold 15 of those and 30 with a wrong PIN.
  for (int k = 1; k <= rechazados; ++k)
    lista.push_back(Json{{"identificador", std::to_string(1000 + k)},
                         {"hora", QStringLiteral("2026-12-15T%1:%2:00.000Z")
                                      .arg(8 + k / 60, 2, 10, QLatin1Char('0'))
                                      .arg(k % 60, 2, 10, QLatin1Char('0'))
                                      .toStdString()},
                         {"motivo", k % 3 == 0 ? "Falta aceptar el acuerdo." : "PIN incorrecto."}});
  // Both lists must be in the store before iniciar reads them. The queue is stopped straight
  // after, and revocado is set on it only then, before the page exists.
  QCoro::waitFor(s.almacen.guardarLista(QStringLiteral("cola"), cola));
  QCoro::waitFor(s.almacen.guardarLista(QStringLiteral("rechazadas"), lista));
  QCoro::waitFor(s.cola.iniciar());
  s.cola.detener();
  s.cola.revocado = revocado;
  Actualizador& act = s.actualizador;
  if (oferta != Oferta::ninguna) {
    act.disponible =
        Json{{"version", "1.0.2"}, {"notas", "Lectura más rápida de credenciales y arreglos en el historial."}};
    // Written straight into the updater's fields, so no download is needed to show a half-done
    // installation. For example, instalando04 gives instalando = true and progreso = 0.4, while
    // notas gives false and 0.0.
    act.instalando = oferta == Oferta::instalando0 || oferta == Oferta::instalando04;
    act.progreso = oferta == Oferta::instalando04 ? 0.4 : 0.0;
    if (oferta == Oferta::error) act.error = kHuellaNoCoincide;
  }
  a->pagina = new AdminPage(
      s, [] {}, v);
  a->pagina->resize(v->size());
  a->pagina->show();
  QTest::qWait(20);  // the platform's version answers
  // Opens the card, lets the layout settle and only then scrolls. A scroll bar limits its value to
  // the current range, so scrolling before the card has grown could stop short of it.
  if (rechazados > 0) {
    QTest::mouseClick(a->pagina->findChild<QPushButton*>("CabeceraTarjeta"), Qt::LeftButton);
    QTest::qWait(20);
    auto* area = a->pagina->findChild<QScrollArea*>("CuerpoAdmin");
    area->verticalScrollBar()->setValue(a->pagina->findChild<QWidget*>("TarjetaRechazados")->y());
  }
  if (desvincular) QTest::mouseClick(a->pagina->findChild<QPushButton*>("BotonDesvincular"), Qt::LeftButton);
  // The caller has to keep this pointer until the picture is taken, because dropping it deletes
  // the page.
  return a;
}

// The administrator prompt as the shell opens it; with a wrong code typed, or over a stored lockout.
std::shared_ptr<void> codigoAdmin(QWidget* v, Entorno& e, const QString& codigo, bool bloqueado) {
  // The valid code is stored before the prompt opens, so "1234" typed later is a wrong one. For
  // bloqueado the lockout must also be stored by then, with an end far enough ahead to be in force
  // whenever the pictures are made.
  QCoro::waitFor(e.s().almacen.definirAdmin(QStringLiteral("482913")));
  if (bloqueado)
    QCoro::waitFor(e.s().claves.escribir(QString::fromLatin1(kClaveBloqueoAdmin), "2099-01-01T00:00:00.000"));
  // The prompt is a coroutine that waits for a person, so its task is kept and returned rather
  // than awaited; waiting for it here would never reach the picture.
  auto tarea = std::make_shared<QCoro::Task<std::optional<bool>>>(
      pedirCodigoAdmin(v, e.s(), QStringLiteral("Cerrar el kiosko")));
  // The wait ends at the editor or, failing that, at any dialog, since the prompt may open without
  // an editor. In that case editor stays null and the typing below is skipped.
  QLineEdit* editor = nullptr;
  (void)QTest::qWaitFor(
      [&] { return (editor = v->findChild<QLineEdit*>("EditorCodigoAdmin")) || v->findChild<QDialog*>(); }, 2000);
  if (editor && !codigo.isEmpty()) {
    QTest::keyClicks(editor, codigo);
    QTest::keyClick(editor, Qt::Key_Return);
  }
  return tarea;
}

// Runs the event loop until `listo` holds (or a few seconds pass).
template <typename F>
void esperar(F&& listo) {
  // 500 turns of 10 ms make about five seconds. qWait keeps processing events, which lets requests
  // and coroutines advance. Nothing tells the caller that time ran out; it simply goes on with the
  // state there is.
  for (int k = 0; k < 500 && !listo(); ++k) QTest::qWait(10);
}

// A linked kiosk against the stand-in server, with a long company name, a logo, twelve records waiting
// and the revocation raised, showing the kiosk screen.
struct Kiosko {
  // The order of members matters: srv is destroyed after pc, so the services never outlive the
  // server they talk to. The page, a plain pointer, is deleted before both in the destructor.
  servidor::Servidor srv;
  std::unique_ptr<pruebas::PcDePrueba> pc;
  KioskoPage* pagina = nullptr;
  std::string numero, pin;

  explicit Kiosko(QWidget* v) {
    // The server has to be started before origen() is read for the options below.
    srv.iniciar();
    // With no wait between records, the same person can check in twice in a row, as the captures
    // that call checar and then enter the number again do.
    srv.fijarEsperaEntreRegistros(std::chrono::seconds(0));
    srv.fijarEmpresa("Panificadora y Repostería Industrial Hermanos Castañeda de Occidente, Planta Guadalajara Norte");
    srv.fijarLogo(logo().toStdString());
    // The first demo employee is the one who checks in. It must have a PIN, because the optional
    // is read without a test.
    numero = srv.demo().empleados.front().numero;
    pin = *srv.demo().empleados.front().pin;
    pruebas::OpcionesPc o;
    o.origen = QString::fromStdString(srv.origen());
    o.silencio = std::chrono::seconds(20);
    pc = std::make_unique<pruebas::PcDePrueba>(o);
    bool listo = false;
    // lanzar starts the coroutine without waiting for it; esperar then runs the event loop until
    // the coroutine sets listo through the pointer.
    lanzar(vincular(&s(), QString::fromStdString(srv.crearCodigo()), &listo), "Vincular");
    esperar([&] { return listo; });
    DuracionesKiosko d;
    d.checada.resultado = std::chrono::seconds(1);  // the pictures that go past a result wait less
    pagina = new KioskoPage(
        s(), [] {}, v, d);
    pagina->resize(v->size());
    pagina->show();
    // The logo reaches the store some time after linking, so the page is given time to have it
    // before any picture.
    esperar([&] { return s().almacen.empresaLogo.has_value(); });
    s().cola.marcarRevocado(true);
  }
  ~Kiosko() {
    // Writes still under way resume their callers (the recent records, the queue) when they finish:
    // let them finish while those are alive.
    QCoro::waitFor(s().claves.vaciar());
    // Deleting a child widget also removes it from its parent, so the window will not delete it
    // again.
    delete pagina;  // before the services it uses
  }
  Servicios& s() { return pc->servicios(); }
  FlujoChecada& flujo() { return pagina->flujo(); }

  // codigo is taken by value because the coroutine suspends and goes on after the caller's
  // temporary text is gone. The two pointers must stay valid until it ends. listo is set after the
  // last of the twelve records, so whoever waits for it finds the queue full.
  static QCoro::Task<> vincular(Servicios* s, QString codigo, bool* listo) {
    co_await vincularEquipo(*s, codigo, QStringLiteral("482913"), TipoVinculacion::primera);
    for (int k = 0; k < 12; ++k)
      co_await s->cola.agregar(QStringLiteral("1002"), QStringLiteral("118274"), QStringLiteral("entrada"));
    *listo = true;
  }

  // Draws the logo in memory and returns it as a data URL, so the tool needs no image file. The
  // circle is 88 pixels wide with a margin of 4 on each side of the 96.
  static QString logo() {
    QImage imagen(96, 96, QImage::Format_ARGB32);
    imagen.fill(Qt::transparent);
    QPainter p(&imagen);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xC2, 0x41, 0x0C));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(4, 4, 88, 88));
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(44);
    f.setBold(true);
    p.setFont(f);
    p.drawText(imagen.rect(), Qt::AlignCenter, QStringLiteral("HC"));
    // The painter must be finished before the image it draws on is saved.
    p.end();
    QByteArray png;
    QBuffer b(&png);
    imagen.save(&b, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
  }

  // Searches from the window and not from the page, so that dialogs opened beside the page are
  // found too. It returns null while the widget does not exist, which lets esperar poll it.
  QWidget* w(const char* nombre) const { return pagina->window()->findChild<QWidget*>(QLatin1String(nombre)); }
  void numeroYEnter(const QString& n) {
    auto* e = pagina->findChild<QLineEdit*>(QStringLiteral("EditorNumero"));
    e->clear();
    QTest::keyClicks(e, n);
    QTest::keyClick(e, Qt::Key_Return);
  }
  // Taps the on-screen keys, one per character: "48" taps Tecla4 and then Tecla8. Each character
  // needs a button of that name.
  void teclas(const QString& digitos) {
    for (const QChar d : digitos)
      QTest::mouseClick(pagina->findChild<QPushButton*>("Tecla" + QString(d)), Qt::LeftButton);
  }
  // The phase alone is not enough: after a wrong PIN the flow is in pin both before and after the
  // answer. Waiting for ocupado to clear as well makes sure the answer has been handled.
  void fase(KioskoPage::Fase f) {
    esperar([&] { return flujo().fase() == f && !flujo().ocupado(); });
  }
  // One check-in to the result, accepting the agreement when it is asked for.
  void checar() {
    numeroYEnter(QString::fromStdString(numero));
    fase(KioskoPage::Fase::pin);
    teclas(QString::fromStdString(pin));
    // Ends at whichever comes first, the agreement or a change of phase. The result is not awaited
    // here, so callers follow with fase().
    esperar([&] { return w("BotonAcepto") || flujo().fase() != KioskoPage::Fase::pin; });
    if (auto* acepto = qobject_cast<QPushButton*>(w("BotonAcepto"))) QTest::mouseClick(acepto, Qt::LeftButton);
  }
};

// With the deactivation banner (`aviso`) or without it, raised or lowered once the kiosk got there (the
// configuration's answer lowers it).
std::shared_ptr<void> pantallaKiosko(QWidget* v, const std::function<void(Kiosko&)>& llevar, bool aviso) {
  auto k = std::make_shared<Kiosko>(v);
  // The steps run before the banner gets its final state, since a server answer during them could
  // change it.
  llevar(*k);
  k->s().cola.marcarRevocado(aviso);
  return k;
}

QCoro::Task<bool> sigueSinLeerse() { co_return false; }

// `boton`: the one tapped on it, whose confirmation is then shown.
std::shared_ptr<void> pantallaAlmacenIlegible(QWidget* v, const char* boton = nullptr) {
  // None of the actions does any real work: retrying and setting aside both report false, so the
  // page stays, and closing does nothing, so a tap cannot end this program.
  AccionesAlmacenIlegible acciones;
  acciones.reintentar = [] { return sigueSinLeerse(); };
  acciones.apartar = [] { return sigueSinLeerse(); };
  acciones.cerrar = [] {};
  auto* pagina = new AlmacenIlegiblePage(std::move(acciones), v);
  pagina->resize(v->size());
  pagina->show();
  if (boton) QTest::mouseClick(pagina->findChild<QPushButton*>(QLatin1String(boton)), Qt::LeftButton);
  return nullptr;
}

// Takes ownership of the dialog that crear returns. It is shown with show() and not exec(), which
// would block before the picture. The shared pointer keeps its deleter when converted to void, so
// the dialog is deleted properly, before its parent window.
template <typename F>
std::shared_ptr<void> dialogo(F&& crear) {
  std::shared_ptr<QDialog> d(crear());
  d->show();
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the QApplication, which chooses its platform plugin while it is being built.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Counted after QApplication has taken out the options that Qt itself recognises.
  if (argc < 2) {
    std::fprintf(stderr, "Uso: tarvelo_capturas <carpeta>\n");
    return 2;
  }
  const QString carpeta = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(carpeta);
  pruebas::cargarFuentes();
  aplicarTema(app, temaKiosko());

  using Fase = KioskoPage::Fase;
  // Each entry pairs a file name with the steps that lead a freshly linked kiosk to that screen.
  // The steps end by waiting for the state to show, so the picture does not catch a transition.
  const std::vector<std::pair<QString, std::function<void(Kiosko&)>>> kiosko{
      {"kiosko-numero", [](Kiosko&) {}},
      {"kiosko-numero-error",
       [](Kiosko& k) {
         // With the server refusing, the number is looked up in a roster that holds only 1001, so
         // 4417 is not found and the flow comes back to id with its error.
         k.srv.fijarFalla(servidor::Falla::rechazar);
         ponerPlantilla(k.s(), {Json{{"numero", "1001"}, {"nombre", "Ana"}, {"conPin", true}}});
         k.numeroYEnter(QStringLiteral("4417"));
         k.fase(Fase::id);
       }},
      {"kiosko-verificando",
       [](Kiosko& k) {
         k.srv.fijarFalla(servidor::Falla::colgar);
         k.numeroYEnter(QStringLiteral("EMP|77|1001|Ana Maria Lopez"));
         // Waits until the server holds the request, which proves that the screen is in the middle
         // of a check.
         esperar([&] { return k.srv.colgadas() > 0; });
       }},
      {"kiosko-pin",
       [](Kiosko& k) {
         k.numeroYEnter(QString::fromStdString(k.numero));
         k.fase(Fase::pin);
         k.teclas(QStringLiteral("483"));
       }},
      {"kiosko-desactivado-pin",
       [](Kiosko& k) {
         k.numeroYEnter(QString::fromStdString(k.numero));
         k.fase(Fase::pin);
         k.teclas(QStringLiteral("48"));
       }},
      {"kiosko-pin-error",
       [](Kiosko& k) {
         k.numeroYEnter(QString::fromStdString(k.numero));
         k.fase(Fase::pin);
         k.teclas(QStringLiteral("000000"));
         k.fase(Fase::pin);
       }},
      {"kiosko-acuerdo",
       [](Kiosko& k) {
         k.numeroYEnter(QString::fromStdString(k.numero));
         k.fase(Fase::pin);
         k.teclas(QString::fromStdString(k.pin));
         esperar([&] { return k.w("BotonAcepto") != nullptr; });
       }},
      {"kiosko-resultado",
       [](Kiosko& k) {
         k.checar();
         k.fase(Fase::resultado);
       }},
      {"kiosko-eleccion",
       [](Kiosko& k) {
         k.checar();
         // The first check-in has to run its course, result and return to id, before the second
         // one can end in the choice of action.
         k.fase(Fase::resultado);
         k.fase(Fase::id);
         k.checar();
         k.fase(Fase::eleccion);
       }},
      {"kiosko-sin-conexion",
       [](Kiosko& k) {
         k.checar();
         k.fase(Fase::resultado);
         k.fase(Fase::id);
         k.numeroYEnter(QString::fromStdString(k.numero));
         k.fase(Fase::pin);
         // The failure is set after the number was accepted and before the PIN is typed, so it is
         // the PIN step that meets it. Setting it earlier would affect the number's lookup
         // instead.
         k.srv.fijarFalla(servidor::Falla::rechazar);
         k.teclas(QString::fromStdString(k.pin));
         k.fase(Fase::sinConexion);
       }},
      {"kiosko-resultado-sin-conexion",
       [](Kiosko& k) {
         // Here the server fails from the start, so the person must be in the stored roster for
         // the flow to get as far as the PIN.
         k.srv.fijarFalla(servidor::Falla::rechazar);
         ponerPlantilla(k.s(), {Json{{"numero", k.numero}, {"nombre", "Ana María López"}, {"conPin", true}}});
         k.numeroYEnter(QString::fromStdString(k.numero));
         k.fase(Fase::pin);
         k.teclas(QString::fromStdString(k.pin));
         k.fase(Fase::sinConexion);
         QTest::mouseClick(qobject_cast<QPushButton*>(k.w("Opcion_entrada")), Qt::LeftButton);
         k.fase(Fase::resultado);
       }},
      {"kiosko-recientes",
       [](Kiosko& k) {
         const Instante ahora = relojSistema().ahora();
         const int64_t minuto = 60 * kMicrosPorSegundo;
         struct Fila {
           const char* accion;
           const char* nombre;
           bool sinConexion;
         };
         const Fila filas[] = {{"Entrada registrada", "Ana María López", false},
                               {"Salida a comida · sin conexión", "Carlos Ruiz Méndez", true},
                               {"Salida · sin conexión", "Registro sin nombre", true},
                               {"Regreso de comida", "Elena Mora", false},
                               {"Salida registrada", "Lucía Fernández", false}};
         // Spaces the records 37 minutes apart going back from now: 0, 37, 74, 111 and 148 minutes
         // ago.
         int k2 = 0;
         for (const Fila& f : filas)
           lanzar(k.s().recientes.agregar(QString::fromUtf8(f.accion), ahora + -(37 * minuto) * (k2++),
                                          QString::fromUtf8(f.nombre), f.sinConexion),
                  "Recientes");
         esperar([&] { return k.s().recientes.registros().size() == 5; });
         QTest::mouseClick(qobject_cast<QPushButton*>(k.w("BotonRecientes")), Qt::LeftButton);
         esperar([&] { return k.w("DialogoRecientes") != nullptr; });
       }},
  };
  // The screens kiosks have: the two usual landscape ones, a low one and a portrait one.
  const QList<QSize> pantallas{{1280, 720}, {1366, 768}, {800, 600}, {1080, 1920}};
  // The first size adds nothing to the name, and the others do, as in "-800x600". Without it the
  // sizes of one screen would overwrite each other's file.
  const auto sufijo = [](QSize tamano) {
    return tamano == QSize(1280, 720) ? QString() : QStringLiteral("-%1x%2").arg(tamano.width()).arg(tamano.height());
  };
  std::vector<Captura> capturas{
      {"vincular-vacia", {1280, 720}, [](QWidget* v, Entorno& e) { return pantallaVincular(v, e, QString(), false); }},
      {"vincular-error", {1280, 720}, [](QWidget* v, Entorno& e) { return pantallaVincular(v, e, "ABC-123", true); }},
      {"vincular-vinculando",
       {1280, 720},
       [](QWidget* v, Entorno& e) { return pantallaVincular(v, e, "K7RM2QXE", true); }},

      {"almacen-ilegible", {1280, 720}, [](QWidget* v, Entorno&) { return pantallaAlmacenIlegible(v); }},
      {"almacen-ilegible-800x600", {800, 600}, [](QWidget* v, Entorno&) { return pantallaAlmacenIlegible(v); }},
      {"almacen-ilegible-apartar-800x600",
       {800, 600},
       [](QWidget* v, Entorno&) { return pantallaAlmacenIlegible(v, "BotonApartarAlmacen"); }},
      {"almacen-ilegible-cerrar",
       {1280, 720},
       [](QWidget* v, Entorno&) { return pantallaAlmacenIlegible(v, "BotonCerrarAplicacion"); }},
      {"codigo-admin-bloqueado",
       {1280, 720},
       [](QWidget* v, Entorno& e) { return codigoAdmin(v, e, QString(), true); }},
      {"ayuda-sin-vincular",
       {1280, 720},
       [](QWidget* v, Entorno&) -> std::shared_ptr<void> { return crearDialogoAyuda(v, false); }},
  };
  // The linking screen and the dialogs at every size.
  for (const QSize tamano : pantallas) {
    capturas.push_back({"vincular-vacia-escrita" + sufijo(tamano), tamano,
                        [](QWidget* v, Entorno& e) { return pantallaVincular(v, e, "K7RM2QXE", false); }});
    capturas.push_back({"revincular" + sufijo(tamano), tamano, [](QWidget* v, Entorno& e) {
                          return dialogo([&] {
                            auto* d = new DialogoRevincular(v, e.s());
                            escribir(d, "CampoCodigo", QStringLiteral("Q4TZ8WNE"));
                            escribir(d, "CampoAdmin", QStringLiteral("1234"));
                            return d;
                          });
                        }});
    capturas.push_back({"codigo-admin" + sufijo(tamano), tamano,
                        [](QWidget* v, Entorno& e) { return codigoAdmin(v, e, QString(), false); }});
    capturas.push_back({"codigo-admin-incorrecto" + sufijo(tamano), tamano,
                        [](QWidget* v, Entorno& e) { return codigoAdmin(v, e, "1234", false); }});
    capturas.push_back({"ayuda-vinculado" + sufijo(tamano), tamano,
                        [](QWidget* v, Entorno&) -> std::shared_ptr<void> { return crearDialogoAyuda(v, true); }});
  }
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
    for (const QSize tamano : {QSize(1280, 720), QSize(800, 600), QSize(1080, 1920)}) {
      const QString nombre = QString::fromLatin1(est.nombre) + sufijo(tamano);
      // est is copied into the function, which runs later, in the loop that takes the pictures.
      todas.push_back({nombre, tamano, [est](QWidget* v, Entorno& e) {
                         return pantallaAdmin(v, e, est.oferta, est.revocado, est.rechazados, est.pendientes,
                                              est.desvincular);
                       }});
    }
  }
  for (const auto& [nombre, llevar] : kiosko) {
    for (const QSize tamano : pantallas)
      todas.push_back({nombre + sufijo(tamano), tamano,
                       [llevar](QWidget* v, Entorno&) { return pantallaKiosko(v, llevar, true); }});
    // Without the deactivation banner as well, on the usual screens.
    for (const QSize tamano : {QSize(1280, 720), QSize(1366, 768)})
      todas.push_back({nombre + "-sin-aviso" + sufijo(tamano), tamano,
                       [llevar](QWidget* v, Entorno&) { return pantallaKiosko(v, llevar, false); }});
  }
  // An optional second argument keeps only the captures whose names match it (a regular expression).
  const QRegularExpression filtro(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
  for (const auto& c : todas) {
    if (!filtro.match(c.nombre).hasMatch()) continue;
    // A fresh set for each picture, so no state passes from one to the next. Locals are destroyed
    // in reverse order: vivo, then the window with its pages, then the services those pages use.
    Entorno entorno;
    QWidget ventana;
    ventana.setObjectName(QStringLiteral("Pagina"));
    // A plain QWidget does not paint a style sheet background without this attribute.
    ventana.setAttribute(Qt::WA_StyledBackground);
    ventana.resize(c.tamano);
    ventana.show();
    auto vivo = c.preparar(&ventana, entorno);
    // Some functions, such as those for the help dialog, return it without showing it; this shows
    // those and leaves the visible ones as they are.
    for (auto* d : ventana.findChildren<QDialog*>()) d->show();
    QTest::qWait(50);
    const QString ruta = carpeta + "/" + c.nombre + ".png";
    if (ventana.grab().save(ruta)) std::printf("%s\n", qPrintable(ruta));
  }
  return 0;
}
