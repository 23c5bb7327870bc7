// Which text the status line shows after a refused or accepted solve: each
// slot's tests write in a fixed order, later slots after earlier ones, and
// while the crossing latch is set only the knee-cap and consistency texts
// are written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "kinematics/geometry.h"
#include "kinematics/solve.h"
#include "tests/common/recording_host.h"

namespace tavo {
namespace {

constexpr const char* kBefore = "(before)";

struct StatusCase {
  const char* what;
  std::function<void(Platform&)> prepare; // settings and pose
  bool latched;
  bool accepted;
  std::string lastStatus; // kBefore: the solve wrote nothing
};

void SolveCase(const StatusCase& c) {
  Platform p;
  DeriveGeometry(p);
  ApplyDesignRatios(p);
  testing::RecordingHost host;
  ASSERT_TRUE(SolvePose(p, host)) << "the rest pose";
  c.prepare(p);
  p.flags.crossingLatched = c.latched;
  host.statuses.assign(1, kBefore);
  EXPECT_EQ(SolvePose(p, host), c.accepted) << c.what;
  EXPECT_EQ(host.LastStatus(), c.lastStatus) << c.what;
}

// Each slot's knee-cap angle at a pose, with no knee-cap limit in the way.
std::array<double, 6> KneesAt(PoseIndex axis, double value) {
  Platform p;
  DeriveGeometry(p);
  ApplyDesignRatios(p);
  p.settings.Knee_Cap_limit = 180;
  p.pose[axis] = value;
  testing::RecordingHost host;
  SolvePose(p, host);
  std::array<double, 6> knees;
  std::copy(std::begin(p.solution.kneeAngle), std::end(p.solution.kneeAngle), knees.begin());
  return knees;
}

void StepTooFar(Platform& p) {
  p.settings.Max_displacement = 0.5;
  p.pose[kHeave] = 3;
}
void ServoBelowLowerLimit(Platform& p) {
  p.settings.UseUpperServoLimit = false;
  p.settings.Servo_Rotate_Limit = 90;
}
void KneeOverLimit(Platform& p) {
  p.settings.Knee_Cap_limit = 1;
}

TEST(StatusText, LaterTestsAndLaterSlotsWin) {
  const StatusCase cases[] = {
      {"step, then servo limit, in every slot",
       [](Platform& p) {
         StepTooFar(p);
         ServoBelowLowerLimit(p);
       },
       false, false, "Excessive Servo Angle !"},
      {"step, then reach, in every slot",
       [](Platform& p) {
         StepTooFar(p);
         p.pose[kHeave] = 100;
       },
       false, false, "Out of Reach !"},
      {"knee cap, then step, in every slot",
       [](Platform& p) {
         KneeOverLimit(p);
         StepTooFar(p);
       },
       false, false, "Too Far!"},
      {"only the step", StepTooFar, false, false, "Too Far!"},
      {"accepted", [](Platform& p) { p.pose[kHeave] = 3; }, false, true, "Processing"},
  };
  for (const StatusCase& c : cases)
    SolveCase(c);
}

TEST(StatusText, TheLastFailingSlotNamesItself) {
  // Pitched, the knee-cap angles differ by slot; a limit between the second
  // and third largest lets exactly two slots fail.
  const std::array<double, 6> knees = KneesAt(kPitch, 8);
  std::array<int, 6> order = {0, 1, 2, 3, 4, 5};
  std::sort(order.begin(), order.end(), [&](int a, int b) { return knees[a] > knees[b]; });
  ASSERT_GT(knees[order[1]] - knees[order[2]], 0.2) << "the two largest stand apart";
  const float limit = static_cast<float>((knees[order[1]] + knees[order[2]]) / 2);
  const int last = std::max(order[0], order[1]);
  SolveCase({"knee cap in two slots",
             [&](Platform& p) {
               p.settings.Knee_Cap_limit = limit;
               p.pose[kPitch] = 8;
             },
             false, false, "Excessive KneeCapAngle Knee " + std::to_string(last)});
}

TEST(StatusText, WhileLatchedOnlyKneeCapAndConsistencyTextsAreWritten) {
  const StatusCase cases[] = {
      {"knee cap", KneeOverLimit, true, false, "Excessive KneeCapAngle Knee 5"},
      {"knee cap, then a silent step",
       [](Platform& p) {
         KneeOverLimit(p);
         p.pose[kHeave] = 8; // over 0.7 x the crossing sensitivity
       },
       true, false, "Excessive KneeCapAngle Knee 5"},
      {"step over 0.7 x sensitivity", [](Platform& p) { p.pose[kHeave] = 8; }, true, false,
       kBefore},
      {"servo limit", ServoBelowLowerLimit, true, false, kBefore},
      {"reach", [](Platform& p) { p.pose[kHeave] = 100; }, true, false, kBefore},
      {"a pose that passes clears the latch", [](Platform& p) { p.pose[kHeave] = 2; }, true, true,
       "Processing"},
  };
  for (const StatusCase& c : cases)
    SolveCase(c);
}

} // namespace
} // namespace tavo
