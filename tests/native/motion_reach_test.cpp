// The example motion of the main command, played the way the plug-in plays
// it: every line becomes host axis values, the axis inputs, a pose by the
// mixing formula and a solve, from the state the panel's start-up leaves.
// None may be refused, or the first run shows a platform that freezes and
// then jumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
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

// A motion file holds six numbers a line, each line whole: a line longer
// than the reader takes, or a seventh number, is an error naming the line
// (before, the long line became two motion lines and the extra numbers were
// dropped).
TEST(MotionFile, LongLinesAndExtraNumbersAreErrorsNamingTheLine) {
  const std::string path = testing::TempDir() + "motion_file_test.txt";
  const std::string good = "0 0.5 -0.5 0 0 1\n";
  struct Case {
    const char* name;
    std::string text;
    size_t lines;        // read when no error
    const char* message; // in the error; nullptr: none
  } cases[] = {
      {"six numbers", "# a comment\n\n" + good + "0 0 0 0 0 0", 2, nullptr},
      {"a seventh number", good + "0 0 0 0 0 0 0.5\n", 0, "line 2: more than six numbers"},
      {"a word after the sixth", good + "0 0 0 0 0 0 x\n", 0, "line 2: more than six numbers"},
      {"a long line", good + good + "0 0 0 0 0 0" + std::string(600, ' ') + "0.5 0.5\n", 0,
       "line 3: longer than 510 characters"},
      {"a long comment", "#" + std::string(700, 'x') + "\n" + good, 0,
       "line 1: longer than 510 characters"},
      {"five numbers", "0 0 0 0 0\n", 0, "line 1: expected six numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(path, std::ios::binary) << c.text; }
    std::vector<MotionLine> lines;
    std::string error;
    const bool ok = ReadMotionFile(path, lines, error);
    EXPECT_EQ(ok, c.message == nullptr) << error;
    if (c.message) {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      EXPECT_EQ(error.rfind(path, 0), 0u) << error;
    } else {
      EXPECT_EQ(lines.size(), c.lines);
    }
  }
  std::remove(path.c_str());
}

} // namespace
} // namespace tavo
