// The motion limits of the mixing step: the planned step along the line to
// the host's pose, and the ticks the mixing makes of it, measured on the arm
// angles the solve accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"
#include "plugin/axis_mixing.h"
#include "plugin/motion_limits.h"
#include "tests/common/board_view.h"
#include "tests/common/recording_host.h"
#include "tools/solve/motion_figures.h"
#include "tools/solve/session_report.h"

namespace tavo {
namespace {

const double kDegrees = 180.0 / kPi;

// The frames of a ServoRamp from `from` to `to` (degrees), each checked
// against the limits: no arm turns by more than speed dt, no arm's speed
// changes by more than accel dt (the arms start and end at rest), every
// frame lies on the straight line between the two.
std::vector<std::vector<double>> RampFrames(const double (&from)[6], const double (&to)[6],
                                            double speed, double accel, double dt) {
  double start[6], target[6];
  for (int i = 0; i < 6; ++i) {
    start[i] = from[i] / kDegrees;
    target[i] = to[i] / kDegrees;
  }
  ServoRamp ramp;
  ramp.Start(start);
  std::vector<std::vector<double>> frames;
  double last[6], lastSpeed[6] = {};
  std::copy(from, from + 6, last);
  bool there = false;
  for (int k = 0; k < 1000 && !there; ++k) {
    there = ramp.Step(target, dt, speed, accel);
    std::vector<double> frame(6);
    for (int i = 0; i < 6; ++i) {
      frame[i] = ramp.Angles()[i] * kDegrees;
      const double turn = frame[i] - last[i];
      if (speed > 0) {
        EXPECT_LE(std::fabs(turn), speed * dt + 1e-8) << "frame " << k << " servo " << i;
      }
      if (accel > 0) {
        EXPECT_LE(std::fabs(turn / dt - lastSpeed[i]), accel * dt + 1e-6)
            << "frame " << k << " servo " << i;
      }
      // On the line: the same share of the way for every arm that turns.
      const double share = (frame[0] - from[0]) / (to[0] - from[0]);
      EXPECT_GE(share, 0.0) << "frame " << k;
      EXPECT_LE(share, 1.0 + 1e-12) << "frame " << k << ": never past the target";
      if (to[i] != from[i]) {
        EXPECT_NEAR((frame[i] - from[i]) / (to[i] - from[i]), share, 1e-9) << "frame " << k;
      }
      lastSpeed[i] = turn / dt;
      last[i] = frame[i];
    }
    frames.push_back(frame);
  }
  EXPECT_TRUE(there) << "never arrived";
  if (accel > 0) {
    for (int i = 0; i < 6; ++i) // and stops there
      EXPECT_LE(std::fabs(lastSpeed[i]), accel * dt + 1e-6) << "servo " << i;
  }
  return frames;
}

// One arm alone on the line (the others still): the plan is a plain
// trapezoid of that arm's steps.
std::vector<double> LeadSteps(double turn, double speed, double accel, double dt) {
  std::vector<double> steps;
  double done = 0.0, last = 0.0;
  for (int k = 0; k < 1000 && std::fabs(turn - done) > 1e-9; ++k) {
    const double chord[6] = {turn - done, 0, 0, 0, 0, 0};
    const double previous[6] = {last, 0, 0, 0, 0, 0};
    // The plan's step is along the line toward the target; the arm's is signed.
    last = PlanLeadStep(chord, previous, dt, speed, accel).step * (turn - done > 0 ? 1 : -1);
    steps.push_back(last);
    done += last;
  }
  return steps;
}

TEST(MotionPlan, AJumpOfKnownSizeTakesTheTrapezoidsTicks) {
  struct Case {
    const char* what;
    double turn, speed, accel;
    std::vector<double> steps; // worked out by hand, degrees per 25 ms tick
  };
  // 300 deg/s is 7.5 deg a tick; 3000 deg/s^2 changes a step by 1.875 deg.
  const Case cases[] = {
      {"speed alone: whole steps, then the rest", 20, 300, 0, {7.5, 7.5, 5}},
      {"acceleration alone: a triangle", 1.875 * 4, 0, 3000, {1.875, 3.75, 1.875}},
      {"both: up, cruise, down", 30, 300, 3000, {1.875, 3.75, 5.625, 7.5, 5.625, 3.75, 1.875}},
      {"a turn within one change arrives at once", 1.0, 300, 3000, {1.0}},
      {"backwards as forwards", -20, 300, 0, {-7.5, -7.5, -5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> steps = LeadSteps(c.turn, c.speed, c.accel, 0.025);
    ASSERT_EQ(steps.size(), c.steps.size());
    for (size_t k = 0; k < steps.size(); ++k)
      EXPECT_NEAR(steps[k], c.steps[k], 1e-9) << "tick " << k;
  }
}

TEST(MotionPlan, BrakingStepLeavesRoomToStopWithinTheRest) {
  struct Case {
    double remaining, change, step;
  };
  const Case cases[] = {
      {0, 1, 0},  {0.5, 1, 0.5},   {1, 1, 1},
      {3, 1, 2},  {4, 1, 7.0 / 3}, // two steps after it: 4/3 + 1, then 4/3, then 1/3
      {10, 1, 4}, {7, 0, 7},       {-1, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(BrakingStep(c.remaining, c.change), c.step, 1e-12)
        << c.remaining << " with change " << c.change;
  // And in every case the steps after it, each one change less, add up to
  // no more than what is left.
  for (double rest = 0.1; rest < 60; rest *= 1.37) {
    const double x = BrakingStep(rest, 1.875);
    double sum = x;
    for (double s = x - 1.875; s > 0; s -= 1.875)
      sum += s;
    EXPECT_LE(sum, rest * (1 + 1e-12)) << rest;
  }
}

TEST(MotionPlan, AnArmStillTurningAwayFromAReversedTargetSlowsDownFirst) {
  // Cruising at 7.5 deg a tick; the target now lies 10 deg behind.
  const double chord[6] = {-10, 0, 0, 0, 0, 0};
  const double previous[6] = {7.5, 0, 0, 0, 0, 0};
  const LeadStep plan = PlanLeadStep(chord, previous, 0.025, 300, 3000);
  // Along the line toward the target the step is measured backwards: -5.625
  // toward the target is the arm going on 5.625 deg away from it.
  EXPECT_NEAR(plan.step, -5.625, 1e-9);
  EXPECT_EQ(plan.bound, MotionBound::Accel);
}

TEST(ServoRampTest, AMoveOfKnownSizeTakesItsFramesWithinTheLimits) {
  struct Case {
    const char* what;
    double speed, accel, dt;
    size_t frames; // worked out by hand for the lead arm's 30 degrees
  };
  // The lead arm (Servo1) turns 30 degrees, the others less, some backwards,
  // from a calibration test angle of -33 degrees back to a pose's angles.
  const double from[6] = {-33, -33, -33, -33, -33, -33};
  const double to[6] = {-3, -18, -40, -33, -10.5, -48};
  const Case cases[] = {
      {"off: the target at once, as without limits", 0, 0, 0.025, 1},
      {"speed alone: 7.5 degrees a frame, 4 frames", 300, 0, 0.025, 4},
      {"acceleration alone: a triangle of 1.875 + 3.75 + ... ", 0, 3000, 0.025, 7},
      {"both: up, cruise, down", 300, 3000, 0.025, 7},
      {"a slow speed: 10 degrees a second, 120 frames", 10, 0, 0.025, 120},
      {"longer frames take fewer: 7.5 + 15 + 7.5", 300, 3000, 0.050, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto frames = RampFrames(from, to, c.speed, c.accel, c.dt);
    EXPECT_EQ(frames.size(), c.frames);
    ASSERT_FALSE(frames.empty());
    for (int i = 0; i < 6; ++i) // exactly the target's angles at the end
      EXPECT_EQ(frames.back()[i], to[i] / kDegrees * kDegrees) << "servo " << i;
  }
}

TEST(ServoRampTest, ATargetThatChangesOnTheWayIsFollowedWithinTheLimits) {
  // Halfway to +40 the target turns back to -40 (the test angle changed):
  // the arms slow down first, never faster than the limits allow.
  const double speed = 300, accel = 3000, dt = 0.025;
  double up[6], down[6], start[6] = {};
  for (int i = 0; i < 6; ++i) {
    up[i] = 40 / kDegrees;
    down[i] = -40 / kDegrees;
  }
  ServoRamp ramp;
  ramp.Start(start);
  double last = 0, lastSpeed = 0;
  bool there = false;
  int frames = 0;
  for (; frames < 1000 && !there; ++frames) {
    there = ramp.Step(frames < 5 ? up : down, dt, speed, accel);
    const double angle = ramp.Angles()[3] * kDegrees;
    const double turnSpeed = (angle - last) / dt;
    EXPECT_LE(std::fabs(turnSpeed), speed + 1e-6) << "frame " << frames;
    EXPECT_LE(std::fabs(turnSpeed - lastSpeed), accel * dt + 1e-6) << "frame " << frames;
    last = angle;
    lastSpeed = turnSpeed;
  }
  EXPECT_TRUE(there);
  EXPECT_DOUBLE_EQ(last, -40.0);
  EXPECT_GT(frames, 12); // more than the 40 + 40 degrees straight down would take
}

TEST(MotionPlan, ALimitIsANumberOfZeroOrMore) {
  struct Case {
    const char* text;
    bool taken;
    double value;
  };
  const Case cases[] = {{"300", true, 300},  {" 2500.5 ", true, 2500.5}, {"0", true, 0},
                        {"", false, 0},      {"-1", false, 0},           {"fast", false, 0},
                        {"3e3", true, 3000}, {"300 deg", false, 0},      {"inf", false, 0}};
  for (const Case& c : cases) {
    double v = -7;
    EXPECT_EQ(ParseMotionLimit(c.text, v), c.taken) << c.text;
    EXPECT_EQ(v, c.taken ? c.value : -7) << c.text;
  }
}

// The mixing with the built-in design, a host clock that advances one
// cycle a tick, and the arm angles each tick left.
class LimitedMixing : public ::testing::Test {
protected:
  void SetUp() override {
    DeriveGeometry(p);
    ApplyDesignRatios(p);
    p.flags.linked = true;
    p.flags.hardwareRunning = true;
    host.clockStepPerRead = 0;
    ASSERT_TRUE(SolvePose(p, host)); // the rest pose, as the panel's start-up leaves it
  }
  // Axis value that gives a pose value for an axis of the built-in intensity.
  static int32_t AxisFor(double value, int limit) {
    return static_cast<int32_t>(-value * kAxisFullScale / limit);
  }
  MixTick Tick(long ms = 25) {
    host.now += ms;
    MixTick tick;
    MixAxes(p, axes, host, &tick);
    std::vector<double> a(6);
    for (int i = 0; i < 6; ++i)
      a[i] = p.solution.servoAngle[i] * kDegrees;
    angles.push_back(a);
    dts.push_back(std::min(ms, 50L) / 1000.0);
    ticks.push_back(tick);
    return tick;
  }
  // The angles the target alone gives, solved as without limits.
  std::vector<double> TargetAngles() {
    Platform q = p;
    q.settings.Servo_Speed_Limit = q.settings.Servo_Accel_Limit = 0;
    testing::RecordingHost h;
    MixAxes(q, axes, h);
    std::vector<double> a(6);
    for (int i = 0; i < 6; ++i)
      a[i] = q.solution.servoAngle[i] * kDegrees;
    return a;
  }
  // No arm steps beyond speed x dt; no arm's speed changes by more than
  // accel x dt (the speed before the first tick counted is the rest's). The
  // speed is held on the solved angles; the change of speed is planned on
  // the arms' turns to the target, which are straight lines only to within
  // a few tenths of a per cent over one step: 1 % is allowed for that.
  void ExpectWithinLimits(double speed, double accel, size_t from = 1) {
    std::vector<double> last(6, 0.0);
    for (size_t k = from; k < angles.size(); ++k) {
      SCOPED_TRACE("tick " + std::to_string(k));
      for (int i = 0; i < 6; ++i) {
        const double v = (angles[k][i] - angles[k - 1][i]) / dts[k];
        if (speed > 0) {
          EXPECT_LE(std::fabs(v), speed * (1 + 1e-6)) << "servo slot " << i;
        }
        if (accel > 0) {
          EXPECT_LE(std::fabs(v - last[i]), accel * dts[k] * 1.01) << "servo slot " << i;
        }
        last[i] = v;
      }
    }
  }
  Platform p;
  int32_t axes[6] = {0, 0, 0, 0, 0, 0};
  testing::RecordingHost host;
  std::vector<std::vector<double>> angles;
  std::vector<double> dts;
  std::vector<MixTick> ticks;
};

TEST_F(LimitedMixing, AHostJumpRampsWithinTheLimitsAndArrivesAtTheTargetsFrame) {
  Tick(); // at rest
  p.settings.Servo_Speed_Limit = 300;
  p.settings.Servo_Accel_Limit = 3000;
  axes[kPitch] = AxisFor(12.5, 25);
  const std::vector<double> target = TargetAngles();
  double lead = 0;
  for (int i = 0; i < 6; ++i)
    lead = std::max(lead, std::fabs(target[i] - angles[0][i]));
  ASSERT_GT(lead, 15.0) << "a jump no frame may take whole";
  for (int k = 0; k < 40; ++k)
    Tick();
  ExpectWithinLimits(300, 3000);
  // The trapezoid of the lead arm's turn: about lead / 7.5 ticks plus the
  // ramps of 4 ticks each way, never a single jump.
  size_t limited = 0;
  for (const MixTick& t : ticks)
    limited += t.limited ? 1 : 0;
  EXPECT_GE(limited, static_cast<size_t>(lead / 7.5));
  EXPECT_LE(limited, static_cast<size_t>(lead / 7.5) + 8);
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(angles.back()[i], target[i], 1e-9);
  EXPECT_FALSE(ticks.back().solved) << "at the target the host holding still costs nothing";
  // The last frame is the target's own.
  Platform q = p;
  testing::RecordingHost h;
  q.flags.hardwareRunning = true;
  q.settings.Servo_Speed_Limit = q.settings.Servo_Accel_Limit = 0;
  q.solvedPose = PlatformPose();
  MixAxes(q, axes, h);
  ASSERT_FALSE(h.frames.empty());
  EXPECT_EQ(host.frames.back(), h.frames.back());
}

TEST_F(LimitedMixing, WhileHeldBackTheStatusSaysWhichLimit) {
  Tick();
  p.settings.Servo_Speed_Limit = 300;
  axes[kRoll] = AxisFor(10, 25);
  const MixTick t = Tick();
  EXPECT_TRUE(t.limited);
  EXPECT_GT(t.fraction, 0.0);
  EXPECT_LT(t.fraction, 1.0);
  EXPECT_EQ(host.LastStatus(), "Motion limited by Servo_Speed_Limit");
  p.settings.Servo_Speed_Limit = 0;
  p.settings.Servo_Accel_Limit = 3000;
  axes[kRoll] = AxisFor(-10, 25);
  Tick();
  EXPECT_EQ(host.LastStatus(), "Motion limited by Servo_Accel_Limit");
}

TEST_F(LimitedMixing, ATargetThatMovesMidwayIsFollowedWithinTheLimits) {
  Tick();
  p.settings.Servo_Speed_Limit = 300;
  p.settings.Servo_Accel_Limit = 3000;
  axes[kPitch] = AxisFor(12, 25);
  for (int k = 0; k < 5; ++k)
    Tick();
  axes[kPitch] = AxisFor(-8, 25); // reversed while cruising
  for (int k = 0; k < 3; ++k)
    Tick();
  axes[kYaw] = AxisFor(15, 30); // and turned aside on the way back
  for (int k = 0; k < 60; ++k)
    Tick(k % 7 == 3 ? 90 : 25); // some late ticks: at most two cycles count
  ExpectWithinLimits(300, 3000);
  const std::vector<double> target = TargetAngles();
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(angles.back()[i], target[i], 1e-9);
}

// Ticks as an emulated or loaded machine makes them: from 1 ms to well
// past two cycles apart, in no order. However the approach is cut up, no
// arm turns faster than the speed limit and the platform ends on the
// target itself.
TEST_F(LimitedMixing, AnApproachOfUnevenTicksEndsOnTheTarget) {
  Tick();
  const Platform rest = p;
  const MixTick first = ticks.front();
  const struct { double speed, accel; } limits[] = {{300, 3000}, {300, 0}, {0, 3000}, {90, 600}};
  for (const auto& limit : limits) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE("speed " + std::to_string(limit.speed) + ", accel " +
                   std::to_string(limit.accel) + ", seed " + std::to_string(seed));
      p = rest;
      angles.assign(1, angles.front());
      dts.assign(1, dts.front());
      ticks.assign(1, first);
      host.frames.clear();
      p.settings.Servo_Speed_Limit = limit.speed;
      p.settings.Servo_Accel_Limit = limit.accel;
      axes[kPitch] = axes[kRoll] = 0;
      Tick(); // the limits' clock starts (their first tick counts one cycle)
      axes[kPitch] = AxisFor(12.5, 25);
      axes[kRoll] = AxisFor(-3.0 - seed % 5, 25);
      unsigned state = seed;
      for (int k = 0; k < 400; ++k) {
        state = state * 1103515245u + 12345u;
        Tick(1 + static_cast<long>((state >> 16) % 120));
      }
      // The speed holds at every tick; the acceleration is planned for
      // ticks of even length, which these are not.
      ExpectWithinLimits(limit.speed, 0);
      const std::vector<double> target = TargetAngles();
      for (int i = 0; i < 6; ++i)
        ASSERT_NEAR(angles.back()[i], target[i], 1e-9) << "servo slot " << i;
    }
  }
}

TEST_F(LimitedMixing, ARefusedIntermediatePoseHoldsTheLastAcceptedOneAndIsTriedAgain) {
  Tick();
  p.settings.Servo_Speed_Limit = 300;
  p.settings.Servo_Rotate_Limit = 35; // the arms (22.7 deg at rest) may not rise above 35 deg
  axes[kPitch] = AxisFor(12.5, 25);   // a target beyond it
  bool refused = false;
  for (int k = 0; k < 30; ++k) {
    const std::vector<double> before = angles.back();
    const MixTick t = Tick();
    if (t.solved && !t.accepted) {
      refused = true;
      EXPECT_STREQ(t.status, "Excessive Servo Angle !");
      EXPECT_EQ(angles.back(), before) << "the last accepted pose holds";
    }
    for (double a : angles.back())
      EXPECT_LE(a, 35.0);
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(ticks.back().solved) << "each tick tries again";
  ExpectWithinLimits(300, 0);
}

TEST_F(LimitedMixing, OffTheMixingIsTodaysWhatEverTheLimitsLastDid) {
  // Limits off from the start: one tick, one solve, the target whole.
  axes[kPitch] = AxisFor(12.5, 25);
  const MixTick t = Tick();
  EXPECT_TRUE(t.accepted);
  EXPECT_FALSE(t.limited);
  EXPECT_EQ(t.angleSolves, 0);
  EXPECT_EQ(angles.back(), TargetAngles());
}

// A limited tick in the session record: its verdict reads back, counts as
// accepted (not a refusal), and the report's figures measure the ramp the
// mixing made: within the speed limit with the limits, far beyond it
// without, with the limited ticks counted and the lag behind the host.
TEST_F(LimitedMixing, TheRecordAndTheReportShowTheLimitedTicks) {
  EXPECT_EQ(LimitedVerdict(0.25), "limited 0.250");
  double fraction = 0;
  EXPECT_TRUE(IsLimitedVerdict("limited 0.250", &fraction));
  EXPECT_EQ(fraction, 0.25);
  EXPECT_FALSE(IsLimitedVerdict("limited"));
  EXPECT_FALSE(IsLimitedVerdict("Too Far!"));

  auto drive = [&](double speed, double accel) {
    Platform q = p;
    q.settings.Servo_Speed_Limit = speed;
    q.settings.Servo_Accel_Limit = accel;
    testing::RecordingHost h;
    std::vector<SessionTick> ticks;
    size_t limited = 0;
    for (int k = 0; k < 80; ++k) {
      int32_t a[6] = {0, 0, 0, 0, 0, 0};
      if (k >= 10 && k < 50)
        a[kPitch] = AxisFor(12.5, 25);
      h.now = 25 * k;
      MixTick t;
      MixAxes(q, a, h, &t);
      SessionTick s;
      s.seconds = h.now / 1000.0;
      std::copy(std::begin(a), std::end(a), std::begin(s.axes));
      std::copy(std::begin(q.pose.value), std::end(q.pose.value), std::begin(s.pose));
      s.verdict = !t.solved    ? kVerdictUnchanged
                  : t.limited  ? LimitedVerdict(t.fraction)
                  : t.accepted ? kVerdictAccepted
                               : t.status;
      limited += t.limited ? 1 : 0;
      // The frame the board received, as the record notes it.
      s.frameSent = t.frameSent;
      if (t.frameSent) {
        const FrameValues v = BuildFrame(t.servoAngle, q.settings);
        std::copy(std::begin(v.commands), std::end(v.commands), std::begin(s.commands));
      }
      SessionTick back;
      std::string line = FormatTick(s);
      line.pop_back(); // read back as the report reads it, without its newline
      EXPECT_TRUE(ParseTick(line, back)) << line;
      ticks.push_back(back);
    }
    for (const TickState& state : StatesOfRecord(ticks))
      EXPECT_FALSE(state.refused);
    Platform start = p;
    start.settings.Servo_Speed_Limit = speed;
    start.settings.Servo_Accel_Limit = accel;
    MotionFigures f = MotionFiguresOf(start, p.settings.inputLimits, ticks);
    EXPECT_EQ(f.limitedTicks, limited);
    // The report counts them among the accepted, and its plot shades them.
    Record record;
    std::copy(std::begin(p.settings.inputLimits), std::end(p.settings.inputLimits),
              std::begin(record.header.inputLimits));
    record.ticks = ticks;
    const SessionReport report = AnalyseRecord(start, record);
    EXPECT_EQ(report.accepted, report.solves);
    EXPECT_EQ(report.motion.limitedTicks, limited);
    const std::string svg = DriveSvg(report, start.settings, "test");
    EXPECT_EQ(svg.find("class=\"limited\"") != std::string::npos, limited > 0);
    return f;
  };
  const MotionFigures with = drive(300, 3000);
  const MotionFigures without = drive(0, 0);
  EXPECT_GT(with.limitedTicks, 10u);
  EXPECT_EQ(without.limitedTicks, 0u);
  double fastest = 0, fastestWithout = 0;
  for (int i = 0; i < 6; ++i) {
    EXPECT_LE(with.peakSpeed[i], 300 * 1.001) << "Servo" << i + 1;
    EXPECT_LE(with.peakAccel[i], 3000 * 1.01) << "Servo" << i + 1;
    fastest = std::max(fastest, with.peakSpeed[i]);
    fastestWithout = std::max(fastestWithout, without.peakSpeed[i]);
  }
  // 23.6 deg take 1.875, 3.75, 5.625 deg steps and brake the same way: no cruise.
  EXPECT_GT(fastest, 200.0);
  EXPECT_GT(fastestWithout, 300.0) << "one frame takes the jump whole";
  EXPECT_GT(with.lagP99Ms, 25.0);
  EXPECT_EQ(without.lagP99Ms, 0.0);
}

// ---- At the board ---------------------------------------------------------

namespace board {

using testing::BoardHost;
using testing::BoardPeaks;
using testing::PeaksAtBoard;

// A session as the panel runs it: the rest pose solved and linked, the
// hardware started (its rest frame at the board), then 25 ms ticks of the
// mixing with the frames the board took noted for the limits.
struct Session {
  Session(double speed, double accel) : host(p) {
    DeriveGeometry(p);
    ApplyDesignRatios(p);
    p.flags.linked = true;
    SolvePose(p, host);
    p.settings.Servo_Speed_Limit = speed;
    p.settings.Servo_Accel_Limit = accel;
    OnRunHardware(p, host);
  }
  static int32_t AxisFor(double value, int limit) {
    return static_cast<int32_t>(-value * kAxisFullScale / limit);
  }
  MixTick Tick(double ms = 25) {
    host.us += std::llround(ms * 1000);
    MixTick t;
    MixAxes(p, axes, host, &t);
    return t;
  }
  void Ticks(int n, double ms = 25) {
    for (int k = 0; k < n; ++k)
      Tick(ms);
  }
  // The host's pose now.
  PlatformPose Target() const { return PoseForAxes(p.settings.inputLimits, axes, p.axisFullScale); }
  // The board holds the host's pose: the view is there and the last frame
  // at the board is that pose's own.
  bool AtTarget() const {
    Platform q = p;
    q.pose = Target();
    testing::RecordingHost h;
    q.flags.hardwareRunning = false;
    q.flags.bypassStepCheck = true;
    if (!SolvePose(q, h) || host.board.empty())
      return false;
    const FrameValues v = BuildFrame(q);
    for (int k = 0; k < 6; ++k)
      if (std::abs(v.commands[k] - host.board.back().commands[kFrameSlot[k]]) > 1)
        return false;
    return true;
  }
  Platform p;
  BoardHost host;
  int32_t axes[6] = {0, 0, 0, 0, 0, 0};
};

struct Case {
  const char* what;
  double speed, accel;
  bool arrives; // the board ends on the host's pose
  void (*drive)(Session&);
};

const Case kCases[] = {
    {"a jump", 300, 3000, true,
     [](Session& s) {
       s.axes[kPitch] = Session::AxisFor(12.5, 25);
       s.Ticks(60);
     }},
    {"the controller stops answering mid-ramp, then answers", 60, 600, true,
     [](Session& s) {
       s.axes[kPitch] = Session::AxisFor(12.5, 25);
       s.Ticks(8);
       s.host.failWrites = true;
       s.Ticks(40);
       s.host.failWrites = false;
       s.Ticks(200);
     }},
    {"every third frame does not go out", 300, 3000, true,
     [](Session& s) {
       for (int k = 0; k < 120; ++k) {
         s.axes[kRoll] = Session::AxisFor(k < 40 ? -10 : 10, 25);
         s.host.failWrites = k % 3 == 2;
         s.Tick();
       }
       s.host.failWrites = false;
       s.Ticks(40);
     }},
    {"Stop Hardware mid-ramp, then Run Hardware", 300, 3000, true,
     [](Session& s) {
       s.axes[kPitch] = Session::AxisFor(12.5, 25);
       s.axes[kYaw] = Session::AxisFor(20, 30);
       s.Ticks(4);
       OnRunHardware(s.p, s.host); // stopped
       s.Ticks(20);
       OnRunHardware(s.p, s.host); // running again
       s.Ticks(120);
     }},
    {"the host reverses mid-move", 300, 3000, true,
     [](Session& s) {
       s.axes[kPitch] = Session::AxisFor(12, 25);
       s.Ticks(5);
       s.axes[kPitch] = Session::AxisFor(-8, 25);
       s.Ticks(3);
       s.axes[kYaw] = Session::AxisFor(15, 30);
       s.Ticks(80);
     }},
    {"the host jumps about at random, ticks uneven", 300, 3000, true,
     [](Session& s) {
       unsigned state = 7;
       auto next = [&state](int range) {
         state = state * 1103515245u + 12345u;
         return static_cast<int>((state >> 16) % range);
       };
       for (int k = 0; k < 600; ++k) {
         if (k % 6 == 0 && k < 500) {
           s.axes[kPitch] = Session::AxisFor(next(25) - 12, 25);
           s.axes[kRoll] = Session::AxisFor(next(21) - 10, 25);
           s.axes[kHeave] = Session::AxisFor(next(21) - 10, 15);
         }
         s.Tick(20 + next(11));
       }
     }},
    {"a pose beyond Servo_Rotate_Limit on the way", 300, 3000, false,
     [](Session& s) {
       s.p.settings.Servo_Rotate_Limit = 35; // the arms rest at 22.7 deg
       s.axes[kPitch] = Session::AxisFor(12.5, 25);
       s.Ticks(60);
     }},
    {"the host's pose leaves reach mid-move", 300, 3000, false,
     [](Session& s) {
       s.p.settings.inputLimits[kPitch] = 60;
       s.axes[kPitch] = Session::AxisFor(8, 60);
       s.Ticks(4);
       s.axes[kPitch] = Session::AxisFor(60, 60);
       s.Ticks(60);
     }},
    {"servos whose calibration reaches an end of the command range", 300, 3000, false,
     [](Session& s) {
       // Command 32730 at 28 degrees instead of 80.
       for (int slot = 0; slot < 6; ++slot)
         s.p.settings.servoPositiveEnd[slot] = 16383 + static_cast<int32_t>(16347 * 80.0 / 28.0);
       s.axes[kPitch] = Session::AxisFor(12.5, 25);
       s.axes[kHeave] = Session::AxisFor(-10, 15);
       s.Ticks(60);
       s.axes[kPitch] = Session::AxisFor(-12.5, 25);
       s.Ticks(60);
     }},
    {"a process clock in 15.625 ms steps", 300, 3000, true,
     [](Session& s) {
       s.host.coarseMs = 15.625;
       for (int k = 0; k < 160; ++k) {
         s.axes[kPitch] = Session::AxisFor(k < 60 ? 12.5 : -12.5, 25);
         s.Tick(k % 2 ? 24.5 : 25.5);
       }
     }},
};

// Every frame the board takes keeps within the limits, whatever the path:
// a speed at most the limit, a change of speed within the acceleration
// limit to a few tenths of a per cent (the arms follow the pose's straight
// line to within that over one step).
TEST(LimitsAtTheBoard, EveryPathKeepsEveryFrameWithinTheLimits) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Session s(c.speed, c.accel);
    c.drive(s);
    ASSERT_GT(s.host.board.size(), 5u);
    const BoardPeaks peaks = PeaksAtBoard(s.host.board, c.speed, c.accel);
    EXPECT_LE(peaks.speedShare, 1.0 + 1e-6)
        << peaks.speed << " deg/s at frame " << peaks.worstFrame << ", slot " << peaks.worstSlot;
    EXPECT_LE(peaks.accelShare, 1.003)
        << peaks.accel << " deg/s2 at frame " << peaks.worstFrame << ", slot " << peaks.worstSlot;
    if (c.arrives) {
      EXPECT_TRUE(s.AtTarget()) << "the board ends on the host's pose";
    }
  }
}

// A limit outside its range is named on the status line once and held at
// the nearest bound, and every tick ends whatever the value: a braking step
// for an acceleration of 1e-30 deg/s2 once made the control thread spin.
TEST(LimitsAtTheBoard, ALimitOutsideItsRangeIsNamedOnceAndHeldAtItsBound) {
  struct Case {
    double speed, accel;
    double speedUsed, accelUsed;
    const char* status;
  };
  const Case cases[] = {
      {0, 1e-30, 0, 10, "Servo_Accel_Limit 1e-30 is outside 10 to 1e+06 deg/s2: 10 in use"},
      {1e9, 0, 10000, 0, "Servo_Speed_Limit 1e+09 is outside 1 to 10000 deg/s: 10000 in use"},
      {0.001, 3000, 1, 3000, "Servo_Speed_Limit 0.001 is outside 1 to 10000 deg/s: 1 in use"},
      {300, 5e6, 300, 1e6, "Servo_Accel_Limit 5e+06 is outside 10 to 1e+06 deg/s2: 1e+06 in use"},
      {-5, -1, 1, 10,
       "Servo_Speed_Limit -5 is outside 1 to 10000 deg/s: 1 in use; Servo_Accel_Limit -1 is "
       "outside 10 to 1e+06 deg/s2: 10 in use"},
      {300, 3000, 300, 3000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed) + " deg/s, " + std::to_string(c.accel) + " deg/s2");
    PlatformSettings settings;
    settings.Servo_Speed_Limit = c.speed;
    settings.Servo_Accel_Limit = c.accel;
    const LimitsInUse used = MotionLimitsInUse(settings);
    EXPECT_EQ(used.speed, c.speedUsed);
    EXPECT_EQ(used.accel, c.accelUsed);
    EXPECT_EQ(LimitRangeText(settings), c.status);
    Session s(c.speed, c.accel);
    s.axes[kPitch] = Session::AxisFor(12.5, 25);
    s.axes[kYaw] = Session::AxisFor(-20, 30);
    s.Ticks(200);
    size_t named = 0;
    for (const std::string& text : s.host.statuses)
      named += !*c.status || text != c.status ? 0 : 1;
    EXPECT_EQ(named, *c.status ? 1u : 0u) << "named once";
    const BoardPeaks peaks = PeaksAtBoard(s.host.board, used.speed, used.accel);
    EXPECT_LE(peaks.speedShare, 1.0 + 1e-6);
    EXPECT_LE(peaks.accelShare, 1.001);
  }
  // The braking step itself, at the far ends of its ratio.
  for (const double change : {1e-300, 1e-30, 1e-9, 1e9}) {
    const double step = BrakingStep(360, change);
    EXPECT_GE(step, 0.0) << change;
    EXPECT_LE(step, 360.0) << change;
  }
}

// Every pose the host may ask for that passes on its own is reached from
// every other, within the limits, however the straight way between them
// leaves the workspace: the platform goes round through rest.
TEST(LimitsAtTheBoard, EveryAcceptedHostPoseIsReachedFromEveryOther) {
  unsigned state = 12345;
  auto uniform = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) % 20001) / 10000.0 - 1.0; // -1 .. 1
  };
  Session probe(300, 3000);
  auto passes = [&](const PlatformPose& pose) {
    Platform q = probe.p;
    q.pose = pose;
    q.flags.hardwareRunning = false;
    q.flags.bypassStepCheck = true;
    testing::RecordingHost h;
    return SolvePose(q, h);
  };
  // A pose that holds an arm beyond an end of its command range is
  // approached until that arm's servo stands at the end, not reached.
  auto withinCommandRange = [&](const PlatformPose& pose) {
    Platform q = probe.p;
    double rad[6], board[6];
    if (!ArmAnglesForPose(q, pose, rad))
      return false;
    AnglesAtBoard(rad, q.settings, board);
    return std::equal(std::begin(rad), std::end(rad), std::begin(board));
  };
  // Poses over the whole deflection of every axis; the accepted ones.
  std::vector<PlatformPose> poses;
  while (poses.size() < 200) {
    PlatformPose pose;
    for (int i = 0; i < 6; ++i)
      pose[i] = uniform() * probe.p.settings.inputLimits[i];
    if (passes(pose) && withinCommandRange(pose))
      poses.push_back(pose);
  }
  size_t closedWays = 0;
  for (size_t k = 0; k + 1 < poses.size(); k += 2) {
    const PlatformPose& a = poses[k];
    const PlatformPose& b = poses[k + 1];
    bool closed = false;
    for (int j = 1; j < 40 && !closed; ++j) {
      PlatformPose on;
      for (int i = 0; i < 6; ++i)
        on[i] = a[i] + (b[i] - a[i]) * j / 40.0;
      closed = !passes(on);
    }
    closedWays += closed ? 1 : 0;
    SCOPED_TRACE("pair " + std::to_string(k / 2) + (closed ? ", straight way closed" : ""));
    Session s(300, 3000);
    for (int i = 0; i < 6; ++i)
      s.axes[i] = Session::AxisFor(a[i], s.p.settings.inputLimits[i]);
    s.Ticks(400);
    ASSERT_TRUE(s.AtTarget()) << "first pose";
    const size_t from = s.host.board.size() - 1;
    for (int i = 0; i < 6; ++i)
      s.axes[i] = Session::AxisFor(b[i], s.p.settings.inputLimits[i]);
    s.Ticks(400);
    EXPECT_TRUE(s.AtTarget()) << "second pose";
    const BoardPeaks peaks = PeaksAtBoard(s.host.board, 300, 3000, from);
    EXPECT_LE(peaks.speedShare, 1.0 + 1e-6);
    EXPECT_LE(peaks.accelShare, 1.001);
  }
  EXPECT_GT(closedWays, 0u) << "no pair shows a closed straight way";
}

// A limited drive's record replays to its recorded poses through the same
// planner at the recorded tick times (microseconds of the ticks' clock,
// frames that did not go out included), so the report's lines agree, a
// suggestion is made, and its acceleration figures are those of the frames
// the board received.
TEST(LimitsAtTheBoard, TheReportReplaysALimitedDriveAsItWent) {
  Session s(300, 3000);
  const Platform start = s.p;
  Record record;
  std::copy(std::begin(s.p.settings.inputLimits), std::end(s.p.settings.inputLimits),
            std::begin(record.header.inputLimits));
  const long long startUs = s.host.us;
  unsigned state = 3;
  for (int k = 0; k < 400; ++k) {
    state = state * 1103515245u + 12345u;
    if (k % 40 == 0 && k > 0) { // the drive starts at rest
      s.axes[kPitch] = Session::AxisFor(static_cast<double>((state >> 16) % 25) - 12, 25);
      s.axes[kRoll] = Session::AxisFor(static_cast<double>((state >> 20) % 21) - 10, 25);
    }
    s.host.failWrites = k >= 100 && k < 130; // the controller not answering
    const size_t frames = s.host.board.size();
    const MixTick t = s.Tick(24.0 + static_cast<double>((state >> 12) % 2001) / 1000.0);
    SessionTick line;
    line.seconds = static_cast<double>(t.clockUs - startUs) / 1e6;
    std::copy(std::begin(s.axes), std::end(s.axes), std::begin(line.axes));
    std::copy(std::begin(s.p.pose.value), std::end(s.p.pose.value), std::begin(line.pose));
    line.frameSent = s.host.board.size() != frames;
    line.verdict = !t.solved ? kVerdictUnchanged
                   : t.accepted && t.frameSent && !line.frameSent
                       ? AcceptedWithoutFrame("Controller not answering on COM9")
                   : t.limited  ? LimitedVerdict(t.fraction)
                   : t.accepted ? kVerdictAccepted
                                : t.status;
    for (int servo = 0; line.frameSent && servo < 6; ++servo) // frame order, Servo1 first
      line.commands[servo] = s.host.board.back().commands[kFrameSlot[servo]];
    std::string text = FormatTick(line);
    text.pop_back();
    SessionTick back;
    ASSERT_TRUE(ParseTick(text, back)) << text;
    record.ticks.push_back(back);
  }
  const SessionReport report = AnalyseRecord(start, record);
  EXPECT_EQ(report.poseDisagreements, 0u) << "first at tick " << report.firstPoseDisagreement;
  EXPECT_EQ(report.replayAgrees, record.ticks.size());
  EXPECT_GT(report.motion.limitedTicks, 20u);
  const std::string text = ReportText(report);
  EXPECT_EQ(text.find("replay disagrees"), std::string::npos) << text;
  EXPECT_EQ(text.find("suggestion: none; the replay"), std::string::npos) << text;
  // The figures are the board's: the fastest change of speed of any servo
  // over the frames it received, within the limit.
  const BoardPeaks board = PeaksAtBoard(s.host.board, 300, 3000);
  double accel = 0, speed = 0;
  for (int i = 0; i < 6; ++i) {
    accel = std::max(accel, report.motion.peakAccel[i]);
    speed = std::max(speed, report.motion.peakSpeed[i]);
  }
  EXPECT_NEAR(speed, board.speed, 0.01 * board.speed);
  EXPECT_NEAR(accel, board.accel, 0.01 * board.accel);
  EXPECT_LE(accel, 3000 * 1.01);
}

} // namespace board

} // namespace
} // namespace tavo
