# The kiosk's one version, for every tree: the module's versionActual, the program's version
# information (which the administration screen shows), the package and the installer's name.
set(TARVELO_VERSION_TEXTO "1.0.1")
set(TARVELO_BUILD_TEXTO "2")

# scripts/paquete-windows --version V builds a package of another version (the update tests need a
# newer one) without editing this file. Only the files that carry the version are built again.
set(TARVELO_VERSION_PAQUETE "" CACHE STRING "Another version for this build (empty: the kiosk's own)")
if(TARVELO_VERSION_PAQUETE)
  set(TARVELO_VERSION_TEXTO "${TARVELO_VERSION_PAQUETE}")
endif()

# The four numbers of Windows' version information: the first three parts and the build.
string(REGEX MATCHALL "[0-9]+" _partes "${TARVELO_VERSION_TEXTO}.0.0.0")
list(GET _partes 0 TARVELO_VERSION_1)
list(GET _partes 1 TARVELO_VERSION_2)
list(GET _partes 2 TARVELO_VERSION_3)
set(TARVELO_VERSION_COMPLETA "${TARVELO_VERSION_TEXTO}+${TARVELO_BUILD_TEXTO}")
