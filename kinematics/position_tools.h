// The position tools behind the panel's large buttons. They write the pose
// directly and use the solve's refusals as the edge of the reachable range;
// the long ones pace themselves with the host's clock and sleeps.
#pragma once

#include "kinematics/kinematics_host.h"
#include "kinematics/platform.h"

namespace tavo {

// "Run Hardware" / "Stop Hardware". Starting puts the platform at rest and
// sends the rest pose's frame (with a motion limit on and a frame at the
// board, the mixing ramps there from that frame).
void OnRunHardware(Platform& p, KinematicsHost& host);
// Built-in view, orientations and tables where they sum to (about) zero,
// zero offsets, then a centred platform.
void OnResetPosition(Platform& p, KinematicsHost& host);
// Sweeps every axis over its input limit and back (hardware only).
void OnTestProgram(Platform& p, KinematicsHost& host);
// Searches the heave and surge offsets with the best RangeScore.
void OnOptimise(Platform& p, KinematicsHost& host);

// With the hardware stopped: zero pose, solved without the step test.
void CentrePlatform(Platform& p, KinematicsHost& host);
// Walks every pose value back to zero in small solved steps (10 s at most).
void UnstuckPlatform(Platform& p, KinematicsHost& host);

// Yaw, pitch and roll reach at the current offsets, each in 2-degree steps.
struct AxisRange {
  double lo; // first refused value below zero
  double hi; // first refused value above zero
};
struct RangeReport {
  AxisRange axis[3];
  double score;
};
RangeReport MeasureRange(Platform& p, KinematicsHost& host);
// Width minus asymmetry, summed over yaw, pitch and roll.
double RangeScore(Platform& p, KinematicsHost& host);
// A sweep ends after this many 2-degree steps (a full turn) even when no
// pose is refused; no buildable design gets near it.
constexpr int kRangeSweepStepCap = 180;

// The run caption: "Stop Hardware" while the hardware runs, else by the
// caution rule "Ruin Hardware" or "Run Hardware".
void UpdateRunCaption(const Platform& p, KinematicsHost& host);

} // namespace tavo
