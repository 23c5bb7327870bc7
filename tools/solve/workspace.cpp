/*
 * Finds how far a platform can move from rest by solving trial poses and sorting the reason for
 * each refusal. A trial goes through SolveReached, which turns down an unsolved pose and also a
 * solved one that leaves a servo command at the end of its range. StatusHost stands in as host and
 * gathers the status texts, from which RefusalOfStatus derives the reasons. The scans judge each
 * pose separately from a fresh copy of rest, while the axis walks carry the solved state from step
 * to step, so that the step check takes part.
 */
#include "tools/solve/workspace.h"

#include <cmath>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "controller/servo_frame.h"
#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"

namespace tavo {
namespace {

using SteadyClock = std::chrono::steady_clock;

const SteadyClock::time_point kProcessStart = SteadyClock::now();

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// One pose judged on its own from rest, in scratch.
Refusal JudgePose(const Platform& rest, const PlatformPose& pose, Platform& scratch,
                  StatusHost& host) {
  // Copying rest over scratch drops whatever the previous pose left there, so the verdict does not
  // depend on the order of scanning. The step check is bypassed because a scanned pose may lie far
  // from rest in one jump.
  scratch = rest;
  scratch.pose = pose;
  scratch.flags.bypassStepCheck = true;
  // The host is reused from pose to pose and its refusal bits pile up, so they must be cleared
  // before each solve.
  host.ForgetRefusals();
  return SolveReached(scratch, host) ? Refusal::None : host.WeightiestRefusal();
}

} // namespace

void StatusHost::SetStatus(const char* text) {
  status = text;
  // Each kind of refusal sets its own bit, so an earlier reason survives when a later text
  // overwrites status. The enum values serve as bit numbers and must stay below the width of
  // unsigned.
  refusalsSeen |= 1u << static_cast<int>(RefusalOfStatus(status));
}

// Order decides here, not the enum values: if one solve reports both Crossing and KneeCap, KneeCap
// is returned. None is left out, hence the minus one; a new kind needs a place in this list.
const Refusal kRefusalsByWeight[kRefusalKinds - 1] = {
    Refusal::OutOfReach, Refusal::LegLength, Refusal::KneeCap,  Refusal::ServoLimit,
    Refusal::Crossing,   Refusal::Step,      Refusal::ServoEnd, Refusal::Other};

Refusal StatusHost::WeightiestRefusal() const {
  for (Refusal r : kRefusalsByWeight)
    if (refusalsSeen & (1u << static_cast<int>(r)))
      return r;
  return Refusal::None;
}

long StatusHost::Clock() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - kProcessStart)
          .count());
}

const char* const kPoseAxisNames[6] = {"yaw", "pitch", "roll", "sway", "surge", "heave"};
const char* const kPoseAxisUnits[6] = {"deg", "deg", "deg", "cm", "cm", "cm"};

// Matches the literal status texts, so a reworded text falls through to Other. Texts with a
// variable tail are compared by prefix, the fixed ones in full.
Refusal RefusalOfStatus(const std::string& status) {
  if (status == "Processing")
    return Refusal::None;
  if (StartsWith(status, "Excessive KneeCapAngle"))
    return Refusal::KneeCap;
  if (StartsWith(status, "Erreurs dans le calcul"))
    return Refusal::LegLength;
  if (status == "Too Far!")
    return Refusal::Step;
  if (status == "Excessive Servo Angle !")
    return Refusal::ServoLimit;
  if (status == "Out of Reach !")
    return Refusal::OutOfReach;
  if (StartsWith(status, "Crossing detected"))
    return Refusal::Crossing;
  // The text of RangeEndText: "Servo3 at its end (35)", "Servo1, Servo4 at
  // their ends (35, 32730)".
  if (StartsWith(status, "Servo") && (status.find(" at its end (") != std::string::npos ||
                                      status.find(" at their ends (") != std::string::npos))
    return Refusal::ServoEnd;
  return Refusal::Other;
}

