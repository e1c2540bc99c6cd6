// Time text, JSON text forms, the logo and the credential reader.
#include <QBuffer>
#include <QImage>
#include <QtTest>

#include "core/credencial.h"
#include "core/json.h"
#include "core/tema.h"
#include "core/tiempo.h"

using namespace tarvelo;

// Qt Test pairs each slot ending in _data with the slot of the same name and runs that test once
// per row, so the column names and types declared in one must match the QFETCH lines in the other.
// The time zone is the only state the cases share.
class PruebaNucleo : public QObject {
  Q_OBJECT
private slots:
  // Qt Test calls this once before the first case. Without it, the rows that read or write local
  // time would depend on the machine's zone.
  void initTestCase() {
    // Local time is Mexico City's (UTC-6, no daylight saving since 2022) for every case below.
    qputenv("TZ", "America/Mexico_City");
    // Makes the C library reread TZ, which it may already have cached.
    tzset();
  }

  // The fraction has three digits when the microseconds are a whole number of milliseconds, and
  // six otherwise. Before 1970 the seconds round down: -1500000 is second -2 plus 500000
  // microseconds, hence 58.500 and not a negative fraction.
  void textoUtc_data() {
    QTest::addColumn<qint64>("us");
    QTest::addColumn<QString>("texto");
    QTest::newRow("milisegundos") << qint64(1797328800123000) << "2026-12-15T10:00:00.123Z";
    QTest::newRow("microsegundos") << qint64(1797328800123456) << "2026-12-15T10:00:00.123456Z";
    QTest::newRow("cero") << qint64(1797328800000000) << "2026-12-15T10:00:00.000Z";
    QTest::newRow("solo micro") << qint64(1797328800000001) << "2026-12-15T10:00:00.000001Z";
    QTest::newRow("antes de 1970") << qint64(-1500000) << "1969-12-31T23:59:58.500Z";
  }
  void textoUtc() {
    QFETCH(qint64, us);
    QFETCH(QString, texto);
    // The qualifier is needed because inside the class the plain name finds this slot, which hides
    // the function under test.
    QCOMPARE(tarvelo::textoUtc(Instante{us}), texto);
    QCOMPARE(leerIso(texto)->us, us);
  }

  void textoLocalSinZona() {
    const Instante t{1797328800123456};  // 10:00 UTC = 04:00 in Mexico City
    QCOMPARE(textoLocal(t), QStringLiteral("2026-12-15T04:00:00.123456"));
    // Text without a zone is read back as local time, so the round trip holds only while both
    // directions use the same zone.
    QCOMPARE(leerIso(textoLocal(t))->us, t.us);
  }

