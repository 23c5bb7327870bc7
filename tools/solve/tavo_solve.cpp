// tavo-solve: checks a platform design before it is built. Reads a settings
// file in the plug-in's format, brings the platform into the state the
// panel's start-up leaves, and solves poses one after another as the
// plug-in would; reports the reachable range, searches the offsets, draws
// the workspace. Builds for Linux and for Windows.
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
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "controller/servo_frame.h"
#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"
#include "settings/profile_file.h"
#include "settings/servo_calibration.h"
#include "settings/settings_file.h"
#include "tavo_version.h"
#include "tools/common/guarded_main.h"
#include "tools/common/json_text.h"
#include "tools/common/output_file.h"
#include "tools/solve/design_search.h"
#include "tools/solve/session_report.h"
#include "tools/solve/workspace.h"
#include "tools/solve/workspace_svg.h"

namespace {

// Printed whole by --help. The defaults named here (60 seconds, seed 1, every core) are set in
// Options, and the exit statuses are the ones Main and its helpers return, so a change there needs
// a change here.
const char kUsage[] =
    "usage: tavo-solve [--settings FILE] [--json] [--bypass-step] [--invert]\n"
    "                  [--simulation] [--range] [--optimise] [--plot FILE.svg]\n"
    "                  [--threads N] [--write-settings FILE] [--version] [--help]\n"
    "                  [POSES_FILE]\n"
    "       tavo-solve --report RECORD [--settings FILE] [--json] [--plot FILE.svg]\n"
    "       tavo-solve --design --vary KEY=MIN:MAX [--vary ...] [--goal ...]\n"
    "                  [--seconds N | --budget N] [--seed N] [--settings FILE]\n"
    "                  [--write-settings OUT] [--plot OUT.svg] [--json]\n"
    "Checks a platform design before it is built. The platform starts as the\n"
    "plug-in's panel starts it: design scaled, rest pose solved. Then every pose\n"
    "(one a line: yaw pitch roll in degrees, sway surge heave in cm; # starts a\n"
    "comment) is solved as the plug-in solves a host pose, the step test against\n"
    "the previous accepted pose included, and its verdict, servo and knee-cap\n"
    "angles, leg lengths, servo commands and frame bytes are printed. Poses come\n"
    "from POSES_FILE, else from standard input (unless one of --range,\n"
    "--optimise, --plot or --write-settings is given).\n"
    "  --settings FILE        read the design and limits from a settings file\n"
    "                         (TAVOsetup.ini); without it the built-in design is\n"
    "                         used. A regular file or a pipe, read once.\n"
    "  --json                 print one JSON object a line instead of text\n"
    "  --bypass-step          leave out the step test, so every pose is judged on\n"
    "                         its own\n"
    "  --invert               as if \"Invert servo values\" were ticked\n"
    "  --simulation           set SW_Simulation (for --write-settings)\n"
    "  --range                the reach from the rest pose along each of the six\n"
    "                         axes (last accepted value on each side, and why the\n"
    "                         next step is refused), the range score, explained,\n"
    "                         and the reach score: the reach from rest (each last\n"
    "                         step halved to a 64th) over the goal, for each axis\n"
    "                         and direction; the score is the smallest of the\n"
    "                         twelve ratios, 1 or more reaching every full\n"
    "                         single-axis deflection, 0 when rest is refused\n"
    "  --optimise             search the heave and surge offsets with the best\n"
    "                         range score, as the panel's Optimise does; with\n"
    "                         --write-settings the offsets found are saved\n"
    "  --plot FILE.svg        draw the reachable workspace: a pitch x roll map at\n"
    "                         rest coloured by refusal reason, yaw, sway, surge and\n"
    "                         heave strips, and a top view of the design with the\n"
    "                         servo names; prints how many poses a second it judged\n"
    "  --threads N            threads for the --plot scan (default: every core)\n"
    "  --write-settings FILE  store the settings into FILE as the plug-in does:\n"
    "                         every key updated in place, other lines kept; a new\n"
    "                         file holds every key. Refused when FILE is not a\n"
    "                         regular file or is read-only.\n"
    "  --report RECORD        report on a session record of the plug-in (a CSV in\n"
    "                         the sessions folder beside the settings file,\n"
    "                         written with Session_Log=1): ticks, verdicts and\n"
    "                         refusals by reason, host deflection per axis, the\n"
    "                         longest refused stretch, and the intensities that\n"
    "                         would have kept refusals under 1 % of the ticks,\n"
    "                         found by replaying the host axes through the solve.\n"
    "                         Settings: --settings, else the TAVOsetup.ini beside\n"
    "                         the sessions folder. --plot draws the drive.\n"
    "  --design               search the design dimensions given by --vary for\n"
    "                         the highest reach score (see --range): a seeded\n"
    "                         differential evolution, then a compass search from\n"
    "                         its best. Prints the best values, the score and the\n"
    "                         reach per axis before and after; --write-settings\n"
    "                         writes the settings file with only the varied keys\n"
    "                         changed, --plot draws both workspaces side by side.\n"
    "                         A progress line goes to standard error.\n"
    "  --vary KEY=MIN:MAX     a key the search may change, within MIN..MAX:\n"
    "                         Servo_Arm_length, Platform_Height, Base_Ratio,\n"
    "                         Platform_Ratio, base-gap or platform-gap (the angle\n"
    "                         in degrees between the two anchors of a pair; the\n"
    "                         twelve coordinates of that table are rebuilt)\n"
    "  --goal AXIS=N,...      the deflection each axis should reach either way\n"
    "                         (yaw, pitch, roll in degrees; sway, surge, heave in\n"
    "                         cm); default: the host's full deflection at the\n"
    "                         file's intensities. An axis with 0 does not count.\n"
    "  --seconds N            stop the search after N seconds (default 60)\n"
    "  --budget N             stop after N candidates instead: the same seed and\n"
    "                         budget give the same design\n"
    "  --seed N               the search's seed (default 1)\n"
    "                         The record is a regular file of at most about\n"
    "                         100 MB.\n"
    "  --version              print the version and exit\n"
    "  --help                 print this text and exit\n"
    "Outputs (--plot, --write-settings) are written to FILE.tavo-tmp, then\n"
    "renamed over FILE; an output that is one of the files read is refused.\n"
    "Exit status: 0, 1 when a pose line could not be read, 2 for bad arguments\n"
    "or files.\n";

// What the command line asked for. The paths are borrowed pointers, not copies: they point into
// argv, and settingsPath may instead point into a string held by Main, so these must outlive the
// options. A null path means the option was not given.
struct Options {
  const char* settingsPath = nullptr;
  const char* posesPath = nullptr;
  const char* writePath = nullptr;
  const char* plotPath = nullptr;
  const char* reportPath = nullptr;
  bool json = false;
  bool bypassStep = false;
  bool invert = false;
  bool range = false;
  bool optimise = false;
  bool simulation = false;
  int threads = 0; // 0: every core
  // The design search
  bool design = false;
  // The order of the ranges matters: the search returns its best values in the same order, and the
  // reports pair the two by index.
  std::vector<tavo::DesignRange> vary;
  // Tells a goal given by --goal from the untouched default, which GoalOf replaces with the
  // intensities of the settings.
  bool goalGiven = false;
  tavo::ReachGoal goal;
  double seconds = 60.0;
  long budget = 0; // candidates; 0: stop on time
  unsigned seed = 1;
};

// A settings file is a few kilobytes; the plug-in refuses one this large.
constexpr size_t kMaxSettingsBytes = tavo::kProfileBound;

using tavo::JsonNumber;
using tavo::JsonText;
using tavo::TextNumber;

// Calls value with 0 to 5 and joins the six numbers: [1,2,...] for JSON, separated by spaces for
// text. The index may be a slot, an axis or a servo number; the caller's lambda decides which.
template <typename F> std::string List(F value, bool json, int decimals = 4) {
  std::string out = json ? "[" : "";
  for (int i = 0; i < 6; ++i) {
    if (i)
      out += json ? "," : " ";
    out += json ? JsonNumber(value(i), decimals) : TextNumber(value(i), decimals);
  }
  return json ? out + "]" : out;
}

// ---- files

bool StatPath(const char* path, struct stat* st, std::string* error) {
  // errno is read straight after the failed call, before another library call can change it.
  if (stat(path, st) == 0)
    return true;
  *error = std::strerror(errno);
  return false;
}

bool IsPipe(const struct stat& st) {
#ifdef S_ISFIFO
  // The platform may have no pipe type in its stat macros; there the other branch answers no, and
  // regular files remain the one accepted kind.
  return S_ISFIFO(st.st_mode);
#else
  (void)st;
  return false;
#endif
}

// The whole text of a settings file, read once: a regular file or a pipe;
// folders and devices (which may never end) are refused.
bool ReadSettingsText(const char* path, std::string* text, std::string* error) {
  // The type is looked up by path before the file is opened, so a device or a folder is turned
  // away without a read.
  struct stat st {};
  if (!StatPath(path, &st, error))
    return false;
  if (!S_ISREG(st.st_mode) && !IsPipe(st)) {
    *error = "not a regular file or a pipe";
    return false;
  }
  // Binary mode keeps the line ends as they are in the file; the design search writes this same
  // text out again with a few keys changed.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot be opened";
    return false;
  }
  char buffer[65536];
  // The last block is usually short, and read then reports failure although it delivered bytes.
  // The gcount test keeps them: a file of 70000 bytes arrives as 65536 and then 4464, and the next
  // round gets 0 and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text->append(buffer, static_cast<size_t>(in.gcount()));
    // Tested after each block, so an endless pipe is given up at most one block past the bound. A
    // text of exactly the bound is still accepted.
    if (text->size() > kMaxSettingsBytes) {
      *error = "larger than 1 MB, not a settings file";
      return false;
    }
  }
  if (text->empty()) {
    *error = "empty";
    return false;
  }
  return true;
}