const char* RefusalName(Refusal r) {
  switch (r) {
  case Refusal::None:
    return "accepted";
  case Refusal::KneeCap:
    return "knee-cap angle over its limit";
  case Refusal::LegLength:
    return "leg length inconsistent";
  case Refusal::Step:
    return "step too far";
  case Refusal::ServoLimit:
    return "servo angle over its limit";
  case Refusal::OutOfReach:
    return "out of reach";
  case Refusal::Crossing:
    return "legs cross";
  case Refusal::ServoEnd:
    return "accepted, a servo held at its end";
  case Refusal::Other:
    break;
  }
  return "other";
}

bool HeldAtEnd(const Platform& p) {
  const FrameValues frame = BuildFrame(p);
  for (int32_t command : frame.commands)
    if (CommandAtRangeEnd(command))
      return true;
  return false;
}

// The frame is built from the solved platform, so the end check has to follow SolvePose. On a held
// servo the result is false, yet p keeps the solved pose and the host's last status names the
// servos.
bool SolveReached(Platform& p, StatusHost& host) {
  if (!SolvePose(p, host))
    return false;
  if (!HeldAtEnd(p))
    return true;
  host.SetStatus(RangeEndText(BuildFrame(p).commands).c_str());
  return false;
}

bool ReachedFromRest(const Platform& rest, int axis, double value, std::string* status) {
  Platform scratch;
  StatusHost host;
  PlatformPose pose;
  pose[axis] = value;
  const bool reached = JudgePose(rest, pose, scratch, host) == Refusal::None;
  *status = host.status;
  return reached;
}

namespace {

// The fraction of 80 degrees at which a command that starts at centre and
// moves by slope per unit fraction meets an end of the working range.
double FractionToEnd(int32_t centre, double slope) {
  if (CommandAtRangeEnd(centre))
    return 0.0;
  if (slope > 0)
    return (kCommandCap - centre) / slope;
  if (slope < 0)
    return (centre - kCommandFloor) / -slope;
  return HUGE_VAL;
}

} // namespace

ServoEndAngles EndAnglesOfSlot(const PlatformSettings& s, int slot) {
  // As ServoCommandForAngle: centre + f * (positive end - centre) above
  // zero, centre + |f| * (negative end - centre) below, f = degrees / 80.
  const int32_t centre = s.servoCentre[slot];
  ServoEndAngles ends;
  // If the positive end is 1000 above centre and the cap 500 above it, the fraction is 0.5 and the
  // angle 40 degrees. Fractions above 1 are not clipped, so angles past 80 can come out.
  ends.above = 80.0 * FractionToEnd(centre, double(s.servoPositiveEnd[slot] - centre));
  ends.below = -80.0 * FractionToEnd(centre, double(s.servoNegativeEnd[slot] - centre));
  return ends;
}

void StartUpLikeThePanel(Platform& p, KinematicsHost& host) {
  ApplyDesignRatios(p);
  UpdateRunCaption(p, host);
  // A failed solve only sets the status; the sequence goes on, and hardwareRunning ends up false
  // either way.
  if (!SolvePose(p, host))
    host.SetStatus("Reset Platform Position!");
  UnstuckPlatform(p, host);
  if (!p.flags.hardwareRunning)
    OnRunHardware(p, host);
  p.flags.hardwareRunning = false;
}

AxisWalk WalkAxis(const Platform& rest, int axis, double step, int cap, int halvings) {
  AxisWalk walk;
  walk.step = step;
  StatusHost host;
  for (int side = 0; side < 2; ++side) {
    Platform p = rest;
    const double signedStep = side == 0 ? -step : step;
    p.pose = PlatformPose();
    // The first solve brings p to the zero pose without the step check; the second repeats it with
    // the check on, so that the walk starts from a solved state under the same rule as its steps.
    p.flags.bypassStepCheck = true;
    bool accepted = SolveReached(p, host);
    p.flags.bypassStepCheck = false;
    double last = 0.0;
    if (accepted)
      accepted = SolveReached(p, host);
    // The state after the last accepted step: the halving starts there.
    Platform lastState = p;
    for (int n = 0; accepted && n < cap; ++n) {
      last = p.pose[axis];
      if (halvings > 0)
        lastState = p;
      p.pose[axis] += signedStep;
      accepted = SolveReached(p, host);
    }
    walk.refused[side] = !accepted;
    // When the cap ends the walk without a refusal, the last pose tried is itself accepted, and
    // firstRefused then holds that same value; refused tells the two cases apart.
    walk.lastAccepted[side] = accepted ? p.pose[axis] : last;
    walk.firstRefused[side] = p.pose[axis];
    walk.reason[side] = accepted ? "" : host.status;
    walk.reach[side] = walk.lastAccepted[side];
    // With rest itself refused there is no accepted state to halve from, so reach stays 0.
    const bool restRefused = !accepted && p.pose[axis] == 0.0;
    if (accepted || restRefused)
      continue;
    double inside = last;
    double outside = p.pose[axis];
    for (int h = 0; h < halvings; ++h) {
      // Each trial starts from a copy of the last accepted state, so a refused trial leaves no
      // trace and the jump stays below one step. With 12 accepted and 14 refused, 13 is tried
      // first; three halvings narrow the gap from 2 to 0.25.
      Platform trial = lastState;
      trial.pose[axis] = (inside + outside) / 2;
      if (SolveReached(trial, host)) {
        inside = trial.pose[axis];
        lastState = trial;
      } else {
        outside = trial.pose[axis];
      }
    }
    walk.reach[side] = inside;
  }
  return walk;
}

