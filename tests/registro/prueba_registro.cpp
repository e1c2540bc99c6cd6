// The process's one logging function: the same line on standard error and in the file, where the
// file lives, how it rotates, and that the real kiosk program, whose host, engine, plug-ins and
// module all report, writes them into one file through one open descriptor.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set at build time. Both escritor_registro and tarvelo_kiosko are started from this folder, so
// they must have been built before the tests run.
const QString kCarpetaPrograma = QStringLiteral(TARVELO_BIN_DIR);

// Removes the variables that choose the log folder, so a setting on the developer's machine cannot
// redirect the output; each test then adds what its case needs.
QProcessEnvironment entornoLimpio() {
  auto e = QProcessEnvironment::systemEnvironment();
  e.remove(QStringLiteral("TARVELO_REGISTRO"));
  e.remove(QStringLiteral("XDG_DATA_HOME"));
  return e;
}

// The code stays at -1 unless the program ended normally, so a comparison with 0 also catches a
// timeout or a crash.
struct Salida {
  int codigo = -1;
  QByteArray error;
};

// Runs the writer as a separate process because the log folder is chosen through the environment,
// and each case needs a different one.
Salida escribir(const QProcessEnvironment& entorno, int lineas, int largo, const QString& texto) {
  QProcess p;
  p.setProcessEnvironment(entorno);
  p.start(kCarpetaPrograma + QStringLiteral("/escritor_registro"),
          {QString::number(lineas), QString::number(largo), texto});
  Salida s;
  // On a timeout the result keeps its -1 and empty error text, and the QProcess destructor kills
  // the program.
  if (!p.waitForFinished(60000)) return s;
  s.codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  s.error = p.readAllStandardError();
  return s;
}

// A file that cannot be opened reads as empty. The polling in unArchivoPorProcesoDelKiosko relies
// on this while the kiosk has not yet created its log.
QByteArray leer(const QString& ruta) {
  QFile f(ruta);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class PruebaRegistro : public QObject {
  Q_OBJECT
private slots:
  void lineaEnErrorYEnArchivo();
  void carpetaPorDefecto_data();
  void carpetaPorDefecto();
  void carpetaImposibleDejaElError();
  void rotaSinPasarDeUnosMegas();
  void unArchivoPorProcesoDelKiosko();
};

void PruebaRegistro::lineaEnErrorYEnArchivo() {
  QTemporaryDir t;
  auto e = entornoLimpio();
  // The test does not create this folder; the logger has to, which is why its permissions can be
  // checked at the end.
  const QString carpeta = t.filePath(QStringLiteral("registro"));
  e.insert(QStringLiteral("TARVELO_REGISTRO"), carpeta);
  const Salida s = escribir(e, 2, 0, QStringLiteral("Conexión perdida"));
  QCOMPARE(s.codigo, 0);
  // Standard error gets the line as it was written, nothing around it.
  QCOMPARE(s.error, QByteArray("Conexión perdida 1\nConexión perdida 2\n"));
  const QStringList lineas = QString::fromUtf8(leer(carpeta + QStringLiteral("/kiosko.log"))).split(u'\n');
  // Two lines ending in a newline split into three pieces, the last one empty. A missing final
  // newline would give two.
  QCOMPARE(lineas.size(), 3);
  QCOMPARE(lineas.last(), QString());
  // Date with milliseconds, level, process id in brackets, then the text. The aviso level used by
  // the writer appears as "warning".
  static const QRegularExpression forma(
      QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} warning \[(\d+)\] Conexión perdida 1$)"));
  const auto m = forma.match(lineas.first());
  QVERIFY2(m.hasMatch(), qPrintable(lineas.first()));
  QVERIFY(m.captured(1).toInt() > 0);
  QVERIFY(lineas[1].endsWith(QStringLiteral(" Conexión perdida 2")));
  // Only the user reads the folder.
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(carpeta).constData(), &st), 0);
  // The mask strips the file type bits; 0700 leaves nothing for group or others.
  QCOMPARE(st.st_mode & 0777, 0700u);
}

void PruebaRegistro::carpetaPorDefecto_data() {
  QTest::addColumn<bool>("conXdg");
  QTest::newRow("XDG_DATA_HOME") << true;
  QTest::newRow("HOME") << false;
}

