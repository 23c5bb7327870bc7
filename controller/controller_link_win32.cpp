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

namespace {

constexpr DWORD kReopenIntervalMs = 1000;

// Bytes waiting in the port's output queue; 0 when the driver does not tell
// (a pseudo-terminal under Wine always says 0).
size_t PendingOutput(HANDLE port) {
  DWORD errors = 0;
  COMSTAT status{};
  return ClearCommError(port, &errors, &status) ? status.cbOutQue : 0;
}

} // namespace

DetectionResult ControllerLink::Detect(std::vector<unsigned>& portNumbers,
                                       std::vector<std::string>& portDescriptions) {
  Close();
  DetectionResult found = DetectOnThisMachine(portNumbers, portDescriptions);
  port_ = static_cast<HANDLE>(found.port);
  board_ = found.controllers.empty() ? DetectedController() : found.controllers[0];
  lost_ = false;
  failure_.clear();
  queue_.Restart(GetTickCount());
  return found;
}

bool ControllerLink::WriteFrame(const uint8_t* bytes, size_t count) {
  if (!port_ && !(lost_ && Reopen())) {
    if (failure_.empty())
      failure_ = "no port open";
    return false;
  }
  if (!queue_.BoardReads(PendingOutput(port_), GetTickCount())) {
    failure_ = queue_.StallText();
    return false;
  }
  if (WritePortBytes(port_, bytes, count)) {
    queue_.Written(count);
    failure_.clear();
    return true;
  }
  failure_ = OsFailureText(LastOsFailure());
  Close();
  lost_ = true;
  lastReopen_ = GetTickCount();
  return false;
}

std::string ControllerLink::WriteFailure() const {
  return board_.portName.empty() ? failure_ : "on " + board_.portName + ": " + failure_;
}

bool ControllerLink::Reopen() {
  if (board_.devicePath.empty() || GetTickCount() - lastReopen_ < kReopenIntervalMs)
    return false;
  lastReopen_ = GetTickCount();
  // One attempt: the control thread must not wait for a board that is away.
  HANDLE h = OpenComPort(board_.devicePath, board_.baud, 1, true);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  port_ = h;
  lost_ = false;
  queue_.Restart(GetTickCount());
  return true;
}

void ControllerLink::Close() {
  lost_ = false;
  if (!port_)
    return;
  if (!CloseHandle(port_))
    RecordOsFailure("CloseHandle");
  port_ = nullptr;
}

} // namespace tavo
