// The secure store on disk, the asynchronous access to it and the device store over it.
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <csignal>

#include "comun/carpeta_temporal.h"
#include "comun/correr.h"
#include "core/acceso_admin.h"
#include "core/almacen.h"

using namespace tarvelo;
using tarvelo::pruebas::correr;

namespace {

QString leerArchivo(const QString& ruta) {
  QFile f(ruta);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

int modo(const QString& ruta) {
  struct stat st {};
  ::stat(ruta.toLocal8Bit().constData(), &st);
  return st.st_mode & 0777;
}

Json objeto(const char* texto) { return Json::parse(texto); }

using Resultado = AccesoAdmin::Resultado;
constexpr int64_t kSegundo = kMicrosPorSegundo;
Instante inicio() { return *leerIso(u"2026-03-02T09:00:00"); }  // local time

}  // namespace

Q_DECLARE_METATYPE(AccesoAdmin::Resultado)

namespace {}  // namespace

class PruebaAlmacen : public QObject {
  Q_OBJECT
private slots:
  void archivoPorClaveConPermisosPrivados() {
    QTemporaryDir raiz;
    const QString carpeta = raiz.path() + "/nueva/almacen";
    auto almacen = abrirAlmacenSeguro(carpeta.toStdString());
    QCOMPARE(modo(carpeta), 0700);
    almacen->escribir("token", "abc ñ");
    QCOMPARE(leerArchivo(carpeta + "/token"), QStringLiteral("abc ñ"));
    QCOMPARE(modo(carpeta + "/token"), 0600);
    QCOMPARE(*almacen->leer("token"), std::string("abc ñ"));
    almacen->escribir("token", "");
    QCOMPARE(*almacen->leer("token"), std::string());  // empty is a value, not an absence
    QVERIFY(!almacen->leer("otra").has_value());
    almacen->borrar("token");
    almacen->borrar("token");  // deleting an absent key is fine
    QVERIFY(!almacen->leer("token").has_value());
  }

