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
  const std::wstring& module_path() const { return module_path_; }
  const std::string& entry_point() const { return entry_point_; }
  const std::vector<std::string>& entry_point_arguments() const { return entry_point_arguments_; }

  void set_entry_point_arguments(std::vector<std::string> arguments) { entry_point_arguments_ = std::move(arguments); }

  // Creates the engine; null when it cannot be made.
  VorellEngineRef CreateEngine() const;

private:
  std::wstring assets_path_;
  std::wstring icu_data_path_;
  std::wstring module_path_;
  std::string entry_point_;  // empty: the module's default entry point
  std::vector<std::string> entry_point_arguments_;
  int32_t reserved_options_[3] = {0, 0, 0};  // the engine's defaults
};

#endif  // TARVELO_HOST_ENGINE_PROJECT_H
