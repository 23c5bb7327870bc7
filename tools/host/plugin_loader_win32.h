// The host's side of the plug-in boundary: load the library and bind the
// ten exports by name, as the host does. Used by the host stand-in and the
// Wine tests.
#pragma once

#include <cstdint>
#include <string>
#include <windows.h>

namespace tavo {

struct PluginExports {
  void (*InitDLL)() = nullptr;
  // The three record functions, in the pointer form of their by-value
  // return: storage in, its address out.
  void* (*GetType)(void*) = nullptr;
  void* (*GetInterfaceIO)(void*) = nullptr;
  void* (*GetInput)(void*) = nullptr;
  int32_t (*IsConnected)() = nullptr;
  int32_t (*SetOutput)(uint32_t, uint32_t) = nullptr;
  int32_t (*SetVirtualOutput)(uint32_t, uint32_t) = nullptr;
  int32_t (*ExecuteVirtual)() = nullptr;
  void (*EnableThread)(unsigned char) = nullptr;
  void (*OpenSettingsDialog)() = nullptr;
};

// Loads the plug-in (path in UTF-8) and binds every export. On failure the
// library is released again and error names the failing call and its error
// code, and says in words what it means.
HMODULE LoadPlugin(const std::string& path, PluginExports& exports, std::string& error);

// "LoadLibrary(PATH) failed, error 126: the plug-in file is missing": the
// failing load of path with the system's error code, and what it means.
std::string LoadFailureText(const std::string& path, unsigned long error);

} // namespace tavo
