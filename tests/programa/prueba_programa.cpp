// The Linux runner as a person starts it: engine from "data" beside the program, the module's first
// frame, the exit codes, and the system's requests to end it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comun/servidores_locales.h"
#include <nlohmann/json.hpp>

namespace {

const QString kCarpetaPrograma = QStringLiteral(TARVELO_BIN_DIR);

QProcessEnvironment entorno(const QString& datos) {
  auto e = QProcessEnvironment::systemEnvironment();
  e.insert("QT_QPA_PLATFORM", "offscreen");
  e.insert("TARVELO_DATOS", datos);
  e.insert("VORELL_AVISAR_PRIMER_CUADRO", "1");
  return e;
}

bool escribir(const QString& ruta, const QByteArray& contenido) {
  QFile f(ruta);
  return f.open(QIODevice::WriteOnly) && f.write(contenido) == contenido.size();
}

bool esperarPrimerCuadro(QProcess& p) {
  QDeadlineTimer limite(20000);
  while (!limite.hasExpired()) {
    if (p.canReadLine() || p.waitForReadyRead(200)) {
      while (p.canReadLine())
        if (p.readLine().trimmed() == "primer-cuadro") return true;
    }
    if (p.state() == QProcess::NotRunning) return false;
  }
  return false;
}

}  // namespace

class PruebaPrograma : public QObject {
  Q_OBJECT
private slots:
  void sinModuloTerminaConUno() {
    // The program and its libraries without the "data" folder beside them.
    QTemporaryDir copia;
    for (const QString& archivo : QDir(kCarpetaPrograma).entryList({"tarvelo_kiosko", "lib*.so"}, QDir::Files))
      QVERIFY(QFile::copy(kCarpetaPrograma + "/" + archivo, copia.path() + "/" + archivo));
    QFile::setPermissions(copia.path() + "/tarvelo_kiosko", QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    QTemporaryDir datos;
    QProcess p;
    p.setProcessEnvironment(entorno(datos.path()));
    p.start(copia.path() + "/tarvelo_kiosko");
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(p.readAllStandardError().contains("Failed to create view controller."));
  }

  // SIGTERM, SIGHUP and SIGINT come from the system or whoever administers the machine: the kiosk
  // ends with exit code 0, linked or not, without asking for the administrator code.
  void unaSenalTerminaConCero_data() {
    QTest::addColumn<int>("senal");
    QTest::addColumn<bool>("vinculado");
    QTest::newRow("SIGTERM sin vincular") << int(SIGTERM) << false;
    QTest::newRow("SIGTERM vinculado") << int(SIGTERM) << true;
    QTest::newRow("SIGHUP vinculado") << int(SIGHUP) << true;
    QTest::newRow("SIGINT vinculado") << int(SIGINT) << true;
  }
  void unaSenalTerminaConCero() {
    QFETCH(int, senal);
    QFETCH(bool, vinculado);
    QTemporaryDir datos;
    if (vinculado) QVERIFY(escribir(datos.path() + "/token", "tok"));
    QProcess p;
    p.setProcessEnvironment(entorno(datos.path()));
    p.setWorkingDirectory(QDir::tempPath());  // "data" is found beside the program, not here
    p.start(kCarpetaPrograma + "/tarvelo_kiosko", {"--argumento-ignorado"});
    QVERIFY(esperarPrimerCuadro(p));
    ::kill(static_cast<pid_t>(p.processId()), senal);
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
  }

  // One kiosk per store: a second start on the same store asks the running kiosk to come forward and
  // ends with 0 without touching the store; a kiosk on another store runs beside it; once the first is
  // killed outright (its guard is the system's lock, gone with the process) the next start runs.
  void unSoloKioskoPorAlmacen() {
    QTemporaryDir datos, otros;
    QVERIFY(escribir(datos.path() + "/token", "tok"));
    QProcess primero;
    primero.setProcessEnvironment(entorno(datos.path()));
    primero.start(kCarpetaPrograma + "/tarvelo_kiosko");
    QVERIFY(esperarPrimerCuadro(primero));
    const auto antes = QDir(datos.path()).entryList(QDir::Files | QDir::Hidden);

    for (int vez = 0; vez < 2; ++vez) {
      QProcess segundo;
      segundo.setProcessEnvironment(entorno(datos.path()));
      segundo.start(kCarpetaPrograma + "/tarvelo_kiosko");
      QVERIFY(segundo.waitForFinished(20000));
      QCOMPARE(segundo.exitStatus(), QProcess::NormalExit);
      QCOMPARE(segundo.exitCode(), 0);
      QVERIFY(segundo.readAllStandardError().contains("El kiosko ya está abierto"));
      QVERIFY(!segundo.readAllStandardOutput().contains("primer-cuadro"));
    }
    QCOMPARE(primero.state(), QProcess::Running);
    QByteArray errores;
    QDeadlineTimer limite(10000);
    while (!errores.contains("pidió mostrar esta ventana") && !limite.hasExpired()) {
      primero.waitForReadyRead(100);
      errores += primero.readAllStandardError();
    }
    QVERIFY2(errores.contains("pidió mostrar esta ventana"), errores.constData());
    QCOMPARE(QDir(datos.path()).entryList(QDir::Files | QDir::Hidden), antes);

    QProcess otro;
    otro.setProcessEnvironment(entorno(otros.path()));
    otro.start(kCarpetaPrograma + "/tarvelo_kiosko");
    QVERIFY(esperarPrimerCuadro(otro));

    ::kill(static_cast<pid_t>(primero.processId()), SIGKILL);
    QVERIFY(primero.waitForFinished(10000));
    QProcess despues;
    despues.setProcessEnvironment(entorno(datos.path()));
    despues.start(kCarpetaPrograma + "/tarvelo_kiosko");
    QVERIFY(esperarPrimerCuadro(despues));
    for (QProcess* p : {&otro, &despues}) {
      ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
      QVERIFY(p->waitForFinished(20000));
      QCOMPARE(p->exitCode(), 0);
    }
  }

  // A linked kiosk stopped while it stores a large roster: the write is finished, not cut.
  void senalDuranteUnaEscrituraGrandeLaTermina() {
    const int empleados = 100000;
    std::string cuerpo = "{\"data\":{\"empleados\":[";
    for (int k = 0; k < empleados; ++k) {
      if (k > 0) cuerpo += ',';
      cuerpo += "{\"numero\":\"" + std::to_string(10000 + k) + "\",\"nombre\":\"Empleada de prueba " +
                std::to_string(k) + "\",\"conPin\":true}";
    }
    cuerpo += "]}}";
    tarvelo::pruebas::ServidorLocal servidor;
    servidor.srv().Get("/api/kiosko/empleados", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(cuerpo, "application/json");
    });
    servidor.iniciar();

    QTemporaryDir datos;
    QVERIFY(escribir(datos.path() + "/token", "tok"));
    QProcess p;
    auto e = entorno(datos.path());
    e.insert("TARVELO_SERVIDOR", servidor.origen());
    p.setProcessEnvironment(e);
    p.start(kCarpetaPrograma + "/tarvelo_kiosko");
    QVERIFY(esperarPrimerCuadro(p));
    // The signal goes as soon as the roster's temporary file appears (or, should the write be too
    // quick to see, once it is in place).
    QDir carpeta(datos.path());
    QDeadlineTimer limite(30000);
    QStringList archivos;
    while (!limite.hasExpired() && p.state() == QProcess::Running) {
      archivos = carpeta.entryList({".plantilla.*", "plantilla"}, QDir::Files | QDir::Hidden);
      if (!archivos.isEmpty()) break;
      QThread::usleep(200);
    }
    QCOMPARE(p.state(), QProcess::Running);
    if (archivos.contains(QStringLiteral("plantilla"))) qWarning("la escritura terminó antes de verse en curso");
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);

