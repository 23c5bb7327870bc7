// tavo-solve: checks a platform design before it is built. Reads a settings
// file in the plug-in's format, brings the platform into the state the
// panel's start-up leaves, and solves poses one after another as the
// plug-in would; reports the reachable range, searches the offsets, draws
// the workspace. Builds for Linux and for Windows.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "settings/servo_calibration.h"
#include "settings/settings_file.h"
#include "tavo_version.h"
#include "tools/common/guarded_main.h"
#include "tools/common/json_text.h"
#include "tools/common/output_file.h"
#include "tools/solve/session_report.h"
#include "tools/solve/solve_tool.h"

namespace {

using namespace tavo::solve;
using tavo::JsonText;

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
    "                         single-axis deflection, 0 when rest is refused.\n"
    "                         A pose counts as reached when the solve accepts it\n"
    "                         and holds no servo at an end of its range (35 or\n"
    "                         32730: the arm stops there). Names what the host's\n"
    "                         full deflection cannot reach, and says whether\n"
    "                         Servo_Rotate_Limit lies within the calibrated ends\n"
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
    "Outputs (--plot, --write-settings) are written to a new FILE.tavo-tmp beside\n"
    "the file FILE names (a symbolic link is followed, and stays), then renamed\n"
    "over it, keeping its permissions. Refused with status 2: an output that is\n"
    "one of the files read, --plot and --write-settings naming one file, the\n"
    "same --vary key twice, and --design --write-settings onto an existing file\n"
    "without --settings (a new file then holds every key).\n"
    "Exit status: 0, 1 when a pose line could not be read, 2 for bad arguments\n"
    "or files.\n";

enum class Parsed { Run, Help, Version, Bad };

Parsed ParseArguments(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--help" || arg == "-h")
      return Parsed::Help;
    if (arg == "--version")
      return Parsed::Version;
    const DesignArgument design =
        ParseDesignArgument(arg, i + 1 < argc ? argv[i + 1] : nullptr, i, o);
    if (design == DesignArgument::Bad)
      return Parsed::Bad;
    if (design == DesignArgument::Taken)
      continue;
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

  // Two outputs at one file: one of them would be lost.
  if (o.plotPath && o.writePath && tavo::SameOutput(o.plotPath, o.writePath)) {
    std::fprintf(stderr,
                 "tavo-solve: --plot %s and --write-settings %s name the same file: one output "
                 "would replace the other\n",
                 o.plotPath, o.writePath);
    return 2;
  }
  const std::string besideRecord = o.reportPath ? tavo::SettingsBesideRecord(o.reportPath) : "";
  if (o.reportPath && !o.settingsPath && !besideRecord.empty() && std::ifstream(besideRecord))
    o.settingsPath = besideRecord.c_str();

  tavo::Platform p;
  tavo::StatusHost host;
  tavo::DeriveGeometry(p);
  std::string text;
  if (o.settingsPath) {
    std::string error;
    if (!ReadSettingsText(o.settingsPath, &text, &error)) {
      std::fprintf(stderr, "tavo-solve: cannot read settings file %s: %s\n", o.settingsPath,
                   error.c_str());
      return 2;
    }
    tavo::ProfileText backend(text);
    tavo::CIni ini(backend);
    ini.SetPathName(o.settingsPath);
    tavo::ReadSettingsKeys(ini, p.settings);
    const std::string unused = tavo::UnusedServoKeysText(p.settings.unusedServoKeys);
    if (!unused.empty())
      std::fprintf(stderr, "tavo-solve: %s: %s\n", o.settingsPath, unused.c_str());
    WarnUnreadableSettings(ini, o.settingsPath);
  }
  if (o.invert)
    p.settings.Invert_Servo_Values = 1;
  if (o.simulation)
    p.settings.SW_Simulation = 1;
  if (o.design)
    return RunDesign(p.settings, text, o);
  tavo::StartUpLikeThePanel(p, host);
  if (o.reportPath)
    return tavo::RunSessionReport(p, {o.reportPath, o.settingsPath ? o.settingsPath : "", o.json,
                                      o.plotPath ? o.plotPath : "", TAVO_VERSION});

  if (o.optimise)
    RunOptimise(p, host, o);
  bool restRefused = false; // --range of a design with no reach: status 1
  if (o.range || o.plotPath) {
    const int status = RunRange(p, host, o, restRefused);
    if (status)
      return status;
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
  if (!o.posesPath && (o.range || o.optimise || o.plotPath || o.writePath))
    return restRefused ? 1 : 0;

  const int status = RunPoses(p, host, o);
  return status ? status : (restRefused ? 1 : 0);
}

} // namespace

int main(int argc, char** argv) {
  return tavo::RunGuarded("tavo-solve", Main, argc, argv);
}
