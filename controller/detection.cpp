/*
 * Searches the candidates in order, each at every detection baud rate, and stops at the first port
 * that answers as the board. Handles that were opened but gave another answer are closed on the
 * way. With no match the result has a null port and no controllers.
 */
#include "controller/detection.h"

#include <cstring>

namespace tavo {

bool IsControllerAnswer(const std::string& answer) {
  // Text after the tenth character is ignored, so "ZR6600CTRL-2" passes as well.
  return answer.size() >= 10 && answer.compare(0, 10, kControllerIdentity) == 0;
}

std::string AnswerText(const uint8_t* bytes, size_t count) {
  const void* nul = std::memchr(bytes, 0, count);
  const size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) : count;
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

DetectionResult DetectOnPorts(const std::vector<SSerInfo>& candidates, const PortAccess& access) {
  DetectionResult result;
  for (const SSerInfo& candidate : candidates) {
    DetectedController record;
    record.portName = candidate.portName;
    record.devicePath = candidate.devicePath;
    record.friendlyName = candidate.friendlyName;
    for (uint32_t baud : kDetectionBauds) {
      record.handle = access.open(candidate.devicePath, baud);
      if (!record.handle)
        continue;
      record.statusText = access.queryId(record.handle);
      if (IsControllerAnswer(record.statusText)) {
        record.baud = baud;
        // The port name is added only after the answer has been checked.
        record.statusText += " on " + candidate.portName;
        // The record pushed next carries the same handle: it is one open port, to be closed once.
        result.port = record.handle;
        result.controllers.push_back(record);
        return result;
      }
      access.close(record.handle);
      record.handle = nullptr;
    }
  }
  return result;
}

} // namespace tavo
