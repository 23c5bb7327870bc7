#include "plugin/axis_mixing.h"

#include <cmath>

#include "kinematics/solve.h"

namespace tavo {

PlatformPose PoseForAxes(const int16_t (&inputLimits)[6], const int32_t (&axisInputs)[6],
                         double fullScale) {
  PlatformPose pose;
  for (int i = 0; i < 6; ++i)
    pose[i] =
        -((static_cast<double>(axisInputs[i]) * static_cast<double>(inputLimits[i])) / fullScale);
  return pose;
}

bool PoseMoved(const PlatformPose& a, const PlatformPose& b) {
  for (int i = 0; i < 6; ++i)
    if (std::fabs(a[i] - b[i]) > 0.01)
      return true;
  return false;
}

// Each value is compared on its own, and against the pose last solved rather
// than the previous tick's: axes that move while their sum stays, and a slow
// motion of less than 0.01 a tick, still reach the platform.
void MixAxes(Platform& p, const int32_t (&axisInputs)[6], KinematicsHost& host) {
  if (!p.flags.linked)
    return;
  p.pose = PoseForAxes(p.settings.inputLimits, axisInputs, p.axisFullScale);
  if (PoseMoved(p.pose, p.solvedPose))
    SolvePose(p, host);
}

} // namespace tavo
