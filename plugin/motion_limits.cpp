#include "plugin/motion_limits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controller/servo_frame.h"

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

namespace {

// A limit held within its range; 0 (or below, or not a number) stays off
// only for exactly 0.
double WithinRange(double value, double lowest, double highest, bool& outside) {
  if (value == 0.0)
    return 0.0;
  if (value >= lowest && value <= highest)
    return value;
  outside = true;
  return value > highest ? highest : lowest; // not a number: the slowest
}

std::string RangeText(const char* key, double value, double lowest, double highest,
                      const char* unit) {
  bool outside = false;
  const double used = WithinRange(value, lowest, highest, outside);
  if (!outside)
    return "";
  char text[160];
  std::snprintf(text, sizeof text, "%s %g is outside %g to %g %s: %g in use", key, value, lowest,
                highest, unit, used);
  return text;
}

} // namespace

bool MotionLimitsOn(const PlatformSettings& s) {
  return s.Servo_Speed_Limit != 0 || s.Servo_Accel_Limit != 0;
}

LimitsInUse MotionLimitsInUse(const PlatformSettings& s) {
  LimitsInUse limits;
  limits.speed =
      WithinRange(s.Servo_Speed_Limit, kLowestSpeedLimit, kHighestSpeedLimit, limits.outside);
  limits.accel =
      WithinRange(s.Servo_Accel_Limit, kLowestAccelLimit, kHighestAccelLimit, limits.outside);
  return limits;
}

std::string LimitRangeText(const PlatformSettings& s) {
  const std::string speed = RangeText("Servo_Speed_Limit", s.Servo_Speed_Limit, kLowestSpeedLimit,
                                      kHighestSpeedLimit, "deg/s");
  const std::string accel = RangeText("Servo_Accel_Limit", s.Servo_Accel_Limit, kLowestAccelLimit,
                                      kHighestAccelLimit, "deg/s2");
  return speed.empty() ? accel : accel.empty() ? speed : speed + "; " + accel;
}
double BrakingStep(double remaining, double change) {
  if (!(change > 0) || remaining <= 0)
    return std::max(0.0, remaining);
  // n further steps after this one: the largest n with n (n + 1) / 2
  // changes within the remaining turn; then this step splits the rest.
  double n = std::floor((std::sqrt(1.0 + 8.0 * remaining / change) - 1.0) / 2.0);
  // The square root leaves n at most one off; a few corrections, never
  // more, whatever the ratio of the two.
  const double slack = remaining * 1e-12;
  for (int k = 0; k < 3 && n > 0 && n * (n + 1) / 2 * change > remaining + slack; ++k)
    n -= 1;
  for (int k = 0; k < 3 && (n + 1) * (n + 2) / 2 * change <= remaining + slack; ++k)
    n += 1;
  return std::min(remaining / (n + 1) + change * n / 2, (n + 1) * change);
}

