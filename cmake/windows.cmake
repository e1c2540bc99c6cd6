# The Windows tree: the Win32 host tarvelo_kiosko.exe, the Windows plug-ins, the Windows platform
# code of the module, and their tests, which CTest runs under Wine (see scripts/probar-windows).
#
# The engine and the application module need Qt for Windows. Without it the host links a stand-in
# engine that exists only for the tests; with -DTARVELO_WINDOWS_QT=ON the real engine and the module
# are built instead, against Qt for Windows: the kit that scripts/construir-qt-windows builds here,
# or a Qt MinGW kit on a Windows machine (docs/windows.md).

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

# The logging library, spdlog, header-only: its CMake package where it is installed for Windows, or
# else the headers of Debian's spdlog and fmt (spdlog uses fmt as an external library there).
find_package(spdlog QUIET)
if(spdlog_FOUND)
  add_library(tarvelo_spdlog INTERFACE)
  target_link_libraries(tarvelo_spdlog INTERFACE spdlog::spdlog_header_only)
else()
  find_path(TARVELO_SPDLOG_CABECERAS spdlog/spdlog.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_path(TARVELO_FMT_CABECERAS fmt/format-inl.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  # A folder that holds only spdlog/ and fmt/: /usr/include itself would bring Linux headers in.
  set(_spdlog ${CMAKE_BINARY_DIR}/cabeceras-spdlog)
  file(MAKE_DIRECTORY ${_spdlog})
  file(CREATE_LINK ${TARVELO_SPDLOG_CABECERAS}/spdlog ${_spdlog}/spdlog SYMBOLIC)
  file(CREATE_LINK ${TARVELO_FMT_CABECERAS}/fmt ${_spdlog}/fmt SYMBOLIC)
  add_library(tarvelo_spdlog INTERFACE)
  target_include_directories(tarvelo_spdlog SYSTEM INTERFACE ${_spdlog})
  target_compile_definitions(tarvelo_spdlog INTERFACE SPDLOG_FMT_EXTERNAL FMT_HEADER_ONLY)
endif()
# Paths as UTF-16: a user folder with letters outside the ANSI code page must still work.
target_compile_definitions(tarvelo_spdlog INTERFACE SPDLOG_WCHAR_FILENAMES)
add_subdirectory(registro)

# The program's version information and the version of the package, from cmake/version.cmake.
configure_file(${PROJECT_SOURCE_DIR}/host/windows/resources/version.rc.in ${CMAKE_BINARY_DIR}/version/version.rc @ONLY)
set(TARVELO_VERSION_RC ${CMAKE_BINARY_DIR}/version/version.rc)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/version-kiosko.txt CONTENT "${TARVELO_VERSION_COMPLETA}\n")
add_subdirectory(instalador)

if(TARVELO_WINDOWS_QT)
  set(CMAKE_AUTOMOC ON)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network)
  # QCoro and nlohmann/json through their packages where they are installed for this Qt (a Windows
  # machine). Cross-built here, the kiosk needs only their header-only parts, which are the same on
  # every system: the headers of Debian's own packages, and nothing else from the Linux side.
  find_package(QCoro6 QUIET COMPONENTS Core Network)
  if(NOT QCoro6_FOUND)
    find_path(TARVELO_QCORO_CABECERAS qcoro/qcorotask.h PATHS /usr/include/qcoro6
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    add_library(tarvelo_qcoro INTERFACE)
    target_include_directories(tarvelo_qcoro SYSTEM INTERFACE
      ${TARVELO_QCORO_CABECERAS} ${TARVELO_QCORO_CABECERAS}/qcoro ${TARVELO_QCORO_CABECERAS}/QCoro)
    target_link_libraries(tarvelo_qcoro INTERFACE Qt6::Core)
    add_library(QCoro6::Core ALIAS tarvelo_qcoro)
    add_library(QCoro6::Network ALIAS tarvelo_qcoro)
    macro(qcoro_enable_coroutines)
      string(APPEND CMAKE_CXX_FLAGS " -fcoroutines")
    endmacro()
  endif()
  find_package(nlohmann_json 3.11 QUIET)
  if(NOT nlohmann_json_FOUND)
    find_path(TARVELO_JSON_CABECERAS nlohmann/json.hpp PATHS /usr/include
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    # A folder that holds only nlohmann/: /usr/include itself would bring Linux headers in.
    set(_json ${CMAKE_BINARY_DIR}/cabeceras-json)
    file(MAKE_DIRECTORY ${_json})
    file(CREATE_LINK ${TARVELO_JSON_CABECERAS}/nlohmann ${_json}/nlohmann SYMBOLIC)
    add_library(tarvelo_json INTERFACE)
    target_include_directories(tarvelo_json SYSTEM INTERFACE ${_json})
    add_library(nlohmann_json::nlohmann_json ALIAS tarvelo_json)
  endif()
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
target_link_libraries(tarvelo_plataforma_win PUBLIC version winmm tarvelo_plugins_api)

add_subdirectory(host/comun)
add_subdirectory(host/windows)

if(TARVELO_WINDOWS_QT)
  add_subdirectory(comun)
  add_subdirectory(app)
  target_link_libraries(tarvelo_plataforma PUBLIC version winmm)
  add_subdirectory(bench)  # the bare Qt window, for the start-up figures under Wine
else()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  add_subdirectory(tests/windows)
endif()
