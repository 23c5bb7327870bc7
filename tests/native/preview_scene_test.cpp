// The preview's scene numbers against values worked out by hand, its keys,
// and the hand-over of snapshots between two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "kinematics/geometry.h"
#include "preview/frame_pacing.h"
#include "preview/preview_keys.h"
#include "preview/preview_scene.h"
#include "kinematics/solve.h"
#include "preview/scene_exchange.h"
#include "preview/snapshot_exchange.h"
#include "tests/common/recording_host.h"

namespace tavo {
namespace {

// Most tests fill a SceneSnapshot by hand, or take one from a Platform after its geometry is
// derived, pass it with a PreviewView through ComputeSceneFrame, and compare the returned frame
// with known numbers. The key tests set flags in an array and let ApplyViewKeys change a view for
// a given elapsed time, and the pacing tests drive FramePacer with a simulated clock. The exchange
// tests run a writer thread against a reader and look for mixed or outdated values. The last tests
// join the two ends: SolvePose calls a host that publishes the scene and reads it straight back.
constexpr double kTolerance = 1e-6;

// Marks all legs as uncrossed, so a test that sets one mark sees only that one drawn. A mark at
// height 0 would not do as the empty value: it counts as a real crossing, as the marker test below
// shows.
SceneSnapshot Snapshot() {
  SceneSnapshot s;
  for (Point3& mark : s.crossMark)
    mark.z = kNoCrossing;
  return s;
}

// Colours are compared exactly because the expected values are plain constants, not results of
// arithmetic.
void ExpectRgb(const Rgb& c, float r, float g, float b, const char* what) {
  EXPECT_EQ(c.r, r) << what;
  EXPECT_EQ(c.g, g) << what;
  EXPECT_EQ(c.b, b) << what;
}

// Expected values are in drawing order, so y is the height (the platform's z) and z is the
// platform's y. Coordinates come from divisions and rotations, hence a tolerance where colours
// need none.
void ExpectVertex(const Vertex& v, double x, double y, double z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-5) << what;
  EXPECT_NEAR(v.y, y, 1e-5) << what;
  EXPECT_NEAR(v.z, z, 1e-5) << what;
}

// ---- Camera -----------------------------------------------------------------

struct CameraCase {
  const char* what;
  // Moves the camera back by a tenth of its value: 60 on a distance of 1400 gives a sphere of
  // radius 1406.
  double legLength0;
  float platformHeight;
  PreviewView view;
  // For leg 73.5 the radius is 1407.35, and with elevation 0 the eye's height is 1407.35 * sin 0.6
  // = 794.6496.
  double eye[3];
  // With view height 1 and platform height 45 this is 1 - 45 / 20 = -1.25.
  double targetHeight;
};

TEST(PreviewScene, CameraOnItsSphereLookingAtTheTarget) {
  // eye = R (cos a cos e, sin e, sin a cos e), R = distance + leg / 10,
  // a = azimuth + 0.82, e = elevation + 0.6; target height = view height -
  // Platform_Height / 20.
  const CameraCase cases[] = {
      {"rest, no leg", 0.0, 50.0f, {}, {788.286043470, 790.499462753, 844.816970153}, -2.5},
      {"leg 60 cm", 60.0, 50.0f, {}, {791.664412227, 793.887317593, 848.437614311}, -2.5},
      {"leg 73.5 cm", 73.5, 50.0f, {}, {792.424545198, 794.649584933, 849.252259246}, -2.5},
      {"turned and raised",
       60.0,
       45.0f,
       {-0.5f, 0.25f, 1.0f, 1400.0f},
       {880.830004641, 1056.300249627, 291.897731341},
       -1.25},
      {"closer",
       60.0,
       50.0f,
       {0.0f, 0.0f, 0.0f, 1300.0f},
       {735.358266265, 737.423070254, 788.093545014},
       -2.5},
  };
  for (const CameraCase& c : cases) {
    SceneSnapshot s = Snapshot();
    s.legLength0 = c.legLength0;
    s.platformHeight = c.platformHeight;
    const SceneFrame f = ComputeSceneFrame(s, c.view);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(f.eye[k], c.eye[k], 1e-4) << c.what << " eye " << k;
    EXPECT_EQ(f.target[0], 0.0) << c.what;
    // Exact equality works here because -2.5 and -1.25 have exact binary forms. The next test
    // takes a height that has none.
    EXPECT_EQ(f.target[1], c.targetHeight) << c.what;
    EXPECT_EQ(f.target[2], 0.0) << c.what;
  }
}

TEST(PreviewScene, TargetHeightIsSinglePrecision) {
  // 33.3 cm: 3.33f * 0.5f - 0.1f as floats differs from the double result.
  SceneSnapshot s = Snapshot();
  s.platformHeight = 33.3f;
  PreviewView view;
  view.viewHeight = 0.1f;
  const SceneFrame f = ComputeSceneFrame(s, view);
  // The order matters as much as the type: divide by 10, halve, then subtract, rounding to float
  // at each step. A double anywhere in between can change the last bit, and the comparison below
  // allows no difference.
  const float single = 0.1f - (33.3f / 10.0f) * 0.5f;
  EXPECT_EQ(f.target[1], static_cast<double>(single));
}

// ---- Markers ------------------------------------------------------------------

TEST(PreviewScene, CentreOfGravityMarkerWithTheOffsets) {
  // The drawn centre is (x, z + heave, y + surge) / 10. In the first row the height is (20 + 7) /
  // 10 = 2.7 and the depth (-8 + 0) / 10 = -0.8; in the last the depth is (100 - 10) / 10 = 9.
  struct Case {
    double cog[3];
    float heave, surge;
    double centre[3];
  } cases[] = {
      {{0.0, -8.0, 20.0}, 7.0f, 0.0f, {0.0, 2.7, -0.8}}, // the built-in settings
      {{12.5, 4.0, -3.0}, 0.0f, 2.0f, {1.25, -0.3, 0.6}},
      {{-100.0, 100.0, 0.0}, -5.0f, -10.0f, {-10.0, -0.5, 9.0}},
  };
  for (const Case& c : cases) {
    SceneSnapshot s = Snapshot();
    for (int k = 0; k < 3; ++k)
      s.centerOfGravity[k] = c.cog[k];
    s.heaveOffset = c.heave;
    s.surgeOffset = c.surge;
    const SceneFrame f = ComputeSceneFrame(s, PreviewView());
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(f.centreOfGravity.centre[k], c.centre[k], kTolerance) << k;
    // The size is the same in each case, whatever the position and offsets.
    EXPECT_EQ(f.centreOfGravity.radius, 0.4);
    ExpectRgb(f.centreOfGravity.colour, 1, 1, 0, "yellow");
  }
}

TEST(PreviewScene, CrossingMarkersOnlyWhereALegCrossed) {
  struct Case {
    const char* what;
    // The limit itself means no crossing and anything above it is one, so -1000 draws nothing
    // while -999.9 does.
    double z;
    double sensitivity;
    bool drawn;
    // A twentieth of the sensitivity: 6 gives 0.3 and 10 gives 0.5. In the undrawn case the value
    // is not compared.
    double radius;
  } cases[] = {
      {"no crossing", -1000.0, 6.0, false, 0.0},
      {"just above the no-crossing mark", -999.9, 6.0, true, 0.3},
      {"a crossing at rest height", 0.0, 6.0, true, 0.3},
      {"a crossing below", -42.0, 10.0, true, 0.5},
      {"smallest sensitivity", 5.0, 1.0, true, 0.05},
  };
  for (const Case& c : cases) {
    SceneSnapshot s = Snapshot();
    s.crossingSensitivity = c.sensitivity;
    // Only slot 4 is marked and the other five keep the empty mark, so a marker drawn for the
    // wrong leg fails the loop below.
    s.crossMark[4] = {12.0, -34.0, c.z};
    const SceneFrame f = ComputeSceneFrame(s, PreviewView());
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(f.crossed[i], i == 4 && c.drawn) << c.what << " slot " << i;
    if (!c.drawn)
      continue;
    const SceneSphere& m = f.crossing[4];
    EXPECT_NEAR(m.centre[0], 1.2, kTolerance) << c.what;
    EXPECT_NEAR(m.centre[1], c.z / 10, kTolerance) << c.what;
    EXPECT_NEAR(m.centre[2], -3.4, kTolerance) << c.what;
    EXPECT_NEAR(m.radius, c.radius, kTolerance) << c.what;
    ExpectRgb(m.colour, 1, 0, 0, c.what);
  }
}

// ---- Lines and plate ----------------------------------------------------------

TEST(PreviewScene, AxisCrossPlateAndLegsInGlUnitsWithTheAxisSwap) {
  SceneSnapshot s = Snapshot();
  // The coordinates change with i so that swapped slots show up. Slot 3 has its shaft at (30, -20,
  // -50), drawn at (3, -5, -2), and its arm tip at (46, -20, -47), drawn at (4.6, -4.7, -2).
  for (int i = 0; i < 6; ++i) {
    s.baseAnchor[i] = {10.0 * i, -20.0, -50.0};
    s.armTip[i] = {10.0 * i + 16.0, -20.0, -50.0 + i};
    s.anchorPos[i] = {-5.0 * i, 30.0, 2.0 * i};
  }
  const SceneFrame f = ComputeSceneFrame(s, PreviewView());

  // The three strokes end in the same point (-10, 3, 0) and each is 3 units long, one along each
  // drawing axis. None of the anchors set above enters these numbers.
  struct Strip {
    float from[3], to[3], rgb[3];
  } cross[3] = {{{-7, 3, 0}, {-10, 3, 0}, {1, 1, 0}},
                {{-10, 6, 0}, {-10, 3, 0}, {0, 1, 1}},
                {{-10, 3, 3}, {-10, 3, 0}, {1, 0, 1}}};
  for (int k = 0; k < 3; ++k) {
    const SceneStrip& strip = f.axisCross[k];
    // This must stop the test on failure, since the vertices and colours read next are meaningful
    // only if the strip holds two points.
    ASSERT_EQ(strip.count, 2);
    ExpectVertex(strip.vertex[0], cross[k].from[0], cross[k].from[1], cross[k].from[2], "from");
    ExpectVertex(strip.vertex[1], cross[k].to[0], cross[k].to[1], cross[k].to[2], "to");
    for (int v = 0; v < 2; ++v)
      ExpectRgb(strip.colour[v], cross[k].rgb[0], cross[k].rgb[1], cross[k].rgb[2], "cross");
  }

  ExpectRgb(f.plateColour, 0.1f, 0, 1, "plate");
  for (int i = 0; i < 6; ++i) {
    // Platform (x, y, z) in cm is drawn at (x / 10, z / 10, y / 10).
    ExpectVertex(f.plate[i], -0.5 * i, 0.2 * i, 3.0, "plate corner");
    const SceneStrip& leg = f.leg[i];
    // A leg is one strip from shaft to arm tip to platform joint. The arm has the same white at
    // both ends, and only the rod's far end differs in colour.
    ASSERT_EQ(leg.count, 3);
    ExpectVertex(leg.vertex[0], 1.0 * i, -5.0, -2.0, "shaft");
    ExpectVertex(leg.vertex[1], 1.0 * i + 1.6, -5.0 + 0.1 * i, -2.0, "arm tip");
    ExpectVertex(leg.vertex[2], -0.5 * i, 0.2 * i, 3.0, "platform joint");
    ExpectRgb(leg.colour[0], 1, 1, 1, "arm white");
    ExpectRgb(leg.colour[1], 1, 1, 1, "arm white");
    ExpectRgb(leg.colour[2], 0.5f, 0.5f, 1, "rod end light blue");
  }
}

// ---- Servo cubes ----------------------------------------------------------------

// A shaft at (bx, by) in GL units pointing along theta: the signed sideways
// distance of a GL point from the shaft line, positive to the left.
double Sideways(const Vertex& v, double bx, double by, double theta) {
  // This is the cross product of the shaft direction with the offset from the shaft. The
  // platform's y is found in v.z, so the height v.y plays no part. With the shaft at the origin
  // and theta 0, the point (0.8, -5.8, 2) gives 2.
  return -(v.x - bx) * std::sin(theta) + (v.z - by) * std::cos(theta);
}
// The matching dot product: how far the point lies along the shaft direction, 0.8 for that same
// point.
double Along(const Vertex& v, double bx, double by, double theta) {
  return (v.x - bx) * std::cos(theta) + (v.z - by) * std::sin(theta);
}

TEST(PreviewScene, CubeCornersWorkedByHand) {
  // Shaft at (0, 0, -50) cm, theta 0. Slot 0 (sign -1), flag clear: corner 0
  // has p 0.8, side distance d -2, r -0.8: x = 0.8, y = (-1)(-2) = 2,
  // z = -5.8, drawn at (0.8, -5.8, 2). Corner 6: p -0.8, d -0.5, r 0.8.
  // Theta pi/2 turns the box: x = -(sign)(d), y = p.
  struct Case {
    const char* what;
    // The parity of the slot sets the sign of the side: -1 for even slots, +1 for odd ones. Slot 1
    // therefore has its corners at -2 and -0.5 where slot 0 has them at 2 and 0.5.
    int slot;
    double theta;
    // The flag negates the sign of the slot. Slot 5 flipped gets -1, the sign of slot 2 unflipped,
    // so those two rows expect the same corners.
    bool flipped;
    double corner0[3];
    double corner6[3];
  } cases[] = {
      {"slot 0", 0, 0.0, false, {0.8, -5.8, 2.0}, {-0.8, -4.2, 0.5}},
      {"slot 0 flipped", 0, 0.0, true, {0.8, -5.8, -2.0}, {-0.8, -4.2, -0.5}},
      {"slot 1", 1, 0.0, false, {0.8, -5.8, -2.0}, {-0.8, -4.2, -0.5}},
      {"slot 1 flipped", 1, 0.0, true, {0.8, -5.8, 2.0}, {-0.8, -4.2, 0.5}},
      {"slot 2 at pi/2", 2, M_PI / 2, false, {-2.0, -5.8, 0.8}, {-0.5, -4.2, -0.8}},
      {"slot 5 at pi/2 flipped", 5, M_PI / 2, true, {-2.0, -5.8, 0.8}, {-0.5, -4.2, -0.8}},
  };
  for (const Case& c : cases) {
    SceneSnapshot s = Snapshot();
    s.baseAnchor[c.slot] = {0.0, 0.0, -50.0};
    s.servoOrientation[c.slot] = c.theta;
    s.useInverseCubePosition = c.flipped;
    const ServoCube& cube = ComputeSceneFrame(s, PreviewView()).cube[c.slot];
    ExpectVertex(cube.corner[0], c.corner0[0], c.corner0[1], c.corner0[2], c.what);
    ExpectVertex(cube.corner[6], c.corner6[0], c.corner6[1], c.corner6[2], c.what);
  }
}

TEST(PreviewScene, TheFlipMirrorsEveryCubeAcrossItsShaftLine) {
  // A derived platform gives each slot its own shaft position and angle, so the mirror is tested
  // away from the simple angles of the hand-worked cases.
  Platform p;
  DeriveGeometry(p);
  ApplyDesignRatios(p);
  const SceneSnapshot plain = TakeSceneSnapshot(p);
  // The two snapshots differ in the flag alone, so any difference between the frames comes from
  // it.
  SceneSnapshot flipped = plain;
  flipped.useInverseCubePosition = true;
  const SceneFrame a = ComputeSceneFrame(plain, PreviewView());
  const SceneFrame b = ComputeSceneFrame(flipped, PreviewView());
  for (int i = 0; i < 6; ++i) {
    const double bx = plain.baseAnchor[i].x / 10;
    const double by = plain.baseAnchor[i].y / 10;
    const double theta = plain.servoOrientation[i];
    // Unflipped, even slots sit left of their arm direction, odd slots right.
    const double side = i % 2 == 0 ? 1.0 : -1.0;
    for (int j = 0; j < 8; ++j) {
      const Vertex& u = a.cube[i].corner[j];
      const Vertex& v = b.cube[i].corner[j];
      // Corners 0 to 3 form the face 2 units from the shaft line and corners 4 to 7 the one at
      // 0.5, so the whole box lies on one side of the line.
      const double d = j < 4 ? 2.0 : 0.5;
      EXPECT_NEAR(Sideways(u, bx, by, theta), side * d, 1e-5) << i << "/" << j;
      EXPECT_NEAR(Sideways(v, bx, by, theta), -side * d, 1e-5) << i << "/" << j;
      // The distance along the shaft must stay the same: a half turn about the shaft point would
      // also change sides, but would reverse this value.
      EXPECT_NEAR(Along(u, bx, by, theta), Along(v, bx, by, theta), 1e-5) << i << "/" << j;
      EXPECT_EQ(u.y, v.y) << i << "/" << j;
      // Corners 1, 2, 5 and 6 are the upper ones. With a shaft at height -50 they are drawn at -5
      // + 0.8 = -4.2, the others at -5.8.
      EXPECT_NEAR(u.y, plain.baseAnchor[i].z / 10 + (j % 4 == 1 || j % 4 == 2 ? 0.8 : -0.8), 1e-5);
    }
  }
}

TEST(PreviewScene, FaceColoursMarkSlotsZeroTwoAndThree) {
  const SceneFrame f = ComputeSceneFrame(Snapshot(), PreviewView());
  const float orange[3] = {1, 0.5f, 0}, red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
  // Indexed by slot: the outer side, the face 2 units from the shaft line, is red on slot 0 alone.
  const float* outer[6] = {red, orange, orange, orange, orange, orange};
  // Slots 2 and 3 are told apart by their tops, red and orange, where the other slots have green.
  const float* top[6] = {green, green, red, orange, green, green};
  for (int i = 0; i < 6; ++i) {
    const ServoCube& c = f.cube[i];
    ExpectRgb(c.faceColour[0], outer[i][0], outer[i][1], outer[i][2], "outer side");
    ExpectRgb(c.faceColour[1], 1, 0, 0, "inner side");
    ExpectRgb(c.faceColour[2], 1, 1, 0, "end +0.8");
    ExpectRgb(c.faceColour[3], 0, 0, 1, "bottom");
    ExpectRgb(c.faceColour[4], 1, 0, 1, "end -0.8");
    ExpectRgb(c.faceColour[5], top[i][0], top[i][1], top[i][2], "top");
  }
  // The faces and their corners: each face lies in one plane of the box.
  const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                           {0, 3, 7, 4}, {3, 7, 6, 2}, {1, 2, 6, 5}};
  // The colours above are checked by face index, so they belong to the right sides only while this
  // table keeps its order. Face 5 is the top because corners 1, 2, 6 and 5 are the upper ones.
  for (int k = 0; k < 6; ++k)
    for (int v = 0; v < 4; ++v)
      EXPECT_EQ(kCubeFaceCorners[k][v], faces[k][v]);
}

