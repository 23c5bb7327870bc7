// Coordinated motion of the mixing step: with Servo_Speed_Limit or
// Servo_Accel_Limit on, each tick moves the platform from the board's last
// frame (the last one that went out whole) toward the host's pose along the
// straight line between them, by the largest step that keeps every servo
// arm within the speed limit, changes no arm's speed by more than the
// acceleration limit allows, and still lets the arms stop at the host's
// pose (a trapezoidal profile along the line, planned again every tick).
// A step is taken only when the arms can brake from it to a stop on poses
// that pass every test; a host pose the straight way cannot reach is
// reached through rest. The arms are planned as the board's commands put
// them, an arm held at an end of the command range standing at that end.
#pragma once

#include <string>

#include "kinematics/kinematics_host.h"
#include "kinematics/platform.h"

namespace tavo {

// The mixing cycle and the longest time a tick's step may cover: a late
// tick moves no farther than two cycles' worth. A servo that has had no
// frame for longer than that has reached its last one and stands.
constexpr double kMixCycleSeconds = 0.025;
constexpr double kLongestTickSeconds = 2 * kMixCycleSeconds;

// The valid ranges of the two limits (0 is off). A value outside is named
// on the status line once and the nearest bound is used: a limit too small
// to move by, or too large to mean anything, still holds the platform back
// rather than let it go unlimited.
constexpr double kLowestSpeedLimit = 1.0;      // deg/s
constexpr double kHighestSpeedLimit = 10000.0; // deg/s
constexpr double kLowestAccelLimit = 10.0;     // deg/s^2
constexpr double kHighestAccelLimit = 1000000.0;

// Which limit set a tick's step.
enum class MotionBound { None, Speed, Accel };

bool MotionLimitsOn(const PlatformSettings& s);

// The limits the motion keeps to: the settings' values held within their
// ranges; 0 for one that is off.
struct LimitsInUse {
  double speed = 0.0;
  double accel = 0.0;
  bool outside = false; // a value was outside its range
};
LimitsInUse MotionLimitsInUse(const PlatformSettings& s);
// The status line's text for values outside their ranges: "Servo_Accel_Limit
// 1e-30 is outside 10 to 1000000 deg/s2: 10 in use"; empty when both are
// within them.
std::string LimitRangeText(const PlatformSettings& s);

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

// The arm angles (radians, slot order) at which the board's servos stand
// for a frame of these angles: an arm whose command the frame holds at an
// end of the working range (35 or 32730) stands at that end.
void AnglesAtBoard(const double (&servoAngle)[6], const PlatformSettings& s, double (&board)[6]);

// A frame of these servo angles went out whole at tick clock nowUs
// (microseconds), by whichever path: the motion limits plan their next step
// from it.
void NoteFrameAtBoard(Platform& p, const double (&servoAngle)[6], const PlatformSettings& s,
                      long long nowUs);

// One mixing tick with the limits on, at tick clock nowUs (microseconds):
// plans the step from the board's last frame toward target, checks the
// braking distance beyond it, solves the pose it reaches with every test,
// and takes the step into the board's view once its frame went out (with
// the hardware stopped before any frame, the accepted pose is the view).
LimitedMove MoveTowardTarget(Platform& p, const PlatformPose& target, KinematicsHost& host,
                             long long nowUs);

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
