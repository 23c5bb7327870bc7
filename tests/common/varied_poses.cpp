/*
 * Draws random poses from a seed and sorts them by whether SolvePose accepts them. Each draw is
 * tried as the next step of a walk and, while refusals are still wanted, as a jump from rest, so
 * one pose can land in both sets.
 */
#include "tests/common/varied_poses.h"

#include "kinematics/solve.h"
#include "plugin/axis_mixing.h"

namespace tavo::testing {

void RandomAxisInputs(std::mt19937_64& rng, int32_t (&axisInputs)[6]) {
  constexpr int64_t kFull = static_cast<int64_t>(kAxisFullScale);
  // Counts zero and both signs: with kFull = 2, the remainders 0..4 become -2..2.
  constexpr uint64_t kValues = 2 * static_cast<uint64_t>(kFull) + 1;
  for (int32_t& value : axisInputs)
    value = static_cast<int32_t>(static_cast<int64_t>(rng() % kValues) - kFull);
}

double UnitDraw(std::mt19937_64& rng) {
  // Keeps 53 bits, which a double holds exactly, so the largest result is 1 - 2^-53.
  return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

PlatformPose RandomHostPose(std::mt19937_64& rng, const PlatformSettings& settings) {
  int32_t axisInputs[6];
  RandomAxisInputs(rng, axisInputs);
  return PoseForAxes(settings.inputLimits, axisInputs, kAxisFullScale);
}

VariedPoseSets MakeVariedPoseSets(const Platform& start, uint64_t seed, size_t count) {
  SilentHost host;
  Platform rest = start;
  rest.pose = PlatformPose();
  rest.flags.bypassStepCheck = true;
  const bool restAccepted = SolvePose(rest, host);
  // Must precede the copies of rest below, which inherit the flag.
  rest.flags.bypassStepCheck = false;

  VariedPoseSets sets;
  if (!restAccepted || count == 0)
    return sets;
  std::mt19937_64 rng(seed);
  // The walk is the host's motion: it moves on only with accepted poses, so
  // a refusal (and the crossing latch it may set) does not stay in it.
  Platform walk = rest;
  // The cap ends the search if poses run out, so either set may come back short.
  for (size_t draws = 0; draws < 1000 * count; ++draws) {
    if (sets.accepted.size() == count && sets.refused.size() == count)
      break;
    const PlatformPose pose = RandomHostPose(rng, start.settings);
    Platform trial = walk;
    trial.pose = pose;
    const bool acceptedInWalk = SolvePose(trial, host);
    if (acceptedInWalk && sets.accepted.size() < count) {
      bool closesCycle = true;
      if (sets.accepted.size() + 1 == count) {
        Platform wrap = trial;
        wrap.pose = sets.accepted.front();
        closesCycle = SolvePose(wrap, host);
      }
      // Otherwise the walk stays put and a later draw tries again.
      if (closesCycle) {
        sets.accepted.push_back(pose);
        walk = trial;
      }
    }
    if (sets.refused.size() < count) {
      Platform probe = rest;
      probe.pose = pose;
      if (!SolvePose(probe, host))
        sets.refused.push_back(pose);
    }
  }
  return sets;
}

} // namespace tavo::testing