TEST(PreviewScene, SnapshotCopiesWhatTheSceneReads) {
  Platform p;
  DeriveGeometry(p);
  ApplyDesignRatios(p);
  p.solution.legLength[0] = 61.5;
  p.settings.heaveOffset = 3.5f;
  p.settings.surgeOffset = -1.5f;
  p.settings.Crossing_Sensitivity = 9.0;
  p.settings.UseInverseCubePosition = true;
  p.geometry.crossMark[3] = {1.0, 2.0, 3.0};
  const SceneSnapshot s = TakeSceneSnapshot(p);
  EXPECT_EQ(s.legLength0, 61.5);
  EXPECT_EQ(s.platformHeight, 50.0f);
  EXPECT_EQ(s.centerOfGravity[1], -8.0);
  EXPECT_EQ(s.heaveOffset, 3.5f);
  EXPECT_EQ(s.surgeOffset, -1.5f);
  EXPECT_EQ(s.crossingSensitivity, 9.0);
  EXPECT_TRUE(s.useInverseCubePosition);
  EXPECT_EQ(s.crossMark[3].z, 3.0);
  // Slot 2 was never given a mark, so it must arrive as uncrossed beside the mark set in slot 3.
  EXPECT_EQ(s.crossMark[2].z, kNoCrossing);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s.baseAnchor[i].x, p.geometry.baseAnchor[i].x);
    EXPECT_EQ(s.anchorPos[i].y, p.geometry.anchorPos[i].y);
    EXPECT_EQ(s.armTip[i].x, p.geometry.armTip[i].x);
    EXPECT_EQ(s.servoOrientation[i], p.settings.servoOrientation[i]);
  }
}

