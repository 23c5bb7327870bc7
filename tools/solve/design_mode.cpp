// tavo-solve --design: the search of the varied design keys for the
// highest reach score, its report, the settings file with the varied keys
// changed, and both workspaces side by side.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "tools/common/output_file.h"
#include "tools/solve/solve_tool.h"

namespace tavo::solve {

namespace {

// The input settings text with only the varied keys changed, written
// through a temporary file renamed over path when whole.
bool WriteVariedKeys(const std::string& inputText, const Options& o,
                     const tavo::PlatformSettings& best, const std::vector<tavo::DesignRange>& vary,
                     std::string* error) {
  if (!CheckWriteTarget(o.writePath, error))
    return false;
  size_t count = 0;
  const tavo::SettingsKey* keys = tavo::SettingsKeys(&count);
  return tavo::WriteThroughTemporary(
      o.writePath, {o.posesPath ? o.posesPath : ""}, false,
      [&](const std::string& temporary, std::string& why) {
        {
          // The stream is closed by hand so that a failed flush shows in its state, and it is done
          // with the file before CIni works on it.
          std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
          out << inputText;
          out.close();
          if (!out) {
            why = "cannot be written";
            return false;
          }
        }
        CheckedProfileFile backend;
        tavo::CIni ini(backend);
        ini.SetPathName(temporary.c_str());
        // field() gives a writable pointer into the settings it is handed, so it gets a copy and
        // best stays const.
        tavo::PlatformSettings copy = best;
        bool written = true;
        // A varied gap stands for twelve stored coordinates, so StoredKeysOf turns each design key
        // into the names to look up in the key table.
        for (const tavo::DesignRange& range : vary)
          for (const std::string& name : tavo::StoredKeysOf(range.key))
            for (size_t i = 0; i < count; ++i) {
              if (name != keys[i].key)
                continue;
              void* field = keys[i].field(copy);
              // The write stands to the left of written, as Commit does below, so an earlier
              // failure does not short-circuit a later call. One failure still leaves written
              // false to the end.
              if (keys[i].kind == tavo::ValueKind::Float)
                written =
                    ini.WriteFloat(keys[i].section, keys[i].key, *static_cast<float*>(field)) &&
                    written;
              else
                written = ini.WriteDouble(keys[i].section, keys[i].key,
                                          *static_cast<double*>(field), -1) &&
                          written;
            }
        written = ini.Commit() && written;
        // A failure can show in a return value or only in the backend's flag, so both must be good
        // before the temporary file counts as whole.
        if (!written || backend.failed)
          why = "cannot be written";
        return written && !backend.failed;
      },
      *error);
}

// The stored keys of the varied ones at six decimals, as the settings file
// holds its values: the design reported and scored is the design written.
void RoundStoredKeys(tavo::PlatformSettings& s, const std::vector<tavo::DesignRange>& vary) {
  size_t count = 0;
  const tavo::SettingsKey* keys = tavo::SettingsKeys(&count);
  // Scales to millionths, rounds and scales back: 7.12345678 becomes 7123456.78, then 7123457,
  // then 7.123457.
  auto round = [](double v) { return std::round(v * 1e6) / 1e6; };
  for (const tavo::DesignRange& range : vary)
    for (const std::string& name : tavo::StoredKeysOf(range.key))
      for (size_t i = 0; i < count; ++i) {
        if (name != keys[i].key)
          continue;
        void* field = keys[i].field(s);
        // The kind tells what the untyped pointer points to. A float is rounded in double
        // precision and then narrowed again, and kinds other than Float and Double stay as they
        // are.
        if (keys[i].kind == tavo::ValueKind::Float)
          *static_cast<float*>(field) = static_cast<float>(round(*static_cast<float*>(field)));
        else if (keys[i].kind == tavo::ValueKind::Double)
          *static_cast<double*>(field) = round(*static_cast<double*>(field));
      }
}

// Two workspace pictures side by side in one document.
std::string SideBySide(const std::string& left, const std::string& right) {
  // Reads a whole number from the first name="..." in the left picture. For width="640" the offset
  // skips the five letters, the equals sign and the quote, and atoi stops at the closing quote
  // with 640. A missing attribute gives 0.
  auto attribute = [&](const char* name) {
    const size_t at = left.find(std::string(name) + "=\"");
    return at == std::string::npos ? 0 : std::atoi(left.c_str() + at + std::strlen(name) + 2);
  };
  const int width = attribute("width");
  const int height = attribute("height");
  char head[160];
  // The outer document takes its size from the left picture alone: twice its width and once its
  // height, so both pictures need the same size to fit.
  std::snprintf(head, sizeof head,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\">\n",
                2 * width, height);
  // The x attribute goes in right after the opening "<svg ", so the right text must begin with
  // exactly those characters. With a left width of 640 the nested picture starts at x="640".
  std::string shifted = right;
  shifted.insert(std::strlen("<svg "), "x=\"" + std::to_string(width) + "\" ");
  return head + left + shifted + "</svg>\n";
}

// Returns 0 when the plot is written and 2 when it is refused. The target is checked before the
// walks, so a path that cannot be used costs no computing.
int PlotDesigns(const tavo::Platform& before, const tavo::Platform& after, const Options& o) {
  std::string error;
  if (!CheckWriteTarget(o.plotPath, &error)) {
    std::fprintf(stderr, "tavo-solve: will not write the plot to %s: %s\n", o.plotPath,
                 error.c_str());
    return 2;
  }
  tavo::ScanCost mapCost, stripCost;
  tavo::AxisWalk walks[6];
  tavo::WalkAllAxes(before, walks);
  tavo::WorkspacePicture picture = Picture(before, walks, o, mapCost, stripCost);
  picture.title = "Reachable workspace of the starting design";
  const std::string left = tavo::WorkspaceSvg(picture);
  // The walks array is filled again here for the second design. The first picture has already
  // become text in left, so nothing of it is lost.
  tavo::WalkAllAxes(after, walks);
  picture = Picture(after, walks, o, mapCost, stripCost);
  picture.title = "Reachable workspace of the best design";
  const std::string right = tavo::WorkspaceSvg(picture);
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

// An axis and side on which the best design reaches less than its goal or
// less than the starting design: a search that raises the smallest ratio
// may give up some of another axis, and the summary names every one.
struct Shortfall {
  // Index into kPoseAxisNames and kPoseAxisUnits, and the first index of the reach and ratio
  // tables.
  int axis = 0;
  int side = 0; // 0 below zero, 1 above
  // Set only for an axis that has a goal above zero.
  bool belowGoal = false;
  // Set for an axis without a goal too, since any loss against the start is worth naming.
  bool belowStart = false;
};

// Checks both sides of the six axes in order, so the list holds at most twelve entries, sorted by
// axis and with the side below zero first.
std::vector<Shortfall> ShortfallsOf(const tavo::ReachScore& before, const tavo::ReachScore& after) {
  std::vector<Shortfall> out;
  for (int k = 0; k < 6; ++k)
    for (int side = 0; side < 2; ++side) {
      // An uncounted axis has ratio 0, so without the counted test it would be listed as below its
      // goal. Sizes are compared because reach below zero is negative: going from -12 to -10 with
      // a goal of 8 sets belowStart (10 < 12) but not belowGoal (10 / 8 = 1.25).
      Shortfall s{k, side, after.counted[k] && after.ratio[k][side] < 1.0,
                  std::fabs(after.reach[k][side]) < std::fabs(before.reach[k][side])};
      if (s.belowGoal || s.belowStart)
        out.push_back(s);
    }
  return out;
}

const char* SideName(int side) {
  return side ? "above zero" : "below zero";
}

// Builds a JSON array with one object per shortfall, or "[]" when there are none. The start and
// goal are given beside the reach, so a reader can see how much is missing.
std::string ShortfallsJson(const std::vector<Shortfall>& shortfalls, const tavo::ReachScore& before,
                           const tavo::ReachScore& after, const tavo::ReachGoal& goal) {
  std::string out = "[";
  for (size_t i = 0; i < shortfalls.size(); ++i) {
    const Shortfall& s = shortfalls[i];
    out += std::string(i ? "," : "") + "{\"axis\":\"" + tavo::kPoseAxisNames[s.axis] +
           "\",\"side\":\"" + SideName(s.side) +
           "\",\"reach\":" + JsonNumber(after.reach[s.axis][s.side], 3) +
           ",\"start\":" + JsonNumber(before.reach[s.axis][s.side], 3) +
           ",\"goal\":" + JsonNumber(goal.amount[s.axis], 3) +
           ",\"belowGoal\":" + (s.belowGoal ? "true" : "false") +
           ",\"belowStart\":" + (s.belowStart ? "true" : "false") + "}";
  }
  return out + "]";
}

void ReportShortfallsText(const std::vector<Shortfall>& shortfalls, const tavo::ReachScore& before,
                          const tavo::ReachScore& after, const tavo::ReachGoal& goal) {
  // An empty list gets a sentence of its own, so the reader can tell that the check was made and
  // found nothing.
  if (shortfalls.empty()) {
    std::printf("every axis of the best design reaches its goal and at least the starting "
                "design's reach\n");
    return;
  }
  std::printf("where the best design reaches less than its goal or the starting design:\n");
  for (const Shortfall& s : shortfalls) {
    const double reach = after.reach[s.axis][s.side];
    std::printf("  %-6s %s: reach %+.2f %s", tavo::kPoseAxisNames[s.axis], SideName(s.side), reach,
                tavo::kPoseAxisUnits[s.axis]);
    // Both parts can follow on the same line, because one side may miss its goal and also fall
    // behind the start.
    if (s.belowGoal)
      std::printf(", %.3f of its goal (%g %s)", after.ratio[s.axis][s.side], goal.amount[s.axis],
                  tavo::kPoseAxisUnits[s.axis]);
    if (s.belowStart)
      std::printf(", less than the starting design's %+.2f", before.reach[s.axis][s.side]);
    std::printf("\n");
  }
}

// Prints the search result as one JSON object or as text. The two scores are passed in rather than
// taken from found, because the after score belongs to the rounded design.
void ReportDesign(const tavo::SearchResult& found, const tavo::PlatformSettings& start,
                  const tavo::ReachScore& before, const tavo::ReachScore& after,
                  const tavo::ReachGoal& goal, const Options& o) {
  // A budget above zero switches the time limit off in the search, so a search that did not
  // converge ended on the budget if one was given and on time otherwise.
  const char* stopped = found.converged ? "converged" : (o.budget > 0 ? "budget" : "time");
  const std::vector<Shortfall> shortfalls = ShortfallsOf(before, after);
  if (o.json) {
    std::string keys;
    // found.best runs parallel to o.vary: entry i of one belongs to entry i of the other.
    for (size_t i = 0; i < o.vary.size(); ++i)
      keys += std::string(i ? "," : "") + "{\"key\":\"" + tavo::DesignKeyName(o.vary[i].key) +
              "\",\"min\":" + JsonNumber(o.vary[i].min, 6) +
              ",\"max\":" + JsonNumber(o.vary[i].max, 6) +
              ",\"start\":" + JsonNumber(tavo::DesignValue(start, o.vary[i].key), 6) +
              ",\"best\":" + JsonNumber(found.best[i], 6) + "}";
    std::printf("{\"design\":{\"candidates\":%ld,\"seconds\":%s,\"seed\":%u,\"stopped\":\"%s\","
                "\"keys\":[%s],\"before\":%s,\"after\":%s,\"shortfalls\":%s,"
                "\"scoreRule\":%s}}\n",
                found.candidates, JsonNumber(found.seconds, 3).c_str(), o.seed, stopped,
                keys.c_str(), ReachJson(before, goal).c_str(), ReachJson(after, goal).c_str(),
                ShortfallsJson(shortfalls, before, after, goal).c_str(),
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
  ReportShortfallsText(shortfalls, before, after, goal);
}

} // namespace

// Runs in a fixed order: check the request, search, round, report, write the settings, draw the
// plot. Returns 0 on success and 2 when an input or output is refused.
int RunDesign(const tavo::PlatformSettings& read, const std::string& settingsText,
              const Options& o) {
  if (o.vary.empty()) {
    std::fprintf(stderr, "tavo-solve: --design needs at least one --vary KEY=MIN:MAX\n");
    return 2;
  }
  std::string error;
  // The search can run for hours, so both targets are tried before it starts. An option that was
  // not given is a null pointer and is skipped.
  for (const char* path : {o.writePath, o.plotPath})
    if (path && !CheckWriteTarget(path, &error)) {
      std::fprintf(stderr, "tavo-solve: will not write %s: %s\n", path, error.c_str());
      return 2;
    }
  // Without --settings there is no file whose other keys the written file
  // keeps: an existing file would lose them (its calibration among them).
  struct stat st {};
  // stat returns 0 when the path exists. A new path is accepted without --settings, because the
  // whole file is then written below.
  if (o.writePath && !o.settingsPath && stat(o.writePath, &st) == 0) {
    std::fprintf(stderr,
                 "tavo-solve: will not write settings file %s: it exists, and --design read no "
                 "--settings whose other keys it would keep; name it with --settings %s to "
                 "change only the varied keys\n",
                 o.writePath, o.writePath);
    return 2;
  }
  tavo::SearchOptions search;
  search.vary = o.vary;
  search.goal = GoalOf(read, o);
  search.seed = o.seed;
  search.budget = o.budget;
  search.seconds = o.seconds;
  // A negative left means the search counts against a budget, so the line shows the total instead
  // of the time. The carriage return redraws one line, and stderr keeps stdout for the report.
  search.progress = [&](long tried, double best, double left) {
    if (left < 0)
      std::fprintf(stderr, "\rdesign search: %ld of %ld candidates, best score %.4f   ", tried,
                   o.budget, best);
    else
      std::fprintf(stderr, "\rdesign search: %ld candidates, best score %.4f, %.0f s left   ",
                   tried, best, left);
  };
  const tavo::SearchResult found = tavo::SearchDesign(read, search);
  // Ends the progress line, which was redrawn without a line break.
  std::fprintf(stderr, "\n");
  tavo::PlatformSettings best = tavo::WithValues(read, o.vary, found.best);
  // Must come before the platform for the after score is started. Otherwise the report would
  // describe values that differ from the stored ones beyond the sixth decimal.
  RoundStoredKeys(best, o.vary);
  const tavo::Platform before = tavo::StartedPlatform(read);
  const tavo::Platform after = tavo::StartedPlatform(best);
  ReportDesign(found, read, tavo::ScoreReach(before, search.goal),
               tavo::ScoreReach(after, search.goal), search.goal, o);
  if (o.writePath) {
    // A new file without --settings holds every key, as the plug-in writes
    // one.
    const bool whole = !o.settingsPath;
    // Both writers return true on success and share error, so one failure branch serves the two.
    // The patched file needs settingsText, the text the settings were read from.
    if (whole ? !WriteSettingsFile(o, best, &error)
              : !WriteVariedKeys(settingsText, o, best, o.vary, &error)) {
      std::fprintf(stderr, "tavo-solve: will not write settings file %s: %s\n", o.writePath,
                   error.c_str());
      return 2;
    }
    if (o.json)
      std::printf("{\"settingsWritten\":%s}\n", JsonText(o.writePath).c_str());
    else
      std::printf("settings written to %s (%s)\n", o.writePath,
                  whole ? "a new file: every key, the built-in values beside the varied keys"
                        : "only the varied keys changed");
  }
  // The plot comes last, so a plot that fails gives exit code 2 although the report is out and the
  // settings file may already be written.
  if (o.plotPath)
    return PlotDesigns(before, after, o);
  return 0;
}

// v is the argument after arg, or null at the end of the list. An option that uses v moves i on by
// one, so the caller does not read the value as an option. Bad means that a message has been
// printed.
DesignArgument ParseDesignArgument(const std::string& arg, const char* v, int& i, Options& o) {
  auto number = [&](const char* option, double lowest, double highest, double* out) {
    char* end = nullptr;
    const double n = v ? std::strtod(v, &end) : 0.0;
    // Refuses a missing value, text without a number and text after the number. The negated range
    // test refuses NaN as well. Neither out nor i changes on a refusal.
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
  // Without a value this test fails and the argument ends as NotOurs, while the numeric options
  // below report a missing value themselves.
  if (arg == "--vary" && v) {
    tavo::DesignRange range;
    if (!tavo::ParseVary(v, range, error)) {
      std::fprintf(stderr, "tavo-solve: %s\n", error.c_str());
      return DesignArgument::Bad;
    }
    // A key given twice would take two coordinates of the search for one setting, and the later
    // value would overwrite the earlier in WithValues.
    for (const tavo::DesignRange& given : o.vary)
      if (given.key == range.key) {
        std::fprintf(stderr,
                     "tavo-solve: --vary names %s twice (%g:%g, then %g:%g): give each key once\n",
                     tavo::DesignKeyName(range.key), given.min, given.max, range.min, range.max);
        return DesignArgument::Bad;
      }
    o.vary.push_back(range);
    ++i;
    return DesignArgument::Taken;
  }
  if (arg == "--goal" && v) {
    // Starts again from the default goal, so a second --goal replaces the first as a whole instead
    // of adding to it.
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
    // The cast drops a fraction, so 12.7 becomes 12. The lower bound of 1 keeps the result above
    // zero, which the search needs to count candidates instead of seconds.
    o.budget = static_cast<long>(n);
    return DesignArgument::Taken;
  }
  if (arg == "--seed") {
    // The upper bound is the largest 32-bit unsigned value. A double holds it exactly, so the cast
    // below does not overflow.
    if (!number("--seed", 0, 4294967295.0, &n))
      return DesignArgument::Bad;
    o.seed = static_cast<unsigned>(n);
    return DesignArgument::Taken;
  }
  return DesignArgument::NotOurs;
}

} // namespace tavo::solve
