// Registration functions of the three native plug-ins, in the order the host registers them.
#ifndef TARVELO_PLATAFORMA_REGISTRO_PLUGINS_H
#define TARVELO_PLATAFORMA_REGISTRO_PLUGINS_H

#include "vorell/motor.h"

#if defined(_WIN32)
#define TARVELO_PLUGIN_EXPORT __declspec(dllexport)
#else
#define TARVELO_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

TARVELO_PLUGIN_EXPORT void AlmacenSeguroPluginRegisterWithRegistrar(VorellPluginRegistrarRef registrar);
TARVELO_PLUGIN_EXPORT void InfoPantallaPluginRegisterWithRegistrar(VorellPluginRegistrarRef registrar);
TARVELO_PLUGIN_EXPORT void GestorVentanaPluginRegisterWithRegistrar(VorellPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif

// Registration names, as the host asks the engine for each plug-in's registrar.
#define TARVELO_PLUGIN_ALMACEN_SEGURO "AlmacenSeguroPlugin"
#define TARVELO_PLUGIN_INFO_PANTALLA "InfoPantallaPlugin"
#define TARVELO_PLUGIN_GESTOR_VENTANA "GestorVentanaPlugin"

#endif
