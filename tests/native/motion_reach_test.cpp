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
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"
#include "plugin/axis_mixing.h"
#include "plugin/host_records.h"
#include "tests/common/recording_host.h"
#include "tools/motion_file.h"

namespace tavo {
namespace {

const char* const kAxisNames[6] = {"yaw", "pitch", "roll", "sway", "surge", "heave"};

class ExampleMotion : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(ReadMotionFile(TAVO_EXAMPLE_MOTION, lines, error)) << error;
    // The panel's start-up with the built-in settings: scaled anchors, one
    // solve, the link's walk to the centre, then the hardware started.
    DeriveGeometry(p);
    ApplyDesignRatios(p);
    ASSERT_TRUE(SolvePose(p, host));
    UnstuckPlatform(p, host);
    OnRunHardware(p, host);
    ASSERT_TRUE(p.flags.hardwareRunning);
    host.frames.clear();
  }

  PlatformPose PoseOf(const MotionLine& line) const {
    int32_t inputs[6];
    for (int i = 0; i < 6; ++i)
      inputs[i] = EncodeAxisValue(HostAxisValue(line[static_cast<size_t>(i)]));
    return PoseForAxes(p.settings.inputLimits, inputs, p.axisFullScale);
  }

  std::vector<MotionLine> lines;
  Platform p;
  testing::RecordingHost host;
};

TEST_F(ExampleMotion, EveryLineIsAcceptedAndSendsAFrame) {
  ASSERT_GE(lines.size(), 1000u) << "about 20 s at 60 Hz";
  int refused = 0;
  for (size_t n = 0; n < lines.size(); ++n) {
    p.pose = PoseOf(lines[n]);
    if (!SolvePose(p, host)) {
      ++refused;
      ADD_FAILURE() << "motion line " << n + 1 << " refused: " << host.LastStatus();
      if (refused == 5)
        break;
    }
  }
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(host.frames.size(), lines.size());
}

// A motion that stays reachable by hardly moving would prove nothing on the
// first run: each axis must swing both ways over most of its intensity.
TEST_F(ExampleMotion, EveryAxisSwingsBothWaysOverHalfItsIntensity) {
  for (int axis = 0; axis < 6; ++axis) {
    double lo = 0, hi = 0;
    for (const MotionLine& line : lines) {
      const double v = PoseOf(line)[axis];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    const double limit = p.settings.inputLimits[axis];
    EXPECT_LE(lo, -0.5 * limit) << kAxisNames[axis];
    EXPECT_GE(hi, 0.5 * limit) << kAxisNames[axis];
  }
}

} // namespace
} // namespace tavo
