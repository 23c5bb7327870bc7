/*
 * Solves one pose on a completely reset Platform, with a SilentHost, so neither earlier state nor
 * a display takes part.
 */
#include "kinematics/fresh_solve.h"

#include "kinematics/geometry.h"
#include "kinematics/solve.h"

namespace tavo {

bool SolveFromScratch(const PlatformSettings& settings, const PlatformPose& pose, Platform& p) {
  p = Platform();
  p.settings = settings;
  DeriveGeometry(p);
  // Must follow DeriveGeometry, which overwrites the anchors unscaled.
  ApplyDesignRatios(p);
  p.pose = pose;
  SilentHost host;
  p.flags.bypassStepCheck = true;
  const bool accepted = SolvePose(p, host);
  p.flags.bypassStepCheck = false;
  return accepted;
}

} // namespace tavo
