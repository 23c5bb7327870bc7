// Controller detection: every candidate port at 250000 then 230400 baud,
// asked for its identity; the first board that answers "ZR6600CTRL" stays
// open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controller/serial_info.h"

namespace tavo {

constexpr const char* kControllerIdentity = "ZR6600CTRL";
constexpr uint32_t kDetectionBauds[2] = {250000, 230400};
constexpr uint8_t kIdentityRequest[3] = {0x52, 0x51, 0x4D}; // "RQM"
constexpr size_t kIdentityAnswerBytes = 17;

// An answer names the board when its first ten characters are the identity
// (case-sensitive; a shorter answer never does).
bool IsControllerAnswer(const std::string& answer);

// The 17-byte answer as text, up to its first zero byte.
std::string AnswerText(const uint8_t* bytes, size_t count);

// What detection needs of the serial ports. A port is an opaque handle;
// nullptr means it could not be opened.
struct PortAccess {
  std::function<void*(const std::string& devicePath, uint32_t baud)> open;
  std::function<std::string(void* port)> queryId;
  std::function<void(void* port)> close;
};

struct DetectionResult {
  std::vector<DetectedController> controllers; // at most one
  void* port = nullptr;                        // the board's open port
};

DetectionResult DetectOnPorts(const std::vector<SSerInfo>& candidates, const PortAccess& access);

} // namespace tavo
