// tavo-register-port: registers a serial port device of the class "Ports"
// (or removes one port's, or them all), so that the plug-in's port enumeration finds a port
// that Wine maps to a device, as it would find a real one on Windows.
//
//   tavo-register-port add COMn [DESCRIPTION]
//   tavo-register-port remove COMn
//   tavo-register-port remove-all
//   tavo-register-port --version
#include <cstdio>
#include <string>

#include "tavo_version.h"
#include "tools/common/guarded_main.h"
#include "tools/host/port_registry_win32.h"

static int Main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "add" && (argc == 3 || argc == 4)) {
    std::string error;
    if (!tavo::RegisterPortDevice(argv[2], argc == 4 ? argv[3] : "", error)) {
      std::fprintf(stderr, "tavo-register-port: %s\n", error.c_str());
      return 1;
    }
    std::printf("registered %s\n", argv[2]);
    return 0;
  }
  if (verb == "--version" && argc == 2) {
    std::printf("tavo-register-port %s\n", TAVO_VERSION);
    return 0;
  }
  if (verb == "remove" && argc == 3) {
    const int removed = tavo::RemovePortDevicesNamed(argv[2]);
    if (removed == 0) {
      std::fprintf(stderr, "tavo-register-port: no port device named %s\n", argv[2]);
      return 1;
    }
    std::printf("removed %s\n", argv[2]);
    return 0;
  }
  if (verb == "remove-all" && argc == 2) {
    std::printf("removed %d port devices\n", tavo::RemovePortDevices());
    return 0;
  }
  std::fprintf(stderr, "usage: tavo-register-port add COMn [DESCRIPTION]\n"
                       "       tavo-register-port remove COMn\n"
                       "       tavo-register-port remove-all\n"
                       "       tavo-register-port --version\n");
  return 2;
}

int main(int argc, char** argv) {
  return tavo::RunGuarded("tavo-register-port", Main, argc, argv);
}
