#include "kinematics/position_tools.h"

#include <cmath>
#include <cstdio>

#include "kinematics/solve.h"

namespace tavo {
namespace {

constexpr float kUnstuckTimeLimitMs = 10000.0f;
constexpr float kOptimiseTimeLimitMs = 120000.0f;
constexpr double kOffsetSweepBound = 50.0;

bool SolveWithoutStepTest(Platform& p, KinematicsHost& host) {
  p.flags.bypassStepCheck = true;
  const bool accepted = SolvePose(p, host);
  p.flags.bypassStepCheck = false;
  return accepted;
}

void ZeroPose(Platform& p) {
  for (int i = 0; i < 6; ++i)
    p.pose[i] = 0.0;
}

double Sum(const double* values, int count) {
  double sum = 0.0;
  for (int i = 0; i < count; ++i)
    sum += values[i];
  return sum;
}

double TableSum(const Point3 (&table)[6]) {
  double sum = 0.0;
  for (const Point3& point : table)
    sum += point.x + point.y + point.z;
  return sum;
}

// Steps pose[k] by step until a solve refuses; the first refused value.
double SweepUntilRefused(Platform& p, KinematicsHost& host, int k, double step) {
  bool accepted = SolvePose(p, host);
  for (int n = 0; accepted && n < kRangeSweepStepCap && !host.StopRequested(); ++n) {
    p.pose[k] += step;
    accepted = SolvePose(p, host);
  }
  return p.pose[k];
}

// Test Program's leg of a sweep: steps of one degree or cm toward target
// while the solve accepts them.
void TestSweep(Platform& p, KinematicsHost& host, int k, double step, double target) {
  while ((step < 0 ? p.pose[k] > target : p.pose[k] < target) && !host.StopRequested()) {
    p.pose[k] += step;
    host.Sleep(10);
    if (!SolvePose(p, host)) {
      p.pose[k] -= step;
      break;
    }
  }
}

} // namespace

void UpdateRunCaption(const Platform& p, KinematicsHost& host) {
  // While frames go out the button offers to stop them; the caution rule
  // speaks only to a start.
  if (p.flags.hardwareRunning)
    host.SetRunCaption("Stop Hardware");
  else
    host.SetRunCaption(LimitersAreRisky(p.settings) ? "Ruin Hardware" : "Run Hardware");
}

void CentrePlatform(Platform& p, KinematicsHost& host) {
  if (p.flags.hardwareRunning)
    return;
  ZeroPose(p);
  SolveWithoutStepTest(p, host);
}

void OnRunHardware(Platform& p, KinematicsHost& host) {
  if (p.flags.hardwareRunning) {
    host.SetRunCaption("Run Hardware");
    p.flags.hardwareRunning = false;
    return;
  }
  ZeroPose(p);
  SolveWithoutStepTest(p, host);
  host.SetRunCaption("Stop Hardware");
  p.flags.hardwareRunning = true;
  // The board gets the rest pose at once, whatever the host holds: the
  // first move of the session starts from a pose the servos have. With a
  // motion limit on and a frame already at the board, the mixing ramps
  // from that frame to rest instead.
  const bool limited = p.settings.Servo_Speed_Limit != 0 || p.settings.Servo_Accel_Limit != 0;
  if (limited && p.motion.boardKnown) {
    p.motion.restFirst = true;
    return;
  }
  host.SendServoFrame(p.solution.servoAngle, p.settings);
}

void OnResetPosition(Platform& p, KinematicsHost& host) {
  PlatformSettings& s = p.settings;
  if (PoseSum(p.pose) < 0.01)
    host.ResetPreviewView();
  if (Sum(s.servoOrientation, 6) < 0.01)
    for (int i = 0; i < kSlotCount; ++i)
      s.servoOrientation[i] = kBuiltInOrientation[i];
  if (TableSum(s.baseTable) + TableSum(s.platformTable) < 0.01) {
    for (int i = 0; i < kSlotCount; ++i) {
      s.baseTable[i] = {kBuiltInBaseTable[i].x, kBuiltInBaseTable[i].y, -150.0};
      s.platformTable[i] = {kBuiltInPlatformTable[i].x, kBuiltInPlatformTable[i].y, 0.0};
    }
  }
  s.heaveOffset = 0.0f;
  s.surgeOffset = 0.0f;
  CentrePlatform(p, host);
}

void UnstuckPlatform(Platform& p, KinematicsHost& host) {
  const float t0 = static_cast<float>(host.Clock());
  float now = t0;
  // Five degrees in radians, in single precision; also the sway step in cm.
  const float w = static_cast<float>(5 * kPi / 180);
  bool done = false;
  for (;;) {
    for (int k = 0; k < 6; ++k) {
      const double step = k < 4 ? static_cast<double>(w) : 1.0;
      bool moving = true;
      while (moving) {
        const double v = p.pose[k];
        p.pose[k] = v > 0 ? v - step : v + step;
        if (std::fabs(p.pose[k]) < step)
          moving = false;
        if (SolvePose(p, host)) {
          host.Sleep(2);
        } else {
          p.pose[k] = v;
          moving = false;
        }
        now = static_cast<float>(host.Clock());
        // A pass can be long (a design that accepts every yaw walks a large
        // yaw back in steps of 0.0873 degrees): the limit and a stop are
        // looked at after every step.
        if (host.StopRequested())
          return;
        if (now - t0 > kUnstuckTimeLimitMs) {
          host.SetStatus("Unable to Unstuck!");
          return;
        }
      }
    }
    const double angles =
        std::fabs(p.pose[kYaw]) + std::fabs(p.pose[kPitch]) + std::fabs(p.pose[kRoll]);
    const double shifts =
        std::fabs(p.pose[kSway]) + std::fabs(p.pose[kSurge]) + std::fabs(p.pose[kHeave]);
    if (angles < 3.0 * static_cast<double>(w) && shifts < 3.0) {
      host.SetStatus("Unstuck Complete!");
      done = true;
    }
    if (now - t0 > kUnstuckTimeLimitMs) {
      host.SetStatus("Unable to Unstuck!");
      return;
    }
    if (done)
      return;
  }
}

void OnTestProgram(Platform& p, KinematicsHost& host) {
  if (!p.flags.hardwareRunning) {
    host.ShowMessage("Hardware not running!", "Hardware error");
    return;
  }
  UnstuckPlatform(p, host);
  for (int k = 0; k < 6 && !host.StopRequested(); ++k) {
    const double limit = static_cast<double>(p.settings.inputLimits[k]);
    TestSweep(p, host, k, -1.0, -limit);
    TestSweep(p, host, k, 1.0, limit);
    TestSweep(p, host, k, -1.0, 0.0);
  }
}

RangeReport MeasureRange(Platform& p, KinematicsHost& host) {
  RangeReport report{};
  for (int k = 0; k < 3; ++k) {
    p.pose[k] = 0.0;
    SolveWithoutStepTest(p, host);
    const double hi = SweepUntilRefused(p, host, k, 2.0);
    p.pose[k] = 0.0;
    SolveWithoutStepTest(p, host);
    const double lo = SweepUntilRefused(p, host, k, -2.0);
    report.axis[k] = {lo, hi};
    report.score += (hi - lo) * 0.5 - std::fabs(hi + lo);
    p.pose[k] = 0.0;
    SolveWithoutStepTest(p, host);
  }
  return report;
}

double RangeScore(Platform& p, KinematicsHost& host) {
  return MeasureRange(p, host).score;
}

namespace {

// One sweep of OnOptimise over pose slot k in direction dir (+1 or -1); n is
// the step counter shared by all four sweeps, b the best offset so far.
void OffsetSweep(Platform& p, KinematicsHost& host, int k, int dir, int& n, double& b, float t0,
                 float& now) {
  if (host.StopRequested())
    return;
  CentrePlatform(p, host);
  double best = RangeScore(p, host);
  if (!SolvePose(p, host))
    return;
  for (;;) {
    if (now - t0 >= kOptimiseTimeLimitMs || host.StopRequested())
      return;
    if (dir > 0 ? !(p.pose[k] < kOffsetSweepBound) : !(p.pose[k] > -kOffsetSweepBound))
      return;
    n += dir;
    p.pose[k] = n;
    now = static_cast<float>(host.Clock());
    const double score = RangeScore(p, host);
    if (score > best) {
      b = p.pose[k];
      best = score;
    }
    if (!SolvePose(p, host))
      return;
  }
}

} // namespace

void OnOptimise(Platform& p, KinematicsHost& host) {
  PlatformSettings& s = p.settings;
  UpdateRunCaption(p, host);
  if (LimitersAreRisky(s)) {
    host.ShowMessage("Limiters are set to low!", "Design error");
    return;
  }
  if (!SolvePose(p, host)) {
    host.ShowMessage("An error occured between your chair and the keyboard!", "Design error");
    return;
  }
  if (p.flags.hardwareRunning)
    return;
  s.heaveOffset = 0.0f;
  s.surgeOffset = 0.0f;
  const float t0 = static_cast<float>(host.Clock());
  float now = static_cast<float>(host.Clock());
  host.SetStatus("Optimising position..  .");
  p.flags.optimiseActive = true;
  double b = 0.0;
  int n = 0;
  OffsetSweep(p, host, kHeave, +1, n, b, t0, now);
  OffsetSweep(p, host, kHeave, -1, n, b, t0, now);
  s.heaveOffset = static_cast<float>(b);
  b = 0.0;
  OffsetSweep(p, host, kSurge, +1, n, b, t0, now);
  OffsetSweep(p, host, kSurge, -1, n, b, t0, now);
  s.surgeOffset = static_cast<float>(b);
  CentrePlatform(p, host);
  p.flags.optimiseActive = false;
  if (now - t0 > kOptimiseTimeLimitMs) {
    host.SetStatus("Unable to optimise position!");
  } else {
    char text[96];
    std::snprintf(text, sizeof text, "heaveOffset= %.1lf swayOffset= %.1lf",
                  static_cast<double>(s.heaveOffset), static_cast<double>(s.surgeOffset));
    host.SetStatus(text);
  }
  host.UpdatePositionDisplay();
}

} // namespace tavo
