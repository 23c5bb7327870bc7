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

void MixAxes(Platform& p, const int32_t (&axisInputs)[6], KinematicsHost& host) {
  if (!p.flags.linked)
    return;
  const double before = PoseSum(p.pose);
  p.pose = PoseForAxes(p.settings.inputLimits, axisInputs, p.axisFullScale);
  if (std::fabs(PoseSum(p.pose) - before) > 0.01)
    SolvePose(p, host);
}

} // namespace tavo
