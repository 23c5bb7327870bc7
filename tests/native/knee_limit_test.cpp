// The knee-cap test in cosines against the verdict it stands for, the knee-cap
// angle in degrees against the limit, on cosines right at each limit's
// cosine and far from it, for limits inside and outside 0 to 180 degrees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "kinematics/solve.h"
#include "tests/common/varied_poses.h"

namespace tavo {
namespace {

// The knee-cap refusal as a verdict on the angle in degrees.
bool BeyondInDegrees(double kneeCosine, int16_t limit) {
  return std::fabs(std::acos(kneeCosine) * 180 / kPi) > static_cast<double>(limit);
}

TEST(KneeLimit, SameVerdictAsTheAngleInDegrees) {
  std::mt19937_64 rng(9);
  long compared = 0, refused = 0;
  for (int16_t limit :
       {int16_t{-90}, int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{33}, int16_t{45}, int16_t{80},
        int16_t{90}, int16_t{120}, int16_t{179}, int16_t{180}, int16_t{200}}) {
    const KneeLimit k = KneeLimitOf(limit);
    const double atLimit = std::cos(limit * kPi / 180);
    auto check = [&](double cosine) {
      ++compared;
      refused += BeyondInDegrees(cosine, limit);
      ASSERT_EQ(KneeBeyondLimit(cosine, k), BeyondInDegrees(cosine, limit))
          << "limit " << limit << ", cosine " << cosine;
    };
    // Every double within a few hundred steps of the limit's cosine.
    double up = atLimit, down = atLimit;
    for (int step = 0; step < 300; ++step) {
      check(up);
      check(down);
      up = std::nextafter(up, 2.0);
      down = std::nextafter(down, -2.0);
    }
    for (int n = 0; n < 20000; ++n)
      check(testing::UnitDraw(rng) * 2 - 1);
    for (double cosine :
         {-1.0, 1.0, 0.0, -0.0, std::nextafter(1.0, 2.0), std::numeric_limits<double>::quiet_NaN()})
      check(cosine);
  }
  EXPECT_GT(refused, compared / 4);
  EXPECT_LT(refused, compared * 3 / 4);
}

} // namespace
} // namespace tavo
