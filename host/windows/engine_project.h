// What the engine is started from: the module and its assets in the data folder, and the arguments
// of the module's entry point.
#ifndef TARVELO_HOST_ENGINE_PROJECT_H
#define TARVELO_HOST_ENGINE_PROJECT_H

#include <cstdint>
#include <string>
#include <vector>

#include "vorell/motor.h"

class EngineProject {
public:
  // base_directory holds "vorell_assets", "icudtl.dat" and the module "app.so". Relative paths are
  // resolved by the engine against the program's folder.
  explicit EngineProject(const std::wstring& base_directory);

  const std::wstring& assets_path() const { return assets_path_; }
  const std::wstring& icu_data_path() const { return icu_data_path_; }
  const std::wstring& aot_library_path() const { return aot_library_path_; }
  const std::string& entrypoint() const { return entrypoint_; }
  const std::vector<std::string>& entrypoint_arguments() const { return entrypoint_arguments_; }

  void set_entrypoint_arguments(std::vector<std::string> arguments) {
    entrypoint_arguments_ = std::move(arguments);
  }

  // Creates the engine; null when it cannot be made.
  VorellEngineRef CreateEngine() const;

private:
  std::wstring assets_path_;
  std::wstring icu_data_path_;
  std::wstring aot_library_path_;
  std::string entrypoint_;  // empty: the module's default entry point
  std::vector<std::string> entrypoint_arguments_;
  int32_t gpu_preference_ = 0;  // the engine's defaults
  int32_t ui_thread_policy_ = 0;
  int32_t reserved_ = 0;
};

#endif  // TARVELO_HOST_ENGINE_PROJECT_H
