// The mixing step from host axis values to the pose.
#include <gtest/gtest.h>

#include "kinematics/geometry.h"
#include "kinematics/solve.h"
#include "plugin/axis_mixing.h"
#include "tests/common/recording_host.h"

namespace tavo {
namespace {

class Mixing : public ::testing::Test {
protected:
  void SetUp() override {
    DeriveGeometry(p);
    ApplyDesignRatios(p);
    p.flags.linked = true;
  }
  void Mix() { MixAxes(p, axes, host); }
  int Solves() const { return host.servoDisplays; }
  Platform p;
  int32_t axes[6] = {0, 0, 0, 0, 0, 0};
  testing::RecordingHost host;
};

TEST_F(Mixing, SignIsInvertedAndFullScaleIsAHairPastTheLimit) {
  axes[kYaw] = INT32_MAX;
  axes[kHeave] = INT32_MIN;
  Mix();
  EXPECT_NEAR(p.pose[kYaw], -30.000000014, 1e-9);
  EXPECT_NEAR(p.pose[kHeave], 15.000000014, 1e-9);
  EXPECT_EQ(Solves(), 1);
}

TEST_F(Mixing, SwayAndSurgeUseEachOthersLimit) {
  p.settings.inputLimits[kSurgeLimit] = 10;
  p.settings.inputLimits[kSwayLimit] = 40;
  axes[kSway] = INT32_MAX;
  axes[kSurge] = INT32_MAX;
  Mix();
  EXPECT_NEAR(p.pose[kSway], -10.0, 1e-6);
  EXPECT_NEAR(p.pose[kSurge], -40.0, 1e-6);
}

// Axis value that gives pose value `value` for an axis of intensity `limit`.
int32_t AxisFor(double value, int limit) {
  return static_cast<int32_t>(-value * kAxisFullScale / limit);
}

TEST_F(Mixing, EveryMovedValueSolvesAndAHostHoldingStillCostsNothing) {
  Mix();
  EXPECT_EQ(Solves(), 0) << "all zero: nothing moved";
  struct Tick {
    const char* what;
    int axis;
    double value; // pose value the tick sets on that axis
    int limit;
    bool solves;
  };
  // Built-in intensities: yaw 30, pitch 25, sway and surge 25.
  const Tick ticks[] = {
      {"yaw up one degree", kYaw, 1.0, 30, true},
      {"pitch down one degree: the sum is back where it was", kPitch, -1.0, 25, true},
      {"the same axes again", kPitch, -1.0, 25, false},
      {"sway -2 cm", kSway, -2.0, 25, true},
      {"sway back and surge -2 cm in one tick", kSurge, -2.0, 25, true},
  };
  int expected = 0;
  for (const Tick& t : ticks) {
    if (t.axis == kSurge)
      axes[kSway] = 0;
    axes[t.axis] = AxisFor(t.value, t.limit);
    Mix();
    expected += t.solves ? 1 : 0;
    EXPECT_EQ(Solves(), expected) << t.what;
    EXPECT_NEAR(p.pose[t.axis], t.value, 1e-6) << t.what;
  }
}

// A frame that did not go out (skipped on a slow line, or the controller
// not answering) is sent again by the ticks that solve nothing, with or
// without the motion limits, until one goes out; then holding still costs
// nothing again. The board is never left on a pose the platform has left.
TEST_F(Mixing, AFrameThatDidNotGoOutIsSentAgainWhileThePoseHoldsStill) {
  for (double speedLimit : {0.0, 300.0}) {
    SCOPED_TRACE("Servo_Speed_Limit " + std::to_string(speedLimit));
    p = Platform(); // from rest, whatever the case before left
    SetUp();
    ASSERT_TRUE(SolvePose(p, host)); // the rest pose, as the panel's start-up leaves it
    p.flags.hardwareRunning = true;
    p.settings.Servo_Speed_Limit = speedLimit;
    host.frames.clear();
    axes[kPitch] = AxisFor(speedLimit > 0 ? 5.0 : 1.0, 25);
    auto tick = [&] {
      host.now += 25;
      MixTick t;
      MixAxes(p, axes, host, &t);
      // As the panel notes it after each frame it hands on.
      if (t.frameSent)
        p.flags.frameOwed = !host.frameStep.LastFrame().written;
      return t;
    };
    // To the target, the frames of the way lost.
    host.failWrites = true;
    for (int k = 0; k < 40 && tick().solved; ++k) {
    }
    ASSERT_TRUE(p.flags.frameOwed);
    const size_t before = host.frames.size();
    const MixTick again = tick();
    EXPECT_FALSE(again.solved) << "the pose holds still";
    EXPECT_TRUE(again.frameSent);
    ASSERT_EQ(host.frames.size(), before + 1);
    EXPECT_EQ(host.frames.back(), host.frames[before - 1]) << "the same frame, again";
    host.failWrites = false;
    EXPECT_TRUE(tick().frameSent);
    EXPECT_FALSE(p.flags.frameOwed);
    const size_t sent = host.frames.size();
    EXPECT_FALSE(tick().frameSent);
    EXPECT_EQ(host.frames.size(), sent) << "once it went out, holding still costs nothing";
    // The frame that went out is the one of the pose the platform holds.
    Platform q = p;
    testing::RecordingHost h;
    q.settings.Servo_Speed_Limit = 0;
    q.solvedPose = PlatformPose();
    MixAxes(q, axes, h);
    ASSERT_FALSE(h.frames.empty());
    EXPECT_EQ(host.frames.back(), h.frames.back());
    // With the hardware stopped nothing is owed to the board.
    p.flags.frameOwed = true;
    p.flags.hardwareRunning = false;
    EXPECT_FALSE(tick().frameSent);
  }
}

TEST_F(Mixing, ASlowMotionIsSolvedOnceItHasMovedMoreThanOneHundredth) {
  // Heave (limit 15) creeps up by 0.004 cm a tick: ticks 1 and 2 stay within
  // 0.01 of the solved pose, tick 3 is 0.012 away and solves.
  for (int tick = 1; tick <= 3; ++tick) {
    axes[kHeave] = AxisFor(0.004 * tick, 15);
    Mix();
    EXPECT_EQ(Solves(), tick < 3 ? 0 : 1) << "tick " << tick;
    EXPECT_NEAR(p.pose[kHeave], 0.004 * tick, 1e-7) << "the pose follows every tick";
  }
}

TEST_F(Mixing, OnlyAChangeAboveOneHundredthSolves) {
  // The solve is handed a pose of heave 0.01; the host's zero pose is exactly
  // 0.01 away and does not solve, a hair more does.
  p.pose[kHeave] = 0.01;
  SolvePose(p, host);
  const int before = Solves();
  Mix();
  EXPECT_EQ(Solves(), before);
  EXPECT_EQ(p.pose[kHeave], 0.0) << "the pose is overwritten all the same";
  p.pose[kHeave] = 0.0100001;
  SolvePose(p, host);
  Mix();
  EXPECT_EQ(Solves(), before + 2) << "the host's pose is solved again";
}

TEST_F(Mixing, UnlinkedLeavesThePoseAlone) {
  p.flags.linked = false;
  p.pose[kRoll] = 4;
  axes[kRoll] = 1000000;
  Mix();
  EXPECT_EQ(p.pose[kRoll], 4);
  EXPECT_EQ(Solves(), 0);
}

} // namespace
} // namespace tavo
