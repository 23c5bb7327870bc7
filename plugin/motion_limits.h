// Coordinated motion of the mixing step: with Servo_Speed_Limit or
// Servo_Accel_Limit on, each tick moves the platform from its last accepted
// pose toward the host's pose along the straight line between them, by the
// largest step that keeps every servo arm within the speed limit, changes no
// arm's speed by more than the acceleration limit allows, and still lets
// the arms stop at the host's pose (a trapezoidal profile along the line,
// planned again every tick).
#pragma once

#include "kinematics/kinematics_host.h"
#include "kinematics/platform.h"

namespace tavo {

// The mixing cycle and the longest time a tick's step may cover: a late
// tick moves no farther than two cycles' worth.
constexpr double kMixCycleSeconds = 0.025;
constexpr double kLongestTickSeconds = 2 * kMixCycleSeconds;

// Which limit set a tick's step.
enum class MotionBound { None, Speed, Accel };

bool MotionLimitsOn(const PlatformSettings& s);

// The largest step (degrees of the arm that turns most) from which the arms
// can still stop within `remaining` degrees when each tick's step may fall
// by at most `change` degrees (the acceleration limit times the tick's time
// squared): steps x, x - change, x - 2 change, ... add up to no more than
// `remaining`. With change 0 or less (no acceleration limit): remaining.
double BrakingStep(double remaining, double change);

// A tick's plan along the line to the target, in arm degrees.
struct LeadStep {
  double step = 0.0; // of the arm that turns most on the line; below 0: away from the target
  // The share of the previous tick's step carried on besides (0 to 1): where
  // no step along the line keeps every arm's change of speed within the
  // limit, the arms go on partly as they went.
  double carry = 0.0;
  MotionBound bound = MotionBound::None;
};

// The step of one tick: chord[i] is arm i's turn (degrees, signed) from the
// last accepted pose to the target, previous[i] its step of the last tick
// scaled to this tick's time (its speed times dt). Every arm moves
// step * chord[i] / max|chord| + carry * previous[i].
LeadStep PlanLeadStep(const double (&chord)[6], const double (&previous)[6], double dt,
                      double speedLimit, double accelLimit);

// What one limited tick did (the mixing notes it for the session record).
struct LimitedMove {
  bool solved = false;
  bool accepted = false;
  bool limited = false;  // the step stopped short of the target
  double fraction = 1.0; // of the way from the accepted pose to the target
  int angleSolves = 0;   // arm-angle evaluations besides the full solve
  MotionBound bound = MotionBound::None;
};

// One mixing tick with the limits on: plans the step toward target, solves
// the pose it reaches with every test, and keeps the arms' speeds for the
// next tick. dt is the host clock's time since the last tick, held within
// 1 ms and kLongestTickSeconds (the first tick counts one cycle).
LimitedMove MoveTowardTarget(Platform& p, const PlatformPose& target, KinematicsHost& host);

// The six servo angles moved straight from where they stand toward a
// target, one frame at a time, by the same profile as the mixing's step:
// the calibration aid's moves to and from its test angle. Each frame turns
// no arm by more than the speed limit times its time and changes no arm's
// speed by more than the acceleration limit times its time; with both
// limits off the first frame is the target.
class ServoRamp {
public:
  // Stands at angles (radians, slot order), at rest.
  void Start(const double (&angles)[6]);
  // One frame of dt seconds toward target (radians); true once the angles
  // are the target's. The target may change between frames: the arms then
  // turn toward the new one from the speeds they have.
  bool Step(const double (&target)[6], double dt, double speedLimit, double accelLimit);
  const double (&Angles() const)[6] { return angle_; }

private:
  double angle_[6] = {};
  double speed_[6] = {}; // degrees a second
};

// A limit as typed in the panel: a number of 0 or more (0 is off), blanks
// around it allowed. False for anything else, value untouched.
bool ParseMotionLimit(const char* text, double& value);

// The status line's text while a limit holds the platform back.
const char* LimitedStatusText(MotionBound bound);

} // namespace tavo