// ---- Keys -----------------------------------------------------------------------

// At the reference rate of 115 passes a second a held arrow turns by the
// old step of 0.005 a pass.
TEST(PreviewKeys, HeldArrowsTurnAtEveryPassKeypadKeysActOnce) {
  struct Case {
    int key;
    int passes;
    PreviewView expected; // azimuth, elevation, height, distance
    // ApplyViewKeys leaves an arrow's flag set but clears a keypad key's after its step. Ten
    // passes with keypad 9 therefore add 0.2 once, not 2.0, while 100 passes with an arrow turn by
    // 100 * 0.005 = 0.5.
    bool staysDown;
  } cases[] = {
      {kKeyLeft, 100, {-0.5f, 0.0f, 0.0f, 1400.0f}, true},
      {kKeyRight, 100, {0.5f, 0.0f, 0.0f, 1400.0f}, true},
      {kKeyUp, 40, {0.0f, 0.2f, 0.0f, 1400.0f}, true},
      {kKeyDown, 40, {0.0f, -0.2f, 0.0f, 1400.0f}, true},
      {kKeyPad5, 10, {0.0f, -0.02f, 0.0f, 1400.0f}, false},
      {kKeyPad9, 10, {0.0f, 0.0f, 0.0f, 1400.2f}, false},
      {kKeyPad7, 10, {0.0f, 0.0f, 0.0f, 1399.8f}, false},
      {kKeyPad3, 10, {0.0f, 0.0f, 0.2f, 1400.0f}, false},
      {kKeyPad1, 10, {0.0f, 0.0f, -0.2f, 1400.0f}, false},
  };
  for (const Case& c : cases) {
    std::atomic<bool> keys[kKeyCount] = {};
    keys[c.key] = true;
    PreviewView view;
    for (int pass = 0; pass < c.passes; ++pass)
      ApplyViewKeys(keys, view, kReferencePassSeconds);
    EXPECT_NEAR(view.viewAzimuth, c.expected.viewAzimuth, 1e-4) << c.key;
    EXPECT_NEAR(view.viewElevation, c.expected.viewElevation, 1e-4) << c.key;
    EXPECT_NEAR(view.viewHeight, c.expected.viewHeight, 1e-4) << c.key;
    EXPECT_NEAR(view.viewDistance, c.expected.viewDistance, 1e-4) << c.key;
    EXPECT_EQ(keys[c.key].load(), c.staysDown) << c.key;
  }
}

