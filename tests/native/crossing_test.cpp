// The crossing test on constructed segments (cm).
#include <gtest/gtest.h>

#include "kinematics/solve.h"
#include "tests/common/recording_host.h"

namespace tavo {
namespace {

class Crossing : public ::testing::Test {
protected:
  void SetUp() override {
    p.settings.Crossing_Sensitivity = 6;
    for (Point3& mark : p.geometry.crossMark)
      mark = {1, 2, 3};
  }
  // The crossing predicate with the fixture's sensitivity, its crossing point
  // into leg k's mark.
  bool Cross(const Point3& a0, const Point3& a1, const Point3& b0, const Point3& b1, int k) {
    return SegmentsCross(a0, a1, b0, b1, p.settings.Crossing_Sensitivity, p.geometry.crossMark[k]);
  }
  Platform p;
  testing::RecordingHost host;
};

TEST_F(Crossing, TopViewsCrossingWithASmallVerticalGap) {
  // The top views meet at 30 % of both segments, 4 cm apart vertically.
  const Point3 a0{0, 0, 0}, a1{10, 0, 10};
  const Point3 b0{0, 3, 7}, b1{10, -7, 7};
  EXPECT_TRUE(Cross(a0, a1, b0, b1, 4));
  EXPECT_NEAR(p.geometry.crossMark[4].x, 3.0, 1e-12);
  EXPECT_NEAR(p.geometry.crossMark[4].y, 0.0, 1e-12);
  EXPECT_NEAR(p.geometry.crossMark[4].z, 3.0, 1e-12);
}

TEST_F(Crossing, GapAboveTheSensitivityIsNoCrossing) {
  const Point3 a0{0, 0, 0}, a1{10, 0, 10};
  const Point3 b0{0, 3, 10}, b1{10, -7, 10};
  EXPECT_FALSE(Cross(a0, a1, b0, b1, 4));
  EXPECT_EQ(p.geometry.crossMark[4].z, 3.0) << "a miss leaves the mark";
}

TEST_F(Crossing, LastTwentiethOfASegmentNeverCounts) {
  // Top views meet at 96 % of a, 1 cm apart.
  const Point3 a0{0, 0, 0}, a1{10, 0, 10};
  const Point3 b0{6.6, 3, 10.6}, b1{16.6, -7, 10.6};
  EXPECT_FALSE(Cross(a0, a1, b0, b1, 0));
}

TEST_F(Crossing, ParallelTopViewsAreJudgedByTheSideView) {
  const Point3 a0{0, 0, 0}, a1{10, 10, 10};
  const Point3 b0{1, 0, 10}, b1{11, 10, 0};
  EXPECT_TRUE(Cross(a0, a1, b0, b1, 2));
  EXPECT_NEAR(p.geometry.crossMark[2].y, 5.0, 1e-12);
  EXPECT_NEAR(p.geometry.crossMark[2].z, 5.0, 1e-12);
  p.settings.Crossing_Sensitivity = 0.5; // the gap along x is 1
  EXPECT_FALSE(Cross(a0, a1, b0, b1, 2));
}

// A regular hexagon of joints with vertical legs hanging 50 cm below them:
// no view reports anything.
void VerticalLegs(Platform& p) {
  const double xy[6][2] = {{50, 0}, {25, 43.3}, {-25, 43.3}, {-50, 0}, {-25, -43.3}, {25, -43.3}};
  for (int i = 0; i < 6; ++i) {
    p.geometry.anchorPos[i] = {xy[i][0], xy[i][1], 0};
    p.geometry.armTip[i] = {xy[i][0], xy[i][1], -50};
  }
}

TEST_F(Crossing, VerticalLegsCrossNothing) {
  VerticalLegs(p);
  EXPECT_FALSE(CheckCrossing(p, host));
  EXPECT_TRUE(host.statuses.empty());
  for (const Point3& mark : p.geometry.crossMark)
    EXPECT_EQ(mark.z, kNoCrossing);
}

TEST_F(Crossing, LegThroughThePlatformEdge) {
  VerticalLegs(p);
  // Leg 0 slants so that its top view passes the middle of edge 2 (joint 2
  // to joint 3) at 60 % of the leg, 4 cm below the edge.
  p.geometry.armTip[0] = {-168.75, 54.125, -10};
  EXPECT_TRUE(CheckCrossing(p, host));
  EXPECT_EQ(host.statuses, std::vector<std::string>{"Crossing detected arm 0 and the platform!"});
  EXPECT_NEAR(p.geometry.crossMark[0].x, -37.5, 1e-9);
  EXPECT_NEAR(p.geometry.crossMark[0].y, 21.65, 1e-9);
  EXPECT_NEAR(p.geometry.crossMark[0].z, -4.0, 1e-9);
  for (int i = 1; i < 6; ++i)
    EXPECT_EQ(p.geometry.crossMark[i].z, kNoCrossing) << i;
}

TEST_F(Crossing, ZeroSensitivityNeverCrosses) {
  VerticalLegs(p);
  p.geometry.armTip[0] = {-168.75, 54.125, -10};
  p.settings.Crossing_Sensitivity = 0;
  EXPECT_FALSE(CheckCrossing(p, host));
  for (const Point3& mark : p.geometry.crossMark)
    EXPECT_EQ(mark.z, kNoCrossing);
}

TEST_F(Crossing, EveryPairIsExaminedFromBothLegs) {
  VerticalLegs(p);
  // Legs 1 and 2 lean into each other; their top views meet at 7/12 of
  // each, less than 2 cm apart in height.
  p.geometry.armTip[1] = {-35, 53.3, -50};
  p.geometry.armTip[2] = {35, 53.3, -46};
  EXPECT_TRUE(CheckCrossing(p, host));
  EXPECT_TRUE(host.SawStatus("Crossing detected between arm 1 & 2!"));
  EXPECT_TRUE(host.SawStatus("Crossing detected between arm 2 & 1!"));
  EXPECT_NE(p.geometry.crossMark[1].z, kNoCrossing);
  EXPECT_NE(p.geometry.crossMark[2].z, kNoCrossing);
}

} // namespace
} // namespace tavo
