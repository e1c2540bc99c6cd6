// The kiosk's look: one palette and one style sheet for the whole application, the colours that carry
// a meaning, and the company logo. Screens take every colour from here (colores:: or Tema::color) and
// leave every style that is not a size to the style sheet, addressed by object name or "tipo".
#ifndef TARVELO_CORE_TEMA_H
#define TARVELO_CORE_TEMA_H

#include <QByteArray>
#include <QColor>
#include <QPalette>
#include <QString>
#include <optional>

#include "iconos.h"

class QApplication;

namespace tarvelo {

// The brand's colours and those that carry a meaning; also roles of the theme by the same names.
namespace colores {
inline const QColor marino{0x0F, 0x27, 0x42};  // background of the kiosk screen, primary actions, titles
inline const QColor naranja{0xFF, 0x79, 0x00};  // stored offline, waiting to be sent; the meal break
inline const QColor rojoError{0xB9, 0x1C, 0x1C};  // error text, revocation banner
inline const QColor tecla{0xE8, 0xEE, 0xF5};  // keypad keys
inline const QColor grisAzul{0xB8, 0xC4, 0xD6};  // the date under the clock; key borders
inline const QColor fondo{0xF4, 0xF7, 0xFA};  // light screens
inline const QColor texto{0x1D, 0x1B, 0x20};  // body text on light surfaces
inline const QColor pizarra{0x47, 0x55, 0x69};  // notes, secondary text
inline const QColor velo{0x00, 0x00, 0x00, 0x73};  // the scrim behind a dialog
inline const QColor verde{0x1E, 0x7B, 0x34};
inline const QColor verdeClaro{0xE6, 0xF4, 0xEA};
inline const QColor rojoClaro{0xFD, 0xEC, 0xEA};
inline const QColor verdeRegistrado{0x15, 0x80, 0x3D};  // recorded with the server
}  // namespace colores

struct Tema {
  QPalette paleta;
  QString hojaEstilo;
  // A Material 3 role by name ("primary", "outline", ...) or a colour of colores:: ("marino", ...).
  QColor color(const char* rol) const;
};

// The sans face every text is drawn in. It ships with the module's assets (data/vorell_assets/fonts,
// loaded by the engine at start), so the kiosk looks the same whatever fonts the PC has.
inline constexpr const char* kFamiliaTexto = "Inter";
// The weights the theme draws text in; only these files of the face ship.
inline constexpr int kPesosTexto[] = {400, 600, 700, 800, 900};

// Built once; every screen of the process shares it.
const Tema& temaKiosko();
void aplicarTema(QApplication& app, const Tema& tema);

// The decoded bytes of a logo kept as a data URI with base64 content, or none. The bytes are not
// examined here: a picture that does not decode simply draws nothing.
std::optional<QByteArray> logoDe(const std::optional<QString>& texto);

inline QString textoIcono(char16_t codigo) { return QString(QChar(codigo)); }

}  // namespace tarvelo

#endif
