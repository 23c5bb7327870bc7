// The session record's lines and buffer, and tavo-solve --report on small
// hand-made records: known counts, a known suggestion, bad files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "controller/servo_frame.h"
#include "kinematics/geometry.h"
#include "plugin/axis_mixing.h"
#include "kinematics/solve.h"
#include "plugin/session_record.h"
#include "settings/profile_file.h"
#include "settings/settings_file.h"
#include "tools/common/json_fields.h"
#include "tools/common/json_text.h"
#include "tools/common/utf8_text.h"
#include "tools/solve/session_report.h"
#include "tools/solve/svg_draw.h"
#include "tools/solve/workspace.h"

namespace tavo {
namespace {

// Full deflection of a host axis that makes a positive pose.
constexpr int32_t kFullPositivePose = -2147483647;

Platform StartState(const PlatformSettings& s = PlatformSettings()) {
  Platform p;
  DeriveGeometry(p);
  p.settings = s;
  StatusHost host;
  StartUpLikeThePanel(p, host);
  return p;
}

std::string Header(const PlatformSettings& s = PlatformSettings()) {
  RecordHeader h;
  h.started = "2026-12-15 12:45:01";
  h.fingerprint = SettingsFingerprint(s);
  for (int i = 0; i < 6; ++i)
    h.inputLimits[i] = s.inputLimits[i];
  h.version = "test";
  return FormatRecordHeader(h);
}

SessionTick Tick(double seconds, const char* verdict) {
  SessionTick t;
  t.seconds = seconds;
  t.verdict = verdict;
  return t;
}

TEST(SessionRecord, LinesReadBackAsWritten) {
  SessionTick sent = Tick(12.025, kVerdictAccepted);
  const int32_t axes[6] = {2147483647, -2147483647 - 1, 0, 1, -1, 123456789};
  for (int i = 0; i < 6; ++i) {
    sent.axes[i] = axes[i];
    sent.pose[i] = -12.5 + i;
    sent.commands[i] = 16383 + 100 * i;
  }
  sent.frameSent = true;
  sent.intervalMs = 25.4;
  SessionTick refused = Tick(0.5, "Crossing detected between arm 1 & 2!");
  SessionTick quoted = Tick(0.75, "a \"quoted\", text");
  for (const SessionTick& t : {sent, refused, quoted}) {
    SCOPED_TRACE(t.verdict);
    const std::string line = FormatTick(t);
    ASSERT_EQ(line.back(), '\n');
    SessionTick back;
    ASSERT_TRUE(ParseTick(line.substr(0, line.size() - 1), back)) << line;
    EXPECT_NEAR(back.seconds, t.seconds, 1e-9);
    EXPECT_EQ(back.verdict, t.verdict);
    EXPECT_EQ(back.frameSent, t.frameSent);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(back.axes[i], t.axes[i]);
      EXPECT_NEAR(back.pose[i], t.pose[i], 1e-4);
      EXPECT_EQ(back.commands[i], t.frameSent ? t.commands[i] : 0);
    }
    EXPECT_NEAR(back.intervalMs, t.frameSent ? 25.4 : -1.0, 1e-9);
  }
  // No frame: the six command columns and the interval are empty.
  EXPECT_NE(FormatTick(refused).find("!\",,,,,,,\n"), std::string::npos) << FormatTick(refused);

  // Each column where its name says, as text written by hand: a swap of two
  // columns in both the writer and the reader would pass the round trip.
  // The axes as fractions of full deflection (2147483646): 2147483647 is
  // 1.0000000005, 123456789 is 0.0574890473.
  EXPECT_EQ(FormatTick(sent), "12.025,1.0000000005,-1.0000000009,0.0000000000,0.0000000005,"
                              "-0.0000000005,0.0574890473,"
                              "-12.5000,-11.5000,-10.5000,-9.5000,-8.5000,-7.5000,\"accepted\","
                              "16383,16483,16583,16683,16783,16883,25.4\n");
  SessionTick read;
  ASSERT_TRUE(ParseTick("1.5,1,2,3,4,5,6,0.1000,0.2000,0.3000,0.4000,0.5000,0.6000,"
                        "\"Out of Reach !\",101,102,103,104,105,106,25.0",
                        read));
  EXPECT_EQ(read.seconds, 1.5);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(read.axes[i], i + 1) << "yaw_axis to heave_axis";
    EXPECT_NEAR(read.pose[i], 0.1 * (i + 1), 1e-9) << "yaw_deg to heave_cm";
    EXPECT_EQ(read.commands[i], 101 + i) << "Servo1 to Servo6";
  }
  EXPECT_EQ(read.verdict, "Out of Reach !");
  EXPECT_TRUE(read.frameSent);
  EXPECT_EQ(read.intervalMs, 25.0);
  EXPECT_EQ(std::string(kRecordColumns),
            "time_s,yaw_axis,pitch_axis,roll_axis,sway_axis,surge_axis,heave_axis,"
            "yaw_deg,pitch_deg,roll_deg,sway_cm,surge_cm,heave_cm,verdict,"
            "Servo1,Servo2,Servo3,Servo4,Servo5,Servo6,frame_interval_ms");

  SessionTick back;
  const std::string whole = FormatTick(sent);
  for (const std::string& bad :
       {whole.substr(0, whole.size() / 2), std::string("1,2,3"), std::string(""),
        std::string("0.1,1,2,3,4,5,6,1,2,3,4,5,6,\"open,,,,,,,"),
        std::string("x,1,2,3,4,5,6,1,2,3,4,5,6,accepted,,,,,,,")})
    EXPECT_FALSE(ParseTick(bad, back)) << bad;
}

