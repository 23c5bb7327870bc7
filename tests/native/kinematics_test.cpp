// The geometry and the solve against the platform's known numbers. Angles
// in degrees to two decimals, lengths in cm to two decimals, unless stated.
#include <gtest/gtest.h>

#include <cmath>

#include "kinematics/geometry.h"
#include "kinematics/solve.h"
#include "tests/common/recording_host.h"

namespace tavo {
namespace {

double Deg(double radians) {
  return radians * 180 / kPi;
}

// The built-in design as the panel's start-up prepares it: derived, then
// scaled by the ratios 0.9 and 0.78.
class BuiltInPlatform : public ::testing::Test {
protected:
  void SetUp() override {
    DeriveGeometry(p);
    ApplyDesignRatios(p);
  }
  // Solves for whatever p.pose holds. State carries over between calls in one test, so a result
  // can depend on the last accepted pose.
  bool Solve() { return SolvePose(p, host); }
  Platform p;
  testing::RecordingHost host;
};

TEST(Geometry, RestLegLengthsOfTheBuiltInDesign) {
  testing::RecordingHost host;
  Platform unscaled;
  DeriveGeometry(unscaled);
  SolvePose(unscaled, host);
  // The copy is taken before scaling, so the two leg lengths differ by the ratios alone.
  Platform scaled = unscaled;
  ApplyDesignRatios(scaled);
  SolvePose(scaled, host);
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(unscaled.solution.legLength[i], 61.95, 0.005) << i;
    EXPECT_NEAR(scaled.solution.legLength[i], 60.80, 0.005) << i;
  }
}

TEST(Geometry, DeriveKeepsTheHeavedJointHeight) {
  testing::RecordingHost host;
  Platform p;
  DeriveGeometry(p);
  ApplyDesignRatios(p);
  p.pose[kHeave] = 10;
  ASSERT_TRUE(SolvePose(p, host));
  const double heaved = p.geometry.anchorPos[3].z;
  EXPECT_GT(heaved, 10.0);
  // Deriving again restores x and y from the design and clears the crossing marks, but leaves the
  // joint height where the last solve put it.
  DeriveGeometry(p);
  EXPECT_EQ(p.geometry.anchorPos[3].z, heaved);
  EXPECT_EQ(p.geometry.anchorPos[3].x, 5.0);
  EXPECT_EQ(p.geometry.anchorPos[3].y, -49.74);
  EXPECT_EQ(p.geometry.crossMark[3].z, kNoCrossing);
  EXPECT_EQ(p.axisFullScale, 2147483646.0);
}

TEST(Geometry, HeightMovesEveryBaseAnchorAndTheRestLeg) {
  testing::RecordingHost host;
  Platform p;
  DeriveGeometry(p);
  ApplyDesignRatios(p);
  p.settings.heaveOffset = 0;
  // A wide step limit keeps the step check from refusing this solve.
  p.settings.Max_displacement = 150;
  SetPlatformHeight(p, 60.0f);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(p.geometry.baseAnchor[i].z, -60.0);
  ASSERT_TRUE(SolvePose(p, host));
  // Horizontal arms: the tip is 60 cm below the joint.
  EXPECT_NEAR(p.geometry.anchorPos[0].z - p.geometry.armTip[0].z, 60.0, 1e-9);
}

TEST(Geometry, OrientationPresetsRoundTrip) {
  Platform p;
  // Starting from the other preset means the 30 degree one has to overwrite values that differ
  // from the built-in ones.
  ApplyOrientation0Deg(p);
  EXPECT_NEAR(Deg(p.settings.servoOrientation[0]), 29.88, 1e-9);
  EXPECT_NEAR(Deg(p.settings.servoOrientation[3]), -329.94, 1e-9);
  ApplyOrientation30Deg(p);
  EXPECT_EQ(p.settings.servoOrientation[0], kPi / 3);
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(p.settings.servoOrientation[i], kBuiltInOrientation[i], 1e-6) << i;
}

TEST_F(BuiltInPlatform, RestWithZeroOffsetsHasHorizontalArms) {
  // The rest leg is the length that makes the arm horizontal at zero offset, so every servo angle
  // is 0 here. With the built-in offset the same pose gives 22.67 degrees.
  p.settings.heaveOffset = 0;
  ASSERT_TRUE(Solve());
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(p.solution.servoAngle[i], 0.0, 1e-12) << i;
    EXPECT_NEAR(KneeAngle(p.solution, i), 34.68, 0.005) << i;
    EXPECT_NEAR(p.solution.legLength[i], 60.80, 0.005) << i;
    EXPECT_EQ(p.geometry.crossMark[i].z, kNoCrossing);
  }
  EXPECT_EQ(host.LastStatus(), "Processing");
}

