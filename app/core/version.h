// The version built into this application: sent when linking, compared by the updater, shown by the
// administration screen until the program's own version information has been read.
#ifndef TARVELO_CORE_VERSION_H
#define TARVELO_CORE_VERSION_H

namespace tarvelo {

inline constexpr const char* versionActual = TARVELO_VERSION_ACTUAL;

}  // namespace tarvelo

#endif
