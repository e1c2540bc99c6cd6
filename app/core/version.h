// The version built into this application: sent when linking, compared by the updater, shown by the
// administration screen until the program's own version information has been read.
#ifndef TARVELO_CORE_VERSION_H
#define TARVELO_CORE_VERSION_H

namespace tarvelo {

extern const char* const versionActual;

}  // namespace tarvelo

#endif
