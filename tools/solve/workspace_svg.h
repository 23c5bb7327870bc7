// The workspace picture of tavo-solve --plot: one SVG document.
#pragma once

#include <string>

#include "kinematics/platform.h"
#include "tools/solve/workspace.h"

namespace tavo {

struct WorkspacePicture {
  const Platform* rest = nullptr; // the start-up state: design, settings, rest pose
  PitchRollMap pitchRoll;
  AxisStrip strips[4]; // yaw, sway, surge, heave
  AxisWalk walks[6];   // the range report's walks, pose slot order
  std::string version;
};

std::string WorkspaceSvg(const WorkspacePicture& picture);

} // namespace tavo
