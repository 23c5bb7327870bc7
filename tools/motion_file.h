// Motion files of tavo-host --run: one line per host update, six numbers
// from -1 to 1 (yaw pitch roll sway surge heave, each a fraction of full
// deflection); '#' starts a comment line, blank lines are skipped.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tavo {

using MotionLine = std::array<double, 6>;

// Reads the whole file; on failure returns false with an error that names
// the file and the line.
bool ReadMotionFile(const std::string& path, std::vector<MotionLine>& lines, std::string& error);

} // namespace tavo
