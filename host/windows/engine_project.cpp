/*
 * Turns the data folder's path and the stored arguments into the properties that
 * VorellEngineCreate takes; VorellWindow calls CreateEngine on its own copy of the project.
 */
#include "engine_project.h"

EngineProject::EngineProject(const std::wstring& base_directory)
    : assets_path_(base_directory + L"\\vorell_assets"),
      icu_data_path_(base_directory + L"\\icudtl.dat"),
      module_path_(base_directory + L"\\app.so") {}

VorellEngineRef EngineProject::CreateEngine() const {
  std::vector<const char*> argv;
  argv.reserve(entry_point_arguments_.size());
  // The pointers lead into entry_point_arguments_, so that vector must not change before
  // VorellEngineCreate returns; argv itself ends with this call.
  for (const std::string& argument : entry_point_arguments_) argv.push_back(argument.c_str());

  VorellEngineProperties properties{};
  properties.assets_path = assets_path_.c_str();
  properties.icu_data_path = icu_data_path_.c_str();
  properties.module_path = module_path_.c_str();
  properties.entry_point = entry_point_.c_str();
  properties.entry_point_argc = static_cast<int>(argv.size());
  properties.entry_point_argv = argv.empty() ? nullptr : argv.data();
  for (int i = 0; i < 3; ++i) properties.reserved_options[i] = reserved_options_[i];
  return VorellEngineCreate(&properties);
}
