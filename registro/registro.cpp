#include "tarvelo/registro.h"

#include "tarvelo/linea_arranque.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#endif

namespace tarvelo {
namespace {

// A few MB in all: the current file and three older ones of 1 MiB each.
constexpr std::size_t kTamanoArchivo = 1024 * 1024;
constexpr std::size_t kArchivosViejos = 3;

std::filesystem::path carpetaRegistro() {
#if defined(_WIN32)
  if (const wchar_t* carpeta = _wgetenv(L"TARVELO_REGISTRO"); carpeta && *carpeta) return carpeta;
  PWSTR local = nullptr;
  std::filesystem::path base;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local)) && local) base = local;
  ::CoTaskMemFree(local);
  if (base.empty()) return {};
  return base / L"Tarvelo" / L"Kiosko" / L"registro";
#else
  if (const char* carpeta = std::getenv("TARVELO_REGISTRO"); carpeta && *carpeta) return carpeta;
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / "tarvelo-kiosko" / "registro";
#endif
}

// The file first: a sink that fails stops the sinks after it for that line, and standard error is
// the one that fails when a Windows program has no console.
spdlog::logger* crearRegistro() {
  std::vector<spdlog::sink_ptr> destinos;
  try {
    const std::filesystem::path carpeta = carpetaRegistro();
    if (!carpeta.empty()) {
      std::filesystem::create_directories(carpeta);
#if !defined(_WIN32)
      std::filesystem::permissions(carpeta, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
#endif
      auto archivo = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((carpeta / "kiosko.log").native(),
                                                                            kTamanoArchivo, kArchivosViejos);
      archivo->set_pattern("%Y-%m-%d %H:%M:%S.%e %-7l [%P] %v");
      destinos.push_back(std::move(archivo));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "No se pudo abrir el archivo de registro: %s\n", e.what());
  }
  auto consola = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  consola->set_pattern("%v");
  destinos.push_back(std::move(consola));

  auto* registro = new spdlog::logger("tarvelo", destinos.begin(), destinos.end());
  registro->set_level(spdlog::level::info);
  // Each line reaches the disk at once: the lines are few, and the last ones before a crash are
  // the ones support needs.
  registro->flush_on(spdlog::level::info);
  // A failing sink is not the kiosk's failure; nothing is said about it anywhere.
  registro->set_error_handler([](const std::string&) {});
  return registro;
}

spdlog::logger& registroDelProceso() {
  // Made once, at the first line, and kept until the process ends (never destroyed: lines written
  // while other libraries unload still find it).
  static spdlog::logger* registro = crearRegistro();
  return *registro;
}

spdlog::level::level_enum nivelDe(NivelRegistro nivel) {
  switch (nivel) {
    case NivelRegistro::info: return spdlog::level::info;
    case NivelRegistro::aviso: return spdlog::level::warn;
    case NivelRegistro::error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

}  // namespace

void registrar(NivelRegistro nivel, const char* formato, ...) {
  std::va_list argumentos;
  va_start(argumentos, formato);
  std::va_list copia;
  va_copy(copia, argumentos);
  const int largo = std::vsnprintf(nullptr, 0, formato, copia);
  va_end(copia);
  std::string texto;
  if (largo > 0) {
    texto.resize(static_cast<std::size_t>(largo) + 1);
    std::vsnprintf(texto.data(), texto.size(), formato, argumentos);
    texto.resize(static_cast<std::size_t>(largo));
  }
  va_end(argumentos);
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
  try {
    registroDelProceso().log(nivelDe(nivel), spdlog::string_view_t(texto.data(), texto.size()));
  } catch (...) {
    // Not even a log line may end the kiosk.
  }
}

void marcarArranque(const char* paso) {
#if defined(_WIN32)
  static const bool activo = _wgetenv(L"TARVELO_MEDIR_ARRANQUE") != nullptr;
#else
  static const bool activo = std::getenv("TARVELO_MEDIR_ARRANQUE") != nullptr;
#endif
  if (activo && paso) escribirLineaArranque(paso);
}

}  // namespace tarvelo
