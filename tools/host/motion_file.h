// Motion files of tavo-host --run: one line per host update, six numbers
// from -1 to 1 (yaw pitch roll sway surge heave, each a fraction of full
// deflection); '#' starts a comment line, blank lines are skipped.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "kinematics/platform.h"

namespace tavo {

using MotionLine = std::array<double, 6>;

// Reads the whole file; on failure returns false with an error that names
// the file and the line.
bool ReadMotionFile(const std::string& path, std::vector<MotionLine>& lines, std::string& error);
// The same from a file already open (path names it in the errors): where
// the caller opens files by their wide names.
bool ReadMotionLines(std::FILE* file, const std::string& path, std::vector<MotionLine>& lines,
                     std::string& error);

// The pose the plug-in's mixing step makes of one line: the line as host
// axis values, stored as axis inputs, scaled by the input limits.
PlatformPose PoseForMotionLine(const Platform& p, const MotionLine& line);

struct MotionCheck {
  size_t accepted = 0;
  size_t refused = 0;
  size_t firstRefusedLine = 0; // 1-based among the motion lines; 0: none
  std::string firstReason;     // the solve's status text for that line
};

// Plays the lines through the plug-in's kinematics the way a session does.
// p is as InitDLL leaves it: geometry derived, then the settings read. From
// the state the panel's start-up makes of it (anchors scaled, one solve, the
// walk to the centre, the hardware started) every line becomes a pose and is
// solved in turn.
MotionCheck CheckMotion(Platform& p, const std::vector<MotionLine>& lines);

} // namespace tavo
