// The 25 ms mixing step: host axis values to the platform pose.
#pragma once

#include <cstdint>

#include "kinematics/kinematics_host.h"
#include "kinematics/platform.h"

namespace tavo {

// pose[i] = -(axis[i] * inputLimits[i]) / axisFullScale for every axis
// (the sway pose is scaled by Surge_Limit and the surge pose by Sway_Limit,
// as the two arrays list them); solves when the sum of the pose moved by
// more than 0.01. Does nothing while the link is off.
void MixAxes(Platform& p, const int32_t (&axisInputs)[6], KinematicsHost& host);

} // namespace tavo
