#include "plugin/axis_mixing.h"

#include <cmath>

#include "kinematics/solve.h"

namespace tavo {
namespace {

double PoseSum(const PlatformPose& pose) {
  double sum = 0.0;
  for (int i = 0; i < 6; ++i)
    sum += pose[i];
  return sum;
}

} // namespace

void MixAxes(Platform& p, const int32_t (&axisInputs)[6], KinematicsHost& host) {
  if (!p.flags.linked)
    return;
  const double before = PoseSum(p.pose);
  for (int i = 0; i < 6; ++i)
    p.pose[i] =
        -((static_cast<double>(axisInputs[i]) * static_cast<double>(p.settings.inputLimits[i])) /
          p.axisFullScale);
  if (std::fabs(PoseSum(p.pose) - before) > 0.01)
    SolvePose(p, host);
}

} // namespace tavo