    QFile plantilla(datos.path() + "/plantilla");
    QVERIFY(plantilla.open(QIODevice::ReadOnly));
    const auto lista = nlohmann::json::parse(plantilla.readAll().toStdString(), nullptr, false);
    QVERIFY(lista.is_array());
    QCOMPARE(int(lista.size()), empleados);
    QVERIFY(carpeta.entryList({".*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
  }

  // A PC that starts straight into the kiosk has an X display and no window manager: the window still
  // covers the whole screen, not 1280 x 720 in a corner.
  void sinGestorDeVentanasCubreLaPantalla() {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xwininfo").isEmpty())
      QSKIP("hacen falta Xvfb y xwininfo");
    QProcess xvfb;
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1600x900x24", "-nolisten", "tcp"});
    QVERIFY(xvfb.waitForReadyRead(10000));
    const QString pantalla = ":" + QString::fromLatin1(xvfb.readLine().trimmed());
    QTemporaryDir datos;
    QProcess p;
    auto e = entorno(datos.path());
    e.insert("QT_QPA_PLATFORM", "xcb");
    e.insert("DISPLAY", pantalla);
    p.setProcessEnvironment(e);
    p.start(kCarpetaPrograma + "/tarvelo_kiosko");
    QVERIFY(esperarPrimerCuadro(p));

    QString info;
    QDeadlineTimer limite(20000);
    while (!limite.hasExpired()) {
      QProcess xwininfo;
      auto ex = QProcessEnvironment::systemEnvironment();
      ex.insert("DISPLAY", pantalla);
      xwininfo.setProcessEnvironment(ex);
      xwininfo.start("xwininfo", {"-name", "Tarvelo Kiosko"});
      QVERIFY(xwininfo.waitForFinished(10000));
      info = QString::fromUtf8(xwininfo.readAllStandardOutput());
      if (info.contains(QRegularExpression("Width: 1600\\b")) && info.contains(QRegularExpression("Height: 900\\b")))
        break;
      QThread::msleep(50);
    }
    QVERIFY2(info.contains(QRegularExpression("Width: 1600\\b")), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression("Height: 900\\b")), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression("Absolute upper-left X: +0\\b")), qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression("Absolute upper-left Y: +0\\b")), qPrintable(info));

    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    xvfb.terminate();
    xvfb.waitForFinished(10000);
  }
};

QTEST_GUILESS_MAIN(PruebaPrograma)
#include "prueba_programa.moc"
