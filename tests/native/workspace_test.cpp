// The workspace scans and walks of tavo-solve against the solve itself.
#include <gtest/gtest.h>

#include <cmath>

#include "controller/servo_frame.h"
#include "kinematics/fresh_solve.h"
#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"
#include "tools/solve/svg_draw.h"
#include "tools/solve/workspace.h"

namespace tavo {
namespace {

Platform StartedUp(const PlatformSettings& s) {
  Platform p;
  p.settings = s;
  DeriveGeometry(p);
  StatusHost host;
  StartUpLikeThePanel(p, host);
  return p;
}

// The panel's start-up leaves the rest pose accepted and the hardware flag
// clear, whatever the step limit; its angles are those of a rest pose
// solved from scratch.
// The top view draws each arm at its real length, laid horizontal: a tilted
// arm's shadow from above is shorter.
TEST(Workspace, TopViewArmsAreDrawnAtTheirRealLength) {
  const Point3 shaft{1, 2, 7};
  const Point3 flat = ArmTipLaidFlat(shaft, {4, 2, 11}); // 3 across, 4 up: 5 long
  EXPECT_NEAR(flat.x, 6, 1e-12);
  EXPECT_NEAR(flat.y, 2, 1e-12);
  EXPECT_NEAR(flat.z, 7, 1e-12);
  const Point3 up{1, 2, 12};
  const Point3 kept = ArmTipLaidFlat(shaft, up);
  EXPECT_EQ(kept.x, up.x);
  EXPECT_EQ(kept.z, up.z);
  // The built-in design at rest, raised by a heave offset: every arm tilted,
  // every one drawn as long as its shaft-to-tip distance.
  Platform p;
  DeriveGeometry(p);
  p.settings.heaveOffset = 5;
  StatusHost host;
  StartUpLikeThePanel(p, host);
  for (int i = 0; i < kSlotCount; ++i) {
    const Point3& b = p.geometry.baseAnchor[i];
    const Point3& t = p.geometry.armTip[i];
    const double real = std::sqrt((t.x - b.x) * (t.x - b.x) + (t.y - b.y) * (t.y - b.y) +
                                  (t.z - b.z) * (t.z - b.z));
    ASSERT_GT(std::fabs(t.z - b.z), 0.01 * real) << "slot " << i << " must be tilted";
    const Point3 f = ArmTipLaidFlat(b, t);
    EXPECT_NEAR(std::hypot(f.x - b.x, f.y - b.y), real, 1e-9) << "slot " << i;
    EXPECT_LT(std::hypot(t.x - b.x, t.y - b.y), real) << "slot " << i;
  }
}

TEST(Workspace, StartUpLeavesTheRestPoseSolved) {
  for (double stepLimit : {80.0, 5.0, 0.5}) {
    PlatformSettings s;
    s.Max_displacement = stepLimit;
    const Platform p = StartedUp(s);
    Platform fresh;
    ASSERT_TRUE(SolveFromScratch(s, PlatformPose(), fresh));
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(p.pose[i], 0.0);
      EXPECT_NEAR(p.solution.servoAngle[i], fresh.solution.servoAngle[i], 1e-12) << stepLimit;
      EXPECT_NEAR(p.geometry.anchorPos[i].z, fresh.geometry.anchorPos[i].z, 1e-12);
    }
    EXPECT_FALSE(p.flags.hardwareRunning);
    EXPECT_FALSE(p.flags.crossingLatched);
  }
}

// Every cell is the solve's own verdict on that pose from the rest state,
// a pose it accepts with a servo held at an end of its range marked as
// such, and two threads give the very map one thread gives.
TEST(Workspace, PitchRollMapIsTheSolvesVerdictOnEveryCell) {
  const Platform rest = StartedUp(PlatformSettings());
  ScanCost one, two;
  const PitchRollMap a = ScanPitchRoll(rest, 40, 41, 1, one);
  const PitchRollMap b = ScanPitchRoll(rest, 40, 41, 2, two);
  EXPECT_EQ(one.poses, 41 * 41);
  EXPECT_EQ(two.threads, 2);
  ASSERT_EQ(a.cells, b.cells);
  int kinds[kRefusalKinds] = {};
  for (int row = 0; row < a.samples; ++row) {
    for (int column = 0; column < a.samples; ++column) {
      Platform p = rest;
      p.pose[kPitch] = a.Pitch(row);
      p.pose[kRoll] = a.Roll(column);
      p.flags.bypassStepCheck = true;
      StatusHost host;
      const bool accepted = SolvePose(p, host);
      const Refusal cell = a.At(row, column);
      if (accepted) {
        bool held = false;
        for (int32_t command : BuildFrame(p).commands)
          held = held || CommandAtRangeEnd(command);
        ASSERT_EQ(cell, held ? Refusal::ServoEnd : Refusal::None)
            << a.Pitch(row) << " " << a.Roll(column);
      } else {
        ASSERT_EQ(cell, host.WeightiestRefusal()) << a.Pitch(row) << " " << a.Roll(column);
        ASSERT_TRUE(host.refusalsSeen & (1u << static_cast<int>(cell)));
      }
      // The design is its own mirror image across x = 0: so is its map.
      ASSERT_EQ(cell, a.At(row, a.samples - 1 - column)) << a.Pitch(row) << " " << a.Roll(column);
      ++kinds[static_cast<int>(cell)];
    }
  }
  EXPECT_EQ(a.At(20, 20), Refusal::None) << "the rest pose";
  EXPECT_EQ(a.Pitch(0), 40.0);
  EXPECT_EQ(a.Roll(0), -40.0);
  // The built-in design at +-40 degrees meets more than one limit.
  EXPECT_GT(kinds[static_cast<int>(Refusal::None)], 0);
  EXPECT_GT(kinds[static_cast<int>(Refusal::OutOfReach)], 0);
  EXPECT_GT(kinds[static_cast<int>(Refusal::ServoLimit)], 0);
  // Servo_Rotate_Limit 90 lies past the calibrated ends (+-80 degrees):
  // some accepted poses hold a servo at its end.
  EXPECT_GT(kinds[static_cast<int>(Refusal::ServoEnd)], 0);
}

TEST(Workspace, RefusalsAreReadFromTheStatusTexts) {
  const struct {
    const char* status;
    Refusal refusal;
  } cases[] = {{"Processing", Refusal::None},
               {"Excessive KneeCapAngle Knee 2", Refusal::KneeCap},
               {"Erreurs dans le calcul d'angle des Servomoteurs!!!", Refusal::LegLength},
               {"Too Far!", Refusal::Step},
               {"Excessive Servo Angle !", Refusal::ServoLimit},
               {"Out of Reach !", Refusal::OutOfReach},
               {"Crossing detected between arm 1 & 2!", Refusal::Crossing},
               {"Crossing detected arm 3 and the platform!", Refusal::Crossing},
               {"something else", Refusal::Other}};
  for (const auto& c : cases)
    EXPECT_EQ(RefusalOfStatus(c.status), c.refusal) << c.status;
}

// The pictures' texts hold only characters XML allows: the noncharacters
// U+FFFE and U+FFFF are dropped, control characters and bytes that are not
// UTF-8 become U+FFFD, markup characters become entities.
TEST(SvgText, EscapeKeepsOnlyWhatXmlAllows) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\xEF\xBF\xBE"
       "b",
       "ab"}, // U+FFFE
      {"a\xEF\xBF\xBF"
       "b",
       "ab"},                                                           // U+FFFF
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                                 // U+FFFD itself
      {"\xEF\xBF\xBC\xEF\xB7\x90", "\xEF\xBF\xBC\xEF\xB7\x90"},         // U+FFFC, U+FDD0
      {"\xE6\x97\xA5\xF0\x9F\x98\x80", "\xE6\x97\xA5\xF0\x9F\x98\x80"}, // CJK, an emoji
      {"tab\there", "tab\xEF\xBF\xBDhere"},
      {"\x7F", "\xEF\xBF\xBD"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
      {"<a & \"b\">", "&lt;a &amp; &quot;b&quot;&gt;"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Escape(c.in), c.out) << c.in;
}