TEST(SessionRecord, AxesAreWrittenAsFractionsAndRawIntegersStillRead) {
  SessionTick t = Tick(1.0, kVerdictAccepted);
  t.axes[kYaw] = 2147483646;        // full deflection
  t.axes[kPitch] = -1073741823;     // half the other way
  t.axes[kHeave] = -2147483647 - 1; // the lowest value a host sends
  const std::string line = FormatTick(t);
  EXPECT_EQ(line.rfind("1.000,1.0000000000,-0.5000000000,0.0000000000,0.0000000000,0.0000000000,"
                       "-1.0000000009,",
                       0),
            0u)
      << line;
  // A record of raw integers, as the plug-in wrote them before.
  SessionTick old;
  ASSERT_TRUE(ParseTick("1.000,2147483646,-1073741823,0,5,-5,-2147483648,0.0000,0.0000,0.0000,"
                        "0.0000,0.0000,0.0000,accepted,,,,,,,",
                        old));
  const int32_t raw[6] = {2147483646, -1073741823, 0, 5, -5, -2147483647 - 1};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(old.axes[i], raw[i]);
  // Every value comes back exactly from its fraction, on a spread of values.
  for (int64_t v = -2147483648LL; v <= 2147483647LL; v += 16777259) {
    SessionTick sent = Tick(0.0, kVerdictAccepted);
    sent.axes[kSway] = static_cast<int32_t>(v);
    const std::string text = FormatTick(sent);
    SessionTick back;
    ASSERT_TRUE(ParseTick(text.substr(0, text.size() - 1), back)) << text;
    ASSERT_EQ(back.axes[kSway], sent.axes[kSway]) << text;
  }
  SessionTick bad;
  EXPECT_FALSE(ParseTick("1.000,3.5,0,0,0,0,0,0,0,0,0,0,0,accepted,,,,,,,", bad))
      << "beyond the host's range";
}

TEST(SessionRecord, HeaderNamesTheSettingsAndIntensities) {
  PlatformSettings s;
  s.inputLimits[kHeaveLimit] = 42;
  const std::string text = Header(s);
  RecordHeader h;
  ASSERT_TRUE(ParseRecordHeader(text.substr(0, text.find('\n')), h)) << text;
  EXPECT_EQ(h.started, "2026-12-15 12:45:01");
  EXPECT_EQ(h.fingerprint, SettingsFingerprint(s));
  EXPECT_EQ(h.inputLimits[kHeaveLimit], 42);
  EXPECT_EQ(text.substr(text.find('\n') + 1), std::string(kRecordColumns) + "\n");
  EXPECT_FALSE(ParseRecordHeader("time,a,b", h));
  EXPECT_FALSE(ParseRecordHeader(std::string(kRecordSignature) + "; started x", h));

  // The fingerprint follows the design and limiters, not the intensities
  // or the switches.
  PlatformSettings other = s;
  other.inputLimits[kYawLimit] = 5;
  other.SW_Simulation = 1;
  other.Session_Log = 1;
  EXPECT_EQ(SettingsFingerprint(other), SettingsFingerprint(s));
  for (auto change : {+[](PlatformSettings& x) { x.Base_Ratio = 1.0; },
                      +[](PlatformSettings& x) { x.Knee_Cap_limit = 70; },
                      +[](PlatformSettings& x) { x.heaveOffset = 3.0f; }}) {
    other = s;
    change(other);
    EXPECT_NE(SettingsFingerprint(other), SettingsFingerprint(s));
    EXPECT_NE(SettingsFingerprintWithCalibration(other), SettingsFingerprintWithCalibration(s));
  }
  // The calibration decides no verdict: a recalibrated platform keeps its
  // fingerprint. Records made before that carry the one with it.
  for (auto change : {+[](PlatformSettings& x) { x.servoCentre[3] = 16000; },
                      +[](PlatformSettings& x) { x.servoPositiveEnd[0] = 32000; },
                      +[](PlatformSettings& x) { x.servoNegativeEnd[5] = 100; }}) {
    other = s;
    change(other);
    EXPECT_EQ(SettingsFingerprint(other), SettingsFingerprint(s));
    EXPECT_NE(SettingsFingerprintWithCalibration(other), SettingsFingerprintWithCalibration(s));
  }
}

TEST(SessionRecord, BufferStopsAtItsBoundWithAClosingLine) {
  const std::string line = FormatTick(Tick(1.0, kVerdictUnchanged));
  const size_t bound = 4096;
  SessionBuffer buffer(bound);
  size_t taken = 0;
  std::string all, chunk;
  while (buffer.Append(line)) {
    ++taken;
    if (taken % 7 == 0) { // taken now and then, as the writer does
      buffer.Take(chunk);
      all += chunk;
    }
  }
  EXPECT_TRUE(buffer.closed());
  EXPECT_FALSE(buffer.Append(line));
  buffer.Close(kRecordEndLine); // a stop after the bound adds nothing
  buffer.Take(chunk);
  all += chunk;
  EXPECT_LE(all.size(), bound);
  EXPECT_GT(all.size() + 2 * line.size(), bound) << "stopped long before the bound";
  EXPECT_EQ(all.size(), taken * line.size() + std::string(kRecordBoundLine).size() + 1);
  EXPECT_EQ(all.substr(all.size() - std::string(kRecordBoundLine).size() - 1),
            std::string(kRecordBoundLine) + "\n");
  EXPECT_EQ(buffer.bytes(), all.size());
}

// Ticks of a record whose host asks for heave at full deflection for
// the last heldTicks of count ticks.
std::vector<SessionTick> HeaveDrive(size_t count, size_t heldTicks) {
  std::vector<SessionTick> ticks;
  for (size_t k = 0; k < count; ++k) {
    SessionTick t = Tick(0.025 * k, kVerdictUnchanged);
    if (k >= count - heldTicks)
      t.axes[kHeave] = kFullPositivePose;
    ticks.push_back(t);
  }
  return ticks;
}

