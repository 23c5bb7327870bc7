// The example motion of the main command, played the way the plug-in plays
// it: every line becomes host axis values, the axis inputs, a pose by the
// mixing formula and a solve, from the state the panel's start-up leaves.
// None may be refused, or the first run shows a platform that freezes and
// then jumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kinematics/geometry.h"
#include "tools/host/motion_file.h"

namespace tavo {
namespace {

const char* const kAxisNames[6] = {"yaw", "pitch", "roll", "sway", "surge", "heave"};

class ExampleMotion : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(ReadMotionFile(TAVO_EXAMPLE_MOTION, lines, error)) << error;
    DeriveGeometry(p); // the built-in settings
  }
  std::vector<MotionLine> lines;
  Platform p;
};

TEST_F(ExampleMotion, EveryLineIsAcceptedFromThePanelsStartUp) {
  ASSERT_GE(lines.size(), 1000u) << "about 20 s at 60 Hz";
  const MotionCheck check = CheckMotion(p, lines);
  EXPECT_EQ(check.refused, 0u) << "first refused: motion line " << check.firstRefusedLine << ", "
                               << check.firstReason;
  EXPECT_EQ(check.accepted, lines.size());
  EXPECT_TRUE(p.flags.hardwareRunning);
}

// A motion that stays reachable by hardly moving would prove nothing on the
// first run: each axis must swing both ways over most of its intensity.
TEST_F(ExampleMotion, EveryAxisSwingsBothWaysOverHalfItsIntensity) {
  for (int axis = 0; axis < 6; ++axis) {
    double lo = 0, hi = 0;
    for (const MotionLine& line : lines) {
      const double v = PoseForMotionLine(p, line)[axis];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    const double limit = p.settings.inputLimits[axis];
    EXPECT_LE(lo, -0.5 * limit) << kAxisNames[axis];
    EXPECT_GE(hi, 0.5 * limit) << kAxisNames[axis];
  }
}

// The check itself must see refusals: the same motion at intensities the
// design cannot follow (yaw 60 degrees at full deflection) is refused.
TEST_F(ExampleMotion, TheCheckReportsTheFirstRefusal) {
  p.settings.inputLimits[kYaw] = 60;
  const MotionCheck check = CheckMotion(p, lines);
  EXPECT_GT(check.refused, 0u);
  EXPECT_GT(check.firstRefusedLine, 0u);
  EXPECT_FALSE(check.firstReason.empty());
  EXPECT_EQ(check.accepted + check.refused, lines.size());
}

} // namespace
} // namespace tavo