void PruebaRegistro::carpetaPorDefecto() {
  QFETCH(bool, conXdg);
  QTemporaryDir t;
  auto e = entornoLimpio();
  QString esperada;
  if (conXdg) {
    e.insert(QStringLiteral("XDG_DATA_HOME"), t.filePath(QStringLiteral("datos")));
    esperada = t.filePath(QStringLiteral("datos/tarvelo-kiosko/registro/kiosko.log"));
  } else {
    // XDG_DATA_HOME is already absent here, so the path must fall back to .local/share under HOME.
    e.insert(QStringLiteral("HOME"), t.path());
    esperada = t.filePath(QStringLiteral(".local/share/tarvelo-kiosko/registro/kiosko.log"));
  }
  QCOMPARE(escribir(e, 1, 0, QStringLiteral("arranque")).codigo, 0);
  QVERIFY2(leer(esperada).endsWith(" arranque 1\n"), qPrintable(esperada));
}

// The folder's parent is a regular file, so it cannot be created. Logging must then go on with
// standard error alone: first the notice, then the line, and exit code 0.
void PruebaRegistro::carpetaImposibleDejaElError() {
  QTemporaryDir t;
  QFile archivo(t.filePath(QStringLiteral("no-es-carpeta")));
  QVERIFY(archivo.open(QIODevice::WriteOnly));
  archivo.close();
  auto e = entornoLimpio();
  e.insert(QStringLiteral("TARVELO_REGISTRO"), archivo.fileName() + QStringLiteral("/registro"));
  const Salida s = escribir(e, 1, 0, QStringLiteral("sigue"));
  QCOMPARE(s.codigo, 0);
  QVERIFY2(s.error.endsWith("sigue 1\n"), s.error.constData());
  QVERIFY2(s.error.startsWith("No se pudo abrir el archivo de registro"), s.error.constData());
}

// 6000 lines of 1000 bytes plus their prefix exceed what four files of 1 MiB can hold, so the
// oldest lines must be discarded.
void PruebaRegistro::rotaSinPasarDeUnosMegas() {
  QTemporaryDir t;
  auto e = entornoLimpio();
  e.insert(QStringLiteral("TARVELO_REGISTRO"), t.path());
  // About 6 MB of lines.
  QCOMPARE(escribir(e, 6000, 1000, QStringLiteral("línea")).codigo, 0);
  const QStringList archivos = QDir(t.path()).entryList(QDir::Files, QDir::Name);
  // The live file sorts last because digits come before letters. Among the rotated ones, 1 is the
  // newest and 3 the oldest.
  QCOMPARE(archivos, (QStringList{"kiosko.1.log", "kiosko.2.log", "kiosko.3.log", "kiosko.log"}));
  qint64 total = 0;
  for (const QString& a : archivos) {
    const qint64 tamano = QFileInfo(t.filePath(a)).size();
    QVERIFY2(tamano <= 1024 * 1024, qPrintable(a));
    total += tamano;
  }
  // Three files reach 3 MiB at most, so a larger total needs data in all four.
  QVERIFY(total > 3 * 1024 * 1024);
  // The newest line is in kiosko.log, the oldest ones are gone, and kiosko.1.log goes on where
  // kiosko.3.log's successor ended.
  const QByteArray actual = leer(t.filePath(QStringLiteral("kiosko.log")));
  QVERIFY(actual.contains(" línea 6000."));
  QByteArray todo;
  // Joined from oldest to newest, the files read as one log in the order of writing.
  for (const char* a : {"kiosko.3.log", "kiosko.2.log", "kiosko.1.log", "kiosko.log"}) todo += leer(t.filePath(a));
  // The padding dot ends the number, so "línea 10" or "línea 1000" does not match.
  QVERIFY(!todo.contains(" línea 1."));
  const auto lineas = todo.split('\n');
  int anterior = 0;
  for (const QByteArray& l : lineas) {
    if (l.isEmpty()) continue;
    // Skips past the prefix first, since the timestamp has a dot of its own, then reads up to the
    // first padding dot: "5999....." gives 5999. sizeof counts bytes, so the two-byte í is
    // covered, and the -1 drops the terminator.
    const int k = l.mid(l.indexOf(" línea ") + int(sizeof(" línea ") - 1)).split('.').first().toInt();
    // The first line found sets the starting number; from there each must follow the one before,
    // which shows that rotation neither loses nor repeats a line.
    QCOMPARE(k, anterior == 0 ? k : anterior + 1);
    anterior = k;
  }
  QCOMPARE(anterior, 6000);
}

