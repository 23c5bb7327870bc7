// Servo commands and the 14-byte frame to the controller board.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/numeric.h"
#include "settings/platform_settings.h"

namespace tavo {

constexpr int kFrameBytes = 14;
using ServoFrame = std::array<uint8_t, kFrameBytes>;

// Frame order Servo1..Servo6 is slot order 2, 3, 4, 5, 0, 1.
static constexpr const int (&kFrameSlot)[6] = kServoSlot;

constexpr int32_t kCommandCap = 32730; // highest command for a positive angle
constexpr int32_t kCommandFloor = 35;  // lowest command for an angle <= 0
constexpr int32_t kFeedbackCentre = 16383;

// The servo command for an arm angle (radians) with one slot's calibration:
// linear on each side of the centre, +-80 degrees at the calibrated ends,
// held within kCommandFloor..kCommandCap on both sides.
int32_t ServoCommandForAngle(double angle, int32_t centre, int32_t positiveEnd,
                             int32_t negativeEnd);
// The command for one slot of six servo angles (radians, slot order).
int32_t ServoCommand(const double (&servoAngle)[6], const PlatformSettings& s, int slot);

struct FrameValues {
  int32_t commands[6]; // frame order
  int32_t feedback[6]; // command - 16383, frame order
  ServoFrame frame;
};

// Commands, feedback values and frame bytes of six servo angles (radians,
// slot order) with the settings' calibration and inversion.
FrameValues BuildFrame(const double (&servoAngle)[6], const PlatformSettings& s);
// The same for a whole solved state that carries its angles in
// solution.servoAngle and its settings beside them.
template <class Solved> FrameValues BuildFrame(const Solved& solved) {
  return BuildFrame(solved.solution.servoAngle, solved.settings);
}

// A command at an end of the working range: kCommandFloor or kCommandCap,
// where the range holds any command the calibration would put beyond it.
// Such a servo no longer follows the pose in that direction.
inline bool CommandAtRangeEnd(int32_t command) {
  return command <= kCommandFloor || command >= kCommandCap;
}
// Which servos (frame order, Servo1 first) sit at an end of the working range.
std::array<bool, 6> ServosAtRangeEnd(const int32_t (&commands)[6]);
// The status text that names them: "Servo3 at its end (35)", or for several
// "Servo1, Servo4 at their ends (35, 32730)"; empty when none is.
std::string RangeEndText(const int32_t (&commands)[6]);

// The frame's bytes as upper-case hex pairs separated by single blanks.
std::string FrameHex(const uint8_t* bytes, size_t count);
inline std::string FrameHex(const ServoFrame& frame) {
  return FrameHex(frame.data(), frame.size());
}

// A servo command back to its arm angle in degrees with one slot's
// calibration (for the board's side): linear on each side of the centre,
// 80 degrees at the calibrated ends.
double AngleOfCommand(int32_t command, const PlatformSettings& s, int slot);

// Decodes a frame's wire values back into commands (for the board's side).
// False when the header is not "AB".
bool DecodeFrame(const uint8_t* bytes, bool inverted, int32_t (&commands)[6]);

} // namespace tavo