TEST_F(BuiltInPlatform, KnownPoses) {
  const struct {
    const char* name;
    int axis;
    double value;
    double angle[6];
  } cases[] = {
      {"rest", kHeave, 0, {22.67, 22.67, 22.67, 22.67, 22.67, 22.67}},
      {"heave 10", kHeave, 10, {54.30, 54.30, 54.30, 54.30, 54.30, 54.30}},
      {"heave 15", kHeave, 15, {75.86, 75.86, 75.86, 75.86, 75.86, 75.86}},
      {"pitch 10", kPitch, 10, {14.93, 3.62, 40.16, 40.16, 3.62, 14.93}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pose is cleared so that one axis acts at a time. The platform is not, so each case is
    // also a step from the case before.
    p.pose = PlatformPose();
    p.pose[c.axis] = c.value;
    ASSERT_TRUE(Solve());
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(Deg(p.solution.servoAngle[i]), c.angle[i], 0.005) << "slot " << i;
  }
  // Back at rest after the other poses, the knee angle returns to 33.28, the figure the knee limit
  // test builds on.
  p.pose = PlatformPose();
  ASSERT_TRUE(Solve());
  EXPECT_NEAR(KneeAngle(p.solution, 4), 33.28, 0.005);
}

TEST_F(BuiltInPlatform, Symmetry) {
  // Mirroring across the y-z plane swaps slots 0<->5, 1<->4, 2<->3: roll and
  // yaw change sign, pitch does not.
  const int mirror[6] = {5, 4, 3, 2, 1, 0};
  p.pose[kRoll] = 7;
  p.pose[kPitch] = -4;
  ASSERT_TRUE(Solve());
  // The next solve overwrites servoAngle, so the first set has to be copied out.
  double first[6];
  for (int i = 0; i < 6; ++i)
    first[i] = p.solution.servoAngle[i];
  p.pose[kRoll] = -7;
  ASSERT_TRUE(Solve());
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(p.solution.servoAngle[mirror[i]], first[i], 2e-6) << i;
}

TEST_F(BuiltInPlatform, OutOfReachKeepsTheLastAcceptedPose) {
  p.pose[kHeave] = 15;
  ASSERT_TRUE(Solve());
  const double before = p.solution.servoAngle[0];
  const Point3 joint = p.geometry.anchorPos[0];
  // The limit of travel lies between heave 15, accepted above, and 20.
  p.pose[kHeave] = 20;
  EXPECT_FALSE(Solve());
  EXPECT_EQ(host.LastStatus(), "Out of Reach !");
  EXPECT_EQ(p.solution.servoAngle[0], before);
  EXPECT_EQ(p.geometry.anchorPos[0].z, joint.z);
  // Servo angles and joints stay at the accepted pose, but the knee data follows the refused one
  // and is not a number. EXPECT_EQ could not test that, since NaN equals nothing.
  EXPECT_TRUE(std::isnan(KneeAngle(p.solution, 0)));
}

TEST_F(BuiltInPlatform, KneeCapRefusalNamesTheSlot) {
  p.settings.Knee_Cap_limit = 33; // rest knee angles are 33.28
  p.pose[kPitch] = 0;
  EXPECT_FALSE(Solve());
  // All knees exceed the limit, and the check does not stop at the first: slot 2 is reported, yet
  // the last message names slot 5.
  EXPECT_TRUE(host.SawStatus("Excessive KneeCapAngle Knee 2"));
  EXPECT_EQ(host.LastStatus(), "Excessive KneeCapAngle Knee 5");
}

// One limit serves as either bound, chosen by UseUpperServoLimit. It is compared with its sign,
// not as a magnitude: as a lower bound, 90 refuses the rest angle of 22.67 and -90 admits it. A
// refusal also sets the host's radioUpper to the side in use.
TEST_F(BuiltInPlatform, ServoLimitIsSignedAndSided) {
  p.settings.UseUpperServoLimit = false;
  p.settings.Servo_Rotate_Limit = 90; // lower bound 90: every real pose is below
  EXPECT_FALSE(Solve());
  EXPECT_EQ(host.LastStatus(), "Excessive Servo Angle !");
  EXPECT_EQ(host.radioUpper, 0);
  p.settings.Servo_Rotate_Limit = -90;
  EXPECT_TRUE(Solve());
  p.settings.UseUpperServoLimit = true;
  p.settings.Servo_Rotate_Limit = 20; // rest is 22.67
  EXPECT_FALSE(Solve());
  EXPECT_EQ(host.radioUpper, 1);
}

TEST_F(BuiltInPlatform, StepLimitAndItsBypass) {
  // An accepted solve first fixes the pose from which the next step is measured.
  ASSERT_TRUE(Solve());
  p.settings.Max_displacement = 5;
  p.pose[kSway] = 6;
  EXPECT_FALSE(Solve());
  EXPECT_EQ(host.LastStatus(), "Too Far!");
  // The same 6 cm step against a limit of 5 now passes, so the flag skips the check rather than
  // widening the limit.
  p.flags.bypassStepCheck = true;
  EXPECT_TRUE(Solve());
}

TEST_F(BuiltInPlatform, RefusedPoseStillUpdatesLegsAndKnees) {
  ASSERT_TRUE(Solve());
  const double angle = p.solution.servoAngle[2];
  const double knee = KneeAngle(p.solution, 2);
  // Pitch 10 against a step limit of 1 forces the refusal, while the changed base gives the legs
  // and knees something new to show.
  p.settings.Max_displacement = 1;
  p.pose[kPitch] = 10;
  p.settings.Base_Ratio = 1.0;
  ScaleBaseAnchors(p, 1.0);
  EXPECT_FALSE(Solve());
  EXPECT_EQ(p.solution.servoAngle[2], angle);
  // After a refusal the solution is mixed: servo angles belong to the accepted pose, knees and leg
  // lengths to the refused one. Code reading both must check the solve's result first.
  EXPECT_NE(KneeAngle(p.solution, 2), knee);
  EXPECT_GT(p.solution.legLength[2], 60.81); // the wider base lengthens the rest leg
}

TEST_F(BuiltInPlatform, CrossingRefusalRollsBackAndLatches) {
  p.settings.Crossing_Sensitivity = 40;
  ASSERT_TRUE(Solve());
  // Both are copied by value, because the refused solve works on the originals and must put them
  // back.
  const PlatformGeometry before = p.geometry;
  const ServoSolution solved = p.solution;
  p.pose[kYaw] = 1;
  EXPECT_FALSE(Solve());
  EXPECT_TRUE(p.flags.crossingLatched);
  EXPECT_EQ(host.LastStatus(), "Crossing detected between arm 5 & 0!");
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p.solution.servoAngle[i], solved.servoAngle[i]);
    EXPECT_EQ(p.geometry.anchorPos[i].x, before.anchorPos[i].x);
    EXPECT_EQ(p.geometry.anchorPos[i].y, before.anchorPos[i].y);
    EXPECT_EQ(p.geometry.armTip[i].z, before.armTip[i].z);
  }
  // The crossing mark is left out of the rollback, so it still shows which arm was involved.
  EXPECT_NE(p.geometry.crossMark[5].z, kNoCrossing);

  // While latched, a step above 0.7 x sensitivity is refused silently.
  p.settings.Crossing_Sensitivity = 10;
  // Yaw returns to 0, leaving heave as the only step. The threshold is 0.7 x 10 = 7, so 8 is
  // refused and 6.5 accepted, and that acceptance releases the latch.
  p.pose[kYaw] = 0;
  p.pose[kHeave] = 8;
  EXPECT_FALSE(Solve());
  EXPECT_EQ(host.LastStatus(), "Crossing detected between arm 5 & 0!");
  p.pose[kHeave] = 6.5;
  EXPECT_TRUE(Solve());
  EXPECT_FALSE(p.flags.crossingLatched);
  EXPECT_EQ(host.LastStatus(), "Processing");
}