// A file the tool may write: absent (it is created), or a regular file that
// is not read-only.
bool CheckWriteTarget(const char* path, std::string* error) {
  struct stat st {};
  // A path that does not exist is fine, as the write creates the file. The same error also stands
  // for a missing folder, which then shows up when the file is written.
  if (stat(path, &st) != 0) {
    if (errno == ENOENT)
      return true;
    *error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    return false;
  }
  // Looks at the owner's write bit. Whether the current user may really write is found out by the
  // write itself.
  if ((st.st_mode & S_IWUSR) == 0) {
    *error = "read-only";
    return false;
  }
  return true;
}

// The portable profile writer, noting whether any write failed.
class CheckedProfileFile : public tavo::ProfileFile {
public:
  // Passes the call on and returns its result unchanged, so callers see the usual behaviour; the
  // failure is noted on the side.
  bool Write(const std::string& path, const char* section, const char* key,
             const std::string& value) override {
    const bool ok = tavo::ProfileFile::Write(path, section, key, value);
    failed = failed || !ok;
    return ok;
  }
  bool Remove(const std::string& path, const char* section, const char* key) override {
    const bool ok = tavo::ProfileFile::Remove(path, section, key);
    failed = failed || !ok;
    return ok;
  }
  bool Commit(const std::string& path) override {
    const bool ok = tavo::ProfileFile::Commit(path);
    failed = failed || !ok;
    return ok;
  }
  // Once set it stays set: a later success does not clear it, so one look after a whole series of
  // writes is enough. One object therefore serves one output file.
  bool failed = false;
};

// The settings file may be the one read (its keys are updated in place);
// never the poses file. Written through a temporary copy of the old file.
bool WriteSettingsFile(const Options& o, const tavo::PlatformSettings& s, std::string* error) {
  // Gives a clear reason before a temporary file is made.
  if (!CheckWriteTarget(o.writePath, error))
    return false;
  // The poses file is passed as an input the output must not replace. The settings file is left
  // out of that list on purpose, because updating it in place is allowed.
  return tavo::WriteThroughTemporary(
      o.writePath, {o.posesPath ? o.posesPath : ""}, true,
      [&](const std::string& temporary, std::string& why) {
        CheckedProfileFile backend;
        tavo::CIni ini(backend);
        ini.SetPathName(temporary.c_str());
        tavo::WriteSettings(ini, s);
        // WriteSettings hands back no result here, so the flag of the backend is what tells
        // whether each key reached the file. Returning false with a reason reports the failure to
        // WriteThroughTemporary.
        if (backend.failed)
          why = "cannot be written";
        return !backend.failed;
      },
      *error);
}

// ---- reports

void ReportPose(const tavo::Platform& p, const double (&pose)[6], bool accepted,
                const std::string& status, bool json) {
  // The solution holds the servo angles in radians; the knee angles are printed as KneeAngle
  // returns them, without this factor.
  const double toDeg = 180 / tavo::kPi;
  const auto& sol = p.solution;
  // The pose is shown with 6 decimals and the results with 4, so the input can be recognised even
  // when it differs from its neighbour by little.
  const std::string poseList = List([&](int i) { return pose[i]; }, json, 6);
  const std::string angles = List([&](int i) { return sol.servoAngle[i] * toDeg; }, json);
  const std::string knees = List([&](int i) { return tavo::KneeAngle(sol, i); }, json);
  const std::string legs = List([&](int i) { return sol.legLength[i]; }, json);
  // Stays all zero for a refused pose. The two lists made from it below are then zeros as well,
  // and both output forms leave them out.
  tavo::FrameValues frame{};
  if (accepted)
    frame = tavo::BuildFrame(p);
  const std::string commands = List([&](int i) { return double(frame.commands[i]); }, json, 0);
  const std::string feedback = List([&](int i) { return double(frame.feedback[i]); }, json, 0);
  if (json) {
    // The calibration the commands were made with, Servo1 first.
    auto servoList = [&](const int32_t(&slots)[6]) {
      return List([&](int k) { return double(slots[tavo::kServoSlot[k]]); }, true, 0);
    };
    const std::string calibration = "{\"center\":" + servoList(p.settings.servoCentre) +
                                    ",\"positiveEnd\":" + servoList(p.settings.servoPositiveEnd) +
                                    ",\"negativeEnd\":" + servoList(p.settings.servoNegativeEnd) +
                                    "}";
    std::printf("{\"pose\":%s,\"accepted\":%s,\"status\":%s,\"servoAngleDeg\":%s,"
                "\"kneeAngleDeg\":%s,\"legLength\":%s",
                poseList.c_str(), accepted ? "true" : "false", JsonText(status).c_str(),
                angles.c_str(), knees.c_str(), legs.c_str());
    if (accepted)
      std::printf(",\"commands\":%s,\"feedback\":%s,\"frame\":\"%s\"", commands.c_str(),
                  feedback.c_str(), tavo::FrameHex(frame.frame).c_str());
    // Printed for refused poses too, unlike the commands and the frame, so the object needs its
    // closing brace here and not in the accepted branch.
    std::printf(",\"calibration\":%s}\n", calibration.c_str());
    return;
  }
  std::printf("pose %s: %s (%s)\n", poseList.c_str(), accepted ? "accepted" : "refused",
              status.c_str());
  std::printf("  servo angle deg (slot 0-5): %s\n", angles.c_str());
  if (!accepted)
    std::printf("    (the last accepted pose's: a refused pose moves no servo)\n");
  std::printf("  knee angle deg (slot 0-5):  %s\n", knees.c_str());
  std::printf("  leg length cm (slot 0-5):   %s\n", legs.c_str());
  // Commands and feedback are in servo order, whereas the angle and length lines above are in slot
  // order; the captions say which.
  if (accepted) {
    std::printf("  commands (Servo1-6):        %s\n", commands.c_str());
    std::printf("  feedback (Servo1-6):        %s\n", feedback.c_str());
    std::printf("  frame:                      %s\n", tavo::FrameHex(frame.frame).c_str());
  }
}

