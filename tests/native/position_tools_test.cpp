// The position tools with a fake clock: sleeps advance it, so ten-second and
// two-minute limits are tested without waiting.
#include <gtest/gtest.h>

#include <cmath>

#include "kinematics/fresh_solve.h"
#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"
#include "tests/common/recording_host.h"

namespace tavo {
namespace {

class Tools : public ::testing::Test {
protected:
  void SetUp() override {
    DeriveGeometry(p);
    ApplyDesignRatios(p);
    ASSERT_TRUE(SolvePose(p, host));
    host.servoDisplays = 0;
  }
  int Solves() const { return host.servoDisplays; }
  Platform p;
  testing::RecordingHost host;
};

TEST_F(Tools, UnstuckFromHeave) {
  p.pose[kHeave] = 12.4;
  UnstuckPlatform(p, host);
  // Five zero slots step out and back (two solves each), heave steps 12 times.
  EXPECT_EQ(Solves(), 5 * 2 + 12);
  EXPECT_NEAR(p.pose[kHeave], 0.4, 1e-12);
  EXPECT_EQ(host.LastStatus(), "Unstuck Complete!");
  EXPECT_EQ(host.slept, 2u * 22u);
}

TEST_F(Tools, UnstuckFromYawTakesStepsOfFiveHundredthsRadian) {
  p.pose[kYaw] = 3;
  UnstuckPlatform(p, host);
  EXPECT_NEAR(p.pose[kYaw], 3 - 34 * 0.0872665, 1e-5);
  EXPECT_EQ(Solves(), 34 + 5 * 2);
}

TEST_F(Tools, UnstuckGivesUpAfterTenSeconds) {
  p.pose[kHeave] = 30; // out of reach, and every step toward zero too
  p.settings.Knee_Cap_limit = 0;
  host.clockStepPerRead = 7;
  UnstuckPlatform(p, host);
  EXPECT_EQ(host.LastStatus(), "Unable to Unstuck!");
  EXPECT_EQ(p.pose[kHeave], 30);
  EXPECT_GT(host.now, 10000);
  EXPECT_LT(host.now, 10100);
}

// A design that accepts every yaw: every joint and shaft on the vertical
// through the centre of gravity, so a yaw turns nothing.
void YawFreeDesign(Platform& p) {
  for (int i = 0; i < 6; ++i)
    p.settings.baseTable[i] = p.settings.platformTable[i] = {0, 0, 0};
  for (double& c : p.settings.centerOfGravity)
    c = 0;
  p.settings.heaveOffset = 0;
  DeriveGeometry(p);
  ApplyDesignRatios(p);
}

TEST_F(Tools, UnstuckLooksAtItsTimeLimitInsideTheWalk) {
  YawFreeDesign(p);
  p.pose[kYaw] = 10000; // a pass of 114,592 accepted steps of 0.0873 degrees
  host.clockStepPerRead = 1;
  UnstuckPlatform(p, host);
  EXPECT_EQ(host.LastStatus(), "Unable to Unstuck!");
  EXPECT_GT(host.now, 10000);
  EXPECT_LT(host.now, 10100) << "stopped within a step of the limit";
  EXPECT_LT(Solves(), 4000);
}

// Unstuck, Test Program and Optimise end soon after a stop is requested;
// each would run for seconds otherwise. The fake clock advances 1 ms a
// reading; Optimise reads it once a sweep step, the others every step.
TEST_F(Tools, LongToolsEndEarlyOnAStopRequest) {
  const struct {
    const char* tool;
    long stopAt; // clock reading of the request
    int maxSolves;
    void (*run)(Platform& p, testing::RecordingHost& host);
  } tools[] = {{"Unstuck", 100, 200,
                [](Platform& p, testing::RecordingHost& host) {
                  YawFreeDesign(p);
                  p.pose[kYaw] = 10000;
                  UnstuckPlatform(p, host);
                }},
               {"Test Program", 100, 200,
                [](Platform& p, testing::RecordingHost& host) {
                  p.flags.hardwareRunning = true;
                  OnTestProgram(p, host);
                }},
               {"Optimise", 4, 2000,
                [](Platform& p, testing::RecordingHost& host) { OnOptimise(p, host); }}};
  for (const auto& t : tools) {
    SCOPED_TRACE(t.tool);
    Platform fresh;
    DeriveGeometry(fresh);
    ApplyDesignRatios(fresh);
    testing::RecordingHost stopping;
    stopping.clockStepPerRead = 1;
    stopping.stopAtClock = t.stopAt;
    t.run(fresh, stopping);
    EXPECT_LT(stopping.now, t.stopAt + 100) << "ended within a few steps of the request";
    EXPECT_LT(stopping.servoDisplays, t.maxSolves);
    EXPECT_FALSE(fresh.flags.optimiseActive);
  }
}

TEST_F(Tools, TestProgramNeedsRunningHardware) {
  OnTestProgram(p, host);
  EXPECT_EQ(host.messages, std::vector<std::string>{"Hardware error: Hardware not running!"});
  EXPECT_EQ(Solves(), 0);
}

TEST_F(Tools, TestProgramSweepsEveryAxisAndReturnsToZero) {
  p.flags.hardwareRunning = true;
  p.settings.inputLimits[kHeaveLimit] = 40; // heave refuses before 40
  OnTestProgram(p, host);
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(p.pose[k], 0.0) << k;
  // Every step of the sweep sleeps 10 ms first; every accepted step, like
  // every step of the unstuck walk before it (two for each of the six zero
  // slots, 2 ms each), is a frame.
  const unsigned steps = host.sleepsOf[10];
  EXPECT_EQ(host.sleepsOf[2], 12u);
  // Yaw to surge sweep their whole range: 4 x limit steps each.
  EXPECT_GT(steps, 4u * (30 + 25 + 25 + 25 + 25));
  // Only heave refuses, once going up and once going down: those two steps
  // send nothing.
  EXPECT_EQ(host.frames.size(), 12u + steps - 2);
}

TEST_F(Tools, RunHardwareTogglesAfterItsSolve) {
  p.pose[kRoll] = 5;
  OnRunHardware(p, host);
  EXPECT_TRUE(p.flags.hardwareRunning);
  EXPECT_EQ(p.pose[kRoll], 0.0);
  EXPECT_EQ(host.runCaption, "Stop Hardware");
  // The board gets the rest pose at once: a host that holds its axes
  // centred solves nothing, and the session's first move starts from a pose
  // the servos have.
  ASSERT_EQ(host.frames.size(), 1u) << "the rest pose's frame";
  EXPECT_EQ(host.frames[0], BuildFrame(p).frame);
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(p.acceptedPose[k], 0.0) << k;
  p.settings.Max_displacement = 120; // the caution rule would say "Ruin"
  OnRunHardware(p, host);
  EXPECT_FALSE(p.flags.hardwareRunning);
  EXPECT_EQ(host.runCaption, "Run Hardware");
  EXPECT_EQ(host.frames.size(), 1u) << "stopping sends nothing";
}

TEST_F(Tools, ResetPositionViewRule) {
  host.view.viewDistance = 10;
  p.pose[kYaw] = 5;
  OnResetPosition(p, host);
  EXPECT_EQ(host.view.viewDistance, 10.0f);
  p.pose[kYaw] = -5;
  OnResetPosition(p, host);
  EXPECT_EQ(host.view.viewDistance, 1400.0f);
  EXPECT_EQ(p.pose[kYaw], 0.0) << "centred";
}

TEST_F(Tools, ResetPositionRestoresOrientationsTablesAndOffsets) {
  ApplyOrientation0Deg(p);
  // A centred design other than the built-in one.
  for (int i = 0; i < 6; ++i) {
    p.settings.baseTable[i].x *= 1.2;
    p.settings.baseTable[i].y *= 1.2;
  }
  p.settings.heaveOffset = 3;
  p.settings.surgeOffset = -2;
  OnResetPosition(p, host);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p.settings.servoOrientation[i], kBuiltInOrientation[i]);
    EXPECT_EQ(p.settings.baseTable[i].x, kBuiltInBaseTable[i].x);
    EXPECT_EQ(p.settings.baseTable[i].z, -150.0);
    EXPECT_EQ(p.settings.platformTable[i].z, 0.0);
  }
  EXPECT_EQ(p.settings.heaveOffset, 0.0f);
  EXPECT_EQ(p.settings.surgeOffset, 0.0f);
}

