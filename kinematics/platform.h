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
  double kneeAngle[6] = {0, 0, 0, 0, 0, 0};  // degrees from the platform normal
};

struct PlatformFlags {
  bool hardwareRunning = false;
  bool linked = false;
  bool crossingLatched = false;
  bool bypassStepCheck = false;
  bool optimiseActive = false;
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
  double axisFullScale = 0.0; // set with the first geometry derivation
};

} // namespace tavo