// Names on stderr each settings value that is not a number: the reading
// takes the built-in value, or the number the text starts with, instead.
void WarnUnreadableSettings(tavo::CIni& ini, const char* path) {
  for (const std::string& value : tavo::UnreadableSettings(ini))
    std::fprintf(stderr,
                 "tavo-solve: %s: %s is not a number; read as the plug-in reads it (the built-in "
                 "value, or the number the text starts with)\n",
                 path, value.c_str());
}

// What the search came to, in the tool's own words: the panel's status
// text names the surge offset "swayOffset", the tool names it surgeOffset.
std::string OptimiseOutcome(const std::string& status) {
  // rfind with start 0 can match at the very beginning only, so this is a test for a prefix. A
  // status with another beginning, such as a failure, is passed on unchanged.
  return status.rfind("heaveOffset=", 0) == 0 ? "offsets found" : status;
}

// Reads the offsets from the platform's settings, so it has to run after OnOptimise and before
// anything else changes them. The offsets are shown with one decimal in both forms.
void ReportOptimise(const tavo::Platform& p, const std::string& panelStatus, double seconds,
                    bool json) {
  const std::string status = OptimiseOutcome(panelStatus);
  const double heave = static_cast<double>(p.settings.heaveOffset);
  const double surge = static_cast<double>(p.settings.surgeOffset);
  if (json) {
    std::printf("{\"optimise\":{\"status\":%s,\"heaveOffset\":%s,\"surgeOffset\":%s,"
                "\"seconds\":%s}}\n",
                JsonText(status).c_str(), JsonNumber(heave, 1).c_str(),
                JsonNumber(surge, 1).c_str(), JsonNumber(seconds, 2).c_str());
    return;
  }
  std::printf("optimise: %s\nheaveOffset %.1f surgeOffset %.1f (%.1f s)\n", status.c_str(), heave,
              surge, seconds);
}

// One term of the range score: the width of an angle's range less its
// asymmetry about zero, from the first refused angles of 2-degree steps.
double ScoreTerm(const tavo::AxisRange& r) {
  // With lo -20 and hi 24 the term is 44 / 2 - 4 = 18; the even range -20 to 20 gives 20. A range
  // that lies on one side, 0 to 40, gives 20 - 40 = -20, so a term can be negative.
  return (r.hi - r.lo) * 0.5 - std::fabs(r.hi + r.lo);
}

// reach is finished JSON from ReachJson and goes in without quotes. Index 0 of each pair is the
// side below zero and index 1 the side above.
void ReportRangeJson(const tavo::AxisWalk (&walks)[6], const tavo::RangeReport& score,
                     const std::string& reach) {
  std::string axes;
  for (int k = 0; k < 6; ++k) {
    const tavo::AxisWalk& w = walks[k];
    const bool restRefused = w.refused[0] && w.firstRefused[0] == 0.0;
    auto side = [&](int s) { return restRefused ? "null" : JsonNumber(w.lastAccepted[s], 3); };
    // Both branches are finished JSON: a quoted, escaped text or the bare word null.
    auto reason = [&](int s) { return w.refused[s] ? JsonText(w.reason[s]) : "null"; };
    // firstRefused is null on a side without a refusal. The walk still holds a number there, but
    // it is how far the walk went, not a refused value, and readers of the JSON must not take it
    // for one.
    axes += std::string(k ? "," : "") + "{\"axis\":\"" + tavo::kPoseAxisNames[k] +
            "\",\"unit\":\"" + tavo::kPoseAxisUnits[k] + "\",\"step\":" + JsonNumber(w.step, 3) +
            ",\"lastAccepted\":[" + side(0) + "," + side(1) + "],\"firstRefused\":[" +
            (w.refused[0] ? JsonNumber(w.firstRefused[0], 3) : "null") + "," +
            (w.refused[1] ? JsonNumber(w.firstRefused[1], 3) : "null") + "],\"refusal\":[" +
            reason(0) + "," + reason(1) + "]}";
  }
  std::string terms;
  // The score is made of the first three axes, yaw, pitch and roll; the other three have walks but
  // no term.
  for (int k = 0; k < 3; ++k)
    terms += std::string(k ? "," : "") + "{\"axis\":\"" + tavo::kPoseAxisNames[k] +
             "\",\"lo\":" + JsonNumber(score.axis[k].lo, 3) +
             ",\"hi\":" + JsonNumber(score.axis[k].hi, 3) +
             ",\"term\":" + JsonNumber(ScoreTerm(score.axis[k]), 3) + "}";
  std::printf("{\"range\":{\"axes\":[%s],\"score\":%s,\"scoreTerms\":[%s],\"scoreRule\":%s,"
              "\"reach\":%s}}\n",
              axes.c_str(), JsonNumber(score.score, 3).c_str(), terms.c_str(),
              JsonText("sum over yaw, pitch and roll of (hi - lo) / 2 - |hi + lo|, hi and lo the "
                       "first refused angles of 2-degree steps from rest")
                  .c_str(),
              reach.c_str());
}

void ReportRangeText(const tavo::AxisWalk (&walks)[6], const tavo::RangeReport& score) {
  std::printf("reach from the rest pose (steps solved as the plug-in solves host poses, the "
              "step test included):\n");
  for (int k = 0; k < 6; ++k) {
    const tavo::AxisWalk& w = walks[k];
    std::printf("  %-6s ", tavo::kPoseAxisNames[k]);
    if (w.refused[0] && w.firstRefused[0] == 0.0) {
      std::printf("the rest pose itself is refused: %s\n", w.reason[0].c_str());
      continue;
    }
    // The signs are forced with %+g, so the lower and the upper end can be told apart even when
    // one of them is zero.
    std::printf("%+g .. %+g %s  (steps of %g %s;", w.lastAccepted[0], w.lastAccepted[1],
                tavo::kPoseAxisUnits[k], w.step, tavo::kPoseAxisUnits[k]);
    // Both sides share one bracket, the second after a comma. Without a refusal the printed number
    // is the end of the walk, so it reads "no refusal up to" instead of "refused at".
    for (int s = 0; s < 2; ++s) {
      if (w.refused[s])
        std::printf("%s refused at %+g: %s", s ? "," : "", w.firstRefused[s], w.reason[s].c_str());
      else
        std::printf("%s no refusal up to %+g", s ? "," : "", w.firstRefused[s]);
    }
    std::printf(")\n");
  }
  std::printf("score: %g = the sum over yaw, pitch and roll of (hi - lo)/2 - |hi + lo|,\n",
              score.score);
  std::printf("  hi and lo the first refused angles of 2-degree steps from rest:\n");
  for (int k = 0; k < 3; ++k)
    std::printf("  %-6s (%g - %g)/2 - |%g + %g| = %g\n", tavo::kPoseAxisNames[k], score.axis[k].hi,
                score.axis[k].lo, score.axis[k].hi, score.axis[k].lo, ScoreTerm(score.axis[k]));
  std::printf("  Wide ranges raise it, ranges lopsided about zero lower it; Optimise keeps the\n"
              "  heave and surge offsets that score highest.\n");
}