TEST(PreviewKeys, OtherKeysLeaveTheViewAlone) {
  std::atomic<bool> keys[kKeyCount] = {};
  keys[kKeyF1] = true;
  keys['A'] = true;
  PreviewView view;
  // The result tells whether a key changed the view. Flags of keys it does not handle neither
  // count nor get cleared.
  EXPECT_FALSE(ApplyViewKeys(keys, view, kReferencePassSeconds));
  EXPECT_EQ(view.viewAzimuth, 0.0f);
  EXPECT_EQ(view.viewDistance, 1400.0f);
  EXPECT_TRUE(keys[kKeyF1].load()) << "F1 belongs to the window's loop";
}

TEST(PreviewKeys, EachStepIsDoubleArithmeticStoredAsFloat) {
  std::atomic<bool> keys[kKeyCount] = {};
  keys[kKeyPad9] = true;
  PreviewView view;
  EXPECT_TRUE(ApplyViewKeys(keys, view, kReferencePassSeconds));
  // The sum is formed in double and rounded once on storing, and the exact comparison holds the
  // code to that.
  EXPECT_EQ(view.viewDistance, static_cast<float>(1400.0 + 0.2));
  keys[kKeyLeft] = true;
  EXPECT_TRUE(ApplyViewKeys(keys, view, 0.01));
  EXPECT_EQ(view.viewAzimuth, static_cast<float>(0.0 - kArrowTurnPerSecond * 0.01));
}

