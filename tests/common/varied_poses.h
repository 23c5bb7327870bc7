// Seeded sets of varied host poses: random axis values within the host's full
// deflection, turned into poses by the plug-in's own mixing formula at the
// platform's input limits. The draws use the engine's raw output only, so a
// seed gives the same poses with every standard library.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "kinematics/platform.h"

namespace tavo::testing {

// Host axis values, each uniform over -axisFullScale..+axisFullScale.
void RandomAxisInputs(std::mt19937_64& rng, int32_t (&axisInputs)[6]);

// A uniform double in [0, 1).
double UnitDraw(std::mt19937_64& rng);

// The pose the mixing step makes of random axis values at p's input limits.
PlatformPose RandomHostPose(std::mt19937_64& rng, const PlatformSettings& settings);

struct VariedPoseSets {
  // Accepted one after another, in this order, starting from the rest pose,
  // and the first again after the last: a cycle through the set passes the
  // step test everywhere.
  std::vector<PlatformPose> accepted;
  // Refused from the rest pose with the crossing latch clear.
  std::vector<PlatformPose> refused;
};

// Draws host poses for the platform 'start' (geometry prepared, hardware
// stopped) until both sets hold 'count' poses. The rest pose is the zero pose,
// solved without the step test.
VariedPoseSets MakeVariedPoseSets(const Platform& start, uint64_t seed, size_t count);

} // namespace tavo::testing
