// Links a store, stores a roster and unlinks it, in a loop until it is killed, the way the linking
// screen, the roster cache and the administration screen do. Round n links with the administrator code n (six digits)
// and names the kiosk after it, so the checker knows which code a stored link was made with.
#include <QCoreApplication>
#include <cstdio>

#include "almacen_seguro_archivos.h"
#include "comun/correr.h"
#include "core/almacen.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  tarvelo::AlmacenClaves claves(tarvelo::abrirAlmacenSeguro(argv[1]));
  tarvelo::Almacen almacen(claves);
  const tarvelo::ListaJson plantilla(
      5000, tarvelo::Json{{"numero", "1001"}, {"nombre", "Ana María López"}, {"conPin", true}});
  std::puts("listo");
  std::fflush(stdout);
  for (unsigned long n = 0;; ++n) {
    const QString codigo = QStringLiteral("%1").arg(n % 1000000, 6, 10, QLatin1Char('0'));
    tarvelo::pruebas::correr(almacen.desvincular());
    tarvelo::Vinculo v{QStringLiteral("tok-") + codigo, QStringLiteral("7"), QStringLiteral("Empresa"), std::nullopt,
                       QStringLiteral("Kiosko ") + codigo};
    if (n % 2 == 0) v.empresaLogo = QStringLiteral("data:image/png;base64,AAAA");
    tarvelo::pruebas::correr(almacen.guardarVinculacion(v, codigo));
    // A newly linked kiosk goes on to store its roster; this also keeps the store linked for a while.
    tarvelo::pruebas::correr(almacen.guardarLista(QStringLiteral("plantilla"), plantilla));
  }
}
