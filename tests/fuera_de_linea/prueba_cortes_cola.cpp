// No record that the queue reported as stored is ever lost, and none is recorded twice: a process
// that adds and sends records is killed at random moments and started again, many times; at the end
// every stored record has reached the server exactly once.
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
#include "core/almacen.h"
#include "core/api.h"
#include "core/cola.h"
#include "comun/escena.h"

using namespace tarvelo;
using tarvelo::pruebas::correr;

class PruebaCortesCola : public QObject {
  Q_OBJECT
private slots:
  void ningunRegistroSePierdeNiSeDuplica() {
    pruebas::ServidorVinculado servidor;
    QTemporaryDir carpeta;
    abrirAlmacenSeguro(carpeta.path().toStdString())->escribir("token", servidor.token);

    std::set<std::string> guardados;
    const QString programa = QCoreApplication::applicationDirPath() + "/agregador_cola";
    for (int vuelta = 0; vuelta < 12; ++vuelta) {
      QProcess p;
      p.start(programa, {QString::fromStdString(servidor.srv.origen()), carpeta.path(),
                         QString::fromStdString(servidor.numero), QString::fromStdString(servidor.pin)});
      QVERIFY(p.waitForStarted());
      QTest::qWait(QRandomGenerator::global()->bounded(150, 600));
      ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
      QVERIFY(p.waitForFinished(10000));
      for (const QByteArray& linea : p.readAllStandardOutput().split('\n'))
        if (linea.startsWith("guardado ")) guardados.insert(linea.mid(9).toStdString());
    }
    QVERIFY(guardados.size() > 20);

    // What is still queued goes out now.
    AlmacenClaves claves(abrirAlmacenSeguro(carpeta.path().toStdString()));
    Almacen almacen(claves);
    correr(almacen.cargar());
    QNetworkAccessManager red;
    Http http(&red);
    Api api(http, QUrl(QString::fromStdString(servidor.srv.origen()) + "/api"));
    api.token = almacen.token;
    Cola cola(almacen, api, relojSistema());
    correr(cola.iniciar());
    cola.detener();
    QTRY_VERIFY(!cola.enviando());
    while (!cola.pendientes().empty()) QVERIFY(correr(cola.sincronizar()) > 0);
    QVERIFY(cola.rechazados().empty());

    std::map<std::string, int> recibidos;
    for (const auto& r : servidor.srv.registros()) ++recibidos[r.idLocal];
    for (const auto& [id, veces] : recibidos) QVERIFY2(veces == 1, ("registrado dos veces: " + id).c_str());
    for (const auto& id : guardados) QVERIFY2(recibidos.count(id) == 1, ("perdido: " + id).c_str());
  }
};

QTEST_GUILESS_MAIN(PruebaCortesCola)
#include "prueba_cortes_cola.moc"