TEST(PreviewKeys, HeldArrowsTurnAsFastPerSecondAtAnyFrameRate) {
  EXPECT_NEAR(kArrowTurnPerSecond, 0.575, 1e-12) << "0.005 rad a pass at 115 passes a second";
  // Two seconds held, at the old loop's rate, the paced rate, a slow
  // machine's and a fast one's.
  for (int passesPerSecond : {115, 60, 24, 240}) {
    // Two arrows are held together to show that both angles advance in the same pass. At 24 passes
    // a second each pass turns by 0.575 / 24, about 0.024, and 48 passes give 1.15.
    std::atomic<bool> keys[kKeyCount] = {};
    keys[kKeyRight] = true;
    keys[kKeyUp] = true;
    PreviewView view;
    for (int pass = 0; pass < 2 * passesPerSecond; ++pass)
      ApplyViewKeys(keys, view, 1.0 / passesPerSecond);
    EXPECT_NEAR(view.viewAzimuth, 2 * 0.575, 1e-4) << passesPerSecond;
    EXPECT_NEAR(view.viewElevation, 2 * 0.575, 1e-4) << passesPerSecond;
  }
}

TEST(PreviewKeys, ALongGapOrABackwardClockMovesTheViewNoFurther) {
  // Elapsed time counts for at most 0.1 s and at least 0: a gap of 5 s turns by 0.575 * 0.1 =
  // 0.0575, and a clock that went back by 1 s turns nothing.
  const struct {
    double elapsed;
    double turned;
  } cases[] = {{0.1, 0.0575}, {5.0, 0.0575}, {0.0, 0.0}, {-1.0, 0.0}};
  for (const auto& c : cases) {
    std::atomic<bool> keys[kKeyCount] = {};
    keys[kKeyDown] = true;
    PreviewView view;
    ApplyViewKeys(keys, view, c.elapsed);
    EXPECT_NEAR(view.viewElevation, -c.turned, 1e-6) << c.elapsed;
  }
}

