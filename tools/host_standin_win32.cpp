// tavo-host: a stand-in for the motion-simulation host. It loads the
// plug-in the way the host does (from the "Interfaceplugins" folder beside
// its own executable, unless --plugin names a file), initialises it, prints
// what the host sees and feeds axis values.
//
//   tavo-host [--plugin FILE] [--no-init] [--axes V0,V1,V2,V3,V4,V5]
//             [--virtual] [--hold MS]
//
// Axis values are the host's unsigned 32-bit values (centre 0x80000000),
// decimal or 0x-hexadecimal. --virtual stages them with SetVirtualOutput and
// applies them with ExecuteVirtual. --hold keeps the plug-in loaded for MS
// milliseconds before unloading it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

#include "plugin/host_records.h"
#include "tools/plugin_loader_win32.h"

namespace {

std::string DefaultPluginPath() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, n);
  dir = dir.substr(0, dir.find_last_of('\\') + 1);
  return dir + "Interfaceplugins\\InterfacePlug.dll";
}

bool ParseAxes(const char *text, std::vector<uint32_t> &out) {
  out.clear();
  const char *p = text;
  while (*p) {
    char *end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 0);
    if (end == p || v > 0xFFFFFFFFull)
      return false;
    out.push_back(static_cast<uint32_t>(v));
    p = *end == ',' ? end + 1 : end;
    if (*end && *end != ',')
      return false;
  }
  return out.size() == 6;
}

void PrintIdentity(const tavo::PluginExports &e) {
  unsigned char type[64];
  std::memset(type, 0, sizeof type);
  e.GetType(type);
  std::printf("interface: %s\nplug-in: %s\n", reinterpret_cast<char *>(type),
              reinterpret_cast<char *>(type + 11));
  std::printf("connected: %d\n", e.IsConnected());

  tavo::InterfaceIO io;
  e.GetInterfaceIO(&io);
  std::printf("outputs: %u\ninputs: %u\n", io.outputCount, io.inputCount);
  for (int i = 0; i < 6; ++i) {
    const char *name = reinterpret_cast<const char *>(static_cast<uintptr_t>(io.outputNames[i]));
    std::printf("axis %d: %s\n", i, name ? name : "(none)");
  }
}

} // namespace

int main(int argc, char **argv) {
  std::string plugin = DefaultPluginPath();
  bool init = true;
  bool useVirtual = false;
  DWORD holdMs = 0;
  std::vector<uint32_t> axes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plugin" && i + 1 < argc) {
      plugin = argv[++i];
    } else if (arg == "--no-init") {
      init = false;
    } else if (arg == "--virtual") {
      useVirtual = true;
    } else if (arg == "--hold" && i + 1 < argc) {
      holdMs = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--axes" && i + 1 < argc) {
      if (!ParseAxes(argv[++i], axes)) {
        std::fprintf(stderr, "tavo-host: --axes takes six values separated by commas\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: tavo-host [--plugin FILE] [--no-init] [--axes V0,..,V5] "
                           "[--virtual] [--hold MS]\n");
      return 2;
    }
  }

  tavo::PluginExports e;
  std::string error;
  HMODULE module = tavo::LoadPlugin(plugin, e, error);
  if (!module) {
    std::fprintf(stderr, "tavo-host: cannot use the plug-in: %s\n", error.c_str());
    return 1;
  }
  if (init)
    e.InitDLL();
  PrintIdentity(e);
  std::fflush(stdout);

  if (!axes.empty()) {
    int32_t result = 0;
    for (uint32_t i = 0; i < 6; ++i)
      result = useVirtual ? e.SetVirtualOutput(i, axes[i]) : e.SetOutput(i, axes[i]);
    if (useVirtual)
      result = e.ExecuteVirtual();
    std::printf("fed: %d\n", result);
  }
  if (holdMs > 0)
    Sleep(holdMs);
  FreeLibrary(module);
  std::printf("unloaded\n");
  return 0;
}
