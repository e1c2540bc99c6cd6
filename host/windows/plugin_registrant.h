// The native plug-ins the host brings to the engine.
#ifndef TARVELO_HOST_PLUGIN_REGISTRANT_H
#define TARVELO_HOST_PLUGIN_REGISTRANT_H

#include "vorell/motor.h"

// Registers secure storage, screen information and window management, in this order.
void RegisterNativePlugins(VorellEngineRef engine);

#endif  // TARVELO_HOST_PLUGIN_REGISTRANT_H