TEST(PreviewKeys, ReleasingAllKeysStopsEveryTurn) {
  std::atomic<bool> keys[kKeyCount] = {};
  for (int key : {int(kKeyLeft), int(kKeyUp), int(kKeyPad9), int(kKeyF1), int('A'), 255})
    keys[key] = true;
  ReleaseAllKeys(keys);
  // Looks at the whole array, including F1 and 'A', which ApplyViewKeys would have left set.
  for (const std::atomic<bool>& key : keys)
    EXPECT_FALSE(key.load());
  PreviewView view;
  EXPECT_FALSE(ApplyViewKeys(keys, view, 1.0));
  EXPECT_EQ(view.viewAzimuth, 0.0f);
}

// ---- Frame pacing -----------------------------------------------------------------

// Frames a pacer lets through in `seconds` when every wait lasts at least
// what was asked, rounded up to the next tick of a timer of `tick` seconds
// (1 ms, or the 15.6 ms of a Windows timer left at its default), and a frame
// takes `drawing` seconds.
int PacedFrames(double seconds, double tick, double drawing) {
  FramePacer pacer(kFramePeriodSeconds);
  double now = 0;
  pacer.Restart(now);
  int frames = 0;
  while (now < seconds) {
    const double wait = pacer.Wait(now);
    if (wait > 0) {
      // With 15.6 ms ticks, a frame due at about 16.7 ms is drawn only at 31.2 ms. The pacer is
      // then asked again, and it decides whether the frame is due.
      now = std::ceil((now + wait) / tick) * tick;
      continue;
    }
    pacer.Drawn(now);
    ++frames;
    // The clock moves on only after Drawn, so the pacer is told when a frame starts and drawing
    // time comes out of the next wait.
    now += drawing;
  }
  return frames;
}

