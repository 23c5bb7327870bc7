#include "plugin/motion_limits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kinematics/solve.h"
#include "plugin/axis_mixing.h"

namespace tavo {
namespace {

const double kDegreesPerRadian = 180.0 / kPi;
// A lead turn below this (degrees) is no turn at all.
constexpr double kNoTurn = 1e-9;

double Infinite() {
  return HUGE_VAL;
}

// The largest amount by which any arm's step differs from its previous
// step by more than `change`, for a lead step x.
double Overshoot(double x, const double (&unit)[6], const double (&previous)[6], double change) {
  double worst = 0.0;
  for (int i = 0; i < 6; ++i)
    worst = std::max(worst, std::fabs(x * unit[i] - previous[i]) - change);
  return worst;
}

// The tick's time: the clock's since the last tick, held within 1 ms and
// two cycles; one cycle for the first tick.
double TickSeconds(MotionState& m, long now) {
  double dt = kMixCycleSeconds;
  if (m.haveClock)
    dt = std::min(kLongestTickSeconds, std::max(0.001, (now - m.clock) / 1000.0));
  m.haveClock = true;
  m.clock = now;
  return dt;
}

void ToDegrees(const double (&radians)[6], double (&degrees)[6]) {
  for (int i = 0; i < 6; ++i)
    degrees[i] = radians[i] * kDegreesPerRadian;
}

PlatformPose Stepped(const PlatformPose& from, const PlatformPose& step, double scale) {
  PlatformPose pose;
  for (int i = 0; i < 6; ++i)
    pose[i] = from[i] + scale * step[i];
  return pose;
}

void StopArms(MotionState& m) {
  for (int i = 0; i < 6; ++i)
    m.speed[i] = m.poseSpeed[i] = 0.0;
}

// The largest lead step x within [-reach, hi] for which every arm's step
// x unit[i] + carry previous[i] stays within reach and differs from
// previous[i] by change at most; false when there is none.
bool LargestStep(const double (&unit)[6], const double (&previous)[6], double carry, double change,
                 double reach, double hi, double& step) {
  double lo = -reach;
  for (int i = 0; i < 6; ++i) {
    const double base = carry * previous[i];
    const double offset = base - previous[i];
    if (std::fabs(unit[i]) < 1e-12) {
      if (std::fabs(base) > reach || std::fabs(offset) > change)
        return false;
      continue;
    }
    double a = (-reach - base) / unit[i], b = (reach - base) / unit[i];
    double c = (-change - offset) / unit[i], d = (change - offset) / unit[i];
    if (a > b)
      std::swap(a, b);
    if (c > d)
      std::swap(c, d);
    lo = std::max(lo, std::max(a, c));
    hi = std::min(hi, std::min(b, d));
  }
  // A step at the very edge of an arm's interval may miss it by a rounding
  // error; that is no reason to leave the line.
  if (lo > hi + kNoTurn)
    return false;
  step = hi;
  return true;
}

} // namespace

bool MotionLimitsOn(const PlatformSettings& s) {
  return s.Servo_Speed_Limit > 0 || s.Servo_Accel_Limit > 0;
}

double BrakingStep(double remaining, double change) {
  if (!(change > 0) || remaining <= 0)
    return std::max(0.0, remaining);
  // n further steps after this one: the largest n with n (n + 1) / 2
  // changes within the remaining turn; then this step splits the rest.
  double n = std::floor((std::sqrt(1.0 + 8.0 * remaining / change) - 1.0) / 2.0);
  const double slack = remaining * 1e-12;
  while (n > 0 && n * (n + 1) / 2 * change > remaining + slack)
    n -= 1;
  while ((n + 1) * (n + 2) / 2 * change <= remaining + slack)
    n += 1;
  return std::min(remaining / (n + 1) + change * n / 2, (n + 1) * change);
}

LeadStep PlanLeadStep(const double (&chord)[6], const double (&previous)[6], double dt,
                      double speedLimit, double accelLimit) {
  double lead = 0.0;
  for (double c : chord)
    lead = std::max(lead, std::fabs(c));
  LeadStep plan;
  if (lead < kNoTurn)
    return plan;
  double unit[6];
  for (int i = 0; i < 6; ++i)
    unit[i] = chord[i] / lead;
  const double reach = speedLimit > 0 ? speedLimit * dt : Infinite();
  // Never past the target; within the speed limit.
  double hi = lead;
  if (reach < hi) {
    hi = reach;
    plan.bound = MotionBound::Speed;
  }
  if (!(accelLimit > 0)) {
    plan.step = hi;
    return plan;
  }
  const double change = accelLimit * dt * dt;
  const double braking = BrakingStep(lead, change);
  if (braking < hi) {
    hi = braking;
    plan.bound = MotionBound::Accel;
  }
  // Each arm's step may differ from its previous one by change at most. On
  // the line that leaves an interval of the lead step per arm; a step back
  // along the line (below 0) is how an arm still turning away from a target
  // that reversed slows down. Where the line leaves none (the target turned
  // aside faster than the arms may follow), the smallest share of the
  // previous step is carried on with it that leaves one.
  constexpr int kCarrySteps = 32;
  for (int k = 0; k <= kCarrySteps; ++k) {
    const double carry = static_cast<double>(k) / kCarrySteps;
    double step = 0.0;
    if (LargestStep(unit, previous, carry, change, reach, hi, step)) {
      plan.step = step;
      plan.carry = carry;
      if (k > 0 || step < hi)
        plan.bound = MotionBound::Accel;
      return plan;
    }
  }
  // No step keeps every arm within the limit (the target came nearer than
  // the arms can stop): the step on the line that exceeds it least, never
  // past the target. The excess is convex in the step.
  double left = -reach, right = hi;
  for (int k = 0; k < 100 && right - left > 1e-12; ++k) {
    const double m1 = left + (right - left) / 3, m2 = right - (right - left) / 3;
    if (Overshoot(m1, unit, previous, change) <= Overshoot(m2, unit, previous, change))
      right = m2;
    else
      left = m1;
  }
  plan.step = (left + right) / 2;
  plan.bound = MotionBound::Accel;
  return plan;
}

LimitedMove MoveTowardTarget(Platform& p, const PlatformPose& target, KinematicsHost& host) {
  LimitedMove move;
  MotionState& m = p.motion;
  const double dt = TickSeconds(m, host.Clock());
  // Arms moved by another path (centring, a tool, the calibration) or the
  // first limited tick: they start from where they stand, at rest.
  if (!m.valid || std::memcmp(m.servoAngle, p.solution.servoAngle, sizeof m.servoAngle) != 0) {
    std::memcpy(m.servoAngle, p.solution.servoAngle, sizeof m.servoAngle);
    StopArms(m);
    m.valid = true;
  }
  const PlatformPose from = p.acceptedPose;
  p.pose = target;
  if (!PoseMoved(target, from)) {
    StopArms(m);
    return move;
  }
  double fromDeg[6], toRad[6], toDeg[6];
  ToDegrees(p.solution.servoAngle, fromDeg);
  ++move.angleSolves;
  if (!ArmAnglesForPose(p, target, toRad)) {
    // An arm cannot reach the target at all: it is solved whole and
    // refused as it would be without the limits.
    move.solved = true;
    move.accepted = SolvePose(p, host);
    StopArms(m);
    std::memcpy(m.servoAngle, p.solution.servoAngle, sizeof m.servoAngle);
    return move;
  }
  ToDegrees(toRad, toDeg);
  double chord[6], previous[6], lead = 0.0;
  for (int i = 0; i < 6; ++i) {
    chord[i] = toDeg[i] - fromDeg[i];
    previous[i] = m.speed[i] * dt;
    lead = std::max(lead, std::fabs(chord[i]));
  }
  const LeadStep plan =
      PlanLeadStep(chord, previous, dt, p.settings.Servo_Speed_Limit, p.settings.Servo_Accel_Limit);
  const double fraction = lead < kNoTurn ? 1.0 : plan.step / lead;
  // The arms' planned turns, and the pose step that makes them: along the
  // line, with the carried share of the last step.
  double planned = 0.0;
  PlatformPose step;
  for (int i = 0; i < 6; ++i) {
    const double unit = lead < kNoTurn ? 0.0 : chord[i] / lead;
    planned = std::max(planned, std::fabs(plan.step * unit + plan.carry * previous[i]));
    step[i] = fraction * (target[i] - from[i]) + plan.carry * m.poseSpeed[i] * dt;
  }
  double scale = 1.0;
  PlatformPose pose = target;
  if (fraction < 1.0 || plan.carry > 0) {
    // The arms do not turn in proportion to the pose: where the arm that
    // turns most would turn farther than planned, the step is shortened.
    for (int k = 0; k < 4; ++k) {
      pose = Stepped(from, step, scale);
      double angle[6];
      ++move.angleSolves;
      if (!ArmAnglesForPose(p, pose, angle))
        break;
      double turned = 0.0;
      for (int i = 0; i < 6; ++i)
        turned = std::max(turned, std::fabs(angle[i] * kDegreesPerRadian - fromDeg[i]));
      if (turned <= planned * (1 + 1e-9) || turned == 0.0)
        break;
      scale *= planned / turned;
    }
    pose = Stepped(from, step, scale);
  }
  p.pose = pose;
  move.solved = true;
  move.fraction = fraction * scale;
  move.limited = fraction < 1.0 || plan.carry > 0;
  move.bound = plan.bound;
  move.accepted = SolvePose(p, host);
  if (move.accepted) {
    for (int i = 0; i < 6; ++i) {
      m.speed[i] = (p.solution.servoAngle[i] * kDegreesPerRadian - fromDeg[i]) / dt;
      m.poseSpeed[i] = (pose[i] - from[i]) / dt;
    }
    if (move.limited)
      host.SetStatus(LimitedStatusText(plan.bound));
  } else {
    StopArms(m); // the arms stay where they were
  }
  std::memcpy(m.servoAngle, p.solution.servoAngle, sizeof m.servoAngle);
  return move;
}

void ServoRamp::Start(const double (&angles)[6]) {
  std::memcpy(angle_, angles, sizeof angle_);
  std::fill(speed_, speed_ + 6, 0.0);
}

bool ServoRamp::Step(const double (&target)[6], double dt, double speedLimit, double accelLimit) {
  double from[6], to[6], chord[6], previous[6], lead = 0.0;
  ToDegrees(angle_, from);
  ToDegrees(target, to);
  for (int i = 0; i < 6; ++i) {
    chord[i] = to[i] - from[i];
    previous[i] = speed_[i] * dt;
    lead = std::max(lead, std::fabs(chord[i]));
  }
  const LeadStep plan = PlanLeadStep(chord, previous, dt, speedLimit, accelLimit);
  if (lead < kNoTurn || (plan.step >= lead - kNoTurn && plan.carry == 0)) {
    // There (or a rounding short of it): exactly the target's angles, the arms at rest.
    std::memcpy(angle_, target, sizeof angle_);
    std::fill(speed_, speed_ + 6, 0.0);
    return true;
  }
  for (int i = 0; i < 6; ++i) {
    const double turn = plan.step * chord[i] / lead + plan.carry * previous[i];
    angle_[i] = (from[i] + turn) / kDegreesPerRadian;
    speed_[i] = turn / dt;
  }
  return false;
}

bool ParseMotionLimit(const char* text, double& value) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text)
    return false;
  while (*end == ' ' || *end == '\t')
    ++end;
  if (*end != '\0' || !std::isfinite(v) || v < 0)
    return false;
  value = v;
  return true;
}

const char* LimitedStatusText(MotionBound bound) {
  return bound == MotionBound::Accel ? "Motion limited by Servo_Accel_Limit"
                                     : "Motion limited by Servo_Speed_Limit";
}

} // namespace tavo
