// What a drive asked of the servos: each arm's peak speed and change of
// speed, the ticks a motion limit held the platform back, and how far the
// platform lagged behind the host's pose. From the ticks of a session record
// (or of a replay that makes such ticks).
#pragma once

#include <vector>

#include "kinematics/platform.h"
#include "plugin/session_record.h"

namespace tavo {

struct MotionFigures {
  double speedLimit = 0.0; // Servo_Speed_Limit in use (held within its range), deg/s (0: off)
  double accelLimit = 0.0; // Servo_Accel_Limit in use, deg/s^2 (0: off)
  size_t limitedTicks = 0;
  double limitedShare = 0.0;
  // At the board: from the commands of the frames that went out.
  double peakSpeed[6] = {}; // deg/s, Servo1 to Servo6
  double peakAccel[6] = {}; // deg/s^2
  double lagP50Ms = 0.0;    // behind the host's pose, over every tick
  double lagP99Ms = 0.0;
};

// start is the panel's start-up state with the record's settings; the arm
// angles of every accepted pose are solved again from it. intensities are
// those the record was made with.
MotionFigures MotionFiguresOf(const Platform& start, const int16_t (&intensities)[6],
                              const std::vector<SessionTick>& ticks);

} // namespace tavo
