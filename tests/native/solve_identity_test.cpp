// The solve's outputs, exactly, over a few thousand varied host poses: every
// verdict, status text, frame, feedback value, servo angle, knee-cap angle,
// leg length, joint position, arm tip and crossing mark, compared byte for
// byte with a recording (tests/native/data/solve_identity.txt).
//
// The recording holds one 64-bit FNV-1a digest per solve of the exact bytes
// of all its outputs, so it stays small and any change of any output, down to
// the last bit of a double or the sign of a not-a-number, shows up at the
// solve where it first happens. The figures depend on the maths library's
// sine, cosine, arc tangent and arc cosine: the recording is of the native
// x86_64 build with Debian 12's glibc, and holds a digest of that library's
// results too; with a library that computes otherwise the test says so and
// skips. It is written by running this test with TAVO_RECORD_SOLVE_IDENTITY=1,
// which is only right while the solve's results are known good; a faster
// solve must reproduce it unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kinematics/geometry.h"
#include "kinematics/solve.h"
#include "plugin/axis_mixing.h"
#include "tests/common/recording_host.h"
#include "tests/common/varied_poses.h"

namespace tavo {
namespace {

class Digest {
public:
  void Bytes(const void* data, size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < count; ++i) {
      value_ ^= bytes[i];
      value_ *= 0x100000001B3ull;
    }
  }
  template <typename T> void Of(const T& plain) { Bytes(&plain, sizeof plain); }
  void Text(const std::string& text) { Bytes(text.c_str(), text.size() + 1); }
  uint64_t Value() const { return value_; }

private:
  uint64_t value_ = 0xCBF29CE484222325ull;
};

// What one solve left behind, as the test saw it.
struct SolveRecord {
  bool accepted;
  std::vector<std::string> statuses;
  uint64_t digest;
};

// Everything a solve shows, sends and stores, taken since the host's
// recording stood at the given sizes.
SolveRecord Record(bool accepted, const Platform& p, const testing::RecordingHost& host,
                   size_t statusesBefore, size_t framesBefore, size_t feedbackBefore,
                   int servoDisplaysBefore, int positionDisplaysBefore) {
  SolveRecord r{accepted, {}, 0};
  Digest d;
  d.Of(accepted);
  for (size_t i = statusesBefore; i < host.statuses.size(); ++i) {
    r.statuses.push_back(host.statuses[i]);
    d.Text(host.statuses[i]);
  }
  d.Of(host.statuses.size() - statusesBefore);
  for (size_t i = framesBefore; i < host.frames.size(); ++i)
    d.Of(host.frames[i]);
  d.Of(host.frames.size() - framesBefore);
  for (size_t i = feedbackBefore; i < host.feedback.size(); ++i)
    d.Of(host.feedback[i]);
  d.Of(host.feedback.size() - feedbackBefore);
  d.Of(host.radioUpper);
  d.Of(host.servoDisplays - servoDisplaysBefore);
  d.Of(host.positionDisplays - positionDisplaysBefore);
  d.Of(p.solution.legLength);
  d.Of(p.solution.servoAngle);
  double knees[6];
  for (int i = 0; i < 6; ++i)
    knees[i] = KneeAngle(p.solution, i);
  d.Of(knees);
  d.Of(p.geometry.anchorPos);
  d.Of(p.geometry.armTip);
  d.Of(p.geometry.crossMark);
  d.Of(p.flags.crossingLatched);
  r.digest = d.Value();
  return r;
}

SolveRecord RecordedSolve(Platform& p, testing::RecordingHost& host) {
  const size_t statuses = host.statuses.size(), frames = host.frames.size(),
               feedback = host.feedback.size();
  const int servoDisplays = host.servoDisplays, positionDisplays = host.positionDisplays;
  host.radioUpper = -1;
  const bool accepted = SolvePose(p, host);
  return Record(accepted, p, host, statuses, frames, feedback, servoDisplays, positionDisplays);
}

// The design changes that reach the solve by every road: presets, the
// design sliders, values read from a file without re-deriving, re-derivation
// and the reset's built-in tables; and the solve's other inputs.
void EditDesign(Platform& p, int n) {
  PlatformSettings& s = p.settings;
  switch (n % 10) {
  case 0:
    ApplyOrientation0Deg(p);
    break;
  case 1:
    ApplyOrientation30Deg(p);
    break;
  case 2:
    s.Servo_Arm_length = 12 + n % 7;
    break;
  case 3:
    SetPlatformHeight(p, 44.0f + static_cast<float>(n % 5));
    break;
  case 4:
    s.Base_Ratio = 0.84 + 0.01 * (n % 6);
    ScaleBaseAnchors(p, s.Base_Ratio);
    break;
  case 5:
    s.Platform_Ratio = 0.74 + 0.01 * (n % 7);
    ScalePlatformAnchors(p, s.Platform_Ratio);
    break;
  case 6:
    s.servoOrientation[n % 6] += 0.02;
    s.platformTable[(n + 1) % 6].x += 0.5;
    s.baseTable[(n + 2) % 6].y -= 0.5;
    break;
  case 7:
    DeriveGeometry(p);
    ApplyDesignRatios(p);
    break;
  case 8:
    s.centerOfGravity[n % 3] += 1.5;
    s.heaveOffset = static_cast<float>(4 + n % 5);
    s.surgeOffset = static_cast<float>(n % 3) - 1.0f;
    break;
  default:
    for (int i = 0; i < kSlotCount; ++i) {
      s.servoOrientation[i] = kBuiltInOrientation[i];
      s.baseTable[i] = kBuiltInBaseTable[i];
      s.platformTable[i] = kBuiltInPlatformTable[i];
    }
    s.Servo_Arm_length = 16;
    ApplyDesignRatios(p);
    break;
  }
}

struct Scenario {
  const char* name;
  int solves;
  double reach;  // the motion's extent, a fraction of full deflection
  double jumps;  // the share of moves to a random pose
  double bypass; // the share of solves without the step test
  std::function<void(Platform&, testing::RecordingHost&)> prepare;
  int editEvery;      // design changes every this many solves, 0 for none
  int hardwareToggle; // hardware switched every this many solves, 0 for never
};

Platform BuiltInDesign() {
  Platform p;
  DeriveGeometry(p);
  ApplyDesignRatios(p);
  return p;
}

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> scenarios = {
      {"built-in", 1000, 1.0, 0.12, 0.03, [](Platform&, testing::RecordingHost&) {}, 0, 0},
      {"crossing legs", 500, 0.5, 0.12, 0.3,
       [](Platform& p, testing::RecordingHost&) {
         // Arms along the base circle's tangent and long: legs cross even at
         // rest.
         ApplyOrientation0Deg(p);
         p.settings.Servo_Arm_length = 30;
       },
       0, 0},
      {"crossing the outline", 1000, 0.7, 0.6, 0.3,
       [](Platform& p, testing::RecordingHost&) {
         // Legs cross now and then, and pass close to the platform's edges.
         ApplyOrientation0Deg(p);
         p.settings.Servo_Arm_length = 26;
         p.settings.Crossing_Sensitivity = 15;
       },
       0, 0},
      {"design edits", 700, 1.0, 0.12, 0.03,
       [](Platform& p, testing::RecordingHost& host) {
         p.settings.SW_Simulation = 1;
         // Past 2^24 ms the single-precision interval is coarse.
         host.now = 16777000;
       },
       23, 0},
      {"lower limit", 500, 0.8, 0.12, 0.03,
       [](Platform& p, testing::RecordingHost&) {
         PlatformSettings& s = p.settings;
         s.UseUpperServoLimit = false;
         s.Servo_Rotate_Limit = -30;
         s.Invert_Servo_Values = 1;
         s.Knee_Cap_limit = 55;
         s.Max_displacement = 25;
         s.Crossing_Sensitivity = 9;
       },
       0, 50},
  };
  return scenarios;
}

