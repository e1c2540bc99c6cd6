/*
 * Holds the version macro's text in one constant, which needs this header's extern for external
 * linkage.
 */
#include "version.h"

namespace tarvelo {

const char* const versionActual = TARVELO_VERSION_ACTUAL;

}  // namespace tarvelo