// The highest whole heave in cm that the solve accepts from rest with no
// servo at an end of its range in the frame it makes; judged pose by pose
// here, not by the mixing.
int HighestHeaveWithinEnds(const Platform& start, int cap) {
  StatusHost host;
  for (int h = 1; h <= cap; ++h) {
    Platform p = start;
    p.pose = PlatformPose();
    p.pose[kHeave] = h;
    p.flags.bypassStepCheck = true;
    if (!SolvePose(p, host))
      return h - 1;
    const FrameValues frame = BuildFrame(p.solution.servoAngle, p.settings);
    for (int32_t command : frame.commands)
      if (CommandAtRangeEnd(command))
        return h - 1;
  }
  return cap;
}

TEST(SessionReportLogic, TheSuggestionReplaysUnderOnePercentWithinTheServoEnds) {
  PlatformSettings settings;
  settings.inputLimits[kHeaveLimit] = 40;
  const Platform start = StartState(settings);
  const int16_t(&limits)[6] = start.settings.inputLimits;
  // The highest whole heave in cm that the solve accepts from rest, found
  // by whole steps of the solve, not by the mixing.
  int reach = 0;
  for (Platform p = start; reach < 100; ++reach) {
    StatusHost host;
    p.pose[kHeave] = reach + 1;
    if (!SolvePose(p, host))
      break;
  }
  ASSERT_LT(reach, 100);
  ASSERT_LT(reach, limits[kHeaveLimit]) << "full heave must be out of reach for this case";
  // Below the reach the servos reach their ends first: a suggestion that
  // stopped at the refusals alone would hold every arm at its end.
  const int free = HighestHeaveWithinEnds(start, reach);
  ASSERT_LT(free, reach) << "this case needs servos at their ends before the refusals";

  const std::vector<SessionTick> ticks = HeaveDrive(400, 100);
  EXPECT_EQ(ReplayDrive(start, limits, ticks, false).refusedTicks, 100u);
  AxisDeflection axes[6];
  axes[kHeave] = {1.0, 1.0};
  const Suggestion s = SuggestIntensities(start, limits, ticks, axes);
  ASSERT_TRUE(s.found);
  // The record has no frames: the ceiling is the floor of 1 %.
  EXPECT_EQ(s.atEndCeiling, kAtEndShareFloor);
  // Heave is the one axis that moved: the uniform scale brings its
  // intensity down to the highest heave with no servo at an end, the
  // per-axis one cannot raise it further, and the axes that did not move
  // keep their uniform values.
  EXPECT_EQ(s.uniform[kHeaveLimit], free);
  EXPECT_EQ(s.perAxis[kHeaveLimit], free);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.perAxis[i], s.uniform[i]);
    EXPECT_EQ(s.uniform[i], static_cast<int16_t>(limits[i] * s.scale));
  }
  for (const auto* suggested : {&s.uniform, &s.perAxis}) {
    const Replay replay = ReplayDrive(start, *suggested, ticks, false);
    EXPECT_LT(replay.refusedTicks, ticks.size() / 100);
    EXPECT_EQ(replay.atEnd.any, 0u);
    EXPECT_GT(replay.atEnd.frames, 0u);
  }
  EXPECT_EQ(s.uniformAtEnd.any, 0u);
  EXPECT_EQ(s.perAxisAtEnd.any, 0u);
  // One more centimetre puts every servo at its end (or is refused).
  int16_t oneMore[6];
  std::copy(std::begin(s.perAxis), std::end(s.perAxis), std::begin(oneMore));
  ++oneMore[kHeaveLimit];
  const Replay more = ReplayDrive(start, oneMore, ticks, false);
  EXPECT_TRUE(more.refusedTicks >= ticks.size() / 100 || more.atEnd.Share() > kAtEndShareFloor);
}

TEST(SessionReportLogic, AtEndSharesCountFramesPerServo) {
  // Frames of a record: one clean, one with Servo2 at the floor, one with
  // Servo2 and Servo6 at the cap; a tick without a frame counts nothing.
  std::vector<SessionTick> ticks(4, Tick(0.0, kVerdictAccepted));
  const int32_t commands[3][6] = {{16383, 16383, 16383, 16383, 16383, 16383},
                                  {16383, kCommandFloor, 16383, 16383, 16383, 16383},
                                  {16383, kCommandCap, 16383, 16383, 16383, kCommandCap}};
  for (int k = 0; k < 3; ++k) {
    ticks[k].frameSent = true;
    std::copy(std::begin(commands[k]), std::end(commands[k]), std::begin(ticks[k].commands));
  }
  const AtEndShares shares = AtEndOfRecord(ticks);
  EXPECT_EQ(shares.frames, 3u);
  EXPECT_EQ(shares.any, 2u);
  const size_t perServo[6] = {0, 2, 0, 0, 0, 1};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(shares.servo[i], perServo[i]) << "Servo" << i + 1;
  EXPECT_NEAR(shares.Share(), 2.0 / 3, 1e-12);
  // The ceiling: the recorded share when above 1 %, else 1 %.
  EXPECT_EQ(AtEndCeiling(0.0), kAtEndShareFloor);
  EXPECT_EQ(AtEndCeiling(0.004), kAtEndShareFloor);
  EXPECT_EQ(AtEndCeiling(0.08), 0.08);
  EXPECT_EQ(AtEndShares().Share(), 0.0);
}

