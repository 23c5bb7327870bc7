/*
 * Turns the recorded ticks of a drive into a report: how often the platform refused a pose, how
 * far each host axis was deflected, how often servos stood at their range ends, and which
 * intensities would have kept within the target. RunSessionReport reads the record, checks that
 * its settings match the given platform, and passes it to AnalyseRecord, whose result is printed
 * as JSON or text. Statistics come straight from the recorded verdicts and frames, while
 * suggestions come from replaying the same host axes through the solve at other intensities. A
 * replay at the recorded intensities comes first: if its poses differ from the recorded ones, no
 * suggestion is made. Arrays of six are indexed by axis slot or by servo, and the order must agree
 * across functions.
 */
#include "tools/solve/session_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "controller/servo_frame.h"
#include "plugin/axis_mixing.h"
#include "plugin/motion_limits.h"
#include "tools/common/json_text.h"
#include "tools/common/output_file.h"
#include "tools/solve/svg_draw.h"
#include "tools/solve/workspace.h"

namespace tavo {

// Indexed by the same slot as the input limits and the pose axis names, so reordering it would
// attach the wrong key to a limit in both report formats.
const char* const kIntensityKeyOfSlot[6] = {"Yaw_Limit",   "Pitch_Limit", "Roll_Limit",
                                            "Surge_Limit", "Sway_Limit",  "Heave_Limit"};

namespace {

// Share of full deflection of one host axis value.
double Deflection(int32_t axis) {
  // Converting to double before taking the magnitude keeps the most negative int32_t from
  // overflowing, which an integer abs would do.
  return std::fabs(static_cast<double>(axis)) / kAxisFullScale;
}

// An empty whole gives 0 rather than NaN, so a record without ticks or frames still prints numbers
// and compares as "nothing refused, nothing at an end".
double Share(size_t part, size_t whole) {
  return whole ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// What a replay with these intensities gives a suggestion to judge.
struct Trial {
  // Measured over all ticks, whereas atEnd is measured over the frames of accepted solves, so the
  // two shares have different denominators.
  double refusedShare = 0.0;
  AtEndShares atEnd;
};

Trial TrialWith(const Platform& start, const int16_t (&limits)[6],
                const std::vector<SessionTick>& ticks) {
  // Passing false leaves out the per-tick vectors; the search calls this many times and needs only
  // the totals.
  Replay replay = ReplayDrive(start, limits, ticks, false);
  return {Share(replay.refusedTicks, ticks.size()), replay.atEnd};
}

// Refused ticks under the target, and no more frames with a servo at its
// end than the ceiling: fewer refusals bought with arms held at their ends
// do not count.
bool MeetsTarget(const Trial& trial, double atEndCeiling) {
  // The refused share must be strictly under its target, while a share of frames exactly at the
  // ceiling still passes. With no frames the second share is 0, so refusals alone decide.
  return trial.refusedShare < kRefusedShareTarget && trial.atEnd.Share() <= atEndCeiling;
}

// Scales each intensity and drops the fraction toward zero, so rounding never strengthens an axis
// and a negative intensity keeps its direction: -7 at scale 0.5 is -3.5 and becomes -3.
void Scaled(const int16_t (&limits)[6], double scale, int16_t (&out)[6]) {
  for (int i = 0; i < 6; ++i) {
    const double v = std::trunc(limits[i] * scale);
    // The clamp has to come before the cast, because a double outside the int16_t range has no
    // defined conversion. The factor 1.0 makes the bounds doubles, as std::min and std::max need
    // both arguments of one type.
    out[i] = static_cast<int16_t>(
        std::max(-kIntensityMaximum * 1.0, std::min(kIntensityMaximum * 1.0, v)));
  }
}

// The shares are multiplied by the magnitude of the intensity to give pose units: a peak of 0.5 at
// an intensity of -20 gives a peakValue of 10.
std::string DeflectionJson(const AxisDeflection& d, int16_t limit) {
  return "{\"peak\":" + JsonNumber(d.peak, 4) + ",\"p99\":" + JsonNumber(d.p99, 4) +
         ",\"peakValue\":" + JsonNumber(d.peak * std::abs(limit), 3) +
         ",\"p99Value\":" + JsonNumber(d.p99 * std::abs(limit), 3) + "}";
}

std::string LimitsJson(const int16_t (&limits)[6]) {
  std::string out = "{";
  for (int i = 0; i < 6; ++i)
    out += std::string(i ? "," : "") + "\"" + kIntensityKeyOfSlot[i] +
           "\":" + std::to_string(limits[i]);
  return out + "}";
}

std::string ServoFiguresJson(const double (&values)[6]) {
  std::string out = "[";
  for (int i = 0; i < 6; ++i)
    out += std::string(i ? "," : "") + JsonNumber(values[i], 1);
  return out + "]";
}

std::string MotionJson(const MotionFigures& m) {
  return "{\"speedLimit\":" + JsonNumber(m.speedLimit, 1) +
         ",\"accelLimit\":" + JsonNumber(m.accelLimit, 1) +
         ",\"limitedTicks\":" + std::to_string(m.limitedTicks) +
         ",\"limitedShare\":" + JsonNumber(m.limitedShare, 4) +
         ",\"peakSpeed\":" + ServoFiguresJson(m.peakSpeed) +
         ",\"peakAccel\":" + ServoFiguresJson(m.peakAccel) +
         ",\"lagP50Ms\":" + JsonNumber(m.lagP50Ms, 1) +
         ",\"lagP99Ms\":" + JsonNumber(m.lagP99Ms, 1) + "}";
}

// "300 deg/s" or "off".
std::string LimitText(double limit, const char* unit) {
  // Written as a negated comparison so that NaN also reads "off", along with zero and negative
  // limits.
  if (!(limit > 0))
    return "off";
  char text[48];
  std::snprintf(text, sizeof text, "%.0f %s", limit, unit);
  return text;
}

std::string LimitsText(const int16_t (&limits)[6]) {
  std::string out;
  for (int i = 0; i < 6; ++i)
    out += std::string(i ? ", " : "") + kIntensityKeyOfSlot[i] + "=" + std::to_string(limits[i]);
  return out;
}

// An intensity line of the record, noted against the next tick.
bool ReadIntensityLine(const std::string& line, Record& record) {
  // Returns false for a line of another kind and leaves the record untouched, so ReadRecord can go
  // on to try it as a tick.
  IntensityChange change;
  if (!ParseIntensityLine(line, change.inputLimits))
    return false;
  // The count of ticks so far is the index of the next one. A change after the last tick gets an
  // index past the end: the replay never applies it, yet LastIntensities still picks it up.
  change.tick = record.ticks.size();
  record.intensityChanges.push_back(change);
  return true;
}

bool TickTimeInBounds(const SessionTick& tick) {
  // NaN fails both comparisons and is therefore out of bounds too. The replay later converts these
  // seconds to whole microseconds, so they must be finite and limited.
  return tick.seconds >= 0.0 && tick.seconds <= kRecordSecondsBound;
}

// A replayed pose is the recorded one within the record's four decimals.
bool SamePose(const PlatformPose& replayed, const double (&recorded)[6]) {
  // The comparison is negated so that a NaN on either side counts as a different pose instead of
  // slipping through.
  for (int i = 0; i < 6; ++i)
    if (!(std::fabs(replayed[i] - recorded[i]) <= 1e-3))
      return false;
  return true;
}

// The intensities a drive ended with, which a suggestion scales.
void LastIntensities(const Record& record, int16_t (&limits)[6]) {
  // Falls back to the header's intensities when the drive never changed them. The pointer refers
  // into the record, and the six values are copied out before returning.
  const int16_t* last = record.intensityChanges.empty()
                            ? record.header.inputLimits
                            : record.intensityChanges.back().inputLimits;
  std::copy(last, last + 6, limits);
}

std::string AtEndText(const AtEndShares& shares) {
  // Shares become percentages here, and servos are numbered from 1 in the text while the array
  // starts at 0.
  std::string out = Format("%.1f %% of %zu frames (", 100 * shares.Share(), shares.frames);
  for (int i = 0; i < 6; ++i)
    out += Format("%sServo%d %.1f", i ? ", " : "", i + 1, 100 * shares.ServoShare(i));
  return out + ")";
}

std::string AtEndJson(const AtEndShares& shares) {
  std::string out = "{\"frames\":" + std::to_string(shares.frames) +
                    ",\"share\":" + JsonNumber(shares.Share(), 4) + ",\"servos\":[";
  for (int i = 0; i < 6; ++i)
    out += std::string(i ? "," : "") + JsonNumber(shares.ServoShare(i), 4);
  return out + "]}";
}

// The panel's "Sway" box sets Sway_Limit, which scales surge, and its
// "Surge" box sets Surge_Limit, which scales sway: stored files rely on
// the keys, so the report says it where a builder reads the intensities.
std::string SwaySurgeNote() {
  return "  (the panel's \"Sway\" box sets Sway_Limit, which scales surge; its \"Surge\" box "
         "sets Surge_Limit, which scales sway)\n";
}

} // namespace

double AtEndShares::Share() const {
  // The qualification is needed because the member function of the same name hides the free helper
  // inside the class.
  return tavo::Share(any, frames);
}

double AtEndShares::ServoShare(int i) const {
  return tavo::Share(servo[i], frames);
}

// Adds one frame to the running totals. A frame with two servos at an end raises both servo counts
// but raises any only once, so the servo shares can add up to more than the overall share.
void CountAtEnd(const int32_t (&commands)[6], AtEndShares& shares) {
  const std::array<bool, 6> atEnd = ServosAtRangeEnd(commands);
  ++shares.frames;
  bool any = false;
  for (int i = 0; i < 6; ++i) {
    shares.servo[i] += atEnd[i] ? 1 : 0;
    any = any || atEnd[i];
  }
  shares.any += any ? 1 : 0;
}

// Uses the commands as recorded and skips ticks whose frame was not sent, so the shares describe
// what went out during the drive, not what a replay would compute.
AtEndShares AtEndOfRecord(const std::vector<SessionTick>& ticks) {
  AtEndShares shares;
  for (const SessionTick& t : ticks)
    if (t.frameSent)
      CountAtEnd(t.commands, shares);
  return shares;
}

// A drive that already had more frames at an end than the floor is held to its own share; one that
// had fewer is allowed up to the floor.
double AtEndCeiling(double recordedShare) {
  return std::max(kAtEndShareFloor, recordedShare);
}

// Appends to the record as it reads, so the caller passes a fresh one and must not use it after a
// false return, when it may be partly filled. The first line must be the header, then an optional
// settings line, then the column names, then the body.
bool ReadRecord(const std::string& path, Record& record, std::string& error) {
  std::string text, why;
  if (!ReadBoundedFile(path, kRecordFileBound, text, why)) {
    error = "cannot open the record " + path + ": " + why;
    return false;
  }
  size_t at = 0;
  size_t number = 0;
  // Yields one line without its line ending and reports in whole whether a newline closed it. Text
  // ending in a newline gives no extra empty line, because at then equals the size. On false the
  // previous content of line stays in place, which the header checks below rely on.
  auto nextLine = [&](std::string& line, bool& whole) {
    if (at >= text.size())
      return false;
    const size_t end = text.find('\n', at);
    whole = end != std::string::npos;
    line = text.substr(at, whole ? end - at : std::string::npos);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    at = whole ? end + 1 : text.size();
    ++number;
    return true;
  };
  std::string line;
  bool whole = false;
  if (!nextLine(line, whole) || !ParseRecordHeader(line, record.header)) {
    error = path +
            " is not a session record of the plug-in (its first line does not start "
            "with \"" +
            std::string(kRecordSignature) + "\" and name the settings and intensities)";
    return false;
  }
  // The settings line is optional: if the second line parses as one, another is read, otherwise
  // that same line is tested as the column header. If the text ends early, line still holds the
  // earlier line and fails the comparison.
  if (nextLine(line, whole) && ParseRecordSettings(line, record.header.settingsValues))
    nextLine(line, whole);
  if (line != kRecordColumns) {
    error = path + " is not a session record of the plug-in (line 2 is not its column header)";
    return false;
  }
  while (nextLine(line, whole)) {
    // A last line without a newline is dropped even if it would parse, since a number cut short is
    // still a number: 12.34 broken off as 12.3 would pass unnoticed.
    if (!whole) {
      record.truncatedLine = number;
      break;
    }
    // Reading goes on after this marker, so a damaged line behind it is still noticed.
    if (line == kRecordEndLine) {
      record.ended = true;
      continue;
    }
    if (line == kRecordBoundLine) {
      record.boundReached = true;
      continue;
    }
    if (ReadIntensityLine(line, record))
      continue;
    SessionTick tick;
    const bool parsed = ParseTick(line, tick);
    // Tested before the parse failure below, because a line that parses but carries an impossible
    // time is an error wherever it stands, even as the last line.
    if (parsed && !TickTimeInBounds(tick)) {
      error = path + " line " + std::to_string(number) +
              ": not a session record: a tick time outside what one can hold (0 to " +
              std::to_string(static_cast<long>(kRecordSecondsBound)) + " s)";
      return false;
    }
    if (!parsed) {
      // A line cut short is whole only when nothing follows it.
      if (at >= text.size()) {
        record.truncatedLine = number;
        break;
      }
      error = path + " line " + std::to_string(number) + ": not a line of a session record";
      return false;
    }
    record.ticks.push_back(tick);
  }
  return true;
}

// Derives the settings path from the folder structure alone and does not look whether the file
// exists. If F is the session folder's name, a/F/r gives a/TAVOsetup.ini and F/r gives the bare
// file name; a record in any other folder gives an empty string.
std::string SettingsBesideRecord(const std::string& recordPath) {
  const size_t slash = recordPath.find_last_of("/\\");
  if (slash == std::string::npos)
    return "";
  const std::string folder = recordPath.substr(0, slash);
  const size_t parent = folder.find_last_of("/\\");
  const std::string name = parent == std::string::npos ? folder : folder.substr(parent + 1);
  if (name != kSessionFolder)
    return "";
  return (parent == std::string::npos ? std::string() : folder.substr(0, parent + 1)) +
         "TAVOsetup.ini";
}

// Gives the state the platform is in after each tick, not just that tick's verdict. An unchanged
// tick keeps the state before it: accepted, refused for X, unchanged becomes clear, X, X.
// Unchanged ticks before the first solve count as not refused.
std::vector<TickState> StatesOfRecord(const std::vector<SessionTick>& ticks) {
  std::vector<TickState> states;
  states.reserve(ticks.size());
  TickState now;
  for (const SessionTick& t : ticks) {
    if (IsAcceptedVerdict(t.verdict))
      now = TickState();
    else if (t.verdict != kVerdictUnchanged)
      now = TickState{true, t.verdict};
    states.push_back(now);
  }
  return states;
}

namespace {

// The replay of ReplayDrive and ReplayRecordedDrive; changes, when given,
// set the intensities from their ticks on, and the poses are compared.
Replay ReplayWith(const Platform& start, const int16_t (&inputLimits)[6],
                  const std::vector<IntensityChange>* changes,
                  const std::vector<SessionTick>& ticks, bool keepStates) {
  // Works on a copy, because the solve changes pose, settings and flags; the caller starts each
  // trial from the same platform.
  Platform p = start;
  for (int i = 0; i < 6; ++i)
    p.settings.inputLimits[i] = inputLimits[i];
  p.flags.linked = true;
  // The motion limits plan from the board's last frame and step by the
  // ticks' clock: the record's times, and its frames that went out (the
  // rest pose's as the hardware started, then each tick's as recorded).
  struct RecordClock : SilentHost {
    // Both clocks derive from us, so the solve sees recorded time and a replay gives the same
    // result however fast it runs.
    Platform* platform = nullptr;
    long long us = 0;
    bool frameGoesOut = true;
    long Clock() override { return static_cast<long>(us / 1000); }
    long long TickClockMicroseconds() override { return us; }
    void SendServoFrame(const double (&angles)[6], const PlatformSettings& s) override {
      // A frame that did not go out in the drive stays owed and is not noted at the board, so the
      // motion planning continues from the last frame that really left.
      platform->flags.frameOwed = !frameGoesOut;
      if (frameGoesOut)
        NoteFrameAtBoard(*platform, angles, s, us);
    }
  } host;
  host.platform = &p;
  p.flags.hardwareRunning = true;
  // The rest pose's frame went out before the record began (long enough
  // before for the servos to stand there, as they do unless the host
  // moves within 50 ms of the start).
  const long long firstUs = ticks.empty() ? 0 : std::llround(ticks.front().seconds * 1e6);
  NoteFrameAtBoard(p, p.solution.servoAngle, p.settings, firstUs - 1000000);
  Replay replay;
  if (keepStates)
    replay.states.reserve(ticks.size());
  TickState now;
  // Each tick gets a new MixTick, so the text of the last refusal is kept here and copied in
  // before the next solve. An accepted solve does not clear it.
  char lastRefusal[sizeof(MixTick::status)] = {};
  size_t nextChange = 0;
  for (size_t k = 0; k < ticks.size(); ++k) {
    const SessionTick& t = ticks[k];
    // Applies the changes due at or before this tick, ahead of its solve; of several noted against
    // one tick, the last wins. With changes at ticks 0 and 40, ticks 0 to 39 use the first and
    // tick 40 onward the second.
    for (; changes && nextChange < changes->size() && (*changes)[nextChange].tick <= k;
         ++nextChange)
      std::copy(std::begin((*changes)[nextChange].inputLimits),
                std::end((*changes)[nextChange].inputLimits), std::begin(p.settings.inputLimits));
    MixTick tick;
    std::memcpy(tick.status, lastRefusal, sizeof tick.status);
    // Rounded, not cut, so a decimal time that lies just under its value in binary does not lose a
    // microsecond. The clock and the sent flag must be set before MixAxes, which runs against this
    // host.
    host.us = std::llround(t.seconds * 1e6);
    host.frameGoesOut = t.frameSent;
    MixAxes(p, t.axes, host, &tick);
    // There are three outcomes: an accepted solve clears the refusal, a refused one stores its
    // reason, and a tick without a solve leaves the state as it was. This mirrors StatesOfRecord,
    // so the two can be compared tick by tick.
    if (tick.solved && tick.accepted) {
      // The frame the plug-in sends for an accepted solve.
      CountAtEnd(BuildFrame(p.solution.servoAngle, p.settings).commands, replay.atEnd);
      now = TickState();
    } else if (tick.solved) {
      std::memcpy(lastRefusal, tick.status, sizeof lastRefusal);
      now = TickState{true, tick.status};
    }
    // Counts ticks spent in a refused state, including those without a solve of their own, so one
    // refusal followed by four unsolved ticks counts as five.
    if (now.refused)
      ++replay.refusedTicks;
    if (keepStates)
      replay.states.push_back(now);
    const bool samePose = SamePose(p.pose, t.pose);
    if (keepStates)
      replay.samePose.push_back(samePose);
    // Only a replay with recorded changes counts disagreements, since other intensities are meant
    // to give other poses. The post-increment stores the index for the first one only, so that
    // index means something only when the count is not zero.
    if (changes && !samePose && replay.poseDisagreements++ == 0)
      replay.firstPoseDisagreement = k;
  }
  return replay;
}

} // namespace

Replay ReplayDrive(const Platform& start, const int16_t (&inputLimits)[6],
                   const std::vector<SessionTick>& ticks, bool keepStates) {
  return ReplayWith(start, inputLimits, nullptr, ticks, keepStates);
}

Replay ReplayRecordedDrive(const Platform& start, const Record& record) {
  return ReplayWith(start, record.header.inputLimits, &record.intensityChanges, record.ticks, true);
}

// Finds two sets of intensities that meet the target: one scale for all axes, then each axis
// raised from there. A set is returned only if it was itself replayed and passed; found stays
// false when even zero intensities fail.
Suggestion SuggestIntensities(const Platform& start, const int16_t (&inputLimits)[6],
                              const std::vector<SessionTick>& ticks,
                              const AxisDeflection (&axes)[6]) {
  Suggestion s;
  s.atEndCeiling = AtEndCeiling(AtEndOfRecord(ticks).Share());
  // Starting at 1 avoids a division by zero when all intensities are 0.
  int largest = 1;
  for (int16_t v : inputLimits)
    largest = std::max(largest, std::abs(static_cast<int>(v)));
  // The uniform scale: bisection between a scale that meets the target and
  // one that does not, every candidate replayed.
  double lo = 0.0, hi = static_cast<double>(kIntensityMaximum) / largest;
  int16_t trial[6];
  Scaled(inputLimits, hi, trial);
  Trial best = TrialWith(start, trial, ticks);
  if (MeetsTarget(best, s.atEndCeiling)) {
    lo = hi;
  } else {
    Scaled(inputLimits, 0.0, trial);
    best = TrialWith(start, trial, ticks);
    // Filled in before the early return because the text report quotes these figures to explain
    // why there is no suggestion.
    s.uniformShare = best.refusedShare;
    s.uniformAtEnd = best.atEnd;
    if (!MeetsTarget(best, s.atEndCeiling))
      return s; // even a platform held at rest is refused or at an end
    // Throughout the loop lo passes, hi fails and best holds the trial at lo. Each step halves the
    // gap, so 24 steps shrink it by a factor of about 16 million, far finer than whole-number
    // intensities can show.
    for (int step = 0; step < 24; ++step) {
      const double mid = (lo + hi) / 2;
      Scaled(inputLimits, mid, trial);
      const Trial tried = TrialWith(start, trial, ticks);
      if (MeetsTarget(tried, s.atEndCeiling)) {
        lo = mid;
        best = tried;
      } else {
        hi = mid;
      }
    }
  }
  s.found = true;
  s.scale = lo;
  // Computed again from lo, because trial holds whichever candidate was tried last, and that one
  // may have failed.
  Scaled(inputLimits, lo, s.uniform);
  s.uniformShare = best.refusedShare;
  s.uniformAtEnd = best.atEnd;
  // Then each axis the drive moved, raised on its own as far as the target
  // allows with the others where they are.
  std::copy(std::begin(s.uniform), std::end(s.uniform), std::begin(s.perAxis));
  // Axes are raised in slot order and each gain is kept, so an earlier axis can use up room that a
  // later one then lacks.
  for (int i = 0; i < 6; ++i) {
    // An axis the host never moved has nothing in the replay to limit it and would climb to the
    // maximum without evidence. An intensity of 0 has no direction to raise it in and stays 0.
    if (axes[i].peak == 0.0 || inputLimits[i] == 0)
      continue;
    const int sign = inputLimits[i] < 0 ? -1 : 1;
    // The search runs on magnitudes, with the sign put back for each candidate. Starting bad one
    // above the maximum lets the maximum itself be tried. With good 40 and bad 44, 42 is tried; if
    // it passes, 43 is next, and if that fails the result is 42.
    int good = std::abs(static_cast<int>(s.perAxis[i])), bad = kIntensityMaximum + 1;
    while (bad - good > 1) {
      const int mid = (good + bad) / 2;
      int16_t candidate[6];
      std::copy(std::begin(s.perAxis), std::end(s.perAxis), std::begin(candidate));
      candidate[i] = static_cast<int16_t>(sign * mid);
      const Trial tried = TrialWith(start, candidate, ticks);
      if (MeetsTarget(tried, s.atEndCeiling)) {
        good = mid;
        // Updated together with perAxis, so best always describes the current set and its shares
        // can be reported without another replay.
        best = tried;
        s.perAxis[i] = candidate[i];
      } else {
        bad = mid;
      }
    }
  }
  s.perAxisShare = best.refusedShare;
  s.perAxisAtEnd = best.atEnd;
  return s;
}

SessionReport AnalyseRecord(const Platform& start, Record record) {
  SessionReport r;
  r.record = std::move(record);
  // Refers to the record after its move into the report; the parameter must not be read from here
  // on.
  const std::vector<SessionTick>& ticks = r.record.ticks;
  std::map<std::string, size_t> byReason;
  std::vector<double> deflections[6];
  for (const SessionTick& t : ticks) {
    if (t.verdict == kVerdictUnchanged)
      ++r.unchanged;
    else if (IsAcceptedVerdict(t.verdict))
      ++r.accepted;
    else
      ++byReason[t.verdict];
    if (t.frameSent)
      ++r.frames;
    for (int i = 0; i < 6; ++i)
      deflections[i].push_back(Deflection(t.axes[i]));
  }
  r.solves = ticks.size() - r.unchanged;
  r.refused.assign(byReason.begin(), byReason.end());
  // The map delivers the reasons in alphabetical order, and the stable sort keeps that order among
  // equal counts, so the same record always gives the same list.
  std::stable_sort(r.refused.begin(), r.refused.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (int i = 0; i < 6; ++i) {
    std::vector<double>& d = deflections[i];
    if (d.empty())
      continue;
    std::sort(d.begin(), d.end());
    r.axes[i].peak = d.back();
    // Nearest-rank percentile: with 150 ticks, 0.99 * 150 is 148.5, which rounds up to rank 149
    // and index 148. With 100 ticks or fewer, at most the top value or two are in play, so p99
    // lies at or next to the peak.
    const size_t rank = static_cast<size_t>(std::ceil(0.99 * d.size()));
    r.axes[i].p99 = d[std::max<size_t>(rank, 1) - 1];
  }
  r.states = StatesOfRecord(ticks);
  size_t run = 0;
  for (size_t k = 0; k < r.states.size(); ++k) {
    if (!r.states[k].refused) {
      run = 0;
      continue;
    }
    ++r.refusedTicks;
    ++run;
    // Strictly greater, so the earliest of equally long stretches is kept. For k = 7 and run = 3,
    // the stretch began at tick 5. The reason shown is that of its first tick, even if later ticks
    // were refused for another.
    if (run > r.longest.ticks) {
      const size_t first = k + 1 - run;
      r.longest = {run, ticks[first].seconds, ticks[k].seconds, r.states[first].reason};
    }
  }
  r.refusedShare = Share(r.refusedTicks, ticks.size());
  const Replay replay = ReplayRecordedDrive(start, r.record);
  // A tick agrees only if both the refused state and the pose match. The replay keeps one state
  // and one pose result for each tick, so the indices line up.
  for (size_t k = 0; k < ticks.size(); ++k)
    if (replay.states[k].refused == r.states[k].refused && replay.samePose[k])
      ++r.replayAgrees;
  r.poseDisagreements = replay.poseDisagreements;
  r.firstPoseDisagreement = replay.firstPoseDisagreement;
  // A suggestion needs a drive to replay, and a replay that is the drive.
  if (!ticks.empty() && r.poseDisagreements == 0) {
    int16_t base[6];
    // The suggestion scales the intensities in force at the end of the drive, whereas the
    // deflection figures use those in the header.
    LastIntensities(r.record, base);
    r.suggestion = SuggestIntensities(start, base, ticks, r.axes);
  }
  r.motion = MotionFiguresOf(start, r.record.header.inputLimits, ticks);
  r.atEnd = AtEndOfRecord(ticks);
  return r;
}

std::string ReportJson(const SessionReport& r) {
  const Record& rec = r.record;
  // This is the time of the last tick on the record's own clock, not the span from the first tick.
  const double seconds = rec.ticks.empty() ? 0.0 : rec.ticks.back().seconds;
  std::string refused = "{";
  for (size_t i = 0; i < r.refused.size(); ++i)
    refused += std::string(i ? "," : "") + JsonText(r.refused[i].first) + ":" +
               std::to_string(r.refused[i].second);
  refused += "}";
  std::string axes = "[";
  for (int i = 0; i < 6; ++i)
    axes += std::string(i ? "," : "") + "{\"axis\":\"" + kPoseAxisNames[i] + "\",\"unit\":\"" +
            kPoseAxisUnits[i] + "\",\"intensityKey\":\"" + kIntensityKeyOfSlot[i] +
            "\",\"intensity\":" + std::to_string(rec.header.inputLimits[i]) +
            ",\"deflection\":" + DeflectionJson(r.axes[i], rec.header.inputLimits[i]) + "}";
  axes += "]";
  // An absent stretch, suggestion, settings path or truncated line is written as null, so the keys
  // are present in either case. Shares stay fractions here, while the text report prints
  // percentages.
  std::string longest = "null";
  if (r.longest.ticks)
    longest = "{\"ticks\":" + std::to_string(r.longest.ticks) +
              ",\"start\":" + JsonNumber(r.longest.start, 3) +
              ",\"end\":" + JsonNumber(r.longest.end, 3) +
              ",\"reason\":" + JsonText(r.longest.reason) + "}";
  const Suggestion& s = r.suggestion;
  std::string suggestion = "null";
  if (s.found)
    suggestion = "{\"target\":" + JsonNumber(kRefusedShareTarget, 2) +
                 ",\"uniformScale\":" + JsonNumber(s.scale, 3) +
                 ",\"uniform\":" + LimitsJson(s.uniform) +
                 ",\"uniformRefusedShare\":" + JsonNumber(s.uniformShare, 4) +
                 ",\"perAxis\":" + LimitsJson(s.perAxis) +
                 ",\"perAxisRefusedShare\":" + JsonNumber(s.perAxisShare, 4) +
                 ",\"atEndCeiling\":" + JsonNumber(s.atEndCeiling, 4) +
                 ",\"uniformAtEnd\":" + AtEndJson(s.uniformAtEnd) +
                 ",\"perAxisAtEnd\":" + AtEndJson(s.perAxisAtEnd) + "}";
  return "{\"record\":" + JsonText(r.recordPath) +
         ",\"settings\":" + (r.settingsPath.empty() ? "null" : JsonText(r.settingsPath)) +
         ",\"started\":" + JsonText(rec.header.started) +
         ",\"complete\":" + (rec.ended ? "true" : "false") +
         ",\"boundReached\":" + (rec.boundReached ? "true" : "false") +
         ",\"truncatedLine\":" + (rec.truncatedLine ? std::to_string(rec.truncatedLine) : "null") +
         ",\"seconds\":" + JsonNumber(seconds, 3) +
         ",\"ticks\":" + std::to_string(rec.ticks.size()) +
         ",\"solves\":" + std::to_string(r.solves) + ",\"accepted\":" + std::to_string(r.accepted) +
         ",\"refused\":" + refused + ",\"unchanged\":" + std::to_string(r.unchanged) +
         ",\"frames\":" + std::to_string(r.frames) +
         ",\"refusedTicks\":" + std::to_string(r.refusedTicks) +
         ",\"refusedShare\":" + JsonNumber(r.refusedShare, 4) +
         ",\"intensities\":" + LimitsJson(rec.header.inputLimits) + ",\"axes\":" + axes +
         ",\"longestRefused\":" + longest + ",\"replayAgrees\":" + std::to_string(r.replayAgrees) +
         ",\"intensityChanges\":" + std::to_string(rec.intensityChanges.size()) +
         ",\"replayPoseDisagreements\":" + std::to_string(r.poseDisagreements) +
         ",\"atEnd\":" + AtEndJson(r.atEnd) + ",\"suggestion\":" + suggestion +
         ",\"motion\":" + MotionJson(r.motion) + "}\n";
}

std::string ReportText(const SessionReport& r) {
  const Record& rec = r.record;
  const double seconds = rec.ticks.empty() ? 0.0 : rec.ticks.back().seconds;
  char line[512];
  std::string out;
  // One buffer serves all calls, and snprintf keeps at most 511 characters of each. Arguments go
  // through C varargs, so strings must be passed with c_str() and the types must match the format.
  auto add = [&](const char* format, auto... args) {
    std::snprintf(line, sizeof line, format, args...);
    out += line;
  };
  add("session record %s (started %s)\n", r.recordPath.c_str(), rec.header.started.c_str());
  add("settings: %s\n", r.settingsPath.empty() ? "the built-in design" : r.settingsPath.c_str());
  add("%zu ticks over %.1f s: %zu solves, %zu accepted, %zu refused, %zu unchanged (pose had not "
      "moved); %zu frames sent\n",
      rec.ticks.size(), seconds, r.solves, r.accepted, r.solves - r.accepted, r.unchanged,
      r.frames);
  for (const auto& reason : r.refused)
    add("  refused %6zu x  %s\n", reason.second, reason.first.c_str());
  add("platform held at a refused pose: %zu ticks, %.1f %% of the drive\n", r.refusedTicks,
      100.0 * r.refusedShare);
  if (r.longest.ticks)
    add("longest refused stretch: %zu ticks, %.2f s to %.2f s (%s)\n", r.longest.ticks,
        r.longest.start, r.longest.end, r.longest.reason.c_str());
  add("host deflection per axis (share of full deflection; its pose at the intensity):\n");
  for (int i = 0; i < 6; ++i) {
    const int16_t limit = rec.header.inputLimits[i];
    add("  %-5s %-11s %3d %-3s  peak %5.1f %% (%6.2f)  99th percentile %5.1f %% (%6.2f)\n",
        kPoseAxisNames[i], kIntensityKeyOfSlot[i], limit, kPoseAxisUnits[i], 100 * r.axes[i].peak,
        r.axes[i].peak * std::abs(limit), 100 * r.axes[i].p99, r.axes[i].p99 * std::abs(limit));
  }
  out += SwaySurgeNote();
  add("replay through the solve with these intensities: %zu of %zu ticks as recorded\n",
      r.replayAgrees, rec.ticks.size());
  add("frames with a servo at its end (35 or 32730; its arm no longer follows the pose): %s\n",
      AtEndText(r.atEnd).c_str());
  if (r.poseDisagreements)
    add("replay disagrees with the record: %zu ticks replayed to other poses than recorded, the "
        "first at %.3f s; the record does not match the settings and intensities it names\n",
        r.poseDisagreements, rec.ticks[r.firstPoseDisagreement].seconds);
  const Suggestion& s = r.suggestion;
  // Tests the same two conditions under which AnalyseRecord skips the search, so that a search
  // that was not run is told apart from one that found nothing.
  if (rec.ticks.empty() || r.poseDisagreements) {
    add("suggestion: none; %s\n",
        rec.ticks.empty() ? "the record holds no tick" : "the replay is not the recorded drive");
  } else if (!s.found) {
    add("suggestion: none; even with every intensity at 0 %.1f %% of the ticks are refused "
        "(the target is under %.0f %%) and %.1f %% of the frames hold a servo at its end (at most "
        "%.1f %%)\n",
        100 * s.uniformShare, 100 * kRefusedShareTarget, 100 * s.uniformAtEnd.Share(),
        100 * s.atEndCeiling);
  } else {
    // The promise on the servos' ends beside the share each suggestion is
    // predicted to give: this drive's host axes at the new intensities,
    // solved as the plug-in solves them. Another drive's motion gives
    // other shares.
    add("suggestion (replayed, refused ticks under %.0f %%, frames with a servo at its end at "
        "most %.1f %%; predicted from this drive's host axes at the new intensities, solved as "
        "the plug-in solves them: another drive gives other shares):\n",
        100 * kRefusedShareTarget, 100 * s.atEndCeiling);
    add("  all intensities times %.3f: %s (%.2f %% refused; a servo at its end in %.1f %% of the "
        "frames, at most %.1f %%)\n",
        s.scale, LimitsText(s.uniform).c_str(), 100 * s.uniformShare, 100 * s.uniformAtEnd.Share(),
        100 * s.atEndCeiling);
    add("    at an end: %s\n", AtEndText(s.uniformAtEnd).c_str());
    add("  each axis on its own:       %s (%.2f %% refused; a servo at its end in %.1f %% of the "
        "frames, at most %.1f %%)\n",
        LimitsText(s.perAxis).c_str(), 100 * s.perAxisShare, 100 * s.perAxisAtEnd.Share(),
        100 * s.atEndCeiling);
    add("    at an end: %s\n", AtEndText(s.perAxisAtEnd).c_str());
  }
  const MotionFigures& m = r.motion;
  add("servo motion (speed limit %s, acceleration limit %s): %zu ticks limited, %.1f %% of the "
      "drive; lag behind the host's pose p50 %.0f ms, p99 %.0f ms\n",
      LimitText(m.speedLimit, "deg/s").c_str(), LimitText(m.accelLimit, "deg/s2").c_str(),
      m.limitedTicks, 100 * m.limitedShare, m.lagP50Ms, m.lagP99Ms);
  for (int i = 0; i < 6; ++i)
    add("  Servo%d  peak speed %7.0f deg/s%s  peak acceleration %8.0f deg/s2%s\n", i + 1,
        m.peakSpeed[i], m.speedLimit > 0 && m.peakSpeed[i] > m.speedLimit * 1.001 ? " (over)" : "",
        m.peakAccel[i], m.accelLimit > 0 && m.peakAccel[i] > m.accelLimit * 1.001 ? " (over)" : "");
  if (rec.truncatedLine)
    add("note: line %zu is not whole and was left out\n", rec.truncatedLine);
  // At most one of these notes appears. A missing closing line is mentioned only if neither the
  // size bound nor a cut line already explains it.
  if (rec.boundReached)
    add("note: the record reached its size bound; the rest of the session is not in it\n");
  else if (!rec.ended && !rec.truncatedLine)
    add("note: the record has no closing line (the plug-in did not stop the cycle)\n");
  return out;
}

bool SameSettings(const RecordHeader& header, const PlatformSettings& settings) {
  // A record that does not name its settings was made when the fingerprint
  // still held the calibration.
  return header.fingerprint == SettingsFingerprint(settings) ||
         (header.settingsValues.empty() &&
          header.fingerprint == SettingsFingerprintWithCalibration(settings));
}

// Returns 2 when no report is printed, 1 when one is printed but a line was cut or the replay
// disagrees with the record, and 0 otherwise. Messages go to stderr, so stdout carries only the
// report.
int RunSessionReport(const Platform& start, const ReportOptions& o) {
  Record record;
  std::string error;
  if (!ReadRecord(o.recordPath, record, error)) {
    std::fprintf(stderr, "tavo-solve: %s\n", error.c_str());
    return 2;
  }
  // Must come before the analysis: a replay with another geometry would give other poses and say
  // nothing about this drive.
  if (!SameSettings(record.header, start.settings)) {
    std::fprintf(stderr,
                 "tavo-solve: %s was recorded with other settings than %s (settings %s, these "
                 "%s): name the settings file of the drive with --settings\n",
                 o.recordPath.c_str(),
                 o.settingsPath.empty() ? "the built-in design" : o.settingsPath.c_str(),
                 record.header.fingerprint.c_str(), SettingsFingerprint(start.settings).c_str());
    for (const std::string& differs :
         DifferingSettings(record.header.settingsValues, FingerprintValues(start.settings)))
      std::fprintf(stderr, "  %s\n", differs.c_str());
    return 2;
  }
  if (record.truncatedLine)
    std::fprintf(stderr,
                 "tavo-solve: %s line %zu is not whole; the report reads the lines before it\n",
                 o.recordPath.c_str(), record.truncatedLine);
  // The record is moved into the report, so later code reads report.record instead.
  SessionReport report = AnalyseRecord(start, std::move(record));
  report.recordPath = o.recordPath;
  report.settingsPath = o.settingsPath;
  // The plot is written before the report is printed, so a plot that fails ends the run with
  // nothing on stdout.
  if (!o.plotPath.empty()) {
    std::string why;
    if (!WriteOutputFile(o.plotPath, DriveSvg(report, start.settings, o.version),
                         {o.recordPath, o.settingsPath}, why)) {
      std::fprintf(stderr, "tavo-solve: will not write the plot to %s: %s\n", o.plotPath.c_str(),
                   why.c_str());
      return 2;
    }
  }
  const std::string text = o.json ? ReportJson(report) : ReportText(report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Left out in JSON mode, where an extra line after the object would break a parser reading
  // stdout.
  if (!o.json && !o.plotPath.empty())
    std::printf("plot: %s\n", o.plotPath.c_str());
  if (report.poseDisagreements)
    std::fprintf(stderr,
                 "tavo-solve: %s: the replay gives other poses than recorded at %zu ticks; no "
                 "suggestion\n",
                 o.recordPath.c_str(), report.poseDisagreements);
  return report.record.truncatedLine || report.poseDisagreements ? 1 : 0;
}

} // namespace tavo
