/*
 * Ties port listing, detection and the frame rules to one Win32 serial handle. Detect closes what
 * was open, keeps the handle and record of the board it found and starts frames_; WriteFrame then
 * hands this object to frames_, which calls back into the port methods to query, write, close and
 * reopen that handle. board_ outlives the handle, so a reopening uses the path and baud rate that
 * detection settled on.
 */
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
    // DetectOnPorts tests for null, and INVALID_HANDLE_VALUE is not null: passed on as it is, a
    // failed open would be queried like an open port.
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
  // Without a board the record is reset, and its empty devicePath makes OpenPort refuse.
  board_ = found.controllers.empty() ? DetectedController() : found.controllers[0];
  if (port_)
    frames_.Start(GetTickCount());
  return found;
}

FrameOutcome ControllerLink::WriteFrame(const uint8_t* bytes, size_t count) {
  return frames_.Write(*this, bytes, count);
}

std::string ControllerLink::WriteFailure() const {
  return board_.portName.empty() ? frames_.Failure()
                                 : "on " + board_.portName + ": " + frames_.Failure();
}

void ControllerLink::Close() {
  // Stop also forgets an owed tail and makes later writes return before any probe, so nothing
  // reopens the port. ClosePort alone leaves frames_ running, and a later probe may open it again.
  frames_.Stop();
  ClosePort();
}

void ControllerLink::ClosePort() {
  if (!port_)
    return;
  if (!CloseHandle(port_))
    RecordOsFailure("CloseHandle");
  // Null is what PortOpen reports as closed, and it keeps a second ClosePort from closing the same
  // handle twice.
  port_ = nullptr;
}

bool ControllerLink::OpenPort() {
  if (board_.devicePath.empty())
    return false;
  // One attempt: the control thread must not wait for a board that is away.
  HANDLE h = OpenComPort(board_.devicePath, board_.baud, 1);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  port_ = h;
  return true;
}

bool ControllerLink::PendingOutput(size_t& bytes) {
  DWORD errors = 0;
  COMSTAT status{};
  // False only makes FrameLink go without its queue checks for this frame; it does not count as a
  // failed write.
  if (!ClearCommError(port_, &errors, &status))
    return false;
  // A pseudo-terminal under Wine always says 0: there a full line shows
  // only as a short write.
  bytes = status.cbOutQue;
  return true;
}

bool ControllerLink::Write(const uint8_t* bytes, size_t count, size_t& written) {
  return WritePortBytesCounted(port_, bytes, count, written);
}

void ControllerLink::PurgeInput() {
  PurgePortInput(port_);
}

std::string ControllerLink::ReadIdentityAnswer() {
  return ReadControllerId(port_);
}

std::string ControllerLink::CallFailure() {
  return OsFailureText(LastOsFailure());
}

} // namespace tavo
