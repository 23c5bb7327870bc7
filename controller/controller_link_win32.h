// The link to the controller board through the Win32 API: detection on this
// machine's serial ports, and the one owner of the board's open port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

#include "controller/detection.h"

namespace tavo {

// Enumerates the ports (filling the class method's outputs) and probes them
// for the board; the board's port stays open in the result.
DetectionResult DetectOnThisMachine(std::vector<unsigned>& portNumbers,
                                    std::vector<std::string>& portDescriptions);

// Owns the open port to the controller board (hComPort): opened by detection,
// written by the frame step, closed at the control thread's shutdown. Used
// on one thread at a time: detection on the host's thread before the control
// thread starts, everything else on the control thread.
class ControllerLink {
public:
  ControllerLink() = default;
  ~ControllerLink() { Close(); }
  ControllerLink(const ControllerLink&) = delete;
  ControllerLink& operator=(const ControllerLink&) = delete;

  // Runs detection; a board that answers keeps its port open here.
  DetectionResult Detect(std::vector<unsigned>& portNumbers,
                         std::vector<std::string>& portDescriptions);
  bool IsOpen() const { return port_ != nullptr; }
  // One synchronous write of a frame; false when no port is open or the
  // write failed (the failing call is recorded).
  bool WriteFrame(const uint8_t* bytes, size_t count);
  // Closes the port if one is open.
  void Close();

private:
  HANDLE port_ = nullptr; // null when none is open
};

} // namespace tavo
