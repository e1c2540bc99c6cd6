#include "texto_externo.h"

#include <QList>

namespace tarvelo {
namespace {

// Characters that change the direction of the text around them: LRE, RLE, PDF, LRO, RLO and the
// isolates LRI, RLI, FSI, PDI, and the marks LRM, RLM and ALM.
bool cambiaDireccion(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

}  // namespace

QString textoMostrable(QStringView texto, int maximo, bool variasLineas) {
  QString limpio;
  limpio.reserve(qMin<qsizetype>(texto.size(), maximo + 1));
  int caracteres = 0;
  bool cortado = false;
  for (const char32_t c : texto.toUcs4()) {
    if (caracteres >= maximo) {
      cortado = true;
      break;
    }
    if (c == U'\n' && variasLineas) {
      limpio += QLatin1Char('\n');
    } else if (c == U'\n' || c == U'\t' || c == U'\r') {
      if (c != U'\r' || !variasLineas) limpio += QLatin1Char(' ');
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || cambiaDireccion(c) || c == 0xFFFD) {
      continue;
    } else {
      limpio += QString::fromUcs4(&c, 1);
    }
    ++caracteres;
  }
  if (cortado) limpio += QStringLiteral("…");
  return limpio;
}

QString textoMostrable(std::string_view utf8, int maximo, bool variasLineas) {
  // At most four bytes a character: what lies beyond cannot be shown anyway.
  const size_t tope = static_cast<size_t>(maximo) * 4 + 4;
  const bool largo = utf8.size() > tope;
  if (largo) utf8 = utf8.substr(0, tope);
  QString texto =
      textoMostrable(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())), maximo, variasLineas);
  // A cut in the middle of a character decodes as a replacement character, which is dropped; the
  // text still says it was cut.
  if (largo && !texto.endsWith(QStringLiteral("…"))) texto += QStringLiteral("…");
  return texto;
}

QString textoMostrable(const Json& valor, int maximo, bool variasLineas) {
  if (valor.is_null()) return {};
  if (valor.is_string())
    return textoMostrable(std::string_view(valor.get_ref<const std::string&>()), maximo, variasLineas);
  return textoMostrable(std::string_view(textoDe(valor)), maximo, variasLineas);
}

}  // namespace tarvelo
