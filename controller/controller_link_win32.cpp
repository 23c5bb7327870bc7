#include "controller/controller_link_win32.h"

#include "controller/port_enum_win32.h"
#include "controller/serial_port_win32.h"
#include "settings/os_failure_win32.h"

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
  access.close = [](void* port) {
    if (!CloseHandle(static_cast<HANDLE>(port)))
      RecordOsFailure("CloseHandle");
  };
  return DetectOnPorts(candidates, access);
}

DetectionResult ControllerLink::Detect(std::vector<unsigned>& portNumbers,
                                       std::vector<std::string>& portDescriptions) {
  Close();
  DetectionResult found = DetectOnThisMachine(portNumbers, portDescriptions);
  port_ = static_cast<HANDLE>(found.port);
  return found;
}

bool ControllerLink::WriteFrame(const uint8_t* bytes, size_t count) {
  if (!port_)
    return false;
  return WritePortBytes(port_, bytes, count);
}

void ControllerLink::Close() {
  if (!port_)
    return;
  if (!CloseHandle(port_))
    RecordOsFailure("CloseHandle");
  port_ = nullptr;
}

} // namespace tavo