TEST(FramePacing, AboutSixtyFramesASecondWithFineOrCoarseTimers) {
  const struct {
    double tick, drawing;
  } cases[] = {{0.001, 0.002}, {0.0156, 0.002}, {0.001, 0.012}, {0.0156, 0.012}};
  for (const auto& c : cases) {
    const int frames = PacedFrames(10, c.tick, c.drawing);
    // Late frames must not push back the ones after them. If each period began at the late frame
    // instead, the 15.6 ms timer would give a frame every 31.2 ms, about 320 in ten seconds.
    EXPECT_NEAR(frames, 600, 6) << "tick " << c.tick << ", drawing " << c.drawing;
  }
}

TEST(FramePacing, AFrameLongerThanAPeriodGivesNoBurst) {
  FramePacer pacer(kFramePeriodSeconds);
  pacer.Restart(0);
  EXPECT_EQ(pacer.Wait(0), 0.0) << "the first frame at once";
  pacer.Drawn(0);
  EXPECT_NEAR(pacer.Wait(0.005), kFramePeriodSeconds - 0.005, 1e-12);
  // Drawn 10 ms late: the next one comes 10 ms sooner, on the schedule.
  pacer.Drawn(kFramePeriodSeconds + 0.010);
  EXPECT_NEAR(pacer.Wait(kFramePeriodSeconds + 0.010), kFramePeriodSeconds - 0.010, 1e-12);
  // A stall of a second: the schedule starts again from the late frame.
  pacer.Drawn(1.0);
  EXPECT_NEAR(pacer.Wait(1.0), kFramePeriodSeconds, 1e-12);
  pacer.Restart(2.0);
  EXPECT_EQ(pacer.Wait(2.0), 0.0) << "shown again: a frame at once";
}

// ---- The exchange -----------------------------------------------------------------

// Every field carries the sequence number it was published with, so a torn
// read shows as two different numbers.
struct Stamped {
  uint64_t sequence = 0;
  // Makes the value 648 bytes long, far more than one store can write, so a reader sharing a slot
  // with the writer could catch it half written.
  uint64_t fill[80] = {};
};

Stamped Stamp(uint64_t n) {
  Stamped s;
  s.sequence = n;
  for (uint64_t& v : s.fill)
    v = n;
  return s;
}

TEST(SnapshotExchange, NewestWinsAndStaysUntilTheNextRead) {
  SnapshotExchange<Stamped> exchange;
  EXPECT_EQ(exchange.Newest().sequence, 0u) << "a default value before the first publish";
  exchange.Publish(Stamp(1));
  exchange.Publish(Stamp(2));
  // Nothing is read between the three publishes, so the first two are replaced and not queued.
  exchange.Publish(Stamp(3));
  const Stamped& read = exchange.Newest();
  EXPECT_EQ(read.sequence, 3u);
  EXPECT_EQ(exchange.Newest().sequence, 3u) << "no new publish: the same value";
  exchange.Publish(Stamp(4));
  // This check has to come before the next call of Newest, which is free to move the reader to
  // another slot. A reference is good only until then.
  EXPECT_EQ(read.sequence, 3u) << "the reader's slot is never written";
  EXPECT_EQ(exchange.Newest().sequence, 4u);
}

TEST(SnapshotExchange, ReaderNeverSeesATornValueWhileTheWriterRuns) {
  SnapshotExchange<Stamped> exchange;
  // The writer publishes until the reader has seen this many different
  // values, so both really ran at the same time.
  constexpr uint64_t kValuesSeen = 2000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Relaxed order is enough because the flag only ends the loop and passes no data to the
    // writer.
    for (uint64_t n = 1; !done.load(std::memory_order_relaxed); ++n)
      exchange.Publish(Stamp(n));
  });
  uint64_t last = 0, torn = 0, backwards = 0, seen = 0;
  // Keeps the test from running forever when new values stop arriving; the count after the loop
  // then reports it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (seen < kValuesSeen && std::chrono::steady_clock::now() < deadline) {
    const Stamped& s = exchange.Newest();
    for (uint64_t v : s.fill)
      torn += v != s.sequence;
    backwards += s.sequence < last;
    // Counts changes of value, not reads. Since last starts at 0, the default value seen before
    // the first publish is not counted.
    seen += s.sequence != last;
    last = s.sequence;
  }
  // Must come before the join, because the writer has no other way to end.
  done = true;
  writer.join();
  EXPECT_EQ(seen, kValuesSeen) << "the reader saw too few values within 30 s";
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(backwards, 0u);
}

