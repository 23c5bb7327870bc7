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

// The pose of the host's axis values; solves when the sum of the pose moved
// by more than 0.01. Does nothing while the link is off.
void MixAxes(Platform& p, const int32_t (&axisInputs)[6], KinematicsHost& host);

} // namespace tavo
