// tavo-solve: checks a platform design before it is built. Reads a settings
// file in the plug-in's format, prepares the geometry as the panel does at
// start-up, and solves poses one after another as the plug-in would.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "controller/servo_frame.h"
#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"
#include "settings/profile_file.h"
#include "settings/settings_file.h"

namespace {

// Goes to standard output with exit code 0 for --help, and to standard error with exit code 2
// after an argument that is not understood.
const char kUsage[] = "usage: tavo-solve [--settings FILE] [--json] [--bypass-step] [--invert]\n"
                      "                  [--range] [--optimise] [--write-settings FILE]\n"
                      "                  [--simulation] [POSES_FILE]\n"
                      "Poses, one per line: yaw pitch roll (degrees) sway surge heave (cm).\n"
                      "Without POSES_FILE the poses come from standard input (unless only\n"
                      "--range or --optimise is asked for).\n"
                      "--write-settings writes the settings (the built-in ones, or those read\n"
                      "with --settings) as a complete settings file; --simulation sets\n"
                      "SW_Simulation in it.\n";

// Keeps the last status text; the clock is the process's own.
class ToolHost : public tavo::SilentHost {
public:
  // Keeps a copy, so the text can still be reported after the solve has returned and whatever
  // buffer it came from is gone.
  void SetStatus(const char* text) override { status = text; }
  // Messages go to standard error to keep them out of the pose reports on standard output.
  void ShowMessage(const char* text, const char* caption) override {
    std::fprintf(stderr, "%s: %s\n", caption, text);
  }
  // Milliseconds since this host was constructed, from a clock that does not jump when the system
  // time is changed.
  long Clock() override {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start_)
                                 .count());
  }
  void Sleep(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  std::string status;

private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The paths point into argv, which lasts as long as main, so nothing is copied or freed. A null
// path means that the option was not given.
struct Options {
  const char* settingsPath = nullptr;
  const char* posesPath = nullptr;
  bool json = false;
  bool bypassStep = false;
  bool invert = false;
  bool range = false;
  bool optimise = false;
  bool simulation = false;
  const char* writePath = nullptr;
};

// JSON has no NaN, so such a value becomes null; the plain text report shows the same word.
std::string Number(double v, int decimals) {
  if (std::isnan(v))
    return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Escapes only quotes and backslashes, so it suits one-line texts without control characters.
std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

// Calls value(i) for the six indices and joins the results, as "[1.0000,2.0000,...]" for JSON or
// "1.0000 2.0000 ..." for plain text.
template <typename F> std::string List(F value, bool json, int decimals = 4) {
  std::string out = json ? "[" : "";
  for (int i = 0; i < 6; ++i) {
    if (i)
      out += json ? "," : " ";
    out += Number(value(i), decimals);
  }
  return json ? out + "]" : out;
}

// Must run before the next solve, because it reads the solution from p and builds the servo frame
// from it. The frame is built and shown only for an accepted pose; for a refused one its values
// stay zero and are not printed. In JSON each pose is one object on its own line.
void Report(const tavo::Platform& p, const double (&pose)[6], bool accepted,
            const std::string& status, bool json) {
  const double toDeg = 180 / tavo::kPi;
  const auto& sol = p.solution;
  const std::string poseList = List([&](int i) { return pose[i]; }, json, 6);
  const std::string angles = List([&](int i) { return sol.servoAngle[i] * toDeg; }, json);
  const std::string knees = List([&](int i) { return tavo::KneeAngle(sol, i); }, json);
  const std::string legs = List([&](int i) { return sol.legLength[i]; }, json);
  tavo::FrameValues frame{};
  if (accepted)
    frame = tavo::BuildFrame(p);
  const std::string commands = List([&](int i) { return double(frame.commands[i]); }, json, 0);
  const std::string feedback = List([&](int i) { return double(frame.feedback[i]); }, json, 0);
  if (json) {
    std::printf("{\"pose\":%s,\"accepted\":%s,\"status\":%s,\"servoAngleDeg\":%s,"
                "\"kneeAngleDeg\":%s,\"legLength\":%s",
                poseList.c_str(), accepted ? "true" : "false", JsonText(status).c_str(),
                angles.c_str(), knees.c_str(), legs.c_str());
    if (accepted)
      std::printf(",\"commands\":%s,\"feedback\":%s,\"frame\":\"%s\"", commands.c_str(),
                  feedback.c_str(), tavo::FrameHex(frame.frame).c_str());
    std::printf("}\n");
    return;
  }
  std::printf("pose %s: %s (%s)\n", poseList.c_str(), accepted ? "accepted" : "refused",
              status.c_str());
  std::printf("  servo angle deg (slot 0-5): %s\n", angles.c_str());
  std::printf("  knee angle deg (slot 0-5):  %s\n", knees.c_str());
  std::printf("  leg length cm (slot 0-5):   %s\n", legs.c_str());
  if (accepted) {
    // These columns go by servo number while the lists above go by slot, so they do not line up:
    // slot 0 is Servo5, and Servo1 is slot 2.
    std::printf("  commands (Servo1-6):        %s\n", commands.c_str());
    std::printf("  feedback (Servo1-6):        %s\n", feedback.c_str());
    std::printf("  frame:                      %s\n", tavo::FrameHex(frame.frame).c_str());
  }
}

// Six finite numbers, or an error text.
bool ParsePose(const std::string& line, double (&pose)[6], std::string& error) {
  // strtod skips leading blanks and leaves end at the first character it did not use, so end == p
  // means that no number was there. "1 2 3 x" fails with "found 3". On failure pose may be partly
  // filled, and the caller must not use it.
  const char* p = line.c_str();
  for (int i = 0; i < 6; ++i) {
    char* end = nullptr;
    errno = 0;
    pose[i] = std::strtod(p, &end);
    if (end == p) {
      error = "expected six numbers (yaw pitch roll sway surge heave), found " + std::to_string(i);
      return false;
    }
    // strtod accepts "nan" and "inf" and returns infinity for a value like 1e999, so all of these
    // are stopped here.
    if (!std::isfinite(pose[i])) {
      error = "value " + std::to_string(i + 1) + " is not a finite number";
      return false;
    }
    p = end;
  }
  // The carriage return is allowed because getline leaves it on lines that end in CR LF. Anything
  // else after the sixth value, even a "#" remark, is an error.
  while (*p == ' ' || *p == '\t' || *p == '\r')
    ++p;
  if (*p) {
    error = "more than six values";
    return false;
  }
  return true;
}

// Solves all lines on the same p, so their order matters: the step test compares a pose with the
// state left by earlier solves. A malformed line is skipped without touching p. The result counts
// malformed lines only, not refused poses. Blank and "#" lines still advance the number, so
// messages match the file.
int SolvePoses(tavo::Platform& p, ToolHost& host, std::istream& in, const Options& o) {
  int errors = 0;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#')
      continue;
    double pose[6];
    std::string error;
    if (!ParsePose(line, pose, error)) {
      std::fprintf(stderr, "tavo-solve: line %d: %s\n", number, error.c_str());
      ++errors;
      continue;
    }
    for (int i = 0; i < 6; ++i)
      p.pose[i] = pose[i];
    // Set before every solve, so that no value left by an earlier --optimise or --range run
    // decides the step test.
    p.flags.bypassStepCheck = o.bypassStep;
    const bool accepted = tavo::SolvePose(p, host);
    Report(p, pose, accepted, host.status, o.json);
  }
  return errors;
}

} // namespace

