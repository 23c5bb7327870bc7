// The workspace picture of tavo-solve --plot: one SVG document.
#pragma once

#include <string>

#include "kinematics/platform.h"
#include "tools/solve/workspace.h"

namespace tavo {

struct WorkspacePicture {
  const Platform* rest = nullptr; // the start-up state: design, settings, rest pose
  // The picture's title; two pictures side by side need two.
  std::string title = "Reachable workspace of the platform";
  // The deflection each pose slot should reach either way, drawn dashed
  // (degrees, cm), and what it is: the host's full deflection at the
  // intensities, or the goal the run was given.
  double marks[6] = {};
  std::string marksName = "host's full deflection";
  std::string marksSource = "the input limits";
  PitchRollMap pitchRoll;
  AxisStrip strips[4]; // yaw, sway, surge, heave
  AxisWalk walks[6];   // the range report's walks, pose slot order
  std::string version;
};

std::string WorkspaceSvg(const WorkspacePicture& picture);

} // namespace tavo