TEST_F(Tools, ResetPositionWhileTheHardwareRunsSolvesNothing) {
  p.flags.hardwareRunning = true;
  p.pose[kPitch] = 3;
  OnResetPosition(p, host);
  EXPECT_EQ(Solves(), 0);
  EXPECT_TRUE(host.frames.empty());
  EXPECT_EQ(p.pose[kPitch], 3.0);
}

TEST_F(Tools, RangeOfTheSymmetricBuiltInDesign) {
  const RangeReport r = MeasureRange(p, host);
  // Yaw and roll mirror; the built-in design's centre of gravity does not
  // make pitch symmetric.
  EXPECT_EQ(r.axis[0].hi, -r.axis[0].lo);
  EXPECT_EQ(r.axis[2].hi, -r.axis[2].lo);
  double score = 0;
  for (const AxisRange& a : r.axis) {
    EXPECT_EQ(std::fmod(a.hi, 2.0), 0.0);
    EXPECT_GT(a.hi, 0.0);
    EXPECT_LT(a.lo, 0.0);
    score += (a.hi - a.lo) * 0.5 - std::fabs(a.hi + a.lo);
  }
  EXPECT_EQ(r.score, score);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(p.pose[k], 0.0);
}

// The range of one rotation axis worked out by brute force: the poses of
// that axis in 2-degree steps from base, each solved from scratch, up to the
// first refused one on either side.
AxisRange BruteForceRange(const PlatformSettings& settings, PlatformPose base, int k) {
  double edge[2] = {0, 0};
  for (int side = 0; side < 2; ++side) {
    const double step = side == 0 ? -2.0 : 2.0;
    Platform scratch;
    PlatformPose pose = base;
    double v = 0;
    do {
      v += step;
      pose[k] = v;
    } while (std::fabs(v) < 360 && SolveFromScratch(settings, pose, scratch));
    edge[side] = v;
  }
  return {edge[0], edge[1]};
}

