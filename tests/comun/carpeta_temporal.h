#ifndef TARVELO_PRUEBAS_CARPETA_TEMPORAL_H
#define TARVELO_PRUEBAS_CARPETA_TEMPORAL_H

#include <QTemporaryDir>
#include <memory>

#include "almacen_seguro_archivos.h"
#include "core/almacen.h"
#include "core/json.h"

namespace tarvelo::pruebas {

// A fresh store in a fresh folder, with the module's asynchronous access and Almacen over it.
struct AlmacenDePrueba {
  QTemporaryDir carpeta;
  std::shared_ptr<AlmacenSeguro> seguro = abrirAlmacenSeguro(carpeta.path().toStdString());
  AlmacenClaves claves{seguro};
  Almacen almacen{claves};
  std::string ruta() const { return carpeta.path().toStdString(); }
};

// Leaves `lista` in the store as a download would have, for Plantilla::cargar to read.
inline QCoro::Task<> guardarPlantilla(AlmacenClaves& claves, const ListaJson& lista) {
  co_await claves.escribir(QStringLiteral("plantilla"), Json(lista).dump());
}

}  // namespace tarvelo::pruebas

#endif