TEST(SolveFault, AngleThatIsNotANumberIsRefused) {
  // Every joint straight above its shaft: f = e = 0, and the arm-angle
  // formula gives 0/0 while the discriminant is positive.
  testing::RecordingHost host;
  Platform p;
  // Equal tables, a zero centre of gravity and ratios of 1 put each joint exactly over its shaft.
  // With height 12 and arm 16 the rest leg is the root of 144 + 256 = 400, so no rounding disturbs
  // the zeros.
  for (int i = 0; i < 6; ++i)
    p.settings.platformTable[i] = p.settings.baseTable[i];
  p.settings.Platform_Height = 12;
  p.settings.Servo_Arm_length = 16; // rest leg 20: 16, 12, 20 exactly
  p.settings.heaveOffset = 0;
  for (double& c : p.settings.centerOfGravity)
    c = 0;
  p.settings.Base_Ratio = p.settings.Platform_Ratio = 1.0;
  DeriveGeometry(p);
  ApplyDesignRatios(p);
  // With the hardware running an accepted pose would publish feedback, so the empty list below
  // proves the refusal came first.
  p.flags.hardwareRunning = true;
  // NaN compares false with every limit, so range checks written as "greater than" would let it
  // through; it needs a refusal of its own.
  EXPECT_FALSE(SolvePose(p, host));
  EXPECT_EQ(host.LastStatus(), "Out of Reach !");
  EXPECT_TRUE(host.feedback.empty());
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(p.solution.servoAngle[i], 0.0);
}

