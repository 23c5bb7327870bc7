// CheckCrossing, which skips the pairs that cannot cross, against the plain
// test of all 66 segment pairs with SegmentsCross: the same verdict, the
// same status texts in the same order and the same crossing marks, to the
// bit, on random leg arrangements, on pairs placed right at the sensitivity
// and on points that are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kinematics/solve.h"
#include "tests/common/recording_host.h"
#include "tests/common/varied_poses.h"

namespace tavo {
namespace {

struct Outcome {
  bool crossed;
  std::vector<std::string> statuses;
  Point3 marks[6];
};

// Every pair, in the order of the statuses, with nothing skipped.
Outcome AllPairs(Platform p) {
  PlatformGeometry& g = p.geometry;
  const double sensitivity = p.settings.Crossing_Sensitivity;
  Outcome o{false, {}, {}};
  char text[96];
  for (int i = 0; i < 6; ++i) {
    bool hit = false;
    for (int j = 0; j < 6; ++j) {
      if (j != i && SegmentsCross(g.armTip[i], g.anchorPos[i], g.armTip[j], g.anchorPos[j],
                                  sensitivity, g.crossMark[i])) {
        std::snprintf(text, sizeof text, "Crossing detected between arm %d & %d!", i, j);
        o.statuses.push_back(text);
        hit = o.crossed = true;
      }
    }
    for (int j = 0; j < 6; ++j) {
      if (SegmentsCross(g.armTip[i], g.anchorPos[i], g.anchorPos[j], g.anchorPos[(j + 1) % 6],
                        sensitivity, g.crossMark[i])) {
        std::snprintf(text, sizeof text, "Crossing detected arm %d and the platform!", i);
        o.statuses.push_back(text);
        hit = o.crossed = true;
      }
    }
    if (!hit)
      g.crossMark[i].z = kNoCrossing;
  }
  std::memcpy(o.marks, g.crossMark, sizeof o.marks);
  return o;
}

Outcome Checked(Platform p) {
  testing::RecordingHost host;
  Outcome o{CheckCrossing(p, host), host.statuses, {}};
  std::memcpy(o.marks, p.geometry.crossMark, sizeof o.marks);
  return o;
}

// Compares one arrangement; false (with a failure) when they differ.
bool Same(const Platform& p, const char* what, int n) {
  const Outcome expected = AllPairs(p), actual = Checked(p);
  const bool same = expected.crossed == actual.crossed && expected.statuses == actual.statuses &&
                    std::memcmp(expected.marks, actual.marks, sizeof expected.marks) == 0;
  EXPECT_TRUE(same) << what << " " << n;
  return same;
}

double Draw(std::mt19937_64& rng, double lo, double hi) {
  return lo + (hi - lo) * testing::UnitDraw(rng);
}

// Six joints around a ring near the top and six arm tips below them, each
// moved at random: legs that lean into each other and across the outline.
Platform RandomLegs(std::mt19937_64& rng) {
  Platform p;
  p.settings.Crossing_Sensitivity = Draw(rng, 0, 20);
  for (int i = 0; i < 6; ++i) {
    const double angle = i * kPi / 3 + Draw(rng, -0.6, 0.6);
    const double radius = Draw(rng, 20, 50);
    p.geometry.anchorPos[i] = {radius * std::cos(angle), radius * std::sin(angle),
                               Draw(rng, -5, 15)};
    p.geometry.armTip[i] = {Draw(rng, -60, 60), Draw(rng, -60, 60), Draw(rng, -55, -20)};
    p.geometry.crossMark[i] = {1, 2, 3};
  }
  return p;
}

TEST(CrossingIdentity, RandomArrangements) {
  std::mt19937_64 rng(5);
  int crossed = 0;
  for (int n = 0; n < 20000; ++n) {
    const Platform p = RandomLegs(rng);
    if (!Same(p, "arrangement", n))
      return;
    crossed += AllPairs(p).crossed;
  }
  EXPECT_GT(crossed, 2000) << "the arrangements must cross often enough to compare";
}

// Two legs in the planes x = 0 and x = gap whose side views cross halfway:
// the legs come exactly gap apart there, and their boxes are exactly gap
// apart in x. With the gap a hair below, at or above the sensitivity, at
// several scales, the skipped pairs must be exactly those the test rejects.
TEST(CrossingIdentity, BoxesRightAtTheSensitivity) {
  std::mt19937_64 rng(6);
  int crossed = 0;
  for (int n = 0; n < 4000; ++n) {
    Platform p = RandomLegs(rng);
    const double scale = std::ldexp(1.0, static_cast<int>(rng() % 40) - 10);
    const double sensitivity = Draw(rng, 0.5, 8) * scale;
    p.settings.Crossing_Sensitivity = sensitivity;
    const double gap = sensitivity * (1 + (static_cast<double>(rng() % 7) - 3) * 1e-16);
    p.geometry.armTip[0] = {0, -5 * scale, -20 * scale};
    p.geometry.anchorPos[0] = {0, 5 * scale, 0};
    p.geometry.armTip[1] = {gap, 5 * scale, -20 * scale};
    p.geometry.anchorPos[1] = {gap, -5 * scale, 0};
    if (!Same(p, "gap", n))
      return;
    crossed += AllPairs(p).statuses.size() > 0;
  }
  EXPECT_GT(crossed, 500);
}

// A leg whose top view runs along one of the two edges at its own joint:
// the views of that pair are degenerate, and only rounding decides.
TEST(CrossingIdentity, LegsAlongTheEdgesAtTheirJoint) {
  std::mt19937_64 rng(8);
  for (int n = 0; n < 20000; ++n) {
    Platform p = RandomLegs(rng);
    const int i = static_cast<int>(rng() % 6);
    const int other = (rng() & 1) ? (i + 5) % 6 : (i + 1) % 6;
    const Point3& joint = p.geometry.anchorPos[i];
    const Point3& along = p.geometry.anchorPos[other];
    const double u = Draw(rng, -0.5, 1.5);
    p.geometry.armTip[i] = {joint.x + u * (along.x - joint.x), joint.y + u * (along.y - joint.y),
                            joint.z - Draw(rng, 0, 30)};
    if (!Same(p, "leg along an edge", n))
      return;
  }
}

TEST(CrossingIdentity, PointsThatAreNotFinite) {
  std::mt19937_64 rng(7);
  const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300};
  for (int n = 0; n < 4000; ++n) {
    Platform p = RandomLegs(rng);
    Point3& point = (rng() & 1) ? p.geometry.armTip[rng() % 6] : p.geometry.anchorPos[rng() % 6];
    double* coordinate[] = {&point.x, &point.y, &point.z};
    *coordinate[rng() % 3] = odd[rng() % 4];
    if (rng() % 4 == 0)
      p.settings.Crossing_Sensitivity = odd[rng() % 4];
    if (!Same(p, "odd point", n))
      return;
  }
}

} // namespace
} // namespace tavo