LeadStep PlanLeadStep(const double (&chord)[6], const double (&previous)[6], double dt,
                      double speedLimit, double accelLimit) {
  double lead = 0.0;
  for (double c : chord)
    lead = std::max(lead, std::fabs(c));
  LeadStep plan;
  double moving = 0.0;
  for (double v : previous)
    moving = std::max(moving, std::fabs(v));
  // There, and at rest: nothing to do. There while still turning: the
  // arms brake as they may and come back.
  if (lead < kNoTurn && (moving < kNoTurn || !(accelLimit > 0)))
    return plan;
  double unit[6];
  for (int i = 0; i < 6; ++i)
    unit[i] = lead < kNoTurn ? 0.0 : chord[i] / lead;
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

namespace {

// The pose every slot of which is 0: where the platform rests.
PlatformPose RestPose() {
  return PlatformPose();
}

// One arm's angle (radians) as its command leaves it: within the angles
// whose commands lie inside the working range, +-80 degrees at the
// calibrated ends.
double AngleAtBoard(double angle, int32_t centre, int32_t positiveEnd, int32_t negativeEnd) {
  const double full = 80.0 / kDegreesPerRadian;
  if (angle > 0) {
    const double span = static_cast<double>(positiveEnd) - centre;
    if (span == 0)
      return 0.0;
    const double end = span > 0 ? kCommandCap : kCommandFloor;
    return std::min(angle, std::max(0.0, full * (end - centre) / span));
  }
  const double span = static_cast<double>(negativeEnd) - centre;
  if (span == 0)
    return 0.0;
  const double end = span > 0 ? kCommandCap : kCommandFloor;
  return std::max(angle, std::min(0.0, -full * (end - centre) / span));
}

// The board's angles of a frame, in degrees.
void DegreesAtBoard(const double (&servoAngle)[6], const PlatformSettings& s, double (&deg)[6]) {
  double board[6];
  AnglesAtBoard(servoAngle, s, board);
  ToDegrees(board, deg);
}

// A tick's time and whether the board's servos still turn. A servo whose
// last frame went out within the longest tick turns on, and the step covers
// the time since that frame; one that has had no frame for longer stands,
// and the step covers the time since the last tick (one cycle for the
// first).
struct TickTime {
  double dt = kMixCycleSeconds;
  bool moving = false;
  // The time the board counts for the step's frame: since its last frame,
  // held within 1 ms and the longest tick.
  double boardDt = kMixCycleSeconds;
};

double HeldWithinTick(long long fromUs, long long toUs) {
  return std::min(kLongestTickSeconds, std::max(0.001, static_cast<double>(toUs - fromUs) / 1e6));
}

TickTime TimeOfTick(MotionState& m, long long nowUs) {
  TickTime t;
  if (m.haveClock && static_cast<double>(nowUs - m.clockUs) / 1e6 <= kLongestTickSeconds) {
    t.moving = true;
    t.dt = HeldWithinTick(m.clockUs, nowUs);
  } else if (m.haveTick) {
    t.dt = HeldWithinTick(m.tickUs, nowUs);
  }
  t.boardDt = m.haveClock ? HeldWithinTick(m.clockUs, nowUs) : t.dt;
  m.haveTick = true;
  m.tickUs = nowUs;
  return t;
}

void StandStill(MotionState& m) {
  for (int i = 0; i < 6; ++i)
    m.speed[i] = m.poseSpeed[i] = 0.0;
  m.haveClock = false;
}

// The view at the frame a path other than the limits' ticks sent (a tool,
// the calibration's return, an owed frame, the rest pose as the hardware
// started): the arms stand at its angles, at the accepted pose, from the
// moment it went out.
void TakeInOtherFrames(Platform& p) {
  MotionState& m = p.motion;
  if (m.sentFrames != m.seenFrames) {
    std::memcpy(m.servoAngle, m.sentAngle, sizeof m.servoAngle);
    m.pose = p.acceptedPose;
    m.seenFrames = m.sentFrames;
    m.valid = m.boardKnown = true;
    StandStill(m);
    m.haveClock = true;
    m.clockUs = m.sentUs;
  }
  if (!m.valid) {
    AnglesAtBoard(p.solution.servoAngle, p.settings, m.servoAngle);
    m.pose = p.acceptedPose;
    m.valid = true;
    StandStill(m);
  }
}

// Solves a x = b by Gaussian elimination with partial pivoting; false when
// a is singular.
bool SolveLinear(double (&a)[6][6], double (&b)[6], double (&x)[6]) {
  for (int c = 0; c < 6; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 6; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
        pivot = r;
    if (!(std::fabs(a[pivot][c]) > 1e-12))
      return false;
    std::swap(a[c], a[pivot]);
    std::swap(b[c], b[pivot]);
    for (int r = c + 1; r < 6; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 6; ++k)
        a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int c = 5; c >= 0; --c) {
    double sum = b[c];
    for (int k = c + 1; k < 6; ++k)
      sum -= a[c][k] * x[k];
    x[c] = sum / a[c][c];
  }
  return true;
}

// Whether the arms still turn (more than a rounding) at the tick's time.
bool Turning(const double (&previous)[6]) {
  for (double v : previous)
    if (std::fabs(v) > kNoTurn)
      return true;
  return false;
}

// One limited tick, with what it needs at hand: the platform, the board's
// view, the limits and the tick's time.
class LimitedTick {
public:
  LimitedTick(Platform& p, KinematicsHost& host, const LimitsInUse& limits, const TickTime& time,
              long long clockUs)
      : p_(p), m_(p.motion), host_(host), limits_(limits), dt_(time.dt), boardDt_(time.boardDt),
        clockUs_(clockUs) {
    ToDegrees(m_.servoAngle, fromDeg_);
    // The arms' own angles at the view's pose (beyond an end of the
    // command range where the board's stand at it).
    if (!RawDegrees(m_.pose, fromRaw_))
      std::copy(fromDeg_, fromDeg_ + 6, fromRaw_);
    for (int i = 0; i < 6; ++i) {
      previous_[i] = time.moving ? m_.speed[i] * dt_ : 0.0;
      poseStep_[i] = time.moving ? m_.poseSpeed[i] * dt_ : 0.0;
    }
    change_ = limits_.accel > 0 ? limits_.accel * dt_ * dt_ : Infinite();
    reach_ = limits_.speed > 0 ? limits_.speed * dt_ : Infinite();
  }

  bool Turning() const { return tavo::Turning(previous_); }
  const PlatformPose& From() const { return m_.pose; }

  // The step the plan makes toward target (its arms' board angles toDeg).
  PlatformPose Planned(const PlatformPose& target, const double (&toDeg)[6], LimitedMove& move) {
    double chord[6], lead = 0.0;
    for (int i = 0; i < 6; ++i) {
      chord[i] = toDeg[i] - fromDeg_[i];
      lead = std::max(lead, std::fabs(chord[i]));
    }
    const LeadStep plan = PlanLeadStep(chord, previous_, dt_, limits_.speed, limits_.accel);
    const double fraction = lead < kNoTurn ? 1.0 : plan.step / lead;
    move.limited = fraction < 1.0 || plan.carry > 0;
    move.bound = plan.bound;
    move.fraction = fraction;
    if (!move.limited)
      return target;
    double turn[6];
    PlatformPose guess;
    for (int i = 0; i < 6; ++i) {
      const double unit = lead < kNoTurn ? 0.0 : chord[i] / lead;
      turn[i] = plan.step * unit + plan.carry * previous_[i];
      guess[i] = From()[i] + fraction * (target[i] - From()[i]) + plan.carry * poseStep_[i];
    }
    return PoseTurning(turn, guess, move);
  }

  // The braking step: every arm's last step less one change of the lead
  // arm's, so the arms keep to the way they went (checked the tick before).
  PlatformPose Braking(LimitedMove& move) {
    double lead = 0.0;
    for (double v : previous_)
      lead = std::max(lead, std::fabs(v));
    const double keep = lead > 0 ? std::max(0.0, 1.0 - change_ / lead) : 0.0;
    if (keep == 0.0)
      return From();
    double turn[6];
    for (int i = 0; i < 6; ++i)
      turn[i] = keep * previous_[i];
    return PoseTurning(turn, Stepped(From(), poseStep_, keep), move);
  }

  // The pose near guess at which every arm has turned by turn[i] degrees
  // from the view: six arms fix the platform's six values, so a few Newton
  // steps on the arms' angles find it. Where they do not converge, guess.
  PlatformPose PoseTurning(const double (&turn)[6], const PlatformPose& guess, LimitedMove& move) {
    double want[6];
    for (int i = 0; i < 6; ++i)
      want[i] = fromRaw_[i] + turn[i];
    PlatformPose pose = guess;
    for (int k = 0; k < kNewtonSteps; ++k) {
      double at[6], residual[6], worst = 0.0;
      ++move.angleSolves;
      if (!RawDegrees(pose, at))
        return guess;
      for (int i = 0; i < 6; ++i) {
        residual[i] = want[i] - at[i];
        worst = std::max(worst, std::fabs(residual[i]));
      }
      if (worst < 1e-9)
        break;
      double jacobian[6][6];
      for (int j = 0; j < 6; ++j) {
        PlatformPose nudged = pose;
        nudged[j] += kNudge;
        double moved[6];
        ++move.angleSolves;
        if (!RawDegrees(nudged, moved))
          return guess;
        for (int i = 0; i < 6; ++i)
          jacobian[i][j] = (moved[i] - at[i]) / kNudge;
      }
      double delta[6];
      if (!SolveLinear(jacobian, residual, delta))
        return guess;
      for (int j = 0; j < 6; ++j)
        pose[j] += delta[j];
    }
    double at[6];
    return RawDegrees(pose, at) ? pose : guess;
  }

  // Whether a step to pose keeps every arm at the board within the limits
  // and leaves room to brake to a stop on poses that pass every test.
  bool Safe(const PlatformPose& pose, LimitedMove& move) { return Safe(pose, nullptr, move); }
  // The same, where the plan stops at wayEnd: no pose beyond it is checked.
  bool Safe(const PlatformPose& pose, const PlatformPose* wayEnd, LimitedMove& move) {
    double deg[6];
    ++move.angleSolves;
    if (!BoardDegrees(pose, deg))
      return false;
    double lead = 0.0;
    for (int i = 0; i < 6; ++i) {
      const double turn = deg[i] - fromDeg_[i];
      // The plan is made on the line in arm angles; the arms follow the
      // pose to within a few tenths of a per cent over one step.
      if (std::fabs(turn) > reach_ * (1 + 1e-9) + kNoTurn ||
          std::fabs(turn - previous_[i]) > change_ * (1 + kAccelSlack) + kNoTurn)
        return false;
      lead = std::max(lead, std::fabs(turn));
    }
    if (!Passes(pose, deg))
      return false;
    if (!(limits_.accel > 0) || lead < kNoTurn)
      return true;
    // Braking from there: steps of one change less each tick, along the
    // same way; the poses on it are checked at its end and a few between.
    const double ticks = std::ceil(lead / change_);
    const int checks = static_cast<int>(std::min(ticks, static_cast<double>(kBrakeChecks)));
    PlatformPose step;
    double stepSize = 0.0, toEnd = 0.0;
    for (int i = 0; i < 6; ++i) {
      step[i] = pose[i] - From()[i];
      stepSize = std::max(stepSize, std::fabs(step[i]));
      if (wayEnd)
        toEnd = std::max(toEnd, std::fabs((*wayEnd)[i] - pose[i]));
    }
    // In steps of this one, how far the way goes on.
    const double rest = wayEnd && stepSize > 0 ? toEnd / stepSize : Infinite();
    for (int c = checks; c >= 1; --c) {
      const double k = std::ceil(ticks * c / checks);
      // The sum of (1 - j / ticks) for j = 1 .. k.
      const double travelled = std::min(rest, k - k * (k + 1) / (2 * ticks));
      double at[6];
      ++move.angleSolves;
      const PlatformPose on = Stepped(pose, step, travelled);
      if (!BoardDegrees(on, at) || !Passes(on, at))
        return false;
    }
    return true;
  }

  // The safe pose nearest to planned on the way from it to braking; braking
  // itself when none is.
  PlatformPose NearestSafe(const PlatformPose& planned, const PlatformPose& braking,
                           const PlatformPose& target, LimitedMove& move) {
    if (Safe(planned, &target, move))
      return planned;
    double lo = 0.0, hi = 1.0; // share of the way from planned to braking
    if (!Safe(braking, move))
      return braking;
    PlatformPose toward;
    for (int i = 0; i < 6; ++i)
      toward[i] = braking[i] - planned[i];
    for (int k = 0; k < kSearchSteps; ++k) {
      const double mid = (lo + hi) / 2;
      if (Safe(Stepped(planned, toward, mid), move))
        hi = mid;
      else
        lo = mid;
    }
    move.limited = true;
    move.bound = MotionBound::Accel;
    return Stepped(planned, toward, hi);
  }

  // Whether the host's pose passes every test on its own (solved on a copy,
  // nothing sent); its refusal is shown on the status line.
  bool TargetPasses(const PlatformPose& target, bool showRefusal) {
    Platform& q = Scratch();
    q.pose = target;
    q.flags.bypassStepCheck = true;
    SilentHost silent;
    return SolvePose(q, showRefusal ? host_ : static_cast<KinematicsHost&>(silent));
  }

  // Whether the host's pose holds an arm beyond an end of its command range
  // that the arm does not stand at: the platform stops short of it.
  bool TargetBeyondAnEnd(const PlatformPose& target) {
    double rad[6], deg[6];
    if (!ArmAnglesForPose(p_, target, rad))
      return false;
    DegreesAtBoard(rad, p_.settings, deg);
    return !AtEndsItStandsAt(rad, deg);
  }

  // Solves pose for real (its frame goes out with it) and takes the step
  // into the view once the frame went out.
  bool Solve(const PlatformPose& pose) {
    const unsigned long sent = m_.sentFrames;
    p_.pose = pose;
    if (!SolvePose(p_, host_))
      return false;
    const bool wentOut = m_.sentFrames != sent;
    // Without a board and with the hardware stopped the accepted pose is
    // where the platform stands; with a board only a frame that went out
    // moves its view.
    if (!wentOut && m_.boardKnown)
      return true;
    double deg[6];
    DegreesAtBoard(p_.solution.servoAngle, p_.settings, deg);
    for (int i = 0; i < 6; ++i) {
      // As the board sees it: a step after a pause is slow there.
      m_.speed[i] = (deg[i] - fromDeg_[i]) / boardDt_;
      m_.poseSpeed[i] = (pose[i] - From()[i]) / boardDt_;
    }
    AnglesAtBoard(p_.solution.servoAngle, p_.settings, m_.servoAngle);
    m_.pose = pose;
    m_.seenFrames = m_.sentFrames;
    m_.haveClock = true;
    m_.clockUs = clockUs_;
    return true;
  }

private:
  static constexpr double kAccelSlack = 0.001;
  static constexpr int kNewtonSteps = 3;
  static constexpr double kNudge = 1e-5; // degrees or cm of the pose
  static constexpr int kBrakeChecks = 4;
  static constexpr int kSearchSteps = 10;

  bool RawDegrees(const PlatformPose& pose, double (&deg)[6]) {
    double rad[6];
    if (!ArmAnglesForPose(p_, pose, rad))
      return false;
    ToDegrees(rad, deg);
    return true;
  }

  bool BoardDegrees(const PlatformPose& pose, double (&deg)[6]) {
    double rad[6];
    if (!ArmAnglesForPose(p_, pose, rad))
      return false;
    DegreesAtBoard(rad, p_.settings, deg);
    return true;
  }

  // A pose on the way passes every test of the solve, and drives no arm
  // into an end of its command range that it does not stand at already
  // (the board's servo would stop there at once).
  bool Passes(const PlatformPose& pose, const double (&deg)[6]) {
    Platform& q = Scratch();
    q.pose = pose;
    q.flags.bypassStepCheck = true;
    SilentHost silent;
    return SolvePose(q, silent) && AtEndsItStandsAt(q.solution.servoAngle, deg);
  }

  // Whether every arm whose angle (radians) its command holds at an end
  // (board angle deg differs) stands at that end already.
  bool AtEndsItStandsAt(const double (&angle)[6], const double (&deg)[6]) const {
    for (int i = 0; i < 6; ++i)
      if (std::fabs(angle[i] * kDegreesPerRadian - deg[i]) > 1e-6 &&
          std::fabs(deg[i] - fromDeg_[i]) > 1e-6)
        return false;
    return true;
  }

  Platform& Scratch() {
    if (!scratchMade_) {
      scratch_ = p_;
      scratch_.flags.hardwareRunning = false;
      scratchMade_ = true;
    }
    return scratch_;
  }

  Platform& p_;
  MotionState& m_;
  KinematicsHost& host_;
  LimitsInUse limits_;
  double dt_, boardDt_;
  long long clockUs_;
  double change_ = 0.0, reach_ = 0.0;
  double fromDeg_[6];
  double fromRaw_[6];
  double previous_[6];
  PlatformPose poseStep_;
  Platform scratch_;
  bool scratchMade_ = false;
};

// Names limits outside their ranges on the status line, once for each
// pair of values.
void NameLimitsOutside(Platform& p, KinematicsHost& host) {
  MotionState& m = p.motion;
  const PlatformSettings& s = p.settings;
  if (m.namedSpeed == s.Servo_Speed_Limit && m.namedAccel == s.Servo_Accel_Limit)
    return;
  const std::string text = LimitRangeText(s);
  if (text.empty())
    return;
  m.namedSpeed = s.Servo_Speed_Limit;
  m.namedAccel = s.Servo_Accel_Limit;
  host.SetStatus(text.c_str());
}

} // namespace

void AnglesAtBoard(const double (&servoAngle)[6], const PlatformSettings& s, double (&board)[6]) {
  for (int i = 0; i < 6; ++i)
    board[i] =
        AngleAtBoard(servoAngle[i], s.servoCentre[i], s.servoPositiveEnd[i], s.servoNegativeEnd[i]);
}

void NoteFrameAtBoard(Platform& p, const double (&servoAngle)[6], const PlatformSettings& s,
                      long long nowUs) {
  AnglesAtBoard(servoAngle, s, p.motion.sentAngle);
  p.motion.sentUs = nowUs;
  ++p.motion.sentFrames;
  p.motion.boardKnown = true;
}

LimitedMove MoveTowardTarget(Platform& p, const PlatformPose& hostTarget, KinematicsHost& host,
                             long long nowUs) {
  LimitedMove move;
  MotionState& m = p.motion;
  NameLimitsOutside(p, host);
  TakeInOtherFrames(p);
  LimitedTick tick(p, host, MotionLimitsInUse(p.settings), TimeOfTick(m, nowUs), nowUs);
  // At rest on the way's end: the rest pose of a start or a detour is
  // behind, the host's pose is next.
  if ((m.restFirst || m.viaRest) && !PoseMoved(RestPose(), tick.From()) && !tick.Turning())
    m.restFirst = m.viaRest = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const PlatformPose target = m.restFirst || m.viaRest ? RestPose() : hostTarget;
    move = LimitedMove();
    p.pose = target;
    if (!PoseMoved(target, tick.From()) && !tick.Turning()) {
      // There. A step that did not go out is taken back: the board holds
      // the view's pose, and so does the solution.
      if (!PoseMoved(p.acceptedPose, tick.From()))
        return move;
      move.solved = true;
      move.accepted = tick.Solve(tick.From());
      return move;
    }
    double toRad[6], toDeg[6];
    ++move.angleSolves;
    const bool reachable = ArmAnglesForPose(p, target, toRad);
    PlatformPose pose;
    if (reachable) {
      AnglesAtBoard(toRad, p.settings, toDeg);
      ToDegrees(toDeg, toDeg);
      const PlatformPose planned = tick.Planned(target, toDeg, move);
      pose = tick.NearestSafe(planned, tick.Braking(move), target, move);
    } else {
      // The host's pose is out of reach: the arms brake on the way they went.
      pose = tick.Braking(move);
      move.limited = true;
      move.bound = MotionBound::Accel;
    }
    if (PoseMoved(pose, tick.From()) || tick.Turning()) {
      move.solved = true;
      move.accepted = tick.Solve(pose);
      // The full solve refused what the checks passed (a crossing latched
      // meanwhile): the braking step, checked the tick before, is tried.
      if (!move.accepted)
        move.accepted = tick.Solve(tick.Braking(move));
      if (!reachable)
        tick.TargetPasses(target, true); // the status says why the platform stops
      else if (move.accepted && move.limited)
        host.SetStatus(LimitedStatusText(move.bound));
      return move;
    }
    // Standing, and no step on the straight way is safe. A host pose that
    // passes on its own is reached through rest; one that does not is
    // refused as without limits, the platform holding where it stands.
    if (tick.TargetBeyondAnEnd(target))
      break;
    if (!tick.TargetPasses(target, false)) {
      move.solved = true;
      move.accepted = false;
      move.limited = false;
      tick.TargetPasses(target, true);
      return move;
    }
    if (m.viaRest || m.restFirst || !PoseMoved(RestPose(), tick.From()))
      break;
    m.viaRest = true;
  }
  // Held where it stands: nothing safe to do this tick.
  move = LimitedMove();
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