// With Servo_Rotate_Limit within the calibrated ends the solve refuses a
// pose before any servo reaches its end: the range walks of the three
// angles find the range score's own refusals. With the built-in 90 they
// stop no further out, and where they stop sooner a servo is at its end.
TEST(Workspace, AngleWalksAgreeWithTheRangeScore) {
  for (int limit : {80, 90}) {
    SCOPED_TRACE(limit);
    PlatformSettings s;
    s.Servo_Rotate_Limit = static_cast<int16_t>(limit);
    const Platform rest = StartedUp(s);
    Platform scored = rest;
    StatusHost host;
    const RangeReport report = MeasureRange(scored, host);
    for (int k = 0; k < 3; ++k) {
      const AxisWalk w = WalkAxis(rest, k, 2.0, kRangeSweepStepCap);
      const double refusedAt[2] = {report.axis[k].lo, report.axis[k].hi};
      for (int side = 0; side < 2; ++side) {
        EXPECT_TRUE(w.refused[side]);
        EXPECT_EQ(w.lastAccepted[side], w.firstRefused[side] + (side ? -2.0 : 2.0));
        EXPECT_FALSE(w.reason[side].empty());
        if (limit == 80) {
          EXPECT_EQ(w.firstRefused[side], refusedAt[side]) << kPoseAxisNames[k];
          continue;
        }
        EXPECT_LE(std::fabs(w.firstRefused[side]), std::fabs(refusedAt[side]));
        if (w.firstRefused[side] != refusedAt[side]) {
          EXPECT_EQ(RefusalOfStatus(w.reason[side]), Refusal::ServoEnd) << w.reason[side];
        }
      }
    }
    const AxisWalk heave = WalkAxis(rest, kHeave, 1.0, 200);
    EXPECT_EQ(RefusalOfStatus(heave.reason[1]),
              limit == 80 ? Refusal::ServoLimit : Refusal::ServoEnd)
        << heave.reason[1];
    EXPECT_GT(heave.lastAccepted[1], 10.0);
  }
}

} // namespace
} // namespace tavo