TEST_F(BuiltInPlatform, FramesOnlyForAcceptedPosesWhileTheHardwareRuns) {
  ASSERT_TRUE(Solve());
  EXPECT_TRUE(host.frames.empty());
  p.flags.hardwareRunning = true;
  ASSERT_TRUE(Solve());
  EXPECT_EQ(host.frames.size(), 1u);
  EXPECT_EQ(host.feedback.size(), 1u);
  // Heave 20 is out of reach, so the frame count must stay at 1 although the hardware is running.
  p.pose[kHeave] = 20;
  EXPECT_FALSE(Solve());
  EXPECT_EQ(host.frames.size(), 1u);
  p.settings.SW_Simulation = 1;
  p.pose[kHeave] = 1;
  ASSERT_TRUE(Solve());
  EXPECT_EQ(host.frames.size(), 1u) << "software simulation writes nothing";
  EXPECT_EQ(host.feedback.size(), 2u) << "but publishes";
}

TEST_F(BuiltInPlatform, DisplayRefreshes) {
  Solve();
  EXPECT_EQ(host.servoDisplays, 1);
  EXPECT_EQ(host.positionDisplays, 1);
  p.flags.optimiseActive = true;
  // Heave 40 is beyond reach. The servo display still refreshes for the refused pose, while the
  // position display stays at its count with optimiseActive set.
  p.pose[kHeave] = 40;
  Solve();
  EXPECT_EQ(host.servoDisplays, 2);
  EXPECT_EQ(host.positionDisplays, 1);
}

} // namespace
} // namespace tavo
