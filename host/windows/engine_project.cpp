#include "engine_project.h"

EngineProject::EngineProject(const std::wstring& base_directory)
    : assets_path_(base_directory + L"\\vorell_assets"),
      icu_data_path_(base_directory + L"\\icudtl.dat"),
      aot_library_path_(base_directory + L"\\app.so") {}

VorellEngineRef EngineProject::CreateEngine() const {
  std::vector<const char*> argv;
  argv.reserve(entrypoint_arguments_.size());
  for (const std::string& argument : entrypoint_arguments_) argv.push_back(argument.c_str());

  VorellEngineProperties properties{};
  properties.assets_path = assets_path_.c_str();
  properties.icu_data_path = icu_data_path_.c_str();
  properties.aot_library_path = aot_library_path_.c_str();
  properties.dart_entrypoint = entrypoint_.c_str();
  properties.dart_entrypoint_argc = static_cast<int>(argv.size());
  properties.dart_entrypoint_argv = argv.empty() ? nullptr : argv.data();
  properties.gpu_preference = gpu_preference_;
  properties.ui_thread_policy = ui_thread_policy_;
  properties.reserved = reserved_;
  return VorellEngineCreate(&properties);
}
