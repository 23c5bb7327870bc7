// The 25 ms mixing step: host axis values to the platform pose.
#pragma once

#include <cstdint>

#include "kinematics/kinematics_host.h"
#include "kinematics/platform.h"

namespace tavo {

// pose[i] = -(axis[i] * inputLimits[i]) / fullScale for every axis (the
// sway pose is scaled by Surge_Limit and the surge pose by Sway_Limit, as the
// two arrays list them).
PlatformPose PoseForAxes(const int16_t (&inputLimits)[6], const int32_t (&axisInputs)[6],
                         double fullScale);

// Whether any of the six values of a differs from b by more than 0.01.
bool PoseMoved(const PlatformPose& a, const PlatformPose& b);

// What one mixing tick did, for the session record.
struct MixTick {
  bool solved = false;   // the pose had moved and was solved
  bool accepted = false; // that solve accepted it
  bool frameSent = false;
  // The status line's text after a refused solve: the solve's last refusal
  // text, or the earlier text it left standing (a latched crossing keeps
  // its own text while the step, servo and reach tests stay quiet).
  char status[96] = {};
  double servoAngle[6] = {0, 0, 0, 0, 0, 0}; // handed to the frame step (frameSent)
  // With the motion limits on: the accepted step stopped short of the
  // host's pose, having gone this fraction of the way from the last
  // accepted pose; and the arm-angle evaluations the plan took.
  bool limited = false;
  double fraction = 1.0;
  int angleSolves = 0;
  // The tick clock (microseconds) the tick was mixed at: the motion limits
  // time their steps by it, and a record's replay gives it back to them.
  long long clockUs = 0;
};

// The pose of the host's axis values; solves when any value of it differs by
// more than 0.01 from the pose the last solve was handed. Does nothing while
// the link is off. With tick, the solve's verdict, status text and frame
// are noted there as well. With a motion limit on (Servo_Speed_Limit,
// Servo_Accel_Limit) the platform moves toward that pose by the step the
// limits allow (motion_limits.h) and solves while it is not there. A tick
// that solves nothing sends the accepted pose's frame again while
// p.flags.frameOwed says the board lacks it.
void MixAxes(Platform& p, const int32_t (&axisInputs)[6], KinematicsHost& host,
             MixTick* tick = nullptr);

} // namespace tavo