// The reason when the rest pose itself is refused (every walk starts
// there), else empty.
std::string RestRefusal(const tavo::AxisWalk (&walks)[6]) {
  // The test against exactly 0.0 is meant: a walk starts at zero, so a refusal at that value is
  // the rest pose itself, while a refusal after one step has a value other than zero. Callers take
  // an empty result as an accepted rest pose.
  for (const tavo::AxisWalk& w : walks)
    if (w.refused[0] && w.firstRefused[0] == 0.0)
      return w.reason[0];
  return "";
}

// The range of a design whose rest pose is refused: that, and no score.
void ReportRestRefused(const std::string& reason, bool json) {
  if (json)
    std::printf("{\"range\":{\"restRefused\":%s}}\n", JsonText(reason).c_str());
  else
    std::printf("the rest pose itself is refused (%s): this design has no reach to measure\n",
                reason.c_str());
}

// The host's full deflection asks for each axis up to its intensity either
// way (pose slot i takes intensity i: sway the Surge_Limit, surge the
// Sway_Limit); names each axis and direction the walk did not reach.
void ReportFullDeflection(const tavo::AxisWalk (&walks)[6], const int16_t (&inputLimits)[6]) {
  std::printf("the host's full deflection at this file's intensities:\n");
  // Counts axis and direction pairs, so one axis can add two. The underscore is there because
  // short is a keyword.
  int short_ = 0;
  for (int k = 0; k < 6; ++k) {
    // The sign of an intensity plays no part in how far the host can ask; the line printed below
    // still shows the number as it is in the settings.
    const double full = std::abs(inputLimits[k]);
    for (int side = 0; side < 2; ++side) {
      const tavo::AxisWalk& w = walks[k];
      // Skipped are an axis with intensity 0, a side without a refusal, and a first refusal beyond
      // the full value. With an intensity of 20, a refusal at 22 counts as reached, while one at
      // 20 or 18 is listed.
      if (full == 0.0 || !w.refused[side] || std::fabs(w.firstRefused[side]) > full)
        continue;
      ++short_;
      std::printf("  %-6s %s%g %s (%s %d) is out of reach: refused at %+g %s (%s)\n",
                  tavo::kPoseAxisNames[k], side ? "+" : "-", full, tavo::kPoseAxisUnits[k],
                  tavo::kIntensityKeyOfSlot[k], inputLimits[k], w.firstRefused[side],
                  tavo::kPoseAxisUnits[k], w.reason[side].c_str());
    }
  }
  if (!short_)
    std::printf("  every axis reaches it both ways\n");
}

// A span for a picture of an axis: past both first refusals and the host's
// full deflection, in whole multiples of 5.
double PictureBound(const tavo::AxisWalk& w, int inputLimit, double smallest, double largest) {
  // With an intensity of 20 and first refusals at -22 and 18, reach is 22; 22 * 1.3 / 5 = 5.72
  // rounds up to 6, which gives a bound of 30. The factor leaves a margin beyond the outermost
  // refusal.
  double reach = std::abs(inputLimit);
  for (int s = 0; s < 2; ++s)
    reach = std::max(reach, std::fabs(w.firstRefused[s]));
  const double bound = std::ceil(reach * 1.3 / 5) * 5;
  // The upper limit is applied last. A reach of 3 would give 5, which a smallest of 10 raises to
  // 10; a reach of 80 would give 105, which a largest of 90 cuts to 90.
  return std::min(largest, std::max(smallest, bound));
}

// The files a run reads, which no output may replace.
std::vector<std::string> InputsOf(const Options& o) {
  std::vector<std::string> inputs;
  // Null means not given, and "-" means standard input, which is no file an output could replace.
  for (const char* path : {o.settingsPath, o.posesPath, o.reportPath})
    if (path && std::string(path) != "-")
      inputs.push_back(path);
  return inputs;
}

// The workspace picture of a design: its walks, the pitch x roll map and
// the strips, the scans' costs added to mapCost and stripCost.
tavo::WorkspacePicture Picture(const tavo::Platform& rest, const tavo::AxisWalk (&walks)[6],
                               const Options& o, tavo::ScanCost& mapCost,
                               tavo::ScanCost& stripCost) {
  const tavo::PlatformSettings& s = rest.settings;
  tavo::WorkspacePicture picture;
  // The picture keeps a pointer to the platform, not a copy, so rest must live until the picture
  // has been drawn.
  picture.rest = &rest;
  picture.version = TAVO_VERSION;
  for (int k = 0; k < 6; ++k)
    picture.walks[k] = walks[k];
  // The map has one bound for both axes. The larger of the two is taken, so neither axis loses its
  // refusals at the edge: 30 for pitch and 45 for roll gives 45.
  const double mapBound =
      std::max(PictureBound(walks[tavo::kPitch], s.inputLimits[tavo::kPitch], 10, 90),
               PictureBound(walks[tavo::kRoll], s.inputLimits[tavo::kRoll], 10, 90));
  // hardware_concurrency may return 0 when the count is unknown, so at least one thread is used.
  // The count goes to the map alone; the strips are scanned without it.
  const int threads = o.threads > 0
                          ? o.threads
                          : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  picture.pitchRoll = tavo::ScanPitchRoll(rest, mapBound, 161, threads, mapCost);
  const int stripAxes[4] = {tavo::kYaw, tavo::kSway, tavo::kSurge, tavo::kHeave};
  for (int i = 0; i < 4; ++i) {
    // inputLimits is indexed as the mixing indexes it: pose slot i takes
    // limit i (sway the Surge_Limit, surge the Sway_Limit).
    const int axis = stripAxes[i];
    // Yaw is in degrees and may span up to 180 either way; the other three are in centimetres,
    // from 5 to 100.
    const double bound = axis == tavo::kYaw
                             ? PictureBound(walks[axis], s.inputLimits[axis], 10, 180)
                             : PictureBound(walks[axis], s.inputLimits[axis], 5, 100);
    picture.strips[i] = tavo::ScanAxis(rest, axis, bound, 401, stripCost);
  }
  return picture;
}

int Plot(const tavo::Platform& rest, const tavo::AxisWalk (&walks)[6], const Options& o) {
  std::string error;
  // Tested before the scans, so a path that cannot be written costs no computing time.
  if (!CheckWriteTarget(o.plotPath, &error)) {
    std::fprintf(stderr, "tavo-solve: will not write the plot to %s: %s\n", o.plotPath,
                 error.c_str());
    return 2;
  }
  tavo::ScanCost mapCost;
  tavo::ScanCost stripCost;
  const tavo::WorkspacePicture picture = Picture(rest, walks, o, mapCost, stripCost);
  // The picture is complete in memory before the file is touched. The list of inputs lets the
  // writer refuse a plot path that names one of the files read.
  if (!tavo::WriteOutputFile(o.plotPath, tavo::WorkspaceSvg(picture), InputsOf(o), error)) {
    std::fprintf(stderr, "tavo-solve: will not write the plot to %s: %s\n", o.plotPath,
                 error.c_str());
    return 2;
  }
  // Covers the map only. The guard avoids a division by zero when the clock saw no time pass, and
  // the rate is then given as 0.
  const double rate = mapCost.seconds > 0 ? mapCost.poses / mapCost.seconds : 0.0;
  if (o.json)
    std::printf("{\"plot\":{\"file\":%s,\"gridPoses\":%ld,\"gridSeconds\":%s,"
                "\"posesPerSecond\":%s,\"threads\":%d,\"stripPoses\":%ld}}\n",
                JsonText(o.plotPath).c_str(), mapCost.poses, JsonNumber(mapCost.seconds, 4).c_str(),
                JsonNumber(rate, 0).c_str(), mapCost.threads, stripCost.poses);
  else
    std::printf("plot: %s (pitch x roll grid of %ld poses in %.3f s: %.0f poses a second on %d "
                "thread%s; %ld more for the strips)\n",
                o.plotPath, mapCost.poses, mapCost.seconds, rate, mapCost.threads,
                mapCost.threads == 1 ? "" : "s", stripCost.poses);
  return 0;
}