  void lecturaIso_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<qint64>("us");
    const qint64 base = 1797328800000000;  // 2026-12-15T10:00:00Z
    QTest::newRow("desfase +02:00") << "2026-12-15T12:00:00+02:00" << base;
    QTest::newRow("desfase -0600") << "2026-12-15T04:00:00-0600" << base;
    QTest::newRow("desfase -06") << "2026-12-15T04:00:00.5-06" << base + 500000;
    QTest::newRow("z minuscula y espacio") << "2026-12-15 10:00:00z" << base;
    QTest::newRow("forma basica") << "20261215T100000Z" << base;
    QTest::newRow("sin segundos") << "2026-12-15T10:00Z" << base;
    // Digits past the sixth are cut, not rounded: rounding .1234567899 would give 123457.
    QTest::newRow("fraccion larga se corta") << "2026-12-15T10:00:00.1234567899Z" << base + 123456;
    QTest::newRow("local") << "2026-12-15T04:00:00" << base;
    // Local midnight is 06:00 UTC, four hours before base. The LL suffix keeps the product,
    // 14400000000, out of 32-bit arithmetic.
    QTest::newRow("solo fecha es medianoche local") << "2026-12-15" << base - 4 * 3600 * 1000000LL;
    // Hour 24 is the midnight that ends the day, so this is 00:00 on the 15th, ten hours before
    // base.
    QTest::newRow("24:00") << "2026-12-14T24:00:00Z" << base - 10 * 3600 * 1000000LL;
    QTest::newRow("blancos alrededor") << "  2026-12-15T10:00:00Z\n" << base;
  }
  void lecturaIso() {
    QFETCH(QString, texto);
    QFETCH(qint64, us);
    const auto leido = leerIso(texto);
    QVERIFY2(leido.has_value(), qPrintable(texto));
    QCOMPARE(leido->us, us);
  }

  void basuraNoSeLee_data() {
    QTest::addColumn<QString>("texto");
    // A signed 64-bit count of microseconds spans about 292000 years on each side of 1970, so year
    // 300000 is refused here while year 100000 can still be read in the server table below.
    for (const char* t :
         {"", "ayer", "2026-13-01T00:00:00Z", "2026-02-30", "2026-12-15T25:00:00Z", "2026-12-15T10:61:00Z",
          "2026-12-15T10:00:00+25:00", "2026-12-15Z", "12:00", "2026-12-15T10:00:00Zx", "null",
          // Beyond what a count of microseconds holds, either way.
          "+999999-12-31T23:59:59Z", "-999999-01-01T00:00:00Z", "+300000-01-01T00:00:00Z"})
      QTest::newRow(t) << QString::fromUtf8(t);
  }

  // The accepted range includes the first instant of 2000 and excludes the first of 2100; the rows
  // one microsecond before each limit pin both edges.
  void desfaseConElServidor_data() {
    QTest::addColumn<QString>("servidor");
    QTest::addColumn<bool>("tomado");
    QTest::newRow("año 1") << "0001-01-01T00:00:00Z" << false;
    QTest::newRow("año 9999") << "9999-12-31T23:59:59.999Z" << false;
    QTest::newRow("año 100000") << "+100000-01-01T00:00:00Z" << false;
    QTest::newRow("antes de 1970") << "1969-07-20T20:17:40Z" << false;
    QTest::newRow("un instante antes de 2000") << "1999-12-31T23:59:59.999999Z" << false;
    QTest::newRow("2000") << "2000-01-01T00:00:00Z" << true;
    QTest::newRow("hoy") << "2026-12-15T12:01:30.25Z" << true;
    QTest::newRow("un instante antes de 2100") << "2099-12-31T23:59:59.999999Z" << true;
    QTest::newRow("2100") << "2100-01-01T00:00:00Z" << false;
  }
  // Whatever PC clock it meets, an offset taken puts the clock on the server's time; an absurd server
  // time is not taken, so the kiosk keeps the offset it had.
  void desfaseConElServidor() {
    QFETCH(QString, servidor);
    QFETCH(bool, tomado);
    const auto hora = leerIso(servidor);
    // Even the absurd times parse, so a refusal below comes from desfaseConServidor and not from
    // the reader.
    QVERIFY(hora);
    // The PC clocks are noon UTC on 2026-12-15, 1970 and 1601. The verdict must be the same for
    // all three, since it depends on the server's time and not on the size of the gap. For the
    // "hoy" row and the first clock the offset is 90250000 microseconds.
    for (const Instante pc : {Instante{1797336000000000}, Instante{0}, Instante{-11644473600000000}}) {
      const auto desfase = desfaseConServidor(*hora, pc);
      QCOMPARE(desfase.has_value(), tomado);
      if (desfase) QCOMPARE((pc + *desfase).us, hora->us);
    }
  }
  void basuraNoSeLee() {
    QFETCH(QString, texto);
    QVERIFY(!leerIso(texto).has_value());
  }

  void textoDeJson() {
    const Json j = Json::parse(R"({"t":"abc","n":123,"g":12345678901234,"d":1.5,"b":true,"z":null,"o":{"a":1}})");
    QCOMPARE(textoDe(j, "t"), std::string("abc"));
    QCOMPARE(textoDe(j, "n"), std::string("123"));
    // Too large for 32 bits; it must come out with every digit and no exponent.
    QCOMPARE(textoDe(j, "g"), std::string("12345678901234"));
    QCOMPARE(textoDe(j, "d"), std::string("1.5"));
    QCOMPARE(textoDe(j, "b"), std::string("true"));
    QCOMPARE(textoDe(j, "z"), std::string("null"));
    // A missing key gives the same text as an explicit null, so callers can't tell the two apart
    // by the result.
    QCOMPARE(textoDe(j, "falta"), std::string("null"));
    QCOMPARE(textoDe(j, "o"), std::string(R"({"a":1})"));
    QCOMPARE(textoDe(Json("x"), "t"), std::string("null"));  // not an object
  }

  // The third field is taken only when the text starts with EMP in capitals, has at least three
  // fields and the third is not empty. Anything else comes back whole, without the blanks around
  // it.
  void credencial_data() {
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QString>("identificador");
    QTest::newRow("numero con blancos") << " 1234 \n"
                                        << "1234";
    QTest::newRow("tabulador") << "\t77\t"
                               << "77";
    QTest::newRow("credencial completa") << "EMP|9|1234|X"
                                         << "1234";
    QTest::newRow("tres campos") << "EMP|9|1234"
                                 << "1234";
    QTest::newRow("tercer campo vacio") << "EMP|9||X"
                                        << "EMP|9||X";
    QTest::newRow("dos campos") << "EMP|9"
                                << "EMP|9";
    QTest::newRow("marca en minusculas") << "emp|9|1234"
                                         << "emp|9|1234";
    // Blanks inside a field stay; only the ends of the whole entry are trimmed.
    QTest::newRow("tercer campo con blancos") << "EMP|9| 1234 |X"
                                              << " 1234 ";
    QTest::newRow("credencial con salto de linea del lector") << "EMP|9|A-17|Juan\r\n"
                                                              << "A-17";
    QTest::newRow("vacio") << ""
                           << "";
    QTest::newRow("solo blancos") << "   "
                                  << "";
    QTest::newRow("correo") << "ana@empresa.mx"
                            << "ana@empresa.mx";
  }
  void credencial() {
    QFETCH(QString, entrada);
    QFETCH(QString, identificador);
    QCOMPARE(identificadorDeCredencial(entrada), identificador);
  }

  void logo() {
    QImage imagen(4, 4, QImage::Format_ARGB32);
    imagen.fill(Qt::red);
    QByteArray png;
    QBuffer b(&png);
    imagen.save(&b, "PNG");
    const QString uri = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());

    const auto bytes = logoDe(uri);
    QVERIFY(bytes.has_value());
    // The decoded bytes must be the original PNG exactly, not a re-encoded picture.
    QCOMPARE(*bytes, png);
    QCOMPARE(QImage::fromData(*bytes).size(), QSize(4, 4));

    QVERIFY(!logoDe(std::nullopt));
    QVERIFY(!logoDe(QStringLiteral("https://empresa.mx/logo.png")));
    QVERIFY(!logoDe(QString::fromLatin1(png.toBase64())));  // bare base64 without the marker
    // The asterisk is outside the base64 alphabet. Qt's default decoding skips such characters, so
    // refusing this text takes strict decoding.
    QVERIFY(!logoDe(QStringLiteral("data:image/png;base64,iVBOR*w0KGgo=")));
    QVERIFY(!logoDe(QStringLiteral("data:image/png;base64,ñandú")));
    // Bytes that are not a picture are still handed over; they fail when drawn.
    const auto noImagen = logoDe(QStringLiteral("data:text/plain;base64,aG9sYQ=="));
    // The declared media type is not checked: text/plain passes as well.
    QCOMPARE(*noImagen, QByteArray("hola"));
    QVERIFY(QImage::fromData(*noImagen).isNull());
  }
};

// QImage needs no GUI application object, so these cases run without a display.
QTEST_GUILESS_MAIN(PruebaNucleo)
#include "prueba_nucleo.moc"