// The score of that range: width minus asymmetry over yaw, pitch and roll.
double BruteForceScore(const PlatformSettings& settings, const PlatformPose& base) {
  double score = 0;
  for (int k = 0; k < 3; ++k) {
    const AxisRange r = BruteForceRange(settings, base, k);
    score += (r.hi - r.lo) / 2 - std::fabs(r.hi + r.lo);
  }
  return score;
}

TEST_F(Tools, RangeAndScoreAgreeWithABruteForceSearch) {
  const RangeReport r = MeasureRange(p, host);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const AxisRange expected = BruteForceRange(p.settings, PlatformPose{}, k);
    EXPECT_EQ(r.axis[k].lo, expected.lo);
    EXPECT_EQ(r.axis[k].hi, expected.hi);
  }
  EXPECT_EQ(RangeScore(p, host), BruteForceScore(p.settings, PlatformPose{}));
}

// The offset Optimise should find for pose slot k, by brute force: every
// whole centimetre of that slot that the centred platform takes (solved from
// scratch), scored by brute force; the best score wins, the higher offset
// among equals, and none that does not beat the centre.
double BruteForceBestOffset(const PlatformSettings& settings, int k) {
  PlatformPose centre{};
  Platform scratch;
  int hi = 0, lo = 0;
  for (PlatformPose pose = centre; SolveFromScratch(settings, pose, scratch);)
    pose[k] = ++hi;
  for (PlatformPose pose = centre; SolveFromScratch(settings, pose, scratch);)
    pose[k] = --lo;
  double best = BruteForceScore(settings, centre), found = 0;
  for (int v = hi - 1; v > lo; --v) {
    PlatformPose pose = centre;
    pose[k] = v;
    const double score = BruteForceScore(settings, pose);
    if (score > best) {
      best = score;
      found = v;
    }
  }
  return found;
}

TEST_F(Tools, OptimiseAgreesWithABruteForceSearch) {
  PlatformSettings s = p.settings;
  s.heaveOffset = s.surgeOffset = 0; // Optimise starts from none
  const double heave = BruteForceBestOffset(s, kHeave);
  s.heaveOffset = static_cast<float>(heave); // the surge search comes second
  const double surge = BruteForceBestOffset(s, kSurge);
  // The built-in design: its 7 cm heave offset is not the best.
  EXPECT_NE(heave, 7.0);

  OnOptimise(p, host);
  EXPECT_EQ(p.settings.heaveOffset, heave);
  EXPECT_EQ(p.settings.surgeOffset, surge);
}

TEST_F(Tools, RangeSweepEndsAtAFullTurn) {
  // Every joint at the centre of rotation: no rotation is ever refused.
  for (Point3& joint : p.settings.platformTable)
    joint = {0, 0, 0};
  for (double& c : p.settings.centerOfGravity)
    c = 0;
  p.settings.heaveOffset = 0;
  p.settings.Crossing_Sensitivity = 0;
  p.settings.Knee_Cap_limit = 180;
  ScalePlatformAnchors(p, 1.0);
  const RangeReport r = MeasureRange(p, host);
  EXPECT_EQ(r.axis[0].hi, 2.0 * kRangeSweepStepCap);
  EXPECT_EQ(r.axis[0].lo, -2.0 * kRangeSweepStepCap);
}

