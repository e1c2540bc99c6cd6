#include "vinculacion.h"

#include <QRegularExpression>
#include <exception>

#include "api.h"
#include "servicios.h"

namespace tarvelo {

QString normalizarCodigo(const QString& codigo) { return codigo.trimmed().toUpper(); }

std::optional<QString> revisarCodigos(const QString& codigo, const QString& admin, const QString& repetido) {
  static const QRegularExpression patronCodigo(QStringLiteral("^[A-Z0-9]{8}$"));
  static const QRegularExpression patronAdmin(QStringLiteral("^[0-9]{6}$"));
  if (!patronCodigo.match(normalizarCodigo(codigo)).hasMatch())
    return QStringLiteral("El código tiene 8 letras y números.");
  if (!patronAdmin.match(admin).hasMatch()) return QStringLiteral("El código de administrador son 6 números.");
  if (repetido != admin) return QStringLiteral("Los códigos de administrador no coinciden.");
  return std::nullopt;
}

std::optional<Vinculo> vinculoDeRespuesta(const Json& respuesta) {
  const Json& empresa = miembro(respuesta, "empresa");
  const Json& dispositivo = miembro(respuesta, "dispositivo");
  if (!empresa.is_object() || !dispositivo.is_object()) return std::nullopt;
  Vinculo v;
  v.token = qtextoDe(miembro(respuesta, "token"));
  v.empresaId = qtextoDe(miembro(empresa, "id"));
  v.empresaNombre = qtextoDe(miembro(empresa, "nombre"));
  const Json& logo = miembro(empresa, "logo");
  if (!logo.is_null()) v.empresaLogo = qtextoDe(logo);
  v.dispositivo = qtextoDe(miembro(dispositivo, "nombre"));
  return v;
}

QCoro::Task<> vincularEquipo(Servicios* s, QString codigo, QString admin, bool deshacerSiFalla) {
  Json cuerpo;
  cuerpo["codigo"] = normalizarCodigo(codigo).toStdString();
  cuerpo["plataforma"] = kPlataforma;
  cuerpo["version"] = versionActual;
  cuerpo["equipo"] = s->equipo ? s->equipo->nombreHost() : std::string();
  cuerpo["sistema"] = s->equipo ? s->equipo->descripcionSistema() : std::string();
  const Json respuesta = co_await s->api->post(QStringLiteral("/kiosko/vincular"), std::move(cuerpo));

  auto vinculo = vinculoDeRespuesta(respuesta);
  // A missing token would be stored as the text "null", and an empty one leaves a PC that believes
  // itself unlinked: neither is a link. Nor is one that is not header-safe: it goes out as header
  // text with every request.
  if (!vinculo || miembro(respuesta, "token").is_null() || !tokenValido(vinculo->token))
    throw RespuestaInvalida("La respuesta de vinculación no trae la empresa, el kiosko o un token válido.");

  std::exception_ptr sinGuardar;
  try {
    co_await s->almacen->guardarVinculacion(std::move(*vinculo), admin);
  } catch (const ErrorAlmacen&) {
    sinGuardar = std::current_exception();
  }
  if (sinGuardar) {
    if (deshacerSiFalla) co_await s->almacen->olvidarVinculo();
    std::rethrow_exception(sinGuardar);
  }
  s->api->token = s->almacen->token;
}

}  // namespace tarvelo
