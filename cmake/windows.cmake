# The Windows tree: the Win32 host tarvelo_kiosko.exe, the Windows plug-ins, the Windows platform
# code of the module, and their tests, which CTest runs under Wine (see scripts/probar-windows).
#
# The engine and the application module need Qt for Windows. Without it (the Linux build machines)
# the host links a stand-in engine that exists only for the tests; with -DTARVELO_WINDOWS_QT=ON on a
# Windows machine with Qt 6 the real engine and the module are built instead (docs/windows.md).

enable_language(RC)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

option(TARVELO_WINDOWS_QT "Build the Qt engine and the application module (needs Qt 6 for Windows)" OFF)

add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
if(MINGW)
  add_compile_options(-Wall -Wextra -Wno-unused-parameter)
  if(NOT TARVELO_WINDOWS_QT)
    # Under Wine every DLL carries its own C++ runtime, like the programs: nothing to find besides
    # them. The Qt build shares the runtime of the Qt kit instead, which ships with the package.
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " -static")
    string(APPEND CMAKE_MODULE_LINKER_FLAGS " -static")
  endif()
endif()

if(TARVELO_WINDOWS_QT)
  set(CMAKE_AUTOMOC ON)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network)
  find_package(QCoro6 REQUIRED COMPONENTS Core Network)
  find_package(nlohmann_json 3.11 REQUIRED)
  qcoro_enable_coroutines()
  set(TARVELO_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
  set(TARVELO_DATA_DIR ${TARVELO_BIN_DIR}/data)
  add_subdirectory(motor)
  set(TARVELO_MOTOR vorell_motor)
else()
  # Test-only engine with the same DLL name, so tarvelo_kiosko.exe runs unchanged on either.
  add_subdirectory(tests/windows/motor_prueba)
  set(TARVELO_MOTOR vorell_motor_prueba)
endif()

add_subdirectory(plugins)
target_link_libraries(tarvelo_almacen_seguro PRIVATE crypt32 shell32 ole32)
target_link_libraries(tarvelo_info_pantalla PRIVATE shcore)

# In-module platform code; the application module links it, the tests use it directly.
add_library(tarvelo_plataforma_win STATIC app/plataforma/plataforma_win.cpp)
target_include_directories(tarvelo_plataforma_win PUBLIC ${PROJECT_SOURCE_DIR}/app)
target_link_libraries(tarvelo_plataforma_win PUBLIC version tarvelo_plugins_api)

add_subdirectory(host/windows)

if(TARVELO_WINDOWS_QT)
  add_subdirectory(app)
else()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  add_subdirectory(tests/windows)
endif()
