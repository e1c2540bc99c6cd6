/*
 * Builds a kiosk page that is only a centred label; its constructor accepts the services and the
 * callback that callers pass, but does nothing with either.
 */
#include "provisionales.h"

#include <QLabel>
#include <QVBoxLayout>

#include "componentes.h"

namespace tarvelo {
namespace {

void nombrar(QWidget* pagina, const QString& nombre, const QString& texto) {
  pagina->setObjectName(nombre);
  auto* capa = new QVBoxLayout(pagina);
  auto* etiqueta = crearTexto(texto, 30, 900, QColor(0x0F, 0x27, 0x42), pagina);
  etiqueta->setAlignment(Qt::AlignCenter);
  capa->addWidget(etiqueta);
}

}  // namespace

KioskoPage::KioskoPage(Servicios&, std::function<void()>, QWidget* padre) : QWidget(padre) {
  nombrar(this, QStringLiteral("KioskoPage"), QStringLiteral("Kiosko"));
}

}  // namespace tarvelo