void PruebaRegistro::unArchivoPorProcesoDelKiosko() {
  // The store's folder is a file, so the secure-storage plug-in and then the module report it; the
  // server address is refused by the module; the engine reports the picture of the first frame.
  QTemporaryDir t;
  QFile noCarpeta(t.filePath(QStringLiteral("almacen")));
  QVERIFY(noCarpeta.open(QIODevice::WriteOnly));
  noCarpeta.close();
  auto e = entornoLimpio();
  const QString carpeta = t.filePath(QStringLiteral("registro"));
  e.insert(QStringLiteral("TARVELO_REGISTRO"), carpeta);
  e.insert(QStringLiteral("TARVELO_DATOS"), noCarpeta.fileName() + QStringLiteral("/datos"));
  e.insert(QStringLiteral("TARVELO_SERVIDOR"), QStringLiteral("ftp://servidor.invalid"));
  e.insert(QStringLiteral("VORELL_CAPTURA"), t.filePath(QStringLiteral("primera.png")));
  // Lets the graphical program run without a display.
  e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess kiosko;
  kiosko.setProcessEnvironment(e);
  kiosko.setWorkingDirectory(t.path());
  kiosko.start(kCarpetaPrograma + QStringLiteral("/tarvelo_kiosko"));
  QVERIFY(kiosko.waitForStarted());
  const QString archivo = carpeta + QStringLiteral("/kiosko.log");
  // The leading "] " closes the process id, so each text must stand at the very start of its
  // message.
  const QStringList esperadas = {QStringLiteral("] AlmacenSeguroPlugin: "), QStringLiteral("] No se pudo registrar "),
                                 QStringLiteral("] TARVELO_SERVIDOR no se usa: "),
                                 QStringLiteral("] Captura de la primera pantalla: ")};
  QString texto;
  QDeadlineTimer limite(20000);
  // Rereads the whole log on each call and leaves it in texto, which the process id check below
  // then goes through.
  auto todas = [&] {
    texto = QString::fromUtf8(leer(archivo));
    for (const QString& l : esperadas)
      if (!texto.contains(l)) return false;
    return true;
  };
  while (!todas() && !limite.hasExpired() && kiosko.state() == QProcess::Running) QThread::msleep(100);
  // Looks once more after the loop, so lines that arrived during the last pause still count.
  QVERIFY2(todas(), qPrintable(texto + QString::fromUtf8(kiosko.readAllStandardError())));
  // Every line carries the kiosk's process id.
  const QString pid = QStringLiteral("[%1] ").arg(kiosko.processId());
  for (const QString& linea : texto.split(u'\n', Qt::SkipEmptyParts)) QVERIFY2(linea.contains(pid), qPrintable(linea));
  // One descriptor of the process is open on the file.
  int abiertos = 0;
  const QString fds = QStringLiteral("/proc/%1/fd").arg(kiosko.processId());
  // The links under /proc hold resolved paths, so the log's own path must be made canonical before
  // comparing.
  const QByteArray destino = QFile::encodeName(QFileInfo(archivo).canonicalFilePath());
  for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    char enlace[4096];
    // readlink adds no terminating null, so the text is built from the returned length.
    const ssize_t n = ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), enlace, sizeof enlace);
    if (n > 0 && QByteArray(enlace, int(n)) == destino) ++abiertos;
  }
  // Host, engine, plug-ins and module share one open log; a second logger inside the process would
  // make this 2.
  QCOMPARE(abiertos, 1);
  ::kill(pid_t(kiosko.processId()), SIGTERM);
  // The kiosk has to handle SIGTERM and leave with code 0 within 15 seconds.
  QVERIFY(kiosko.waitForFinished(15000));
  QCOMPARE(kiosko.exitCode(), 0);
}

QTEST_GUILESS_MAIN(PruebaRegistro)
#include "prueba_registro.moc"
