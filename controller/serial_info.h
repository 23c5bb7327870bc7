// Records of serial port enumeration and controller detection.
#pragma once

#include <cstdint>
#include <string>

namespace tavo {

// One serial port found by enumeration.
struct SSerInfo {
  std::string devicePath;   // what OpenComPort is given
  std::string portName;     // COM3
  std::string friendlyName; // for display
  int32_t usbDevice = 0;
  std::string description; // display name without a trailing "(COMn)"
};

// The detected controller board.
struct DetectedController {
  void* handle = nullptr; // the open port on which the board answered
  uint32_t baud = 0;      // the rate at which it answered
  std::string portName;
  std::string devicePath;
  std::string friendlyName;
  std::string statusText; // the board's answer, " on ", portName
};

} // namespace tavo