// ---- design search

// The reach score of a design as JSON: the score, the axis and side that
// limit it, and per axis the goal, the reach either way and their ratios.
std::string ReachJson(const tavo::ReachScore& r, const tavo::ReachGoal& goal) {
  // The ratio is null for an axis that does not count, so a reader cannot mistake it for a ratio
  // of 0, which would mean no reach at all.
  std::string axes;
  for (int k = 0; k < 6; ++k)
    axes += std::string(k ? "," : "") + "{\"axis\":\"" + tavo::kPoseAxisNames[k] +
            "\",\"goal\":" + JsonNumber(goal.amount[k], 3) + ",\"reach\":[" +
            JsonNumber(r.reach[k][0], 3) + "," + JsonNumber(r.reach[k][1], 3) + "],\"ratio\":" +
            (r.counted[k]
                 ? "[" + JsonNumber(r.ratio[k][0], 4) + "," + JsonNumber(r.ratio[k][1], 4) + "]"
                 : std::string("null")) +
            "}";
  // A negative limitingAxis means that no axis limits the score; it has to be tested before it is
  // used as an index into the names.
  const std::string limiting = r.limitingAxis < 0
                                   ? "null"
                                   : JsonText(std::string(tavo::kPoseAxisNames[r.limitingAxis]) +
                                              (r.limitingSide ? " above zero" : " below zero"));
  return "{\"score\":" + JsonNumber(r.score, 4) +
         ",\"restRefused\":" + (r.restRefused ? "true" : "false") + ",\"limitedBy\":" + limiting +
         ",\"axes\":[" + axes + "]}";
}

void ReportReachText(const tavo::ReachScore& r, const tavo::ReachGoal& goal, const char* title) {
  // The line is left open here and ended by one of the three branches below. A refused rest pose
  // is tested first, because then the limiting axis explains nothing.
  std::printf("%s: %.3f", title, r.score);
  if (r.restRefused)
    std::printf(" (the rest pose is refused)\n");
  else if (r.limitingAxis >= 0)
    std::printf(" (limited by %s %s zero)\n", tavo::kPoseAxisNames[r.limitingAxis],
                r.limitingSide ? "above" : "below");
  else
    std::printf(" (no axis has a goal)\n");
  for (int k = 0; k < 6; ++k) {
    std::printf("  %-6s goal +-%-5g %-3s reach %+8.2f .. %+8.2f", tavo::kPoseAxisNames[k],
                goal.amount[k], tavo::kPoseAxisUnits[k], r.reach[k][0], r.reach[k][1]);
    // The reach is printed for each axis, also without a goal; just the ratio needs one.
    if (r.counted[k])
      std::printf("  ratio %.3f / %.3f\n", r.ratio[k][0], r.ratio[k][1]);
    else
      std::printf("  (no goal)\n");
  }
}

const char kReachRule[] =
    "the smallest over the six axes and both directions of the reach from rest divided by the "
    "goal; 1 or more reaches every full single-axis deflection";

// The goal of a run: --goal, else the host's full deflection at the file's
// intensities.
tavo::ReachGoal GoalOf(const tavo::PlatformSettings& s, const Options& o) {
  return o.goalGiven ? o.goal : tavo::GoalOfIntensities(s);
}

// The input settings text with only the varied keys changed, written
// through a temporary file renamed over path when whole.
bool WriteVariedKeys(const std::string& inputText, const Options& o,
                     const tavo::PlatformSettings& best, const std::vector<tavo::DesignRange>& vary,
                     std::string* error) {
  // RunDesign has tested the path before the search, which may have taken a long time, so it is
  // tested again here.
  if (!CheckWriteTarget(o.writePath, error))
    return false;
  size_t count = 0;
  const tavo::SettingsKey* keys = tavo::SettingsKeys(&count);
  // False goes with an action that writes the whole text itself; WriteSettingsFile passes true
  // because its keys go into a copy of the old file. The output is therefore based on the settings
  // that were read, even when FILE already exists with other contents.
  return tavo::WriteThroughTemporary(
      o.writePath, {o.posesPath ? o.posesPath : ""}, false,
      [&](const std::string& temporary, std::string& why) {
        {
          std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
          out << inputText;
          // Closed before the test, because buffered text may fail to reach the disk only at this
          // point. It also has to be closed before the profile backend opens the same file by
          // name.
          out.close();
          if (!out) {
            why = "cannot be written";
            return false;
          }
        }
        CheckedProfileFile backend;
        tavo::CIni ini(backend);
        ini.SetPathName(temporary.c_str());
        // field returns a writable pointer into the settings it is given, and best is const, hence
        // the copy.
        tavo::PlatformSettings copy = best;
        bool written = true;
        // One varied key can stand for several stored ones: a gap stands for the coordinates of
        // its table. Each stored name is looked up in the table of settings keys, which gives its
        // section, kind and field.
        for (const tavo::DesignRange& range : vary)
          for (const std::string& name : tavo::StoredKeysOf(range.key))
            for (size_t i = 0; i < count; ++i) {
              if (name != keys[i].key)
                continue;
              void* field = keys[i].field(copy);
              // The kind decides how the untyped field pointer may be read; a wrong cast would
              // read the wrong number of bytes. Whatever is not Float is read as double here, so a
              // newly searchable key must be one of these two. The write stands before "&&
              // written", so an earlier failure does not stop the remaining keys from being tried.
              if (keys[i].kind == tavo::ValueKind::Float)
                written =
                    ini.WriteFloat(keys[i].section, keys[i].key, *static_cast<float*>(field)) &&
                    written;
              else
                written = ini.WriteDouble(keys[i].section, keys[i].key,
                                          *static_cast<double*>(field), -1) &&
                          written;
            }
        // Commit is on the left so that it runs even after a failed write. The result and the
        // backend's flag must both be good before the temporary file may replace the output.
        written = ini.Commit() && written;
        if (!written || backend.failed)
          why = "cannot be written";
        return written && !backend.failed;
      },
      *error);
}

