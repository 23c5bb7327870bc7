// The mixing step from host axis values to the pose.
#include <gtest/gtest.h>

#include "kinematics/geometry.h"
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

TEST_F(Mixing, OnlyAChangeOfTheSumAboveOneHundredthSolves) {
  Mix();
  EXPECT_EQ(Solves(), 0) << "all zero: the sum did not move";
  // Yaw up and pitch down by one degree: the sum is unchanged.
  axes[kYaw] = -static_cast<int32_t>(2147483646 / 30);
  axes[kPitch] = static_cast<int32_t>(2147483646 / 25);
  Mix();
  EXPECT_EQ(Solves(), 0);
  EXPECT_NEAR(p.pose[kYaw], 1.0, 1e-6);
  EXPECT_NEAR(p.pose[kPitch], -1.0, 1e-6);
  // A change of exactly 0.01 does not solve; a larger one does.
  axes[kYaw] = axes[kPitch] = 0;
  p.pose = PlatformPose();
  p.pose[kHeave] = 0.01;
  Mix();
  EXPECT_EQ(Solves(), 0);
  EXPECT_EQ(p.pose[kHeave], 0.0) << "the pose is overwritten all the same";
  p.pose[kHeave] = 0.0100001;
  Mix();
  EXPECT_EQ(Solves(), 1);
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
