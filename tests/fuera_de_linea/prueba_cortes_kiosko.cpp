// No check-in the screen confirmed is ever lost, none is recorded twice and none appears that nobody
// made: a kiosk on its screen checks in employees online and, while the server is cut off, offline,
// downloads the roster and sends its queue, and is killed without warning at random moments, many
// times, starting again each time. After every start its store reads and every confirmed check-in is
// on the server or in the stored queue; at the end every one of them is on the server exactly once.
// TARVELO_CORTES sets the number of kills (40 by default) and TARVELO_SEMILLA the seed, which is
// printed so that a failing run can be repeated.
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <map>
#include <set>

#include "almacen_seguro_archivos.h"
#include "comun/correr.h"
#include "comun/escena.h"
#include "core/almacen.h"
#include "core/api.h"
#include "core/cola.h"

using namespace tarvelo;
using tarvelo::pruebas::correr;

class PruebaCortesKiosko : public QObject {
  Q_OBJECT
private slots:
  void ningunaChecadaConfirmadaSePierdeNiSeDuplica() {
    const int cortes =
        qEnvironmentVariableIsSet("TARVELO_CORTES") ? qEnvironmentVariableIntValue("TARVELO_CORTES") : 40;
    const quint32 semilla = qEnvironmentVariableIsSet("TARVELO_SEMILLA")
                                ? quint32(qEnvironmentVariableIntValue("TARVELO_SEMILLA"))
                                : QRandomGenerator::global()->generate() % 1000000;
    std::printf("Semilla: %u (TARVELO_SEMILLA=%u repite esta corrida), cortes: %d\n", semilla, semilla, cortes);
    std::fflush(stdout);
    QRandomGenerator azar(semilla);

    pruebas::ServidorVinculado sv;
    // Employees who each check in once; each accepted the agreement earlier, as offline records need.
    const int empleados = cortes * 12 + 40;
    for (int k = 0; k < empleados; ++k) {
      const std::string numero = std::to_string(50000 + k);
      sv.srv.crearEmpleado({numero, "Empleado " + std::to_string(k), "135790", std::nullopt});
      const Json id = pruebas::pedir(sv.srv.origen(), "/api/kiosko/identificar",
                                     Json{{"identificador", numero}, {"pin", "135790"}}, sv.token);
      pruebas::pedir(sv.srv.origen(), "/api/reloj/acuerdo", Json{{"acepto", true}}, id["token"].get<std::string>());
    }
    QTemporaryDir carpeta;
    abrirAlmacenSeguro(carpeta.path().toStdString())->escribir("token", sv.token);

    std::set<std::string> intentados, confirmados;
    std::map<std::string, int> ultimas;  // what the kiosk had last said when it was killed
    int siguiente = 0, arranques = 0, sinConexion = 0;
    const QString programa = QCoreApplication::applicationDirPath() + "/kiosko_cortes";
    for (int vuelta = 0; vuelta < cortes && siguiente < empleados - 20; ++vuelta) {
      const bool corte = azar.bounded(3) == 0;  // one run in three with the server cut off
      sinConexion += corte;
      sv.srv.fijarFalla(corte ? servidor::Falla::rechazar : servidor::Falla::ninguna);
      QStringList argumentos{sv.origen(), carpeta.path(), QString::fromStdString(sv.token)};
      for (int k = siguiente; k < std::min(empleados, siguiente + 20); ++k) argumentos << QString::number(50000 + k);
      QProcess p;
      p.start(programa, argumentos);
      QVERIFY(p.waitForStarted());
      QTest::qWait(azar.bounded(200, 2200));
      ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
      QVERIFY(p.waitForFinished(10000));
      const QByteArray salida = p.readAllStandardOutput();
      // Only the kill ends it: anything else (a store it could not read, a screen that stayed busy)
      // is a failure, told by its exit code.
      if (p.exitStatus() != QProcess::CrashExit)
        QFAIL(qPrintable(QStringLiteral("el kiosko terminó solo (código %1): %2")
                             .arg(p.exitCode())
                             .arg(QString::fromLocal8Bit(salida))));
      std::string ultima = "antes de leer el almacén";
      for (const QByteArray& linea : salida.split('\n')) {
        const std::string l = linea.toStdString();
        if (l.empty()) continue;
        const auto espacio = l.find(' ');
        const std::string que = l.substr(0, espacio),
                          numero = espacio == std::string::npos ? "" : l.substr(espacio + 1);
        if (que == "arrancado") {
          ++arranques;
          // The stored queue holds no record twice, and every confirmed check-in is in it or on the server.
          std::set<std::string> cola;
          for (const QByteArray& n : QByteArray::fromStdString(numero).split(' '))
            if (!n.isEmpty()) QVERIFY2(cola.insert(n.toStdString()).second, ("dos veces en la cola: " + n).constData());
          std::set<std::string> enServidor;
          for (const auto& r : sv.srv.registros()) enServidor.insert(r.numero);
          for (const auto& c : confirmados)
            QVERIFY2(cola.count(c) || enServidor.count(c), ("perdido al arrancar: " + c).c_str());
        } else if (que == "intento") {
          intentados.insert(numero);
          siguiente = std::max(siguiente, std::stoi(numero) - 50000 + 1);
        } else if (que == "confirmado") {
          confirmados.insert(numero);
        }
        ultima = que == "arrancado" ? "tras arrancar" : que == "intento" ? "a media checada" : "tras confirmar";
      }
      ++ultimas[ultima];
    }
    QVERIFY(confirmados.size() > size_t(cortes / 2));

    // What is still queued goes out now, with the server back.
    sv.srv.fijarFalla(servidor::Falla::ninguna);
    AlmacenClaves claves(abrirAlmacenSeguro(carpeta.path().toStdString()));
    Almacen almacen(claves);
    correr(almacen.cargar());
    QNetworkAccessManager red;
    Http http(&red);
    Api api(http, QUrl(sv.origen() + "/api"));
    api.token = almacen.token;
    Cola cola(almacen, api, relojSistema());
    correr(cola.cargar());
    while (!cola.pendientes().empty()) QVERIFY(correr(cola.sincronizar()) > 0);
    QVERIFY(cola.rechazados().empty());

    std::map<std::string, int> recibidos;
    int enLinea = 0;
    for (const auto& r : sv.srv.registros()) {
      ++recibidos[r.numero];
      enLinea += !r.sinConexion;
    }
    for (const auto& [numero, veces] : recibidos) {
      QVERIFY2(veces == 1, ("registrado dos veces: " + numero).c_str());
      QVERIFY2(intentados.count(numero), ("registrado sin que nadie checara: " + numero).c_str());
    }
    for (const auto& c : confirmados) QVERIFY2(recibidos.count(c), ("perdido: " + c).c_str());
    std::printf(
        "Cortes: %d (%d con el servidor caído), arranques que leyeron el almacén: %d; checadas intentadas: "
        "%zu, confirmadas en pantalla: %zu, en el servidor: %zu (%d en línea, %zu sin conexión); perdidas: 0, "
        "duplicadas: 0\n",
        cortes, sinConexion, arranques, intentados.size(), confirmados.size(), recibidos.size(), enLinea,
        recibidos.size() - size_t(enLinea));
    for (const auto& [donde, veces] : ultimas) std::printf("  corte %s: %d\n", donde.c_str(), veces);
  }
};

QTEST_GUILESS_MAIN(PruebaCortesKiosko)
#include "prueba_cortes_kiosko.moc"