// Works in a fixed order on one platform: settings, command-line overrides, writing the file,
// design ratios, optimise, range, poses. Exit code 2 means a bad argument or a file that could not
// be used, 1 that some pose lines were malformed, and 0 anything else, refused poses included.
int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    // An option that needs a value matches only when another argument follows, so a trailing
    // --settings ends up as an unknown argument, as does a second poses file.
    const std::string arg = argv[i];
    if (arg == "--settings" && i + 1 < argc)
      o.settingsPath = argv[++i];
    else if (arg == "--json")
      o.json = true;
    else if (arg == "--bypass-step")
      o.bypassStep = true;
    else if (arg == "--invert")
      o.invert = true;
    else if (arg == "--range")
      o.range = true;
    else if (arg == "--optimise")
      o.optimise = true;
    else if (arg == "--simulation")
      o.simulation = true;
    else if (arg == "--write-settings" && i + 1 < argc)
      o.writePath = argv[++i];
    else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg[0] != '-' && !o.posesPath)
      o.posesPath = argv[i];
    else {
      std::fprintf(stderr, "tavo-solve: unknown argument %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }

  tavo::Platform p;
  ToolHost host;
  tavo::DeriveGeometry(p);
  if (o.settingsPath) {
    // Checked before reading, since nothing returned by ReadSettings is looked at here and a
    // mistyped path would go unnoticed.
    if (!tavo::SettingsFileHasContent(o.settingsPath)) {
      std::fprintf(stderr, "tavo-solve: cannot read settings file %s (missing or empty)\n",
                   o.settingsPath);
      return 2;
    }
    tavo::ProfileFile backend;
    tavo::CIni ini(backend);
    ini.SetPathName(o.settingsPath);
    tavo::ReadSettings(ini, p.settings);
  }
  // The overrides come after the file is read, so they win over it, and before the write below, so
  // they end up in the written file.
  if (o.invert)
    p.settings.Invert_Servo_Values = 1;
  if (o.simulation)
    p.settings.SW_Simulation = 1;
  if (o.writePath) {
    // The old file is removed so that the content check below cannot pass on leftovers from an
    // earlier run. Settings read from the same path are already in memory by now.
    std::remove(o.writePath);
    tavo::ProfileFile backend;
    tavo::CIni ini(backend);
    ini.SetPathName(o.writePath);
    tavo::WriteSettings(ini, p.settings);
    if (!tavo::SettingsFileHasContent(o.writePath)) {
      std::fprintf(stderr, "tavo-solve: cannot write settings file %s\n", o.writePath);
      return 2;
    }
    std::printf("settings written to %s\n", o.writePath);
    if (!o.posesPath && !o.range && !o.optimise)
      return 0;
  }
  // Needs the final settings, and has to come before the steps below, which all work on this
  // geometry.
  tavo::ApplyDesignRatios(p);

  if (o.optimise) {
    // What this changes in p carries over to the range report and the poses. A file from
    // --write-settings is already written and keeps the earlier offsets.
    tavo::OnOptimise(p, host);
    std::printf("optimise: %s\nheaveOffset %.1f surgeOffset %.1f\n", host.status.c_str(),
                static_cast<double>(p.settings.heaveOffset),
                static_cast<double>(p.settings.surgeOffset));
  }
  if (o.range) {
    tavo::CentrePlatform(p, host);
    const tavo::RangeReport r = tavo::MeasureRange(p, host);
    const char* names[3] = {"yaw", "pitch", "roll"};
    for (int k = 0; k < 3; ++k)
      std::printf("%s: refused at %g and %g degrees\n", names[k], r.axis[k].lo, r.axis[k].hi);
    std::printf("score: %g\n", r.score);
  }
  // Returns here so that a run asked only for a report does not sit waiting for poses on standard
  // input.
  if ((o.range || o.optimise) && !o.posesPath)
    return 0;

  int errors = 0;
  if (o.posesPath) {
    std::ifstream in(o.posesPath);
    if (!in) {
      std::fprintf(stderr, "tavo-solve: cannot open poses file %s\n", o.posesPath);
      return 2;
    }
    errors = SolvePoses(p, host, in, o);
  } else {
    errors = SolvePoses(p, host, std::cin, o);
  }
  return errors ? 1 : 0;
}