TEST(SessionReportLogic, ADriveWithinReachIsRaisedAxisByAxis) {
  const Platform start = StartState();
  // Yaw at a tenth of full deflection: 3 degrees, well within reach.
  std::vector<SessionTick> ticks = HeaveDrive(200, 0);
  for (SessionTick& t : ticks)
    t.axes[kYaw] = -214748364;
  AxisDeflection axes[6];
  axes[kYaw] = {0.1, 0.1};
  const Suggestion s = SuggestIntensities(start, start.settings.inputLimits, ticks, axes);
  ASSERT_TRUE(s.found);
  EXPECT_EQ(s.uniformShare, 0.0);
  // 60 is the slider's top: yaw at a tenth of 60 is 6 degrees, still fine.
  EXPECT_EQ(s.perAxis[kYawLimit], kIntensityMaximum);
  EXPECT_EQ(ReplayDrive(start, s.perAxis, ticks, false).refusedTicks, 0u);
}

// The guide's example: a record of a real host session under Wine. The
// replay reproduces every recorded verdict, and both suggestions replay
// under 1 % of the ticks refused.
TEST(SessionReportLogic, TheGuidesRecordReplaysAsRecorded) {
  const std::string folder = TAVO_TUNING_EXAMPLE;
  PlatformSettings settings;
  ProfileFile backend;
  CIni ini(backend);
  ini.SetPathName((folder + "/TAVOsetup.ini").c_str());
  ReadSettings(ini, settings);
  const Platform start = StartState(settings);
  Record record;
  std::string error;
  ASSERT_TRUE(ReadRecord(folder + "/sessions/2026-12-15_130956.csv", record, error)) << error;
  // Recorded before the settings line: its fingerprint holds the calibration.
  ASSERT_TRUE(record.header.settingsValues.empty());
  ASSERT_EQ(record.header.fingerprint, SettingsFingerprintWithCalibration(start.settings));
  ASSERT_TRUE(SameSettings(record.header, start.settings));
  const SessionReport report = AnalyseRecord(start, record);
  EXPECT_EQ(report.replayAgrees, record.ticks.size());
  EXPECT_GT(report.refusedShare, kRefusedShareTarget);
  EXPECT_EQ(report.frames, report.accepted);
  ASSERT_TRUE(report.suggestion.found);
  // The drive held a servo at its end in some of its frames: no suggestion
  // may hold them there more often.
  EXPECT_GT(report.atEnd.Share(), kAtEndShareFloor);
  EXPECT_EQ(report.suggestion.atEndCeiling, report.atEnd.Share());
  for (const auto* suggested : {&report.suggestion.uniform, &report.suggestion.perAxis}) {
    const Replay replay = ReplayDrive(start, *suggested, record.ticks, false);
    EXPECT_LT(static_cast<double>(replay.refusedTicks) / record.ticks.size(), kRefusedShareTarget);
    EXPECT_LE(replay.atEnd.Share(), report.atEnd.Share());
  }
}

struct ToolRun {
  int status = -1;
  std::string out;
  std::string errors;
};

class ReportTool : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavo-report-XXXXXX";
    dir_ = mkdtemp(pattern);
    ASSERT_EQ(system(("mkdir -p " + dir_ + "/sessions").c_str()), 0);
    settings_ = dir_ + "/TAVOsetup.ini";
    WriteSettingsTo(settings_, PlatformSettings());
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  static void WriteSettingsTo(const std::string& path, const PlatformSettings& s) {
    ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(path.c_str());
    WriteSettings(ini, s);
  }
  std::string Put(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/sessions/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  ToolRun Report(const std::string& arguments) {
    const std::string errPath = dir_ + "/err.txt";
    FILE* out =
        popen(("timeout 120 " TAVO_SOLVE_PATH " --report " + arguments + " 2>\"" + errPath + "\"")
                  .c_str(),
              "r");
    ToolRun run;
    std::array<char, 4096> buffer;
    while (fgets(buffer.data(), buffer.size(), out))
      run.out += buffer.data();
    run.status = WEXITSTATUS(pclose(out));
    std::stringstream err;
    err << std::ifstream(errPath).rdbuf();
    run.errors = err.str();
    return run;
  }
  std::string dir_, settings_;
};

// The pose the plug-in records with a tick: its axes at these intensities.
void SetPoseOfAxes(SessionTick& t, const int16_t (&limits)[6]) {
  const PlatformPose pose = PoseForAxes(limits, t.axes, kAxisFullScale);
  for (int i = 0; i < 6; ++i)
    t.pose[i] = pose[i];
}

// 100 ticks by hand: one accepted solve with its frame, the host then
// holding still, a refusal at 1.5 s held for the last 40 ticks; yaw
// deflection rising by a thousandth a tick.
std::string HandMadeRecord(bool closed) {
  std::string text = Header();
  for (int k = 0; k < 100; ++k) {
    SessionTick t = Tick(0.025 * k, k == 0 ? kVerdictAccepted : kVerdictUnchanged);
    if (k == 60)
      t.verdict = "Out of Reach !";
    t.axes[kYaw] = -2147483 * k;
    if (k >= 60)
      t.axes[kHeave] = kFullPositivePose;
    t.frameSent = k == 0;
    for (int i = 0; i < 6; ++i)
      t.commands[i] = 16383;
    SetPoseOfAxes(t, PlatformSettings().inputLimits);
    text += FormatTick(t);
  }
  return closed ? text + kRecordEndLine + "\n" : text;
}

