// A pose solved from scratch: the geometry prepared as the panel's start-up
// prepares it, the pose solved without the step test. What the plug-in sends
// for a pose once it has been accepted, whatever came before.
#pragma once

#include "kinematics/platform.h"

namespace tavo {

// Fills p from the settings and solves the pose; true when accepted.
bool SolveFromScratch(const PlatformSettings& settings, const PlatformPose& pose, Platform& p);

} // namespace tavo
