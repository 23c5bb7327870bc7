#include "kinematics/fresh_solve.h"

#include "kinematics/geometry.h"
#include "kinematics/solve.h"

namespace tavo {

bool SolveFromScratch(const PlatformSettings& settings, const PlatformPose& pose, Platform& p) {
  p = Platform();
  p.settings = settings;
  DeriveGeometry(p);
  ApplyDesignRatios(p);
  p.pose = pose;
  SilentHost host;
  p.flags.bypassStepCheck = true;
  const bool accepted = SolvePose(p, host);
  p.flags.bypassStepCheck = false;
  return accepted;
}

PlatformPose PoseForAxes(const PlatformSettings& settings, const int32_t (&axisInputs)[6]) {
  PlatformPose pose;
  for (int i = 0; i < 6; ++i)
    pose[i] =
        -((static_cast<double>(axisInputs[i]) * static_cast<double>(settings.inputLimits[i])) /
          2147483646.0);
  return pose;
}

} // namespace tavo