// Two workspace pictures side by side in one document.
std::string SideBySide(const std::string& left, const std::string& right) {
  // Reads a number from the first match of name=" in the left picture, which is expected in its
  // opening tag. The + 2 skips the equals sign and the quote, and atoi stops at the closing quote:
  // width="900" gives 900. A missing attribute gives 0.
  auto attribute = [&](const char* name) {
    const size_t at = left.find(std::string(name) + "=\"");
    return at == std::string::npos ? 0 : std::atoi(left.c_str() + at + std::strlen(name) + 2);
  };
  const int width = attribute("width");
  const int height = attribute("height");
  char head[160];
  // Both halves are taken to have the size of the left one, so the page is twice its width and
  // exactly its height.
  std::snprintf(head, sizeof head,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\">\n",
                2 * width, height);
  std::string shifted = right;
  // The right picture becomes a nested svg element moved by its x attribute. The position counts
  // on the text starting with "<svg ": a declaration or comment in front of that tag would put the
  // attribute in the wrong place. The left one needs no offset, as x is 0 by default.
  shifted.insert(std::strlen("<svg "), "x=\"" + std::to_string(width) + "\" ");
  return head + left + shifted + "</svg>\n";
}

int PlotDesigns(const tavo::Platform& before, const tavo::Platform& after, const Options& o) {
  std::string error;
  if (!CheckWriteTarget(o.plotPath, &error)) {
    std::fprintf(stderr, "tavo-solve: will not write the plot to %s: %s\n", o.plotPath,
                 error.c_str());
    return 2;
  }
  // Picture needs somewhere to add the costs; this report does not print them.
  tavo::ScanCost mapCost, stripCost;
  tavo::AxisWalk walks[6];
  tavo::WalkAllAxes(before, walks);
  // Turned into text at once, so the walks can be filled again for the second design. Each picture
  // works out its bounds from its own walks, so the two halves may span different ranges.
  const std::string left = tavo::WorkspaceSvg(Picture(before, walks, o, mapCost, stripCost));
  tavo::WalkAllAxes(after, walks);
  const std::string right = tavo::WorkspaceSvg(Picture(after, walks, o, mapCost, stripCost));
  if (!tavo::WriteOutputFile(o.plotPath, SideBySide(left, right), InputsOf(o), error)) {
    std::fprintf(stderr, "tavo-solve: will not write the plot to %s: %s\n", o.plotPath,
                 error.c_str());
    return 2;
  }
  if (o.json)
    std::printf("{\"plot\":{\"file\":%s}}\n", JsonText(o.plotPath).c_str());
  else
    std::printf("plot: %s (the starting design on the left, the best on the right)\n", o.plotPath);
  return 0;
}

void ReportDesign(const tavo::SearchResult& found, const tavo::PlatformSettings& start,
                  const tavo::ReachScore& before, const tavo::ReachScore& after,
                  const tavo::ReachGoal& goal, const Options& o) {
  // Convergence is tested first, since a search may converge before its budget or time is used up.
  // Otherwise a budget above 0 tells which of the two limits applied.
  const char* stopped = found.converged ? "converged" : (o.budget > 0 ? "budget" : "time");
  if (o.json) {
    std::string keys;
    // found.best[i] belongs to o.vary[i]. The starting value is computed from the settings as
    // read, so it may lie outside the range being searched.
    for (size_t i = 0; i < o.vary.size(); ++i)
      keys += std::string(i ? "," : "") + "{\"key\":\"" + tavo::DesignKeyName(o.vary[i].key) +
              "\",\"min\":" + JsonNumber(o.vary[i].min, 6) +
              ",\"max\":" + JsonNumber(o.vary[i].max, 6) +
              ",\"start\":" + JsonNumber(tavo::DesignValue(start, o.vary[i].key), 6) +
              ",\"best\":" + JsonNumber(found.best[i], 6) + "}";
    std::printf("{\"design\":{\"candidates\":%ld,\"seconds\":%s,\"seed\":%u,\"stopped\":\"%s\","
                "\"keys\":[%s],\"before\":%s,\"after\":%s,\"scoreRule\":%s}}\n",
                found.candidates, JsonNumber(found.seconds, 3).c_str(), o.seed, stopped,
                keys.c_str(), ReachJson(before, goal).c_str(), ReachJson(after, goal).c_str(),
                JsonText(kReachRule).c_str());
    return;
  }
  std::printf("design search: %ld candidates in %.1f s (seed %u; %s)\n", found.candidates,
              found.seconds, o.seed,
              found.converged ? "the refinement converged"
                              : (o.budget > 0 ? "budget spent" : "time up"));
  for (size_t i = 0; i < o.vary.size(); ++i)
    std::printf("  %-16s %10.4f -> %10.4f   (within %g .. %g)\n",
                tavo::DesignKeyName(o.vary[i].key), tavo::DesignValue(start, o.vary[i].key),
                found.best[i], o.vary[i].min, o.vary[i].max);
  std::printf("score: %.3f -> %.3f (%s)\n", before.score, after.score, kReachRule);
  ReportReachText(before, goal, "starting design");
  ReportReachText(after, goal, "best design");
}

int RunDesign(const tavo::PlatformSettings& read, const std::string& settingsText,
              const Options& o) {
  if (o.vary.empty()) {
    std::fprintf(stderr, "tavo-solve: --design needs at least one --vary KEY=MIN:MAX\n");
    return 2;
  }
  std::string error;
  // Both outputs are tested before the search starts, so a bad path is reported at once and not
  // after a minute of work.
  for (const char* path : {o.writePath, o.plotPath})
    if (path && !CheckWriteTarget(path, &error)) {
      std::fprintf(stderr, "tavo-solve: will not write %s: %s\n", path, error.c_str());
      return 2;
    }
  tavo::SearchOptions search;
  search.vary = o.vary;
  // Fixed from the settings as read and used for the search and for both final scores, so that
  // before and after are measured against the same goal.
  search.goal = GoalOf(read, o);
  search.seed = o.seed;
  search.budget = o.budget;
  search.seconds = o.seconds;
  // A negative time left marks a run that stops on its budget. The carriage return writes each
  // report over the one before, and the spaces at the end cover what a longer line left behind.
  // Standard error keeps it out of the JSON on standard output.
  search.progress = [&](long tried, double best, double left) {
    if (left < 0)
      std::fprintf(stderr, "\rdesign search: %ld of %ld candidates, best score %.4f   ", tried,
                   o.budget, best);
    else
      std::fprintf(stderr, "\rdesign search: %ld candidates, best score %.4f, %.0f s left   ",
                   tried, best, left);
  };
  const tavo::SearchResult found = tavo::SearchDesign(read, search);
  // Leaves the progress line, so that the next message does not overwrite it.
  std::fprintf(stderr, "\n");
  const tavo::PlatformSettings best = tavo::WithValues(read, o.vary, found.best);
  // Both platforms go through the same start, one from the settings as read and one from the best
  // values, so the scores and pictures compare like with like.
  const tavo::Platform before = tavo::StartedPlatform(read);
  const tavo::Platform after = tavo::StartedPlatform(best);
  ReportDesign(found, read, tavo::ScoreReach(before, search.goal),
               tavo::ScoreReach(after, search.goal), search.goal, o);
  // The settings are saved before the plot is drawn: a failed plot leaves the design found on
  // disk, while a failed save ends the run without a plot.
  if (o.writePath) {
    if (!WriteVariedKeys(settingsText, o, best, o.vary, &error)) {
      std::fprintf(stderr, "tavo-solve: will not write settings file %s: %s\n", o.writePath,
                   error.c_str());
      return 2;
    }
    if (o.json)
      std::printf("{\"settingsWritten\":%s}\n", JsonText(o.writePath).c_str());
    else
      std::printf("settings written to %s (only the varied keys changed)\n", o.writePath);
  }
  if (o.plotPath)
    return PlotDesigns(before, after, o);
  return 0;
}

// The options of the design search and of the reach score's goal: Taken
// when arg was one of them.
enum class DesignArgument { NotOurs, Taken, Bad };