TEST_F(ReportTool, CountsOfAHandMadeRecord) {
  const std::string record = Put("2026-12-15_124501.csv", HandMadeRecord(true));
  const ToolRun run = Report("\"" + record + "\" --json");
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::string& j = run.out;
  EXPECT_EQ(JsonField(j, "settings"), settings_) << "the settings beside the sessions folder";
  EXPECT_EQ(JsonField(j, "ticks"), "100");
  EXPECT_EQ(JsonField(j, "solves"), "2");
  EXPECT_EQ(JsonField(j, "accepted"), "1");
  EXPECT_EQ(JsonField(j, "unchanged"), "98");
  EXPECT_EQ(JsonField(j, "frames"), "1");
  EXPECT_NE(j.find("\"refused\":{\"Out of Reach !\":1}"), std::string::npos) << j;
  EXPECT_EQ(JsonField(j, "refusedTicks"), "40");
  EXPECT_EQ(JsonField(j, "refusedShare"), "0.4000");
  EXPECT_EQ(JsonField(j, "complete"), "true");
  EXPECT_NE(j.find("\"longestRefused\":{\"ticks\":40,\"start\":1.500,\"end\":2.475,"
                   "\"reason\":\"Out of Reach !\"}"),
            std::string::npos)
      << j;
  // Yaw: peak 99 thousandths, 99th percentile the 99th of 100 values.
  EXPECT_NE(j.find("{\"axis\":\"yaw\",\"unit\":\"deg\",\"intensityKey\":\"Yaw_Limit\","
                   "\"intensity\":30,\"deflection\":{\"peak\":0.0990,\"p99\":0.0980,"),
            std::string::npos)
      << j;
  EXPECT_NE(j.find("\"suggestion\":{\"target\":0.01,"), std::string::npos) << j;

  const ToolRun text = Report("\"" + record + "\" --plot \"" + dir_ + "/drive.svg\"");
  ASSERT_EQ(text.status, 0) << text.errors;
  EXPECT_NE(text.out.find("100 ticks over 2.5 s: 2 solves, 1 accepted, 1 refused, 98 unchanged"),
            std::string::npos)
      << text.out;
  std::stringstream svg;
  svg << std::ifstream(dir_ + "/drive.svg").rdbuf();
  EXPECT_EQ(svg.str().rfind("<svg ", 0), 0u);
  EXPECT_NE(svg.str().find("Out of Reach !: 40 ticks"), std::string::npos);
  EXPECT_NE(svg.str().find("</svg>\n"), std::string::npos);
}

// Ten accepted ticks with a frame each; Servo4 at the cap in frames 3 to 5.
TEST_F(ReportTool, FramesWithAServoAtItsEndAreShownPerServoAndMarked) {
  std::string text = Header();
  for (int k = 0; k < 10; ++k) {
    SessionTick t = Tick(0.5 * k, kVerdictAccepted);
    t.frameSent = true;
    for (int i = 0; i < 6; ++i)
      t.commands[i] = 16383;
    if (k >= 3 && k <= 5)
      t.commands[3] = kCommandCap;
    text += FormatTick(t);
  }
  const std::string record = Put("2026-12-15_124501.csv", text + kRecordEndLine + "\n");
  const ToolRun json = Report("\"" + record + "\" --json");
  ASSERT_EQ(json.status, 0) << json.errors;
  EXPECT_NE(json.out.find("\"atEnd\":{\"frames\":10,\"share\":0.3000,\"servos\":[0.0000,0.0000,"
                          "0.0000,0.3000,0.0000,0.0000]}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"atEndCeiling\":0.3000,\"uniformAtEnd\":{"), std::string::npos)
      << json.out;

  const ToolRun run = Report("\"" + record + "\" --plot \"" + dir_ + "/drive.svg\"");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.out.find("frames with a servo at its end (35 or 32730; its arm no longer follows "
                         "the pose): 30.0 % of 10 frames (Servo1 0.0, Servo2 0.0, Servo3 0.0, "
                         "Servo4 30.0, Servo5 0.0, Servo6 0.0)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("frames with a servo at its end at most 30.0 %"), std::string::npos)
      << run.out;
  std::stringstream svg;
  svg << std::ifstream(dir_ + "/drive.svg").rdbuf();
  // One stretch, from 1.5 s to the next frame that holds no servo at 3.0 s.
  const std::string mark = "fill=\"#d50000\" fill-opacity=\"0.22\"";
  size_t marks = 0;
  for (size_t at = svg.str().find(mark); at != std::string::npos; at = svg.str().find(mark, at + 1))
    ++marks;
  EXPECT_EQ(marks, 1u) << svg.str();
  EXPECT_NE(svg.str().find("30.0 % of the frames"), std::string::npos);
}

// Stretches a motion limit held the platform back are no refusals: on a
// drive without one, the picture hatches them in a colour of their own
// under a legend of their own, and names no refusal.
TEST_F(ReportTool, MotionLimitedStretchesHaveTheirOwnLegend) {
  std::string text = Header();
  for (int k = 0; k < 20; ++k) {
    SessionTick t = Tick(0.025 * k, kVerdictAccepted);
    if (k >= 5 && k < 10)
      t.verdict = LimitedVerdict(0.5);
    t.frameSent = true;
    for (int i = 0; i < 6; ++i)
      t.commands[i] = 16383;
    text += FormatTick(t);
  }
  const std::string record = Put("2026-12-15_124501.csv", text + kRecordEndLine + "\n");
  const ToolRun run = Report("\"" + record + "\" --plot \"" + dir_ + "/drive.svg\"");
  ASSERT_EQ(run.status, 0) << run.errors;
  std::stringstream read;
  read << std::ifstream(dir_ + "/drive.svg").rdbuf();
  const std::string svg = read.str();
  EXPECT_NE(svg.find("Hatched: a motion limit held the platform back"), std::string::npos) << svg;
  EXPECT_NE(svg.find("5 ticks, 25.0 % of the drive. No refusal."), std::string::npos) << svg;
  EXPECT_NE(svg.find("none: every pose the host asked for was accepted"), std::string::npos);
  // The hatched stretch's fill is its own, no refusal reason's colour.
  size_t limited = 0;
  for (size_t at = svg.find("class=\"limited\""); at != std::string::npos;
       at = svg.find("class=\"limited\"", at + 1)) {
    ++limited;
    const size_t rect = svg.rfind("<rect", at);
    for (int r = 0; r < kRefusalKinds; ++r)
      EXPECT_EQ(svg.substr(rect, at - rect).find(RefusalColour(static_cast<Refusal>(r))),
                std::string::npos)
          << svg.substr(rect, at - rect);
  }
  EXPECT_EQ(limited, 6u) << "one stretch in each of the six pose strips";
  EXPECT_NE(svg.find("<pattern id=\"limited\""), std::string::npos);
}

// A record of today's form names its settings: a recalibrated platform
// still reads it, and other design values are named with both values.
TEST_F(ReportTool, ARecalibratedPlatformReadsItsRecordAndOtherKeysAreNamed) {
  RecordHeader h;
  h.started = "2026-12-15 12:45:01";
  const PlatformSettings drive;
  h.fingerprint = SettingsFingerprint(drive);
  h.settingsValues = FingerprintValues(drive);
  for (int i = 0; i < 6; ++i)
    h.inputLimits[i] = drive.inputLimits[i];
  h.version = "test";
  const std::string whole = HandMadeRecord(true);
  const std::string body = whole.substr(Header().size());
  const std::string record = Put("2026-12-15_124501.csv", FormatRecordHeader(h) + body);
  ASSERT_NE(FormatRecordHeader(h).find("\n# settings; TAVO_design."), std::string::npos);

  PlatformSettings recalibrated;
  recalibrated.sharedCentre = 16100;
  for (int i = 0; i < 6; ++i)
    recalibrated.servoCentre[i] = 16100;
  recalibrated.servoPositiveEnd[2] = 32000;
  WriteSettingsTo(settings_, recalibrated);
  const ToolRun same = Report("\"" + record + "\" --json");
  EXPECT_EQ(same.status, 0) << same.errors;
  EXPECT_EQ(JsonField(same.out, "ticks"), "100");

  PlatformSettings other = recalibrated;
  other.Platform_Ratio = 0.7;
  other.Knee_Cap_limit = 70;
  WriteSettingsTo(settings_, other);
  const ToolRun run = Report("\"" + record + "\"");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.errors.find("was recorded with other settings"), std::string::npos) << run.errors;
  char ratio[128];
  std::snprintf(ratio, sizeof ratio,
                "  TAVO_design.Platform_Ratio: %.6f in the record, 0.700000 now\n",
                drive.Platform_Ratio);
  EXPECT_NE(run.errors.find(ratio), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find(".Knee_Cap_limit: "), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("Servo_Calibration"), std::string::npos) << run.errors;
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 3) << run.errors;
}

