/*
 * Parses text into lines of six fractions and tries them out on a platform model. ReadMotionFile
 * opens and closes the file around ReadMotionLines, which stops at the first bad line. CheckMotion
 * takes the parsed lines, turns them one by one into poses through PoseForMotionLine and solves
 * them in order on the one Platform. StatusHost stands in for the host there, so a refusal's
 * reason can be read back.
 */
#include "tools/host/motion_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kinematics/geometry.h"
#include "kinematics/kinematics_host.h"
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"
#include "plugin/axis_mixing.h"
#include "plugin/host_records.h"

namespace tavo {

namespace {

// Keeps the solve's last status text; shows and sends nothing.
class StatusHost : public SilentHost {
public:
  void SetStatus(const char* text) override { status = text; }
  std::string status;
};

// The longest line a motion file may hold, its line end included.
constexpr int kMotionLineBuffer = 512;

// fgets filled text with a whole line: it ends in a line end, or the file
// ends after it.
bool WholeLine(const char* text, std::FILE* f) {
  const size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == '\n')
    return true;
  // A full buffer without a line end may still be the file's last line, so one character is read
  // ahead and put back if there is one.
  const int next = std::fgetc(f);
  if (next == EOF)
    return true;
  std::ungetc(next, f);
  return false;
}

bool OnlySpaceLeft(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
    ++p;
  return *p == '\0';
}

} // namespace

bool ReadMotionFile(const std::string& path, std::vector<MotionLine>& lines, std::string& error) {
  lines.clear();
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) {
    error = "cannot open motion file " + path;
    return false;
  }
  const bool ok = ReadMotionLines(f, path, lines, error);
  std::fclose(f);
  return ok;
}

bool ReadMotionLines(std::FILE* f, const std::string& path, std::vector<MotionLine>& lines,
                     std::string& error) {
  lines.clear();
  char text[kMotionLineBuffer];
  bool ok = true;
  for (int number = 1; ok && std::fgets(text, sizeof text, f); ++number) {
    if (!WholeLine(text, f)) {
      // 510 is the 512 of the buffer less the line end and the terminating zero.
      error = path + " line " + std::to_string(number) + ": longer than " +
              std::to_string(kMotionLineBuffer - 2) + " characters";
      ok = false;
      break;
    }
    const char* p = text;
    while (*p == ' ' || *p == '\t')
      ++p;
    // Skipped lines still advance number, so errors give the line as an editor counts it.
    if (*p == '#' || *p == '\n' || *p == '\r' || *p == '\0')
      continue;
    MotionLine line{};
    for (double& v : line) {
      char* end = nullptr;
      v = std::strtod(p, &end);
      // strtod leaves end at p when no number is left, as after the fifth of five. The negated
      // range test also refuses NaN, which fails both comparisons.
      if (end == p || !(v >= -1.0 && v <= 1.0)) {
        error = path + " line " + std::to_string(number) + ": expected six numbers from -1 to 1";
        ok = false;
        break;
      }
      p = end;
    }
    if (ok && !OnlySpaceLeft(p)) {
      error = path + " line " + std::to_string(number) + ": more than six numbers";
      ok = false;
    }
    // After a failure, lines keeps what was read before the bad line.
    if (ok)
      lines.push_back(line);
  }
  return ok;
}

PlatformPose PoseForMotionLine(const Platform& p, const MotionLine& line) {
  int32_t inputs[6];
  for (size_t i = 0; i < 6; ++i)
    inputs[i] = EncodeAxisValue(HostAxisValue(line[i]));
  return PoseForAxes(p.settings.inputLimits, inputs, p.axisFullScale);
}

MotionCheck CheckMotion(Platform& p, const std::vector<MotionLine>& lines) {
  StatusHost host;
  ApplyDesignRatios(p);
  SolvePose(p, host);
  UnstuckPlatform(p, host);
  if (!p.flags.hardwareRunning)
    OnRunHardware(p, host);
  MotionCheck check;
  for (size_t n = 0; n < lines.size(); ++n) {
    p.pose = PoseForMotionLine(p, lines[n]);
    // The first reason must be copied at once, since a later solve may overwrite host.status.
    if (SolvePose(p, host)) {
      ++check.accepted;
    } else if (++check.refused == 1) {
      check.firstRefusedLine = n + 1;
      check.firstReason = host.status;
    }
  }
  return check;
}

} // namespace tavo
