#include "acceso_admin.h"

#include "almacen.h"
#include "tareas.h"

namespace tarvelo {

QCoro::Task<> AccesoAdmin::leerBloqueo(Almacen& almacen) {
  if (_bloqueoLeido) co_return;
  // Set first: a failed read is not retried later in the run.
  _bloqueoLeido = true;
  auto lectura = almacen.claves().leer(QString::fromLatin1(kClaveBloqueoAdmin));
  const std::optional<std::string> valor = co_await std::move(lectura);
  if (!valor) co_return;
  // What does not read as a time locks nothing.
  if (const auto fin = leerIso(QString::fromStdString(*valor))) _bloqueadoHasta = *fin;
}

AccesoAdmin::Resultado AccesoAdmin::probar(Almacen& almacen, const QString& codigo, Instante ahora) {
  if (bloqueado(ahora)) return Resultado::Bloqueado;
  if (almacen.verificarAdmin(codigo)) {
    _intentosFallidos = 0;
    return Resultado::Correcto;
  }
  _intentosFallidos += 1;
  if (_intentosFallidos < kIntentosAntesDeBloquear) return Resultado::Incorrecto;
  const Instante fin = ahora + kDuracionBloqueoAdmin;
  _bloqueadoHasta = fin;
  _intentosFallidos = 0;
  lanzar(almacen.claves().escribir(QString::fromLatin1(kClaveBloqueoAdmin), textoLocal(fin).toStdString()),
         "Guardar el bloqueo del código de administrador");
  return Resultado::Bloqueado;
}

}  // namespace tarvelo
