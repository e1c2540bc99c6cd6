/*
 * Looks up the engine's registrar under each plug-in's name and hands it to that plug-in;
 * VorellWindow calls this before requesting a frame.
 */
#include "plugin_registrant.h"

#include "tarvelo/plataforma/registro_plugins.h"

void RegisterNativePlugins(VorellEngineRef engine) {
  AlmacenSeguroPluginRegisterWithRegistrar(VorellEngineGetPluginRegistrar(engine, TARVELO_PLUGIN_ALMACEN_SEGURO));
  InfoPantallaPluginRegisterWithRegistrar(VorellEngineGetPluginRegistrar(engine, TARVELO_PLUGIN_INFO_PANTALLA));
  GestorVentanaPluginRegisterWithRegistrar(VorellEngineGetPluginRegistrar(engine, TARVELO_PLUGIN_GESTOR_VENTANA));
}
