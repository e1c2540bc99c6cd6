// The Linux runner as a person starts it: engine from "data" beside the program, the module's first
// frame, the exit codes, and a close request answered by the kiosk's close guard.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {

const QString kCarpetaPrograma = QStringLiteral(TARVELO_BIN_DIR);

QProcessEnvironment entorno(const QString& datos) {
  auto e = QProcessEnvironment::systemEnvironment();
  e.insert("QT_QPA_PLATFORM", "offscreen");
  e.insert("TARVELO_DATOS", datos);
  e.insert("VORELL_AVISAR_PRIMER_CUADRO", "1");
  return e;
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

  void sinVincularUnaPeticionDeCierreTerminaConCero() {
    QTemporaryDir datos;
    QProcess p;
    p.setProcessEnvironment(entorno(datos.path()));
    p.setWorkingDirectory(QDir::tempPath());  // "data" is found beside the program, not here
    p.start(kCarpetaPrograma + "/tarvelo_kiosko", {"--argumento-ignorado"});
    QVERIFY(esperarPrimerCuadro(p));
    QTest::qWait(300);  // let start-up build the shell
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
  }

  void vinculadoNoSeCierraSinElCodigo() {
    QTemporaryDir datos;
    QFile token(datos.path() + "/token");
    QVERIFY(token.open(QIODevice::WriteOnly));
    token.write("tok");
    token.close();
    QProcess p;
    p.setProcessEnvironment(entorno(datos.path()));
    p.start(kCarpetaPrograma + "/tarvelo_kiosko");
    QVERIFY(esperarPrimerCuadro(p));
    QTest::qWait(300);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QVERIFY(!p.waitForFinished(1500));
    QCOMPARE(p.state(), QProcess::Running);
    p.kill();
    p.waitForFinished(5000);
  }
};

QTEST_GUILESS_MAIN(PruebaPrograma)
#include "prueba_programa.moc"