TEST_F(Tools, OptimiseGuards) {
  p.settings.Crossing_Sensitivity = 4;
  OnOptimise(p, host);
  EXPECT_EQ(host.runCaption, "Ruin Hardware");
  EXPECT_EQ(host.messages.back(), "Design error: Limiters are set to low!");
  EXPECT_EQ(Solves(), 0);

  p.settings.Crossing_Sensitivity = 6;
  p.pose[kHeave] = 30;
  OnOptimise(p, host);
  EXPECT_EQ(host.runCaption, "Run Hardware");
  EXPECT_EQ(host.messages.back(),
            "Design error: An error occured between your chair and the keyboard!");

  p.pose[kHeave] = 0;
  p.flags.hardwareRunning = true;
  const float offset = p.settings.heaveOffset;
  OnOptimise(p, host);
  EXPECT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(p.settings.heaveOffset, offset) << "silently nothing";
}

TEST_F(Tools, OptimiseFindsOffsets) {
  OnOptimise(p, host);
  char expected[80];
  std::snprintf(expected, sizeof expected, "heaveOffset= %.1lf swayOffset= %.1lf",
                static_cast<double>(p.settings.heaveOffset),
                static_cast<double>(p.settings.surgeOffset));
  EXPECT_EQ(host.LastStatus(), expected);
  EXPECT_TRUE(host.SawStatus("Optimising position..  ."));
  EXPECT_FALSE(p.flags.optimiseActive);
  EXPECT_EQ(std::fmod(p.settings.heaveOffset, 1.0f), 0.0f);
  // The offsets found score at least as well as none.
  Platform none = p;
  none.settings.heaveOffset = none.settings.surgeOffset = 0;
  CentrePlatform(none, host);
  CentrePlatform(p, host);
  EXPECT_GE(RangeScore(p, host), RangeScore(none, host));
}

TEST_F(Tools, OptimiseStopsAfterTwoMinutes) {
  host.clockStepPerRead = 50000; // the limit passes within two steps
  OnOptimise(p, host);
  EXPECT_EQ(host.LastStatus(), "Unable to optimise position!");
  EXPECT_FALSE(p.flags.optimiseActive);
}

// While the hardware runs the button offers to stop it, whatever sets the
// caption; the caution rule speaks only while it is stopped.
TEST_F(Tools, RunCaptionSaysStopWhileTheHardwareRuns) {
  const struct {
    bool running;
    double maxDisplacement; // 120 is risky
    bool optimise;          // OnOptimise sets the caption, else UpdateRunCaption
    const char* caption;
  } cases[] = {{true, 80, false, "Stop Hardware"}, {true, 120, false, "Stop Hardware"},
               {true, 80, true, "Stop Hardware"},  {true, 120, true, "Stop Hardware"},
               {false, 80, false, "Run Hardware"}, {false, 120, false, "Ruin Hardware"},
               {false, 80, true, "Run Hardware"},  {false, 120, true, "Ruin Hardware"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.running << " " << c.maxDisplacement << " " << c.optimise);
    p.flags.hardwareRunning = c.running;
    p.settings.Max_displacement = c.maxDisplacement;
    host.clockStepPerRead = 50000; // an Optimise that runs gives up at once
    host.runCaption.clear();
    if (c.optimise)
      OnOptimise(p, host);
    else
      UpdateRunCaption(p, host);
    EXPECT_EQ(host.runCaption, c.caption);
  }
}

TEST_F(Tools, RunCaptionRuleAtItsEdges) {
  const struct {
    double maxDisplacement;
    double sensitivity;
    int16_t knee;
    int16_t servo;
    const char* caption;
  } cases[] = {{100, 6, 80, 90, "Run Hardware"},  {101, 6, 80, 90, "Ruin Hardware"},
               {80, 5, 80, 90, "Run Hardware"},   {80, 4, 80, 90, "Ruin Hardware"},
               {80, 6, 150, 160, "Run Hardware"}, {80, 6, 151, 90, "Ruin Hardware"},
               {80, 6, 80, 161, "Ruin Hardware"}};
  for (const auto& c : cases) {
    p.settings.Max_displacement = c.maxDisplacement;
    p.settings.Crossing_Sensitivity = c.sensitivity;
    p.settings.Knee_Cap_limit = c.knee;
    p.settings.Servo_Rotate_Limit = c.servo;
    UpdateRunCaption(p, host);
    EXPECT_EQ(host.runCaption, c.caption);
  }
}

} // namespace
} // namespace tavo
