// What tavo-solve's modes share: the run's options (read from the command
// line by tavo_solve.cpp), the settings file's reading and writing, and the
// pieces of one mode's report that another's borrows. Each mode has a file
// of its own: poses_mode.cpp, range_mode.cpp (with the workspace plot),
// optimise_mode.cpp, design_mode.cpp; the session report has
// session_report.cpp.
#pragma once

#include <string>
#include <vector>

#include "kinematics/platform.h"
#include "settings/profile_file.h"
#include "settings/settings_file.h"
#include "tools/common/json_text.h"
#include "tools/solve/design_search.h"
#include "tools/solve/workspace.h"
#include "tools/solve/workspace_svg.h"

namespace tavo::solve {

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
  std::vector<tavo::DesignRange> vary;
  bool goalGiven = false;
  tavo::ReachGoal goal;
  double seconds = 60.0;
  long budget = 0; // candidates; 0: stop on time
  unsigned seed = 1;
};

// Six values as text ("1.0000 2.0000 ...") or as a JSON array.
template <typename F> std::string List(F value, bool json, int decimals = 4) {
  std::string out = json ? "[" : "";
  for (int i = 0; i < 6; ++i) {
    if (i)
      out += json ? "," : " ";
    out += json ? JsonNumber(value(i), decimals) : TextNumber(value(i), decimals);
  }
  return json ? out + "]" : out;
}

// ---- files (solve_files.cpp)

// The whole text of a settings file, read once: a regular file or a pipe;
// folders and devices (which may never end) are refused.
bool ReadSettingsText(const char* path, std::string* text, std::string* error);
// A file the tool may write: absent (it is created), or a regular file that
// is not read-only.
bool CheckWriteTarget(const char* path, std::string* error);

// The portable profile writer, noting whether any write failed.
class CheckedProfileFile : public tavo::ProfileFile {
public:
  bool Write(const std::string& path, const char* section, const char* key,
             const std::string& value) override;
  bool Remove(const std::string& path, const char* section, const char* key) override;
  bool Commit(const std::string& path) override;
  bool failed = false;
};

// The settings file may be the one read (its keys are updated in place);
// never the poses file. Written through a temporary copy of the old file.
bool WriteSettingsFile(const Options& o, const tavo::PlatformSettings& s, std::string* error);
// Names on stderr each settings value that is not a number: the reading
// takes the built-in value, or the number the text starts with, instead.
void WarnUnreadableSettings(tavo::CIni& ini, const char* path);
// The files a run reads, which no output may replace.
std::vector<std::string> InputsOf(const Options& o);

// ---- the modes

// Solves the poses of the poses file (or standard input) one after another
// from p: 0, 1 when a line was not a pose, 2 when the poses could not be
// read.
int RunPoses(tavo::Platform& p, tavo::StatusHost& host, const Options& o);

// The reach along each axis, the range and reach scores (--range) and the
// workspace plot (--plot) of the start-up state p; restRefused set when
// --range finds the rest pose refused. 0, or 2 when the plot could not be
// written.
int RunRange(const tavo::Platform& p, tavo::StatusHost& host, const Options& o, bool& restRefused);
// The workspace picture of a design: its walks, the pitch x roll map and
// the strips, the scans' costs added to mapCost and stripCost.
tavo::WorkspacePicture Picture(const tavo::Platform& rest, const tavo::AxisWalk (&walks)[6],
                               const Options& o, tavo::ScanCost& mapCost,
                               tavo::ScanCost& stripCost);
// The reach score of a design as JSON, and as text under a title.
std::string ReachJson(const tavo::ReachScore& r, const tavo::ReachGoal& goal);
void ReportReachText(const tavo::ReachScore& r, const tavo::ReachGoal& goal, const char* title);
extern const char kReachRule[];
// The goal of a run: --goal, else the host's full deflection at the file's
// intensities.
tavo::ReachGoal GoalOf(const tavo::PlatformSettings& s, const Options& o);

// The panel's Optimise on p, and its report.
void RunOptimise(tavo::Platform& p, tavo::StatusHost& host, const Options& o);

// The design search from the settings read (their text, for the file
// written).
int RunDesign(const tavo::PlatformSettings& read, const std::string& settingsText,
              const Options& o);
// The options of the design search and of the reach score's goal: Taken
// when arg was one of them.
enum class DesignArgument { NotOurs, Taken, Bad };
DesignArgument ParseDesignArgument(const std::string& arg, const char* v, int& i, Options& o);

} // namespace tavo::solve
