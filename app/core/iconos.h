// Code points of the Material Icons font, which ships with the module's assets. Plain numbers, so the
// services can name an icon (an action's, say) without the screens' toolkit; the screens draw them
// with crearIcono (app/pantallas/componentes.h).
#ifndef TARVELO_CORE_ICONOS_H
#define TARVELO_CORE_ICONOS_H

namespace tarvelo::iconos {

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
inline constexpr char16_t sonido = 0xe050;  // volume_up
inline constexpr char16_t silencio = 0xe04f;  // volume_off

}  // namespace tarvelo::iconos

#endif