TEST_F(ReportTool, BadRecordsAreNamedWithTheirFault) {
  const std::string whole = HandMadeRecord(false);
  const std::string cut = whole.substr(0, whole.size() - 20);
  PlatformSettings other;
  other.Platform_Ratio = 0.7;
  WriteSettingsTo(dir_ + "/other.ini", other);
  struct Case {
    const char* name;
    std::string arguments;
    int status;
    const char* message; // in the errors
  } cases[] = {
      {"missing file", "\"" + dir_ + "/sessions/none.csv\"", 2, "cannot open the record"},
      {"foreign CSV", "\"" + Put("foreign.csv", "time,a,b\n1,2,3\n") + "\"", 2,
       "is not a session record"},
      {"empty file", "\"" + Put("empty.csv", "") + "\"", 2, "is not a session record"},
      {"a broken line within",
       "\"" + Put("broken.csv", Header() + "1,2,3\n" + whole.substr(Header().size())) + "\"", 2,
       "line 3: not a line of a session record"},
      {"other settings", "\"" + Put("ok.csv", whole) + "\" --settings \"" + dir_ + "/other.ini\"",
       2, "was recorded with other settings"},
      {"truncated last line", "\"" + Put("cut.csv", cut) + "\" --json", 1, "line 102 is not whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Report(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.out << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  }
  // The truncated record is reported up to its last whole line.
  const ToolRun run = Report("\"" + dir_ + "/sessions/cut.csv\" --json");
  EXPECT_EQ(JsonField(run.out, "ticks"), "99");
  EXPECT_EQ(JsonField(run.out, "truncatedLine"), "102");
  EXPECT_EQ(JsonField(run.out, "complete"), "false");
}

// Files that are no session record, or too large to be read by a 32-bit
// tool, are refused with their fault and status 2 before anything is read
// into memory; a record with its header and no tick is reported without a
// suggestion.
TEST_F(ReportTool, HostileRecordsAreRefusedWithTheirFault) {
  const std::string huge = Put("huge.csv", "");
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kRecordFileBound + 1)), 0);
  std::string binary = Header();
  for (int i = 0; i < 4096; ++i)
    binary += static_cast<char>((i * 7919) % 256);
  SessionTick late = Tick(1e9, kVerdictAccepted);
  SessionTick early = Tick(-5.0, kVerdictAccepted);
  struct Case {
    const char* name;
    std::string record;
    const char* message; // in the errors
  } cases[] = {
      {"a folder", dir_ + "/sessions", "a folder, not a file"},
      {"a device that never ends", "/dev/zero", "not a regular file"},
      {"beyond the bound", huge, "larger than"},
      {"binary after a header", Put("binary.csv", binary), "not a line of a session record"},
      {"a tick at 1e9 s", Put("late.csv", Header() + FormatTick(late) + kRecordEndLine + "\n"),
       "line 3: not a session record: a tick time outside"},
      {"a tick before the start", Put("early.csv", Header() + FormatTick(early)),
       "line 3: not a session record: a tick time outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Report("\"" + c.record + "\" --settings \"" + settings_ + "\"");
    EXPECT_EQ(run.status, 2) << run.out << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("terminate"), std::string::npos) << run.errors;
  }

  // What a full disk leaves: the header, no tick.
  const std::string headerOnly = Put("header-only.csv", Header());
  const ToolRun json = Report("\"" + headerOnly + "\" --json");
  EXPECT_EQ(json.status, 0) << json.errors;
  EXPECT_EQ(JsonField(json.out, "ticks"), "0");
  EXPECT_EQ(JsonField(json.out, "suggestion"), "null") << json.out;
  const ToolRun text = Report("\"" + headerOnly + "\"");
  EXPECT_NE(text.out.find("suggestion: none; the record holds no tick"), std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("times"), std::string::npos) << text.out;
}

