// The plug-in-wide state of the platform: settings, pose, working geometry,
// solution and flags. Plain data; the plug-in holds one instance per process,
// tests and tools make their own.
#pragma once

#include <cstdint>

#include "settings/numeric.h"
#include "settings/platform_settings.h"

namespace tavo {

// Pose slots: yaw, pitch, roll in degrees; sway (x), surge (y), heave (z) in cm.
enum PoseIndex { kYaw, kPitch, kRoll, kSway, kSurge, kHeave };

struct PlatformPose {
  double value[6] = {0, 0, 0, 0, 0, 0};
  double& operator[](int i) { return value[i]; }
  double operator[](int i) const { return value[i]; }
};

// Sum of the six pose values, slot 0 to 5 in order, in double precision.
inline double PoseSum(const PlatformPose& pose) {
  double sum = 0.0;
  for (int i = 0; i < 6; ++i)
    sum += pose[i];
  return sum;
}

// An axis value of +-this is full deflection of a host axis.
constexpr double kAxisFullScale = 2147483646.0;

// A crossMark z of this value means the leg crossed nothing.
constexpr double kNoCrossing = -1000.0;

// Derived working geometry, every point in cm.
struct PlatformGeometry {
  Point3 baseAnchor[6];     // servo shafts, z = -Platform_Height
  Point3 platformAnchor[6]; // platform joints in the platform's own frame
  Point3 anchorPos[6];      // joints where the last accepted pose put them
  Point3 armTip[6];         // knee caps of the last accepted pose
  Point3 crossMark[6];      // last crossing point per leg
};

struct ServoSolution {
  double legLength[6] = {0, 0, 0, 0, 0, 0};  // cm, rest length of each rod
  double servoAngle[6] = {0, 0, 0, 0, 0, 0}; // radians above horizontal
  // Cosine of each knee-cap angle, the angle between the leg and the
  // platform's normal; KneeAngle gives the degrees shown.
  double kneeCosine[6] = {1, 1, 1, 1, 1, 1};
};

// A slot's knee-cap angle in degrees (0 = leg along the platform's normal),
// from the cosine the last solve stored: not a number for a slot that could
// not reach.
double KneeAngle(const ServoSolution& solution, int slot);

// Knee_Cap_limit (degrees) with the cosines around it: a knee-cap angle
// whose cosine is below refuseBelow is beyond the limit by more than a
// millionth of a degree, one whose cosine is above passAbove is within it by
// as much; in between the angle itself decides.
struct KneeLimit {
  int16_t degrees;
  double refuseBelow;
  double passAbove;
};

// What the solve keeps between calls: per slot the arm's direction and the
// rest leg length, with the design values they were computed from. The
// solve compares those values on every call and recomputes on any
// difference, whoever changed them (panel, settings file, tools, presets).
struct SolveCache {
  bool valid = false;
  // The design values the entries below were computed from.
  double servoOrientation[6];
  double armLength;
  Point3 baseAnchor[6];
  Point3 platformAnchor[6];
  // Per slot: cosine and sine of the arm direction, the rest leg length.
  double armCos[6];
  double armSin[6];
  double restLength[6];
  // The knee-cap limit with its cosines.
  bool kneeValid = false;
  KneeLimit kneeLimit;
};

// What the mixing step's motion limits keep between ticks. They plan from
// the board's view: the last frame that went out whole, with the arm angles
// its commands give (an arm held at an end of the command range stands at
// that end), each arm's speed then (degrees per second, signed) and the
// tick clock of that frame. While frames do not go out the view does not
// move on.
struct MotionState {
  bool valid = false;      // the view holds a frame (or, before any, the accepted pose)
  bool boardKnown = false; // a frame has gone out whole since the plug-in started
  double servoAngle[6] = {0, 0, 0, 0, 0, 0}; // radians, slot order
  PlatformPose pose;                         // the pose of that frame
  double speed[6] = {0, 0, 0, 0, 0, 0};
  double poseSpeed[6] = {0, 0, 0, 0, 0, 0}; // of the pose, per second, slot by slot
  bool haveClock = false; // the frame went out on a tick of the limits, at clockUs
  long long clockUs = 0;  // tick clock, microseconds
  bool haveTick = false;  // the limits' last tick, frame or not, was at tickUs
  long long tickUs = 0;
  // Frames that went out, noted by whichever path sent them, and the
  // angles of the last; seenFrames: how many of them the view has taken in.
  unsigned long sentFrames = 0, seenFrames = 0;
  double sentAngle[6] = {0, 0, 0, 0, 0, 0};
  long long sentUs = 0;   // tick clock of the last
  bool restFirst = false; // the hardware started: the platform goes to rest first
  bool viaRest = false;   // the straight way to the host's pose is closed: through rest
  // The limits last named on the status line as out of range (0: none).
  double namedSpeed = 0.0, namedAccel = 0.0;
};

struct PlatformFlags {
  bool hardwareRunning = false;
  bool linked = false;
  bool crossingLatched = false;
  bool bypassStepCheck = false;
  bool optimiseActive = false;
  // The board lacks the frame of the accepted pose (the last one was
  // skipped on a slow line, or the controller was not answering): the
  // mixing sends it again while the pose holds still.
  bool frameOwed = false;
};

struct Platform {
  PlatformSettings settings;
  PlatformPose pose;
  // The pose the last solve was handed, accepted or not: the mixing step
  // solves again only when the host's pose has moved away from it.
  PlatformPose solvedPose;
  PlatformGeometry geometry;
  ServoSolution solution;
  PlatformFlags flags;
  SolveCache solveCache;
  double axisFullScale = 0.0; // set with the first geometry derivation
  // The pose of the last accepted solve, whichever path solved it: the
  // servo angles in solution.servoAngle are this pose's.
  PlatformPose acceptedPose;
  MotionState motion;
};

} // namespace tavo