// v is the argument after arg, or null at the end of the line, and has not been consumed yet. i is
// moved on only when v was used as a value, so after NotOurs the caller can still read the same
// argument itself.
DesignArgument ParseDesignArgument(const std::string& arg, const char* v, int& i, Options& o) {
  auto number = [&](const char* option, double lowest, double highest, double* out) {
    char* end = nullptr;
    const double n = v ? std::strtod(v, &end) : 0.0;
    // Refuses a missing value, a text without a number and anything after the number, such as
    // "10s". The range test is written as a negation so that NaN, for which each comparison is
    // false, is refused too.
    if (!v || end == v || *end || !(n >= lowest && n <= highest)) {
      std::fprintf(stderr, "tavo-solve: %s needs a number from %g to %g, not \"%s\"\n", option,
                   lowest, highest, v ? v : "");
      return false;
    }
    *out = n;
    ++i;
    return true;
  };
  std::string error;
  double n = 0.0;
  if (arg == "--design") {
    o.design = true;
    return DesignArgument::Taken;
  }
  // Without a value this falls through to NotOurs, and ParseArguments then reports the argument as
  // incomplete. Repeating the option adds a further key.
  if (arg == "--vary" && v) {
    tavo::DesignRange range;
    if (!tavo::ParseVary(v, range, error)) {
      std::fprintf(stderr, "tavo-solve: %s\n", error.c_str());
      return DesignArgument::Bad;
    }
    o.vary.push_back(range);
    ++i;
    return DesignArgument::Taken;
  }
  if (arg == "--goal" && v) {
    // Starts from a fresh goal, so a second --goal replaces the first and does not mix with it.
    o.goal = tavo::ReachGoal();
    if (!tavo::ParseGoal(v, o.goal, error)) {
      std::fprintf(stderr, "tavo-solve: %s\n", error.c_str());
      return DesignArgument::Bad;
    }
    o.goalGiven = true;
    ++i;
    return DesignArgument::Taken;
  }
  if (arg == "--seconds") {
    if (!number("--seconds", 0.1, 86400, &o.seconds))
      return DesignArgument::Bad;
    return DesignArgument::Taken;
  }
  if (arg == "--budget") {
    if (!number("--budget", 1, 1e9, &n))
      return DesignArgument::Bad;
    // A fraction is cut off, so 2.7 gives 2. The lower limit of 1 matters, because a budget of 0
    // means to stop on time.
    o.budget = static_cast<long>(n);
    return DesignArgument::Taken;
  }
  if (arg == "--seed") {
    // The upper limit is the largest 32-bit unsigned number. A double holds it exactly, so the
    // conversion below stays in range.
    if (!number("--seed", 0, 4294967295.0, &n))
      return DesignArgument::Bad;
    o.seed = static_cast<unsigned>(n);
    return DesignArgument::Taken;
  }
  return DesignArgument::NotOurs;
}

// ---- poses

// Six finite numbers, or an error text.
bool ParsePose(const std::string& line, double (&pose)[6], std::string& error) {
  // On failure the first entries of pose may already be filled, so the caller must not use it
  // then.
  const char* p = line.c_str();
  for (int i = 0; i < 6; ++i) {
    char* end = nullptr;
    errno = 0;
    pose[i] = std::strtod(p, &end);
    // strtod skips leading blanks and leaves end at p when it finds no number. For the line "1 2
    // 3" that happens at i = 3, so the message says that 3 were found.
    if (end == p) {
      error = "expected six numbers (yaw pitch roll sway surge heave), found " + std::to_string(i);
      return false;
    }
    // strtod also accepts "nan" and "inf", and turns a number too large for a double, such as
    // 1e999, into infinity.
    if (!std::isfinite(pose[i])) {
      error = "value " + std::to_string(i + 1) + " is not a finite number";
      return false;
    }
    p = end;
  }
  // The carriage return is skipped as well, so files with Windows line ends can be read on Linux.
  while (*p == ' ' || *p == '\t' || *p == '\r')
    ++p;
  if (*p) {
    error = "more than six values";
    return false;
  }
  return true;
}

// A pose line is six numbers: far shorter than this. A longer one (a
// foreign file, a device without line ends) ends the read.
constexpr size_t kPoseLineBound = 4096;

// One line of at most kPoseLineBound characters, without its newline. False
// at the end of the stream, or with tooLong set for a longer line.
bool ReadPoseLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  // c is an int because the end mark must differ from each possible character; a char could not
  // hold both.
  for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
    if (c == '\n')
      return true;
    // The newline is tested first, so a line of exactly 4096 characters is accepted and the next
    // character is the one that is too many. Memory use stays bounded even when no line end ever
    // comes.
    if (line.size() == kPoseLineBound) {
      tooLong = true;
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
  // A last line without a newline still counts. An empty rest is the end of the input, so a file
  // that ends with a newline gives no extra line.
  return !line.empty();
}

// The poses solved one by one; the count of lines that were not poses, or
// -1 when a line longer than any pose stopped the read.
int SolvePoses(tavo::Platform& p, tavo::StatusHost& host, std::istream& in, const Options& o) {
  int errors = 0;
  std::string line;
  bool tooLong = false;
  // Counts blank and comment lines as well, so the number in a message is the line number an
  // editor shows.
  for (int number = 1;; ++number) {
    if (!ReadPoseLine(in, line, tooLong)) {
      if (tooLong) {
        std::fprintf(stderr, "tavo-solve: line %d: longer than %zu characters: not a pose line\n",
                     number, kPoseLineBound);
        return -1;
      }
      break;
    }
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#')
      continue;
    double pose[6];
    std::string error;
    // A bad line is counted and passed over. The platform has not been touched at this point, so
    // the next pose is still judged against the last accepted one.
    if (!ParsePose(line, pose, error)) {
      std::fprintf(stderr, "tavo-solve: line %d: %s\n", number, error.c_str());
      ++errors;
      continue;
    }
    // Copied only once the whole line has been read well; a half-read pose never gets into the
    // platform.
    for (int i = 0; i < 6; ++i)
      p.pose[i] = pose[i];
    // Set just for this one solve and cleared after it, so later work on the same platform has the
    // step test again.
    p.flags.bypassStepCheck = o.bypassStep;
    const bool accepted = tavo::SolvePose(p, host);
    p.flags.bypassStepCheck = false;
    ReportPose(p, pose, accepted, host.status, o.json);
  }
  return errors;
}

// A stream stops at a failed read (an allocation that failed within it, a
// line without end): the poses after it were not solved.
bool PosesReadFailed(const std::istream& in) {
  // Reaching the end of the input sets the fail and end marks but not bad, so a normal end is not
  // taken for an error.
  if (!in.bad())
    return false;
  std::fputs("tavo-solve: cannot read the poses: the read failed (a line too long for the "
             "memory, or a read error)\n",
             stderr);
  return true;
}

// ---- arguments

enum class Parsed { Run, Help, Version, Bad };

