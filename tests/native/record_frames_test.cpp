// The session record holds only the frames that went out whole: a tick
// whose accepted solve's frame did not go out says so in its verdict,
// carries no commands, and the report counts it as an accepted solve
// without a frame.
#include <gtest/gtest.h>

#include "kinematics/geometry.h"
#include "plugin/axis_mixing.h"
#include "plugin/session_record.h"
#include "tools/solve/session_report.h"
#include "tools/solve/workspace.h"

namespace tavo {
namespace {

TEST(RecordFrames, AnAcceptedSolveWithoutItsFrameIsNoFrame) {
  const std::string why = "Controller not answering on COM7: WriteFile: short, 8 of 14 bytes";
  Record record;
  for (int k = 0; k < 40; ++k) {
    SessionTick t;
    t.seconds = 0.025 * k;
    t.axes[kYaw] = -2147483 * (k + 1); // a thousandth more each tick: every tick solves
    // The pose the plug-in mixed from them, as it records it.
    const PlatformPose pose = PoseForAxes(PlatformSettings().inputLimits, t.axes, kAxisFullScale);
    std::copy(std::begin(pose.value), std::end(pose.value), std::begin(t.pose));
    // Ticks 10 to 29: the controller did not answer.
    const bool sent = k < 10 || k >= 30;
    t.verdict = sent ? kVerdictAccepted : AcceptedWithoutFrame(why);
    t.frameSent = sent;
    for (int i = 0; i < 6; ++i)
      t.commands[i] = sent ? 16383 + k : 0;
    t.intervalMs = sent && k > 0 ? 25.0 : -1.0;
    // Read back as written, the reason whole (it holds commas).
    std::string line = FormatTick(t);
    line.pop_back(); // the newline
    SessionTick back;
    ASSERT_TRUE(ParseTick(line, back)) << line;
    EXPECT_EQ(back.verdict, t.verdict);
    EXPECT_EQ(back.frameSent, sent);
    EXPECT_EQ(IsAcceptedVerdict(back.verdict), true);
    record.ticks.push_back(back);
  }
  EXPECT_EQ(AcceptedWithoutFrame(why), "accepted; no frame: " + why);
  EXPECT_FALSE(IsAcceptedVerdict(kVerdictUnchanged));
  EXPECT_FALSE(IsAcceptedVerdict("Out of Reach !"));
  EXPECT_FALSE(IsAcceptedVerdict("accepted; something else"));

  Platform start;
  DeriveGeometry(start);
  StatusHost quiet;
  StartUpLikeThePanel(start, quiet);
  for (int i = 0; i < 6; ++i)
    record.header.inputLimits[i] = start.settings.inputLimits[i];
  const SessionReport report = AnalyseRecord(start, record);
  EXPECT_EQ(report.accepted, 40u);
  EXPECT_EQ(report.frames, 20u);
  EXPECT_TRUE(report.refused.empty()) << report.refused[0].first;
  EXPECT_EQ(report.refusedTicks, 0u);
  EXPECT_EQ(report.replayAgrees, 40u) << "a tick without its frame is still an accepted solve";
}

} // namespace
} // namespace tavo