TEST(SnapshotExchange, SceneSnapshotsTravelWhole) {
  SnapshotExchange<SceneSnapshot> exchange;
  // This writer stops by itself, so no flag is needed. Its last value is replaced by nothing and
  // must reach the reader in the end, however many earlier ones are skipped.
  constexpr int kPublishes = 50000;
  std::thread writer([&] {
    for (int n = 1; n <= kPublishes; ++n) {
      SceneSnapshot s;
      s.legLength0 = n;
      for (int i = 0; i < 6; ++i)
        s.anchorPos[i] = s.armTip[i] = s.crossMark[i] = {1.0 * n, 2.0 * n, 3.0 * n};
      exchange.Publish(s);
    }
  });
  int last = 0, torn = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (last < kPublishes && std::chrono::steady_clock::now() < deadline) {
    const SceneSnapshot& s = exchange.Newest();
    const int n = static_cast<int>(s.legLength0);
    // Publishes count from 1, so a leg length of 0 can only be the default scene, whose points do
    // not follow the n, 2n, 3n pattern.
    if (n == 0)
      continue; // the empty scene before the first publish
    // Each array is checked through a different coordinate. The products are whole numbers up to
    // 150000, exact in double, so plain inequality is right.
    for (int i = 0; i < 6; ++i)
      torn += s.anchorPos[i].x != n || s.armTip[i].y != 2.0 * n || s.crossMark[i].z != 3.0 * n;
    last = n;
  }
  writer.join();
  EXPECT_EQ(last, kPublishes) << "the last publish was not seen within 30 s";
  EXPECT_EQ(torn, 0);
}

// ---- Publishing ---------------------------------------------------------------------

// Publishes the scene as the panel does, and keeps what the preview would
// then draw.
class PublishingHost : public testing::RecordingHost {
public:
  // Keeps a reference, so the platform must outlive the host, and each scene shows the platform as
  // it is when ShowScene runs.
  explicit PublishingHost(const Platform& p) : p_(p) {}
  // The base call keeps the count the tests read as scenes. Publishing and reading happen on one
  // thread, one after the other, so the scene read back is the one just published, and the vector
  // keeps its own copy of it.
  void ShowScene() override {
    RecordingHost::ShowScene();
    PublishScene(p_);
    shown.push_back(NewestScene());
  }
  std::vector<SceneSnapshot> shown;

private:
  const Platform& p_;
};

TEST(ScenePublishing, EverySolveShowsItsSceneAcceptedOrRefused) {
  Platform p;
  DeriveGeometry(p);
  ApplyDesignRatios(p);
  PublishingHost host(p);
  p.flags.bypassStepCheck = true;
  ASSERT_TRUE(SolvePose(p, host));
  // Copied before the refused solve, so the comparison below does not depend on what that solve
  // does to the platform's geometry.
  const Point3 restJoint = p.geometry.anchorPos[0];
  p.pose[kHeave] = 200; // out of reach
  EXPECT_FALSE(SolvePose(p, host));
  ASSERT_EQ(host.scenes, 2);
  // The entries are indexed below, so a missing scene has to stop the test here.
  ASSERT_EQ(host.shown.size(), 2u);
  EXPECT_EQ(host.shown[0].anchorPos[0].z, restJoint.z);
  EXPECT_EQ(host.shown[1].anchorPos[0].z, restJoint.z) << "a refused pose shows the last accepted";
  // The leg length is compared with the platform as it stands after the refused solve, while the
  // joint above is the one from the accepted pose.
  EXPECT_EQ(host.shown[1].legLength0, p.solution.legLength[0]);
}

TEST(ScenePublishing, ARefusedCrossingShowsWhereTheLegsWouldCross) {
  Platform p;
  // Set before the calls below, so that geometry, orientation and ratios are all worked out with
  // this arm length in place.
  p.settings.Servo_Arm_length = 30;
  DeriveGeometry(p);
  ApplyOrientation0Deg(p);
  ApplyDesignRatios(p);
  PublishingHost host(p);
  p.flags.bypassStepCheck = true;
  EXPECT_FALSE(SolvePose(p, host)) << "these arms cross at rest";
  // The refused solve still shows its scene, exactly once.
  ASSERT_EQ(host.shown.size(), 1u);
  int marked = 0;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(host.shown[0].crossMark[i].z, p.geometry.crossMark[i].z) << i;
    marked += host.shown[0].crossMark[i].z != kNoCrossing;
  }
  // Without this the test would also pass if no leg were marked at all, since the loop only
  // compares the scene with the platform.
  EXPECT_GT(marked, 0);
}

} // namespace
} // namespace tavo
