#include "controller/controller_link_win32.h"

#include "controller/port_enum_win32.h"
#include "controller/serial_port_win32.h"

namespace tavo {

DetectionResult DetectOnThisMachine(std::vector<unsigned>& portNumbers,
                                    std::vector<std::string>& portDescriptions) {
  const std::vector<SSerInfo> candidates = CandidatePorts(portNumbers, portDescriptions);
  PortAccess access;
  access.open = [](const std::string& path, uint32_t baud) -> void* {
    HANDLE h = OpenComPort(path, baud);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
  };
  access.queryId = [](void* port) { return QueryControllerId(static_cast<HANDLE>(port)); };
  access.close = [](void* port) { CloseHandle(static_cast<HANDLE>(port)); };
  return DetectOnPorts(candidates, access);
}

} // namespace tavo
