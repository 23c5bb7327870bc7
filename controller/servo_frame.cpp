/*
 * Turns six arm angles into servo commands and the 14-byte frame, and frames and commands back
 * again. BuildFrame works in frame order and looks up each servo's angle and calibration through
 * kFrameSlot, so angles and settings are in slot order while commands, feedback and range-end
 * flags are in frame order. All functions work on their arguments alone.
 */
#include "controller/servo_frame.h"

#include <cstdio>

namespace tavo {

namespace {

// Commands outside 35..32730 would not survive the doubling into 16 wire
// bits: a reversed calibration end would send a servo to its far end.
int32_t ClampToWorkingRange(int32_t command) {
  return command > kCommandCap ? kCommandCap : command < kCommandFloor ? kCommandFloor : command;
}

} // namespace

int32_t ServoCommandForAngle(double angle, int32_t centre, int32_t positiveEnd,
                             int32_t negativeEnd) {
  // The fraction is 1 at 80 degrees. With centre 16000 and positive end 24000, 40 degrees gives
  // 0.5 and a command of about 20000.
  const double fraction = (angle * 180) / (kPi * 80); // of 80 degrees
  if (angle > 0) {
    const int32_t span = static_cast<int32_t>(positiveEnd) - centre;
    return ClampToWorkingRange(TruncateToInt32(fraction * span + centre));
  }
  const int32_t span = static_cast<int32_t>(negativeEnd) - centre;
  // Fraction and span are both negative in the usual case: at -40 degrees with negative end 8000,
  // 16000 - (-0.5 * -8000) gives about 12000.
  return ClampToWorkingRange(TruncateToInt32(centre - fraction * span));
}

int32_t ServoCommand(const double (&servoAngle)[6], const PlatformSettings& s, int slot) {
  return ServoCommandForAngle(servoAngle[slot], s.servoCentre[slot], s.servoPositiveEnd[slot],
                              s.servoNegativeEnd[slot]);
}

FrameValues BuildFrame(const double (&servoAngle)[6], const PlatformSettings& s) {
  FrameValues v{};
  // Inversion negates the doubled value modulo 65536: command 16383 goes out as 0x7FFE normally
  // and as 0x8002 inverted.
  const int32_t factor = s.Invert_Servo_Values == 1 ? -2 : 2;
  v.frame[0] = 0x41;
  v.frame[1] = 0x42;
  for (int k = 0; k < 6; ++k) {
    v.commands[k] = ServoCommand(servoAngle, s, kFrameSlot[k]);
    v.feedback[k] = v.commands[k] - kFeedbackCentre;
    // 32-bit product, low 16 bits on the wire, high byte first.
    const uint32_t wire = static_cast<uint32_t>(v.commands[k]) * static_cast<uint32_t>(factor);
    v.frame[2 + 2 * k] = static_cast<uint8_t>((wire >> 8) & 0xFF);
    v.frame[3 + 2 * k] = static_cast<uint8_t>(wire & 0xFF);
  }
  return v;
}

std::array<bool, 6> ServosAtRangeEnd(const int32_t (&commands)[6]) {
  std::array<bool, 6> atEnd{};
  for (int k = 0; k < 6; ++k)
    atEnd[k] = CommandAtRangeEnd(commands[k]);
  return atEnd;
}

std::string RangeEndText(const int32_t (&commands)[6]) {
  const std::array<bool, 6> atEnd = ServosAtRangeEnd(commands);
  std::string names, values;
  int count = 0;
  for (int k = 0; k < 6; ++k) {
    if (!atEnd[k])
      continue;
    // The post-increment leaves the separator out before the first name only.
    const char* separator = count++ ? ", " : "";
    names += separator + std::string("Servo") + std::to_string(k + 1);
    values += separator + std::to_string(commands[k]);
  }
  if (count == 0)
    return "";
  return names + (count == 1 ? " at its end (" : " at their ends (") + values + ")";
}

std::string FrameHex(const uint8_t* bytes, size_t count) {
  std::string hex;
  // Room for a blank, two hex digits and the terminating zero.
  char pair[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
    hex += pair;
  }
  return hex;
}

bool DecodeFrame(const uint8_t* bytes, bool inverted, int32_t (&commands)[6]) {
  // The caller must supply all 14 bytes, as no length is passed; on a wrong header commands stays
  // unchanged.
  if (bytes[0] != 0x41 || bytes[1] != 0x42)
    return false;
  for (int k = 0; k < 6; ++k) {
    const uint32_t wire = (static_cast<uint32_t>(bytes[2 + 2 * k]) << 8) | bytes[3 + 2 * k];
    // Undoes the negation: 0x10000 - 0x8002 is 0x7FFE, and half of that is 16383. The mask keeps a
    // wire value of 0 at 0.
    const uint32_t doubled = inverted ? (0x10000u - wire) & 0xFFFFu : wire;
    commands[k] = static_cast<int32_t>(doubled / 2);
  }
  return true;
}

double AngleOfCommand(int32_t command, const PlatformSettings& s, int slot) {
  const double centre = s.servoCentre[slot];
  const double end = command > centre ? s.servoPositiveEnd[slot] : s.servoNegativeEnd[slot];
  // Without this a side with no calibrated span would divide by zero.
  if (end == centre)
    return 0.0;
  // Below the centre both differences are normally negative and their ratio positive, so the sign
  // is put back: centre 16000, end 8000 and command 12000 give -40.
  return 80.0 * (command - centre) / (end - centre) * (command > centre ? 1 : -1);
}

} // namespace tavo
