// A throwaway certificate authority and a certificate for 127.0.0.1 signed by it, made with openssl
// in a folder of their own when a test starts. Only a test that hands autoridad() to its own Http
// trusts them; nothing turns verification off.
#ifndef TARVELO_PRUEBAS_CERTIFICADOS_PRUEBA_H
#define TARVELO_PRUEBAS_CERTIFICADOS_PRUEBA_H

#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <httplib.h>
#include <memory>

namespace tarvelo::pruebas {

class CertificadosDePrueba {
public:
  // False when openssl could not make them; `error` says which step.
  bool crear(QString* error = nullptr) {
    if (!_carpeta.isValid()) return fallar(error, QStringLiteral("no hay carpeta temporal"));
    const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
    const QList<QStringList> pasos = {
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", ruta("ca.key"), "-out", ruta("ca.pem"),
         "-days", "2", "-subj", "/CN=Autoridad de prueba", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"},
        {"req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", ruta("servidor.key"), "-out",
         ruta("servidor.csr"), "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
        {"x509", "-req", "-in", ruta("servidor.csr"), "-CA", ruta("ca.pem"), "-CAkey", ruta("ca.key"),
         "-CAcreateserial", "-out", ruta("servidor.pem"), "-days", "2", "-copy_extensions", "copy"},
    };
    for (const auto& argumentos : pasos) {
      QProcess openssl;
      openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      openssl.start(QStringLiteral("openssl"), argumentos);
      if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return fallar(error, QStringLiteral("openssl %1 falló").arg(argumentos.first()));
    }
    return true;
  }

  QString ruta(const char* nombre) const { return _carpeta.filePath(QString::fromLatin1(nombre)); }

  // The authority, for the test's own Http.
  QList<QSslCertificate> autoridad() const { return QSslCertificate::fromPath(ruta("ca.pem")); }

  // An HTTPS server for 127.0.0.1 with the certificate the authority signed.
  std::unique_ptr<httplib::SSLServer> servidor() const {
    return std::make_unique<httplib::SSLServer>(ruta("servidor.pem").toUtf8().constData(),
                                                ruta("servidor.key").toUtf8().constData());
  }

private:
  static bool fallar(QString* error, const QString& texto) {
    if (error) *error = texto;
    return false;
  }

  QTemporaryDir _carpeta;
};

}  // namespace tarvelo::pruebas

#endif
