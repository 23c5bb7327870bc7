#include "tools/host/plugin_loader_win32.h"

namespace tavo {
namespace {

template <typename F> bool Bind(HMODULE module, const char* name, F* out, std::string& error) {
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!*out && error.empty())
    error =
        std::string("GetProcAddress(") + name + ") failed, error " + std::to_string(GetLastError());
  return *out != nullptr;
}

} // namespace

HMODULE LoadPlugin(const std::string& path, PluginExports& e, std::string& error) {
  error.clear();
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    error = "LoadLibrary(" + path + ") failed, error " + std::to_string(GetLastError());
    return nullptr;
  }
  bool ok = Bind(module, "InitDLL", &e.InitDLL, error);
  ok &= Bind(module, "GetType", &e.GetType, error);
  ok &= Bind(module, "GetInterfaceIO", &e.GetInterfaceIO, error);
  ok &= Bind(module, "GetInput", &e.GetInput, error);
  ok &= Bind(module, "IsConnected", &e.IsConnected, error);
  ok &= Bind(module, "SetOutput", &e.SetOutput, error);
  ok &= Bind(module, "SetVirtualOutput", &e.SetVirtualOutput, error);
  ok &= Bind(module, "ExecuteVirtual", &e.ExecuteVirtual, error);
  ok &= Bind(module, "EnableThread", &e.EnableThread, error);
  ok &= Bind(module, "OpenSettingsDialog", &e.OpenSettingsDialog, error);
  if (!ok) {
    FreeLibrary(module);
    return nullptr;
  }
  return module;
}

} // namespace tavo