// A host motion: small moves of the six axes, now and then a jump, and now
// and then a solve without the step test as the position tools make.
std::vector<SolveRecord> RunScenario(const Scenario& scenario, uint64_t seed,
                                     std::vector<std::string>* poses = nullptr) {
  Platform p = BuiltInDesign();
  testing::RecordingHost host;
  scenario.prepare(p, host);
  p.flags.hardwareRunning = true;
  std::mt19937_64 rng(seed);
  const double extent = scenario.reach * kAxisFullScale;
  int32_t axes[6] = {0, 0, 0, 0, 0, 0};
  std::vector<SolveRecord> records;
  for (int n = 0; n < scenario.solves; ++n) {
    if (scenario.editEvery && n % scenario.editEvery == scenario.editEvery - 1)
      EditDesign(p, n / scenario.editEvery);
    if (scenario.hardwareToggle && n % scenario.hardwareToggle == 0 && n)
      p.flags.hardwareRunning = !p.flags.hardwareRunning;
    const double draw = testing::UnitDraw(rng);
    const bool jump = draw < scenario.jumps;
    for (int32_t& axis : axes) {
      const double moved = jump ? (testing::UnitDraw(rng) * 2 - 1) * extent
                                : axis * 0.9 + (testing::UnitDraw(rng) - 0.5) * 0.16 * extent;
      axis = static_cast<int32_t>(std::fmax(-extent, std::fmin(extent, moved)));
    }
    p.pose = n ? PoseForAxes(p.settings.inputLimits, axes, kAxisFullScale) : PlatformPose();
    p.flags.bypassStepCheck = n == 0 || draw > 1 - scenario.bypass;
    host.clockStepPerRead = static_cast<long>(rng() % 41);
    records.push_back(RecordedSolve(p, host));
    p.flags.bypassStepCheck = false;
    if (poses) {
      char text[160];
      std::snprintf(text, sizeof text, "%.17g %.17g %.17g %.17g %.17g %.17g", p.pose[0], p.pose[1],
                    p.pose[2], p.pose[3], p.pose[4], p.pose[5]);
      poses->push_back(text);
    }
  }
  return records;
}