void WalkAllAxes(const Platform& rest, AxisWalk (&walks)[6], int halvings) {
  // The first three axes are angles, walked by 2 degrees; the others are lengths, walked by 1 cm
  // up to 200 cm.
  for (int k = 0; k < 6; ++k)
    walks[k] = k < 3 ? WalkAxis(rest, k, 2.0, kRangeSweepStepCap, halvings)
                     : WalkAxis(rest, k, 1.0, 200, halvings);
}

PitchRollMap ScanPitchRoll(const Platform& rest, double bound, int samples, int threads,
                           ScanCost& cost) {
  PitchRollMap map;
  map.bound = bound;
  map.samples = samples;
  map.cells.assign(static_cast<size_t>(samples) * samples, Refusal::None);
  // No more threads than rows, and at least one even if zero is asked for.
  threads = std::max(1, std::min(threads, samples));
  const SteadyClock::time_point start = SteadyClock::now();
  // Rows dealt out in turn, so that every thread gets its share of the
  // costly and the cheap rows.
  auto scanRows = [&](int first) {
    Platform scratch;
    StatusHost host;
    PlatformPose pose;
    for (int row = first; row < samples; row += threads) {
      pose[kPitch] = map.Pitch(row);
      for (int column = 0; column < samples; ++column) {
        pose[kRoll] = map.Roll(column);
        map.cells[static_cast<size_t>(row) * samples + column] =
            JudgePose(rest, pose, scratch, host);
      }
    }
  };
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t)
    workers.emplace_back(scanRows, t);
  // The calling thread does the first share itself, then joins the rest before map and cost are
  // touched.
  scanRows(0);
  for (std::thread& worker : workers)
    worker.join();
  cost.poses += static_cast<long>(map.cells.size());
  cost.seconds += SecondsSince(start);
  cost.threads = std::max(cost.threads, threads);
  return map;
}

AxisStrip ScanAxis(const Platform& rest, int axis, double bound, int samples, ScanCost& cost) {
  AxisStrip strip;
  strip.axis = axis;
  strip.bound = bound;
  strip.samples = samples;
  const SteadyClock::time_point start = SteadyClock::now();
  Platform scratch;
  StatusHost host;
  PlatformPose pose;
  for (int i = 0; i < samples; ++i) {
    pose[axis] = strip.Value(i);
    strip.cells.push_back(JudgePose(rest, pose, scratch, host));
  }
  cost.poses += samples;
  cost.seconds += SecondsSince(start);
  return strip;
}

// Swings the arm into the horizontal plane through the shaft, keeping its heading and full length:
// from a shaft at the origin, a tip at (3, 0, 4) goes to (5, 0, 0).
Point3 ArmTipLaidFlat(const Point3& shaft, const Point3& tip) {
  const double dx = tip.x - shaft.x, dy = tip.y - shaft.y, dz = tip.z - shaft.z;
  const double flat = std::hypot(dx, dy);
  // A vertical arm has no heading to keep, and dividing by flat would blow up, so the tip is
  // returned unchanged.
  if (flat < 1e-12)
    return tip;
  const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
  return {shaft.x + dx / flat * length, shaft.y + dy / flat * length, shaft.z};
}

} // namespace tavo
