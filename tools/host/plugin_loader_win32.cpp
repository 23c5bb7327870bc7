/*
 * Loads the plug-in library, fills a table of function pointers from its exports, and puts a
 * failed load into words. LoadPlugin either returns the module with the whole table bound or
 * releases it and returns null with an error. LoadFailureText combines the system's error code
 * with a look at the path itself, because the code alone does not tell the cases apart.
 */
#include "tools/host/plugin_loader_win32.h"

#include "settings/wide_path_win32.h"

namespace tavo {
namespace {

template <typename F> bool Bind(HMODULE module, const char* name, F* out, std::string& error) {
  *out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  // Keeps the first failure only: with several exports absent, error names the earliest one bound.
  if (!*out && error.empty())
    error =
        std::string("GetProcAddress(") + name + ") failed, error " + std::to_string(GetLastError());
  return *out != nullptr;
}

} // namespace

std::string LoadFailureText(const std::string& path, unsigned long error) {
  const std::string failed = "LoadLibrary(" + path + ") failed, error " + std::to_string(error);
  // The system says "module" for the plug-in and for any library it needs
  // alike; which one is missing decides what the user does.
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  const bool notFound = error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
                        error == ERROR_PATH_NOT_FOUND;
  // The order of the tests matters. Code 126 with no file at the path ends here; the same code
  // with the file present falls through to the missing library below.
  if (attributes == INVALID_FILE_ATTRIBUTES && notFound)
    return failed + ": the plug-in file is missing";
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return failed + ": that is a folder, not the plug-in file";
  if (error == ERROR_MOD_NOT_FOUND)
    return failed + ": a library the plug-in needs is missing";
  if (error == ERROR_BAD_EXE_FORMAT)
    return failed + ": the file is not a plug-in for this program (a 32-bit host needs the 32-bit "
                    "InterfacePlug.dll, a 64-bit one the 64-bit build)";
  const std::string reason = SystemErrorText(error);
  // A result of just "error N" adds nothing to the text, which already ends in that number.
  return reason == "error " + std::to_string(error) ? failed : failed + ": " + reason;
}

HMODULE LoadPlugin(const std::string& path, PluginExports& e, std::string& error) {
  // Bind writes only into an empty error, so text left from an earlier call would hide the new
  // failure.
  error.clear();
  // Wide: a host folder of any name is found.
  HMODULE module = LoadLibraryW(WidePath(path).c_str());
  if (!module) {
    error = LoadFailureText(path, GetLastError());
    return nullptr;
  }
  bool ok = Bind(module, "InitDLL", &e.InitDLL, error);
  // &= does not short-circuit, so each pointer is set, to null where the export is absent.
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
    // Pointers already bound into e dangle from here on; a caller that gets null must not call
    // them.
    FreeLibrary(module);
    return nullptr;
  }
  return module;
}

} // namespace tavo