std::string Contents(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The picture is never written over a file the report reads (under any of
// its names), nor into what is not a regular file; a write that fails
// leaves the old picture as it was.
TEST_F(ReportTool, ThePictureNeverReplacesAnInputOrAHalfWrittenFile) {
  const std::string record = Put("2026-12-15_124501.csv", HandMadeRecord(true));
  const std::string recordText = Contents(record);
  const std::string settingsText = Contents(settings_);
  const std::string linked = dir_ + "/linked.csv";
  const std::string symbolic = dir_ + "/symbolic.csv";
  ASSERT_EQ(link(record.c_str(), linked.c_str()), 0);
  ASSERT_EQ(symlink(record.c_str(), symbolic.c_str()), 0);
  struct Case {
    const char* name;
    std::string plot;
    const char* message;
  } cases[] = {
      {"the record itself", record, "it is one of the files read"},
      {"the record through a hard link", linked, "it is one of the files read"},
      {"the record through a symbolic link", symbolic, "it is one of the files read"},
      {"the record through another path", dir_ + "/sessions/../sessions/2026-12-15_124501.csv",
       "it is one of the files read"},
      {"the settings file", settings_, "it is one of the files read"},
      {"a folder", dir_ + "/sessions", "a folder, not a file"},
      {"a device", "/dev/null", "not a regular file"},
      {"a missing folder", dir_ + "/none/drive.svg", "cannot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Report("\"" + record + "\" --plot \"" + c.plot + "\"");
    EXPECT_EQ(run.status, 2) << run.out << run.errors;
    EXPECT_NE(run.errors.find("will not write the plot to"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  }
  EXPECT_EQ(Contents(record), recordText);
  EXPECT_EQ(Contents(settings_), settingsText);

  // An old picture stays whole when the new one cannot be written (its
  // temporary file cannot be made), and is replaced when it can.
  const std::string picture = dir_ + "/drive.svg";
  std::ofstream(picture) << "old picture";
  ASSERT_EQ(mkdir((picture + ".tavo-tmp").c_str(), 0755), 0);
  EXPECT_EQ(Report("\"" + record + "\" --plot \"" + picture + "\"").status, 2);
  EXPECT_EQ(Contents(picture), "old picture");
  ASSERT_EQ(rmdir((picture + ".tavo-tmp").c_str()), 0);
  EXPECT_EQ(Report("\"" + record + "\" --plot \"" + picture + "\"").status, 0);
  EXPECT_EQ(Contents(picture).rfind("<svg ", 0), 0u);
  struct stat st {};
  EXPECT_NE(stat((picture + ".tavo-tmp").c_str(), &st), 0) << "the temporary file is gone";
}

// Texts from outside (a path in the ANSI code page, a status text with a
// control character) reach the JSON as valid UTF-8 and the picture without
// control characters.
TEST_F(ReportTool, OutputsAreValidUtf8WithoutControlCharacters) {
  std::string text = Header();
  SessionTick t = Tick(0.0, kVerdictAccepted);
  text += FormatTick(t);
  t = Tick(0.025, "bad\x01 verdict \xE9t\xE9");
  t.axes[kHeave] = kFullPositivePose;
  SetPoseOfAxes(t, PlatformSettings().inputLimits);
  text += FormatTick(t);
  // "Łódź" in code page 1250 bytes: not UTF-8.
  const std::string record = Put("\xA3\xF3\x64\x9F.csv", text + kRecordEndLine + "\n");
  const ToolRun json = Report("\"" + record + "\" --json --plot \"" + dir_ + "/drive.svg\"");
  ASSERT_EQ(json.status, 0) << json.errors;
  const std::string svg = Contents(dir_ + "/drive.svg");
  for (const std::string* out : {&json.out, &svg}) {
    EXPECT_EQ(ValidUtf8(*out), *out) << "not valid UTF-8: " << *out;
    EXPECT_NE(out->find("\xEF\xBF\xBD"), std::string::npos) << "the invalid bytes are replaced";
  }
  EXPECT_NE(json.out.find("bad\\u0001 verdict"), std::string::npos) << json.out;
  for (char c : svg)
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << static_cast<int>(c);
}

TEST(Utf8Text, InvalidSequencesAreReplacedAndValidOnesKept) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xC5\x81\xC3\xB3\x64\xC5\xBA"}, // Łódź
      {"\xE6\x97\xA5\xF0\x9F\x98\x80", "\xE6\x97\xA5\xF0\x9F\x98\x80"}, // CJK, an emoji
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                 // an overlong slash
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                 // a surrogate
      {"\xE6\x97", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                 // cut short
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // past U+10FFFF
  };
  for (const auto& c : cases)
    EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
  EXPECT_EQ(JsonText("\x01\xFF\""), "\"\\u0001\xEF\xBF\xBD\\\"\"");
}

// A drive with heave at full deflection whose Heave_Limit went from 15 to
// 40 at tick 100, as the plug-in records it (poses made with the
// intensities of their tick).
std::string DriveWithAChangedIntensity(bool intensityLine) {
  PlatformSettings s;
  std::string text = Header(s);
  int16_t limits[6];
  std::copy(std::begin(s.inputLimits), std::end(s.inputLimits), std::begin(limits));
  for (int k = 0; k < 200; ++k) {
    if (k == 100) {
      limits[kHeaveLimit] = 40;
      if (intensityLine)
        text += FormatIntensityLine(limits);
    }
    SessionTick t = Tick(0.025 * k, k == 0 ? kVerdictAccepted : kVerdictUnchanged);
    if (k == 100)
      t.verdict = "Out of Reach !";
    t.axes[kHeave] = kFullPositivePose;
    SetPoseOfAxes(t, limits);
    text += FormatTick(t);
  }
  return text + kRecordEndLine + "\n";
}

TEST(SessionRecord, IntensityLinesReadBack) {
  const int16_t limits[6] = {30, -25, 0, 60, -60, 15};
  const std::string line = FormatIntensityLine(limits);
  EXPECT_EQ(line, "# intensities 30 -25 0 60 -60 15\n");
  int16_t back[6] = {};
  ASSERT_TRUE(ParseIntensityLine(line.substr(0, line.size() - 1), back));
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(back[i], limits[i]);
  for (const char* bad : {"# intensities 1 2 3 4 5", "# intensities 1 2 3 4 5 6 7",
                          "# intensities x 2 3 4 5 6", "# end of session", "1,2,3"})
    EXPECT_FALSE(ParseIntensityLine(bad, back)) << bad;
}

// The intensities of each tick are replayed: with the record's intensity
// line the replay is the drive and the suggestion starts from the last
// intensities; without it (the header alone is wrong for the second half)
// the report says the replay disagrees and gives no suggestion, status 1.
TEST_F(ReportTool, IntensityChangesDuringTheDriveAreReplayed) {
  const ToolRun with =
      Report("\"" + Put("with.csv", DriveWithAChangedIntensity(true)) + "\" --json");
  EXPECT_EQ(with.status, 0) << with.errors;
  EXPECT_EQ(JsonField(with.out, "intensityChanges"), "1");
  EXPECT_EQ(JsonField(with.out, "replayPoseDisagreements"), "0");
  EXPECT_EQ(JsonField(with.out, "replayAgrees"), "200");
  EXPECT_EQ(JsonField(with.out, "suggestion").rfind("{\"target\":", 0), 0u) << with.out;

  const std::string without = Put("without.csv", DriveWithAChangedIntensity(false));
  const ToolRun json = Report("\"" + without + "\" --json");
  EXPECT_EQ(json.status, 1) << json.errors;
  EXPECT_EQ(JsonField(json.out, "replayPoseDisagreements"), "100");
  EXPECT_EQ(JsonField(json.out, "suggestion"), "null");
  EXPECT_NE(json.errors.find("the replay gives other poses than recorded at 100 ticks"),
            std::string::npos)
      << json.errors;
  const ToolRun text = Report("\"" + without + "\"");
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find("replay disagrees with the record: 100 ticks replayed to other poses "
                          "than recorded, the first at 2.500 s"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("suggestion: none; the replay is not the recorded drive"),
            std::string::npos)
      << text.out;
}

// The promise on the servos' ends, checked as the user will see it: the
// record's host axes at the suggested intensities through the plug-in's
// mixing with the hardware running, every frame it hands to the board
// counted as the next record would hold it. The share the report predicts
// is printed beside the promise, and it is that share.
TEST_F(ReportTool, TheEndSharePromiseHoldsForTheFramesThePlugInWouldSend) {
  const std::string folder = TAVO_TUNING_EXAMPLE;
  const std::string recordPath = folder + "/sessions/2026-12-15_130956.csv";
  const ToolRun run = Report("\"" + recordPath + "\"");
  ASSERT_EQ(run.status, 0) << run.errors;
  PlatformSettings settings;
  ProfileFile backend;
  CIni ini(backend);
  ini.SetPathName((folder + "/TAVOsetup.ini").c_str());
  ReadSettings(ini, settings);
  Record record;
  std::string error;
  ASSERT_TRUE(ReadRecord(recordPath, record, error)) << error;
  for (const char* which : {"  all intensities times ", "  each axis on its own: "}) {
    SCOPED_TRACE(which);
    const size_t at = run.out.find(which);
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
    int16_t limits[6];
    for (int i = 0; i < 6; ++i) {
      const size_t key = line.find(std::string(kIntensityKeyOfSlot[i]) + "=");
      ASSERT_NE(key, std::string::npos) << line;
      limits[i] = static_cast<int16_t>(
          std::atoi(line.c_str() + key + std::strlen(kIntensityKeyOfSlot[i]) + 1));
    }
    double predicted = -1, promised = -1;
    const size_t share = line.find("a servo at its end in ");
    ASSERT_NE(share, std::string::npos) << "the predicted share beside the promise: " << line;
    ASSERT_EQ(std::sscanf(line.c_str() + share,
                          "a servo at its end in %lf %% of the frames, at most %lf %%", &predicted,
                          &promised),
              2)
        << line;

    // The plug-in's own cycle: the mixing step every tick, at the tick's
    // time, frames handed to the board while the hardware runs.
    struct Board : SilentHost {
      long now = 0;
      size_t frames = 0, atEnd = 0;
      long Clock() override { return now; }
      void SendServoFrame(const double (&angles)[6], const PlatformSettings& s) override {
        ++frames;
        bool any = false;
        for (int32_t command : BuildFrame(angles, s).commands)
          any = any || CommandAtRangeEnd(command);
        atEnd += any;
      }
    } board;
    Platform p = StartState(settings);
    std::copy(std::begin(limits), std::end(limits), std::begin(p.settings.inputLimits));
    p.flags.linked = true;
    p.flags.hardwareRunning = true;
    for (const SessionTick& tick : record.ticks) {
      board.now = std::lround(tick.seconds * 1000.0);
      MixAxes(p, tick.axes, board);
    }
    ASSERT_GT(board.frames, 0u);
    const double seen = 100.0 * board.atEnd / board.frames;
    EXPECT_NEAR(seen, predicted, 0.05) << line;
    EXPECT_LE(seen, promised + 0.05) << line;
  }
}

} // namespace
} // namespace tavo
