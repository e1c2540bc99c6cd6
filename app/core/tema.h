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

// Built once; every screen of the process shares it.
const Tema& temaKiosko();
void aplicarTema(QApplication& app, const Tema& tema);

// The decoded bytes of a logo kept as a data URI with base64 content, or none. The bytes are not
// examined here: a picture that does not decode simply draws nothing.
std::optional<QByteArray> logoDe(const std::optional<QString>& texto);

// Material Icons, shipped with the module's assets; drawn with crearIcono (app/pantallas/componentes.h).
namespace iconos {
inline constexpr char16_t reloj = 0xe8b5;  // schedule
inline constexpr char16_t ayuda = 0xe887;  // help
inline constexpr char16_t ayudaContorno = 0xe8fd;  // help_outline
inline constexpr char16_t enlace = 0xe157;  // link
inline constexpr char16_t apagar = 0xe8ac;  // power_settings_new
inline constexpr char16_t panelAdmin = 0xef3d;  // admin_panel_settings
inline constexpr char16_t personaUbicacion = 0xe56a;  // person_pin_circle
inline constexpr char16_t nubeApagada = 0xe2c1;  // cloud_off
inline constexpr char16_t borrar = 0xe14a;  // backspace
inline constexpr char16_t correcto = 0xe86c;  // check_circle
inline constexpr char16_t historial = 0xe889;  // history
inline constexpr char16_t problemaDatos = 0xe629;  // sync_problem
inline constexpr char16_t cerrar = 0xe5cd;  // close
inline constexpr char16_t candado = 0xe897;  // lock
inline constexpr char16_t empresa = 0xe0af;  // business
inline constexpr char16_t actualizar = 0xe923;  // update
inline constexpr char16_t descargar = 0xe2c4;  // file_download
inline constexpr char16_t bloqueado = 0xe14b;  // block
inline constexpr char16_t grupo = 0xe7ef;  // group
inline constexpr char16_t subir = 0xe2c6;  // file_upload
inline constexpr char16_t advertencia = 0xe002;  // warning
inline constexpr char16_t desvincular = 0xe16f;  // link_off
inline constexpr char16_t atras = 0xe5c4;  // arrow_back
inline constexpr char16_t abrirLista = 0xe5cf;  // expand_more
inline constexpr char16_t cerrarLista = 0xe5ce;  // expand_less
inline constexpr char16_t entrar = 0xea77;  // login
inline constexpr char16_t salir = 0xe9ba;  // logout
inline constexpr char16_t comida = 0xe56c;  // restaurant
inline constexpr char16_t menuComida = 0xe561;  // restaurant_menu
}  // namespace iconos

inline QString textoIcono(char16_t codigo) { return QString(QChar(codigo)); }

}  // namespace tarvelo

#endif
