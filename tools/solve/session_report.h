// tavo-solve --report: what a session record says about a drive, and which
// intensities would have kept the platform moving. The record's host axes
// are replayed through the plug-in's own mixing step and solve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kinematics/platform.h"
#include "plugin/session_record.h"
#include "tools/solve/motion_figures.h"

namespace tavo {

// The intensities moved during the drive: from tick on, these.
struct IntensityChange {
  size_t tick = 0; // index of the first tick mixed with them
  int16_t inputLimits[6] = {};
};

struct Record {
  RecordHeader header;
  std::vector<SessionTick> ticks;
  std::vector<IntensityChange> intensityChanges; // in the order of the record
  bool ended = false;                            // the closing line of a stop is there
  bool boundReached = false;                     // the size bound closed it
  size_t truncatedLine = 0; // 1-based number of a last line that is not whole; 0: none
};

// The largest record file read: the plug-in's size bound and its closing
// line.
constexpr size_t kRecordFileBound = kSessionRecordBound + 4096;
// The latest tick time a record within that bound can hold: a tick line
// takes at least 60 bytes, and while the axes are linked the host feeds the
// plug-in far more often than once a second. A later time is not a record's.
constexpr double kRecordSecondsBound = kRecordFileBound / 60.0;

// Reads a record. False with an error for a file that cannot be read (a
// folder, a device, a file beyond kRecordFileBound) or is not a session
// record (a tick time outside 0..kRecordSecondsBound included); a last line
// that is not whole is left out and noted in truncatedLine.
bool ReadRecord(const std::string& path, Record& record, std::string& error);

// Where a record's settings file is when none is named: the TAVOsetup.ini
// beside its "sessions" folder. Empty when the record is not in one.
std::string SettingsBesideRecord(const std::string& recordPath);

// A tick of a drive, as the platform stood after it.
struct TickState {
  bool refused = false; // the last solve up to this tick refused its pose
  std::string reason;   // that refusal's status text
};

// The states of every tick, from the verdicts of the record.
std::vector<TickState> StatesOfRecord(const std::vector<SessionTick>& ticks);

// How often the frames of a drive held a servo at an end of its working
// range (command 35 or 32730), where its arm no longer follows the pose.
struct AtEndShares {
  size_t frames = 0;
  size_t any = 0;       // frames with at least one servo at an end
  size_t servo[6] = {}; // frames with that servo at an end, Servo1 first
  double Share() const;
  double ServoShare(int servo) const;
};

// Counts one frame's commands (frame order, Servo1 first).
void CountAtEnd(const int32_t (&commands)[6], AtEndShares& shares);
// The frames of a record as it was driven.
AtEndShares AtEndOfRecord(const std::vector<SessionTick>& ticks);

struct Replay {
  size_t refusedTicks = 0;
  std::vector<TickState> states;
  size_t poseDisagreements = 0;     // ticks whose replayed pose is not the recorded one
  size_t firstPoseDisagreement = 0; // index of the first such tick
  AtEndShares atEnd;                // of the frames the replay's accepted solves made
  std::vector<bool> samePose;       // per tick (with the states): replayed to the recorded pose
};

// The recorded drive replayed with the intensities in force at each tick
// (the header's, then each change), its poses compared with the recorded.
Replay ReplayRecordedDrive(const Platform& start, const Record& record);

// The record's host axes through the plug-in's mixing step (pose from the
// axes and intensities, a solve when the pose moved, the step test against
// the last accepted pose) from start, the state the panel's start-up
// leaves.
Replay ReplayDrive(const Platform& start, const int16_t (&inputLimits)[6],
                   const std::vector<SessionTick>& ticks, bool keepStates);

// Below this share of ticks refused, a drive counts as kept moving.
constexpr double kRefusedShareTarget = 0.01;
// A suggestion may hold a servo at its end in up to this share of its
// frames, or in up to the recorded drive's share when that is larger.
constexpr double kAtEndShareFloor = 0.01;
// The at-end ceiling for a drive whose frames had this share at an end.
double AtEndCeiling(double recordedShare);
// The intensity sliders' top.
constexpr int kIntensityMaximum = 60;

struct AxisDeflection {
  double peak = 0.0; // of full deflection, 0 to 1
  double p99 = 0.0;
};

struct RefusedStretch {
  size_t ticks = 0;
  double start = 0.0; // seconds into the record
  double end = 0.0;
  std::string reason;
};

struct Suggestion {
  bool found = false;
  double scale = 0.0;        // uniform, of the record's intensities
  int16_t uniform[6] = {};   // the record's intensities times scale, inputLimits order
  double uniformShare = 0.0; // replayed share of refused ticks
  AtEndShares uniformAtEnd;  // its replayed frames at an end
  int16_t perAxis[6] = {};   // each raised on its own from the uniform ones
  double perAxisShare = 0.0;
  AtEndShares perAxisAtEnd;
  double atEndCeiling = kAtEndShareFloor; // the share of frames at an end it keeps to
};

struct SessionReport {
  std::string recordPath;
  std::string settingsPath; // empty: the built-in design
  Record record;
  size_t solves = 0, accepted = 0, unchanged = 0, frames = 0;
  std::vector<std::pair<std::string, size_t>> refused; // solves by status text, most first
  size_t refusedTicks = 0;
  double refusedShare = 0.0;
  AxisDeflection axes[6]; // pose slot order
  RefusedStretch longest;
  std::vector<TickState> states;
  size_t replayAgrees = 0; // ticks replayed to the recorded state and pose
  size_t poseDisagreements = 0, firstPoseDisagreement = 0; // of the replay
  AtEndShares atEnd;                                       // the recorded frames at an end
  Suggestion suggestion;
  MotionFigures motion; // servo speeds and accelerations, limited ticks, lag
};

// Counts, deflections, the longest stretch, the replay's agreement and the
// suggestion. start is the panel's start-up state with the settings the
// record was made with.
SessionReport AnalyseRecord(const Platform& start, Record record);

// The suggestion alone: the largest uniform scale of the intensities, then
// each axis raised on its own, with every result replayed under the target
// of refused ticks and within the at-end ceiling of the recorded frames.
Suggestion SuggestIntensities(const Platform& start, const int16_t (&inputLimits)[6],
                              const std::vector<SessionTick>& ticks,
                              const AxisDeflection (&axes)[6]);

std::string ReportText(const SessionReport& report);
std::string ReportJson(const SessionReport& report);
// The drive's picture (session_report_svg.cpp); settings give the servo
// calibration that turns the recorded commands back into angles.
std::string DriveSvg(const SessionReport& report, const PlatformSettings& settings,
                     const std::string& version);

struct ReportOptions {
  std::string recordPath;
  std::string settingsPath; // empty: the built-in design
  bool json = false;
  std::string plotPath; // empty: no picture
  std::string version;
};

// Whether a record was made with these settings as far as its verdicts
// go: its fingerprint is theirs (for a record older than the settings line:
// with the calibration in it).
bool SameSettings(const RecordHeader& header, const PlatformSettings& settings);

// tavo-solve --report: reads the record, checks that it was made with
// start's settings, prints the report and draws the picture. Exit status:
// 0; 1 when the last line was not whole (the rest is reported) or the
// replay does not give the recorded poses (no suggestion then); 2 when the
// record cannot be read, is not one, was made with other settings, or the
// picture cannot be written.
int RunSessionReport(const Platform& start, const ReportOptions& options);

// Intensity key of each pose slot (the mixing scales sway by Surge_Limit
// and surge by Sway_Limit).
extern const char* const kIntensityKeyOfSlot[6];

} // namespace tavo