constexpr uint64_t kSeed = 12;

// The maths library's results over a spread of arguments.
uint64_t MathsLibraryDigest() {
  volatile double step = 0.0123456789;
  Digest d;
  for (int k = -2000; k <= 2000; ++k) {
    const double x = k * step;
    d.Of(std::sin(x));
    d.Of(std::cos(x));
    d.Of(std::atan(x));
    d.Of(std::acos(x / 25));
    d.Of(std::sqrt(x + 25));
  }
  return d.Value();
}

std::string Hex(uint64_t value) {
  char hex[20];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, value);
  return hex;
}

std::string RecordingText(const std::vector<std::vector<SolveRecord>>& runs) {
  std::ostringstream out;
  out << "# One FNV-1a 64 digest per solve of the exact bytes of all its outputs;\n"
         "# written by tests/native/solve_identity_test.cpp.\n";
  out << "maths " << Hex(MathsLibraryDigest()) << '\n';
  for (size_t k = 0; k < runs.size(); ++k) {
    out << "scenario " << k << ' ' << runs[k].size() << '\n';
    for (const SolveRecord& r : runs[k])
      out << Hex(r.digest) << '\n';
  }
  return out.str();
}

struct Recording {
  uint64_t maths = 0;
  std::vector<std::vector<uint64_t>> runs; // digests per scenario
};

// Empty when the file is missing.
Recording ReadRecording(const std::string& path) {
  Recording recording;
  std::vector<std::vector<uint64_t>>& runs = recording.runs;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    if (line.compare(0, 6, "maths ") == 0) {
      recording.maths = std::strtoull(line.c_str() + 6, nullptr, 16);
      continue;
    }
    if (line.compare(0, 9, "scenario ") == 0) {
      runs.emplace_back();
      continue;
    }
    if (!runs.empty())
      runs.back().push_back(std::strtoull(line.c_str(), nullptr, 16));
  }
  return recording;
}

TEST(SolveIdentity, EveryOutputMatchesTheRecording) {
  std::vector<std::vector<SolveRecord>> runs;
  for (size_t k = 0; k < Scenarios().size(); ++k)
    runs.push_back(RunScenario(Scenarios()[k], kSeed + k));

  const std::string path = TAVO_IDENTITY_RECORDING;
  if (const char* record = std::getenv("TAVO_RECORD_SOLVE_IDENTITY"); record && *record) {
    std::ofstream(path) << RecordingText(runs);
    std::printf("recorded %s\n", path.c_str());
  }
  const Recording recording = ReadRecording(path);
  const std::vector<std::vector<uint64_t>>& recorded = recording.runs;
  ASSERT_EQ(recorded.size(), runs.size()) << "no recording in " << path;
  if (recording.maths != MathsLibraryDigest())
    GTEST_SKIP() << "this maths library computes sine, cosine, arc tangent or arc cosine "
                    "otherwise than the one of the recording";
  for (size_t k = 0; k < runs.size(); ++k) {
    const Scenario& scenario = Scenarios()[k];
    ASSERT_EQ(recorded[k].size(), runs[k].size()) << scenario.name;
    int differing = 0;
    for (size_t n = 0; n < runs[k].size(); ++n) {
      if (recorded[k][n] == runs[k][n].digest)
        continue;
      if (differing++ == 0) {
        std::vector<std::string> poses;
        RunScenario(scenario, kSeed + k, &poses);
        std::string statuses;
        for (const std::string& s : runs[k][n].statuses)
          statuses += "\n    \"" + s + "\"";
        ADD_FAILURE() << scenario.name << ": solve " << n << " differs first (pose " << poses[n]
                      << ", " << (runs[k][n].accepted ? "accepted" : "refused")
                      << "), statuses:" << statuses;
      }
    }
    EXPECT_EQ(differing, 0) << scenario.name << ": solves that differ from the recording";
  }
}

// The poses reach every outcome the recording is meant to hold.
TEST(SolveIdentity, ThePosesReachEveryOutcome) {
  std::map<std::string, int> seen;
  int accepted = 0, refused = 0;
  for (size_t k = 0; k < Scenarios().size(); ++k) {
    for (const SolveRecord& r : RunScenario(Scenarios()[k], kSeed + k)) {
      (r.accepted ? accepted : refused)++;
      for (const std::string& s : r.statuses)
        ++seen[s.substr(0, std::min(s.find_first_of("0123456789"), s.size()))];
    }
  }
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 600);
  for (const char* text :
       {"Processing", "Writing usb port every= ", "Too Far!", "Excessive Servo Angle !",
        "Out of Reach !", "Excessive KneeCapAngle Knee ", "Crossing detected between arm ",
        "Crossing detected arm "})
    EXPECT_GE(seen[text], 10) << text;
}

} // namespace
} // namespace tavo