Parsed ParseArguments(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i on to the value it returns. It is called on the right of && below, so an argument is
    // used up only when the option's name matched. What follows is taken as the value even if it
    // begins with a dash.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    // Ends the reading at once: later arguments are not looked at, not even wrong ones.
    if (arg == "--help" || arg == "-h")
      return Parsed::Help;
    if (arg == "--version")
      return Parsed::Version;
    // Given a look at the next argument without using it up; ParseDesignArgument moves i itself if
    // it takes the value.
    const DesignArgument design =
        ParseDesignArgument(arg, i + 1 < argc ? argv[i + 1] : nullptr, i, o);
    if (design == DesignArgument::Bad)
      return Parsed::Bad;
    if (design == DesignArgument::Taken)
      continue;
    // With its value missing, an option matches none of the branches below and ends in the last
    // one, since its dash also keeps it from being taken as the poses file.
    if (arg == "--settings" && (v = value()))
      o.settingsPath = v;
    else if (arg == "--write-settings" && (v = value()))
      o.writePath = v;
    else if (arg == "--plot" && (v = value()))
      o.plotPath = v;
    else if (arg == "--report" && (v = value()))
      o.reportPath = v;
    else if (arg == "--threads" && (v = value())) {
      char* end = nullptr;
      const long n = std::strtol(v, &end, 10);
      // strtol returns its largest value for a number that is too big, so the upper limit catches
      // that as well and the conversion to int is in range.
      if (end == v || *end || n < 1 || n > 64) {
        std::fprintf(stderr, "tavo-solve: --threads needs a number from 1 to 64, not \"%s\"\n", v);
        return Parsed::Bad;
      }
      o.threads = static_cast<int>(n);
    } else if (arg == "--json")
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
    else if ((arg.empty() || arg[0] != '-' || arg == "-") && !o.posesPath)
      o.posesPath = argv[i];
    else {
      // Reached by an unknown option, an option without its value, and a second poses file.
      std::fprintf(stderr, "tavo-solve: unknown or incomplete argument %s\n", arg.c_str());
      return Parsed::Bad;
    }
  }
  return Parsed::Run;
}

int Main(int argc, char** argv) {
  Options o;
  switch (ParseArguments(argc, argv, o)) {
  case Parsed::Bad:
    std::fputs("tavo-solve: see tavo-solve --help\n", stderr);
    return 2;
  case Parsed::Help:
    std::fputs(kUsage, stdout);
    return 0;
  case Parsed::Version:
    std::printf("tavo-solve %s\n", TAVO_VERSION);
    return 0;
  case Parsed::Run:
    break;
  }

  // Kept as a local of Main because settingsPath may point into it until the run ends.
  const std::string besideRecord = o.reportPath ? tavo::SettingsBesideRecord(o.reportPath) : "";
  // An explicit --settings wins. The file beside the record is used only if it can be opened;
  // otherwise the report goes on with the built-in design and no error.
  if (o.reportPath && !o.settingsPath && !besideRecord.empty() && std::ifstream(besideRecord))
    o.settingsPath = besideRecord.c_str();

  tavo::Platform p;
  tavo::StatusHost host;
  tavo::DeriveGeometry(p);
  // Kept beyond the reading, because the design search writes this text out again with the varied
  // keys changed.
  std::string text;
  if (o.settingsPath) {
    std::string error;
    if (!ReadSettingsText(o.settingsPath, &text, &error)) {
      std::fprintf(stderr, "tavo-solve: cannot read settings file %s: %s\n", o.settingsPath,
                   error.c_str());
      return 2;
    }
    // The keys are read from the text in memory, not from the path, since a pipe can be read only
    // once.
    tavo::ProfileText backend(text);
    tavo::CIni ini(backend);
    ini.SetPathName(o.settingsPath);
    tavo::ReadSettingsKeys(ini, p.settings);
    const std::string unused = tavo::UnusedServoKeysText(p.settings.unusedServoKeys);
    if (!unused.empty())
      std::fprintf(stderr, "tavo-solve: %s: %s\n", o.settingsPath, unused.c_str());
    WarnUnreadableSettings(ini, o.settingsPath);
  }
  // Set after the file was read, so the switches win over what it says, and before the platform is
  // started or the settings are written.
  if (o.invert)
    p.settings.Invert_Servo_Values = 1;
  if (o.simulation)
    p.settings.SW_Simulation = 1;
  // Branches off before the start-up, because the search needs the settings as they were read; it
  // starts a platform of its own for each design it compares.
  if (o.design)
    return RunDesign(p.settings, text, o);
  // From here on p is a started platform with its rest pose solved, which the walks, the scans and
  // the first pose's step test build on.
  tavo::StartUpLikeThePanel(p, host);
  if (o.reportPath)
    return tavo::RunSessionReport(p, {o.reportPath, o.settingsPath ? o.settingsPath : "", o.json,
                                      o.plotPath ? o.plotPath : "", TAVO_VERSION});

  // Runs before the range, the plot and the saving, so all three use the offsets found.
  if (o.optimise) {
    const auto start = std::chrono::steady_clock::now();
    tavo::OnOptimise(p, host);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ReportOptimise(p, host.status, seconds, o.json);
  }
  bool restRefused = false; // --range of a design with no reach: status 1
  if (o.range || o.plotPath) {
    // Walked once and shared by the range report and the plot.
    tavo::AxisWalk walks[6];
    tavo::WalkAllAxes(p, walks);
    // Only a run with --range ends with status 1 for this; a plot of such a design is still drawn
    // and does not change the status.
    restRefused = o.range && !RestRefusal(walks).empty();
    if (restRefused)
      ReportRestRefused(RestRefusal(walks), o.json);
    if (o.range && !restRefused) {
      // Measured on a copy, so that whatever the measuring leaves behind does not reach the plot
      // or the poses solved later.
      tavo::Platform scored = p;
      const tavo::RangeReport score = tavo::MeasureRange(scored, host);
      const tavo::ReachGoal goal = GoalOf(p.settings, o);
      const tavo::ReachScore reach = tavo::ScoreReach(p, goal);
      if (o.json)
        ReportRangeJson(walks, score, ReachJson(reach, goal));
      else {
        ReportRangeText(walks, score);
        ReportReachText(reach, goal, "reach score");
        std::printf("  The reach score is %s.\n", kReachRule);
        ReportFullDeflection(walks, p.settings.inputLimits);
      }
    }
    if (o.plotPath) {
      const int status = Plot(p, walks, o);
      // A failed plot ends the run here, before the settings are written and before a pose is
      // read.
      if (status)
        return status;
    }
  }
  if (o.writePath) {
    std::string error;
    if (!WriteSettingsFile(o, p.settings, &error)) {
      std::fprintf(stderr, "tavo-solve: will not write settings file %s: %s\n", o.writePath,
                   error.c_str());
      return 2;
    }
    if (o.json)
      std::printf("{\"settingsWritten\":%s}\n", JsonText(o.writePath).c_str());
    else
      std::printf("settings written to %s\n", o.writePath);
  }
  // Without this a run that was only asked for a report, a picture or a file would sit waiting for
  // poses on standard input. A named poses file is solved in addition to them.
  if (!o.posesPath && (o.range || o.optimise || o.plotPath || o.writePath))
    return restRefused ? 1 : 0;

  int errors = 0;
  if (o.posesPath && std::string(o.posesPath) != "-") {
    std::ifstream in(o.posesPath);
    if (!in) {
      std::fprintf(stderr, "tavo-solve: cannot open poses file %s\n", o.posesPath);
      return 2;
    }
    errors = SolvePoses(p, host, in, o);
    // Both cases mean that some poses were left unsolved, so the status is 2 and not the 1 of
    // single bad lines. The results printed before that point stand.
    if (errors < 0 || PosesReadFailed(in))
      return 2;
  } else {
    errors = SolvePoses(p, host, std::cin, o);
    if (errors < 0 || PosesReadFailed(std::cin))
      return 2;
  }
  // The number of bad lines is not passed on, just that there were some.
  return errors || restRefused ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
  return tavo::RunGuarded("tavo-solve", Main, argc, argv);
}