  void clavesQueNoSonNombresSeguros() {
    QTemporaryDir raiz;
    auto almacen = abrirAlmacenSeguro(raiz.path().toStdString());
    const std::string largo65(65, 'a');
    for (const std::string& clave : {std::string(), std::string("../fuera"), std::string("a/b"), std::string(".oculta"),
                                     std::string("con espacio"), std::string("ñ"), largo65}) {
      QVERIFY_THROWS_EXCEPTION(ErrorAlmacen, almacen->escribir(clave, "x"));
      QVERIFY_THROWS_EXCEPTION(ErrorAlmacen, almacen->leer(clave));
      QVERIFY_THROWS_EXCEPTION(ErrorAlmacen, almacen->borrar(clave));
    }
    QVERIFY(!QFile::exists(QDir(raiz.path()).absoluteFilePath("../fuera")));
    QCOMPARE(QDir(raiz.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    almacen->escribir(std::string(64, 'b'), "ok");
    almacen->escribir("Aa0_-", "ok");
  }

  void borrarTodoSoloQuitaClavesYAlAbrirSeLimpianTemporales() {
    QTemporaryDir raiz;
    auto almacen = abrirAlmacenSeguro(raiz.path().toStdString());
    almacen->escribir("cola", "[]");
    almacen->escribir("token", "t");
    QFile ajeno(raiz.path() + "/notas.txt");  // not a key: "." is not allowed in keys
    QVERIFY(ajeno.open(QIODevice::WriteOnly));
    ajeno.close();
    QFile temporal(raiz.path() + "/.cola.123-4-5.tmp");
    QVERIFY(temporal.open(QIODevice::WriteOnly));
    temporal.write("[{\"a\":");
    temporal.close();

    auto reabierto = abrirAlmacenSeguro(raiz.path().toStdString());
    QVERIFY(!QFile::exists(temporal.fileName()));
    QCOMPARE(*reabierto->leer("cola"), std::string("[]"));
    reabierto->borrarTodo();
    QVERIFY(!reabierto->leer("cola") && !reabierto->leer("token"));
    QVERIFY(QFile::exists(ajeno.fileName()));
  }

  void fallosDelAlmacenLleganAlQueLlama() {
    QTemporaryDir raiz;
    AlmacenClaves claves(abrirAlmacenSeguro(raiz.path().toStdString()));
    QVERIFY_THROWS_EXCEPTION(ErrorAlmacen, correr(claves.escribir("no/valida", "x")));
    // A folder where the key's file should be: the read fails rather than reading as absent.
    QVERIFY(QDir(raiz.path()).mkdir("token"));
    QVERIFY_THROWS_EXCEPTION(ErrorAlmacen, correr(claves.leer("token")));
    AlmacenClaves sinAlmacen(nullptr);
    QVERIFY_THROWS_EXCEPTION(ErrorAlmacen, correr(sinAlmacen.leer("token")));
  }

  void escriturasEnVueloNoSePierden() {
    pruebas::AlmacenDePrueba p;
    // Started together and awaited afterwards: each key keeps its own value, in the order asked.
    std::vector<QCoro::Task<>> tareas;
    for (int k = 0; k < 20; ++k) {
      const QString clave = QStringLiteral("k%1").arg(k % 5);
      tareas.push_back(p.claves.escribir(clave, std::to_string(k)));
    }
    for (auto& t : tareas) correr(std::move(t));
    for (int k = 15; k < 20; ++k) QCOMPARE(*correr(p.claves.leer(QStringLiteral("k%1").arg(k % 5))), std::to_string(k));
  }

  // Emptying waits for every write asked for before it, failed ones included, and is what runs
  // before the process ends for an update: what it awaited is on disk.
  void vaciarEsperaLoPedidoAntes() {
    pruebas::AlmacenDePrueba p;
    std::vector<QCoro::Task<>> tareas;
    const std::string grande(256 * 1024, 'x');
    for (int k = 0; k < 30; ++k)
      tareas.push_back(p.claves.escribir(QStringLiteral("k%1").arg(k), grande + std::to_string(k)));
    tareas.push_back(p.claves.escribir(QStringLiteral("no/valida"), "x"));
    correr(p.claves.vaciar());
    // Read straight from the store, not through the queue that was just emptied.
    for (int k = 0; k < 30; ++k)
      QCOMPARE(p.seguro->leer("k" + std::to_string(k)), std::optional(grande + std::to_string(k)));
    QVERIFY_THROWS_EXCEPTION(ErrorAlmacen, correr(std::move(tareas.back())));

    AlmacenClaves sinAlmacen(nullptr);
    correr(sinAlmacen.vaciar());  // nothing to wait for, and no failure
  }

  // Both readers: the whole list or nothing (leerLista), and every object kept (leerListaConservando,
  // for the queue's lists).
  void leerLista_data() {
    QTest::addColumn<QString>("guardado");
    QTest::addColumn<int>("elementos");
    QTest::addColumn<int>("conservados");
    QTest::newRow("nunca escrita") << QString() << 0 << 0;
    QTest::newRow("texto vacio") << "" << 0 << 0;
    QTest::newRow("arreglo de numeros") << "[1,2]" << 0 << 0;
    QTest::newRow("objeto y numero") << R"([{"a":1},2])" << 0 << 1;
    QTest::newRow("numero entre objetos") << R"([{"a":1},[],{"b":2},null])" << 0 << 2;
    QTest::newRow("un objeto") << R"([{"a":1}])" << 1 << 1;
    QTest::newRow("json roto") << R"([{"a":1},)" << 0 << 0;
    QTest::newRow("objeto suelto") << R"({"a":1})" << 0 << 0;
    QTest::newRow("arreglo vacio") << "[]" << 0 << 0;
    // The list, the element and n arrays: 2 + n levels; the limit is 256.
    auto anidada = [](int n) { return QStringLiteral(R"([{"a":1},{"b":%1}])").arg(QString(n, '[') + QString(n, ']')); };
    QTest::newRow("anidada hasta el límite") << anidada(254) << 2 << 2;
    QTest::newRow("anidada un nivel más") << anidada(255) << 0 << 0;
    QTest::newRow("anidada 100000") << anidada(100000) << 0 << 0;
  }
  void leerLista() {
    QFETCH(QString, guardado);
    QFETCH(int, elementos);
    QFETCH(int, conservados);
    pruebas::AlmacenDePrueba p;
    if (!guardado.isNull()) p.seguro->escribir("lista", guardado.toStdString());
    QCOMPARE(int(correr(p.almacen.leerLista("lista")).size()), elementos);
    QCOMPARE(int(correr(p.almacen.leerListaConservando("lista")).size()), conservados);
    // A list that does not read is left as it was.
    if (!guardado.isNull()) QCOMPARE(*p.seguro->leer("lista"), guardado.toStdString());
  }

  // A key file that is not a regular file (a symbolic link, a FIFO, a folder) is an unreadable value,
  // at once and without following the link, and the failure is reported to the caller; a stored token
  // that is not header-safe is no link, and not a failure (the kiosk then asks to be linked). Every other
  // key is still read.
  void clavesHostiles_data() {
    QTest::addColumn<QString>("clave");
    QTest::addColumn<QString>("forma");  // "enlace", "fifo", "carpeta", or the token's text
    QTest::newRow("token enlace a un archivo del sistema") << "token"
                                                           << "enlace";
    QTest::newRow("token FIFO") << "token"
                                << "fifo";
    QTest::newRow("nombre de empresa FIFO") << "empresaNombre"
                                            << "fifo";
    QTest::newRow("código de administrador enlace") << "adminHash"
                                                    << "enlace";
    QTest::newRow("dispositivo carpeta") << "dispositivo"
                                         << "carpeta";
    QTest::newRow("token con CR LF") << "token"
                                     << "tok\r\nX-Inyectada: 1";
    QTest::newRow("token con espacio") << "token"
                                       << "tok en";
    QTest::newRow("token con tabulador") << "token"
                                         << "tok\t1";
    QTest::newRow("token con ñ") << "token"
                                 << "toñ";
    QTest::newRow("token con NUL") << "token" << QString::fromLatin1("tok\0x", 5);
  }
  void clavesHostiles() {
    QFETCH(QString, clave);
    QFETCH(QString, forma);
    pruebas::AlmacenDePrueba p;
    p.seguro->escribir("token", "tok-1");
    p.seguro->escribir("empresaNombre", "Acme");
    p.seguro->escribir("dispositivo", "Entrada");
    correr(p.almacen.definirAdmin("123456"));
    QTemporaryDir fuera;
    const QString sistema = fuera.filePath("passwd");
    {
      QFile f(sistema);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("root:x:0:0:root:/root:/bin/bash\n");
    }
    const QString ruta = QDir(p.carpeta.path()).filePath(clave);
    const QByteArray rutaLocal = QFile::encodeName(ruta);
    if (forma == u"enlace" || forma == u"fifo" || forma == u"carpeta") QVERIFY(QFile::remove(ruta));
    if (forma == u"enlace")
      QVERIFY(QFile::link(sistema, ruta));
    else if (forma == u"fifo")
      QCOMPARE(::mkfifo(rutaLocal.constData(), 0600), 0);
    else if (forma == u"carpeta")
      QVERIFY(QDir().mkdir(ruta));
    else
      p.seguro->escribir(clave.toStdString(), forma.toStdString());

    // A FIFO must not hold the read: the watchdog is short.
    Almacen a(p.claves);
    std::string fallo;
    try {
      correr(a.cargar(), std::chrono::seconds(5));
    } catch (const ErrorAlmacen& e) {
      fallo = e.what();
    }
    const bool tokenInvalido = forma != u"enlace" && forma != u"fifo" && forma != u"carpeta";
    if (tokenInvalido) {
      QVERIFY2(fallo.empty(), fallo.c_str());
    } else {
      QVERIFY2(!fallo.empty(), "el fallo no se informó");
      QVERIFY2(fallo.find(clave.toStdString()) != std::string::npos, fallo.c_str());
      QVERIFY(fallo.find("root:") == std::string::npos);
    }
    const std::pair<const char*, std::optional<QString>> campos[] = {
        {"token", a.token}, {"empresaNombre", a.empresaNombre}, {"dispositivo", a.dispositivo}};
    for (const auto& [nombre, valor] : campos) QCOMPARE(valor.has_value(), clave != QLatin1String(nombre));
    QCOMPARE(a.adminHash.has_value(), clave != u"adminHash");
    QCOMPARE(a.vinculado(), clave != u"token");
    if (clave != u"adminHash") QVERIFY(a.verificarAdmin("123456"));

    // Writing the key replaces the link or the FIFO itself; what it pointed at stays as it was.
    if (forma != u"carpeta") {
      correr(p.claves.escribir(clave, "nuevo"));
      QCOMPARE(*p.seguro->leer(clave.toStdString()), std::string("nuevo"));
      QCOMPARE(leerArchivo(sistema), QStringLiteral("root:x:0:0:root:/root:/bin/bash\n"));
    }
  }

  void listaGuardadaCompactaYEnOrden() {
    pruebas::AlmacenDePrueba p;
    ListaJson lista{objeto(R"({"z":1,"a":"ñ","m":null})"), objeto(R"({"b":[1,{"y":2,"x":3}]})")};
    correr(p.almacen.guardarLista("cola", lista));
    QCOMPARE(*p.seguro->leer("cola"), std::string(R"([{"z":1,"a":"ñ","m":null},{"b":[1,{"y":2,"x":3}]}])"));
    const auto leida = correr(p.almacen.leerLista("cola"));
    QCOMPARE(leida.size(), size_t(2));
    QCOMPARE(leida[0].begin().key(), std::string("z"));
    QVERIFY(leida == lista);
  }

  void vinculoYConfiguracion() {
    pruebas::AlmacenDePrueba p;
    auto& a = p.almacen;
    correr(a.guardarVinculo({"tok1", "7", "Empresa Uno", QStringLiteral("data:image/png;base64,AAAA"), "Entrada"}));
    QCOMPARE(*p.seguro->leer("empresaId"), std::string("7"));
    QCOMPARE(*p.seguro->leer("empresaLogo"), std::string("data:image/png;base64,AAAA"));

    // A relink to a company without a logo removes the old one, on disk and in memory.
    correr(a.guardarVinculo({"tok2", "8", "Empresa Dos", std::nullopt, "Recepción"}));
    QVERIFY(!p.seguro->leer("empresaLogo").has_value());
    QVERIFY(!a.empresaLogo.has_value());

    // A configuration without a logo keeps the stored one.
    correr(a.guardarConfig("no", "Empresa Dos SA", QStringLiteral("data:image/png;base64,BBBB")));
    correr(a.guardarConfig("opcional", "Empresa Dos SA de CV", std::nullopt));
    QCOMPARE(*a.empresaLogo, QStringLiteral("data:image/png;base64,BBBB"));
    QCOMPARE(*p.seguro->leer("empresaLogo"), std::string("data:image/png;base64,BBBB"));

    Almacen otra(p.claves);
    correr(otra.cargar());
    QCOMPARE(*otra.token, QStringLiteral("tok2"));
    QCOMPARE(*otra.empresaNombre, QStringLiteral("Empresa Dos SA de CV"));
    QCOMPARE(*otra.dispositivo, QStringLiteral("Recepción"));
    QCOMPARE(otra.comidaModo, QStringLiteral("opcional"));
    QVERIFY(otra.vinculado());
  }

  void codigoDeAdministrador() {
    pruebas::AlmacenDePrueba p;
    auto& a = p.almacen;
    for (const QString& codigo : {QString(), QStringLiteral("123456"), QStringLiteral("000000")})
      QVERIFY(!a.verificarAdmin(codigo));  // no code defined yet

    correr(a.definirAdmin("482913"));
    const QString guardado = QString::fromStdString(*p.seguro->leer("adminHash"));
    QCOMPARE(guardado.size(), 81);
    QCOMPARE(guardado.indexOf(':'), 16);
    QVERIFY(QRegularExpression("^[A-Za-z0-9_-]{16}:[0-9a-f]{64}$").match(guardado).hasMatch());
    const QString sal = guardado.left(16);
    QCOMPARE(
        guardado.mid(17),
        QString::fromLatin1(QCryptographicHash::hash((sal + "482913").toUtf8(), QCryptographicHash::Sha256).toHex()));
    QVERIFY(a.verificarAdmin("482913"));
    for (const QString& otro :
         {QString(), QStringLiteral("482914"), QStringLiteral("48291"), QStringLiteral("4829130")})
      QVERIFY(!a.verificarAdmin(otro));

    correr(a.definirAdmin("482913"));
    QVERIFY(QString::fromStdString(*p.seguro->leer("adminHash")) != guardado);  // a new salt each time
    QVERIFY(a.verificarAdmin("482913"));

    // A stored value of the wrong shape refuses every code.
    a.adminHash = sal + ":" + guardado.mid(17) + ":extra";
    QVERIFY(!a.verificarAdmin("482913"));
    a.adminHash = guardado.mid(17);
    QVERIFY(!a.verificarAdmin("482913"));
  }

  // The administrator code's lockout, without any screen: codes tried one after another, each at a
  // time given in seconds after the start, and what the rule answers to each.
  void bloqueoDelCodigo_data() {
    QTest::addColumn<QStringList>("codigos");
    QTest::addColumn<QList<int>>("segundos");
    QTest::addColumn<QList<Resultado>>("esperados");
    QTest::addColumn<int>("fallosAlFinal");
    const auto I = Resultado::Incorrecto;
    const auto C = Resultado::Correcto;
    const auto B = Resultado::Bloqueado;
    QTest::newRow("el quinto incorrecto bloquea") << QStringList{"1", "", "482914", "00000", "999999"}
                                                  << QList<int>{0, 0, 1, 2, 3} << QList<Resultado>{I, I, I, I, B} << 0;
    QTest::newRow("el correcto reinicia la cuenta")
        << QStringList{"1", "2", "3", "4", "482913", "1", "2", "3", "4"} << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0}
        << QList<Resultado>{I, I, I, I, C, I, I, I, I} << 4;
    QTest::newRow("bloqueado ni el correcto entra, al cumplirse cinco minutos sí")
        << QStringList{"1", "2", "3", "4", "5", "482913", "482913", "482913"}
        << QList<int>{0, 0, 0, 0, 10, 10, 309, 310} << QList<Resultado>{I, I, I, I, B, B, B, C} << 0;
    QTest::newRow("tras el bloqueo hacen falta cinco de nuevo")
        << QStringList{"1", "2", "3", "4", "5", "1", "2", "3", "4", "5"}
        << QList<int>{0, 0, 0, 0, 0, 300, 300, 300, 300, 300} << QList<Resultado>{I, I, I, I, B, I, I, I, I, B} << 0;
  }
  void bloqueoDelCodigo() {
    QFETCH(QStringList, codigos);
    QFETCH(QList<int>, segundos);
    QFETCH(QList<Resultado>, esperados);
    QFETCH(int, fallosAlFinal);
    pruebas::AlmacenDePrueba p;
    correr(p.almacen.definirAdmin("482913"));
    AccesoAdmin acceso;
    correr(acceso.leerBloqueo(p.almacen));
    std::optional<Instante> ultimoBloqueo;
    for (int i = 0; i < codigos.size(); ++i) {
      const Instante ahora = inicio() + segundos[i] * kSegundo;
      const bool bloqueaAqui = esperados[i] == Resultado::Bloqueado && !acceso.bloqueado(ahora);
      QCOMPARE(acceso.probar(p.almacen, codigos[i], ahora), esperados[i]);
      if (bloqueaAqui) {
        ultimoBloqueo = ahora + kDuracionBloqueoAdmin;
        QCOMPARE(acceso.bloqueadoHasta(), ultimoBloqueo);
        QVERIFY(acceso.bloqueado(*ultimoBloqueo + -1));
        QVERIFY(!acceso.bloqueado(*ultimoBloqueo));
      }
    }
    QCOMPARE(acceso.intentosFallidos(), fallosAlFinal);
    // The end of the last lockout is in the store, for the next start of the application.
    const auto esperado = ultimoBloqueo ? std::optional(textoLocal(*ultimoBloqueo).toStdString()) : std::nullopt;
    QTRY_COMPARE(p.seguro->leer(kClaveBloqueoAdmin), esperado);
  }

  // A new start reads the stored end once: a lockout under way holds, one in the past or unreadable
  // does not, and a store that fails is reported once while the lockout still works in memory.
  void bloqueoGuardado() {
    pruebas::AlmacenDePrueba p;
    correr(p.almacen.definirAdmin("482913"));
    p.seguro->escribir(kClaveBloqueoAdmin, textoLocal(inicio() + 60 * kSegundo).toStdString());
    AccesoAdmin acceso;
    QVERIFY(!acceso.bloqueoLeido());
    correr(acceso.leerBloqueo(p.almacen));
    QVERIFY(acceso.bloqueoLeido());
    QVERIFY(acceso.bloqueado(inicio()));
    QCOMPARE(acceso.probar(p.almacen, "482913", inicio()), Resultado::Bloqueado);
    p.seguro->escribir(kClaveBloqueoAdmin, "2099-01-01T00:00:00.000");
    correr(acceso.leerBloqueo(p.almacen));  // once per run
    QVERIFY(!acceso.bloqueado(inicio() + 60 * kSegundo));

    for (const char* valor : {"2026-03-02T08:59:59", "mañana", ""}) {
      p.seguro->escribir(kClaveBloqueoAdmin, valor);
      AccesoAdmin otro;
      correr(otro.leerBloqueo(p.almacen));
      QVERIFY2(!otro.bloqueado(inicio()), valor);
      QCOMPARE(p.seguro->leer(kClaveBloqueoAdmin), std::optional<std::string>(valor));  // never rewritten by reading
    }

    AlmacenClaves roto(nullptr);
    Almacen sinAlmacen(roto);
    sinAlmacen.adminHash = p.almacen.adminHash;
    AccesoAdmin conFallo;
    QVERIFY_THROWS_EXCEPTION(ErrorAlmacen, correr(conFallo.leerBloqueo(sinAlmacen)));
    correr(conFallo.leerBloqueo(sinAlmacen));  // not retried
    for (int i = 0; i < kIntentosAntesDeBloquear - 1; ++i)
      QCOMPARE(conFallo.probar(sinAlmacen, "1", inicio()), Resultado::Incorrecto);
    QCOMPARE(conFallo.probar(sinAlmacen, "1", inicio()), Resultado::Bloqueado);
    QVERIFY(conFallo.bloqueado(inicio() + 299 * kSegundo));
  }

  void desvincularBorraTodoMenosElModoEnMemoria() {
    pruebas::AlmacenDePrueba p;
    auto& a = p.almacen;
    correr(a.guardarVinculo({"tok", "1", "Empresa", QStringLiteral("data:x;base64,AA=="), "Kiosko"}));
    correr(a.definirAdmin("111111"));
    correr(a.guardarConfig("no", "Empresa", std::nullopt));
    correr(a.guardarLista("cola", {objeto(R"({"a":1})")}));
    p.seguro->escribir("bloqueoAdmin", "2026-12-15T10:00:00.000");

    correr(a.desvincular());
    QVERIFY(!a.token && !a.empresaNombre && !a.empresaLogo && !a.dispositivo && !a.adminHash);
    QCOMPARE(a.comidaModo, QStringLiteral("no"));
    QVERIFY(!a.verificarAdmin("111111"));
    QCOMPARE(QDir(QString::fromStdString(p.ruta())).entryList(QDir::Files | QDir::Hidden).size(), 0);

    correr(a.cargar());
    QCOMPARE(a.comidaModo, QStringLiteral("opcional"));
    QVERIFY(!a.token && !a.vinculado());
  }

  // The check-in's sounds are on unless the store says "no": a value missing, unknown or unreadable
  // leaves them on, and an unreadable one is no reason to call the rest of the store unreadable.
  void sonidosGuardados_data() {
    QTest::addColumn<QString>("forma");  // the stored text, or "<ausente>" / "<carpeta>" (cannot be read)
    QTest::addColumn<bool>("activos");
    QTest::newRow("ausente") << "<ausente>" << true;
    QTest::newRow("si") << "si" << true;
    QTest::newRow("no") << "no" << false;
    QTest::newRow("vacío") << "" << true;
    QTest::newRow("desconocido") << "NO" << true;
    QTest::newRow("ilegible") << "<carpeta>" << true;
  }
  void sonidosGuardados() {
    QFETCH(QString, forma);
    QFETCH(bool, activos);
    pruebas::AlmacenDePrueba p;
    p.seguro->escribir("token", "tok-1");
    if (forma == u"<carpeta>")
      QVERIFY(QDir().mkdir(QDir(p.carpeta.path()).filePath(QStringLiteral("sonidos"))));
    else if (forma != u"<ausente>")
      p.seguro->escribir("sonidos", forma.toStdString());
    Almacen a(p.claves);
    a.sonidos = !activos;  // what the load must set, whatever was there
    correr(a.cargar());
    QCOMPARE(a.sonidos, activos);
    QCOMPARE(*a.token, QStringLiteral("tok-1"));
  }

  // The switch is kept as "si" or "no" and read back so; an unlink empties the store and turns them
  // back on.
  void sonidosSeConservan() {
    pruebas::AlmacenDePrueba p;
    auto& a = p.almacen;
    for (const bool activos : {false, true, false}) {
      correr(a.guardarSonidos(activos));
      QCOMPARE(a.sonidos, activos);
      QCOMPARE(*p.seguro->leer("sonidos"), std::string(activos ? "si" : "no"));
      Almacen otra(p.claves);
      correr(otra.cargar());
      QCOMPARE(otra.sonidos, activos);
    }
    correr(a.desvincular());
    QVERIFY(a.sonidos);
    QVERIFY(!p.seguro->leer("sonidos"));
  }

  void tokenVacioNoEsVinculo() {
    pruebas::AlmacenDePrueba p;
    p.seguro->escribir("token", "");
    correr(p.almacen.cargar());
    QVERIFY(p.almacen.token.has_value());
    QVERIFY(!p.almacen.vinculado());
  }

  // A process writing keys in a loop is killed at random moments; after each kill every key holds a
  // whole value (old or new), never a torn one or an empty file, and no temporary file survives a
  // reopening.
  void unCorteNoDejaValoresRotos() {
    QTemporaryDir raiz;
    const QString escritor = QCoreApplication::applicationDirPath() + "/escritor_almacen";
    int valoresVistos = 0;
    for (int vuelta = 0; vuelta < 40; ++vuelta) {
      QProcess p;
      p.start(escritor, {raiz.path()});
      QVERIFY(p.waitForStarted());
      QVERIFY(p.waitForReadyRead(10000));
      QTest::qWait(QRandomGenerator::global()->bounded(5, 60));
      ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
      QVERIFY(p.waitForFinished(10000));

      auto almacen = abrirAlmacenSeguro(raiz.path().toStdString());
      for (const QString& archivo : QDir(raiz.path()).entryList(QDir::Files | QDir::Hidden)) {
        QVERIFY2(!archivo.startsWith('.'), qPrintable("temporal sobrante: " + archivo));
        const auto valor = almacen->leer(archivo.toStdString());
        QVERIFY(valor.has_value());
        const auto ultimo = valor->rfind('|');
        QVERIFY2(ultimo != std::string::npos, qPrintable("valor vacío o roto en " + archivo));
        const auto cuerpo = QByteArray::fromStdString(valor->substr(0, ultimo));
        QCOMPARE(QByteArray::fromStdString(valor->substr(ultimo + 1)),
                 QCryptographicHash::hash(cuerpo, QCryptographicHash::Sha256).toHex());
        QVERIFY(cuerpo.startsWith(archivo.toUtf8() + "|"));
        ++valoresVistos;
      }
    }
    QVERIFY(valoresVistos > 0);
  }

  // A process linking and unlinking in a loop is killed at random moments; after each kill the store
  // is either unlinked or holds a whole link whose administrator code is the one chosen with it.
  void unCorteAlVincularNoDejaUnVinculoSinSuCodigo() {
    QTemporaryDir raiz;
    const QString vinculador = QCoreApplication::applicationDirPath() + "/vinculador_almacen";
    int vinculados = 0;
    for (int vuelta = 0; vuelta < 60; ++vuelta) {
      QProcess p;
      p.start(vinculador, {raiz.path()});
      QVERIFY(p.waitForStarted());
      QVERIFY(p.waitForReadyRead(10000));
      QTest::qWait(QRandomGenerator::global()->bounded(2, 40));
      ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
      QVERIFY(p.waitForFinished(10000));

      AlmacenClaves claves(abrirAlmacenSeguro(raiz.path().toStdString()));
      Almacen a(claves);
      correr(a.cargar());
      if (!a.vinculado()) continue;
      ++vinculados;
      QVERIFY(a.dispositivo && a.dispositivo->startsWith(QStringLiteral("Kiosko ")));
      const QString codigo = a.dispositivo->mid(7);
      QCOMPARE(*a.token, QStringLiteral("tok-") + codigo);
      QCOMPARE(a.empresaNombre, std::optional<QString>(QStringLiteral("Empresa")));
      QVERIFY2(a.verificarAdmin(codigo), qPrintable("el código elegido no abre el kiosko: " + codigo));
    }
    QVERIFY(vinculados > 0);
  }
};

QTEST_GUILESS_MAIN(PruebaAlmacen)
#include "prueba_almacen.moc"
