/*
 * Turns the platform's state into the numbers of one 3D frame, without any drawing calls.
 * TakeSceneSnapshot copies what a frame needs out of the platform, and ComputeSceneFrame later
 * builds a frame from that copy and the camera's view alone. Its helpers each fill their own
 * members of the frame, so they share no state and their order is free. Each place where platform
 * centimetres become GL units divides by 10 and swaps y with z.
 */
#include "preview/preview_scene.h"

#include <cmath>

namespace tavo {

// Each row walks round its face's edge, so neighbouring entries share an edge of the box. The
// winding is not uniform: the first two rows turn the same way although they face opposite
// directions, so back-face culling would drop one of them.
const int kCubeFaceCorners[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                    {0, 3, 7, 4}, {3, 7, 6, 2}, {1, 2, 6, 5}};

namespace {

constexpr Rgb kYellow{1.0f, 1.0f, 0.0f};
constexpr Rgb kCyan{0.0f, 1.0f, 1.0f};
constexpr Rgb kMagenta{1.0f, 0.0f, 1.0f};
constexpr Rgb kRed{1.0f, 0.0f, 0.0f};
constexpr Rgb kOrange{1.0f, 0.5f, 0.0f};
constexpr Rgb kGreen{0.0f, 1.0f, 0.0f};
constexpr Rgb kBlue{0.0f, 0.0f, 1.0f};
constexpr Rgb kWhite{1.0f, 1.0f, 1.0f};
constexpr Rgb kRodEnd{0.5f, 0.5f, 1.0f};
constexpr Rgb kPlate{0.1f, 0.0f, 1.0f};

// The camera circles the scene at this azimuth and elevation (radians)
// when the view parameters are zero.
constexpr double kAzimuthBase = 0.82;
constexpr double kElevationBase = 0.6;

constexpr double kCogRadius = 0.4;

// Servo housing corners: p along the arm direction, q sideways (the side
// distance from the shaft is q - 1), r vertical; GL units.
constexpr double kCubeP[8] = {0.8, 0.8, -0.8, -0.8, 0.8, 0.8, -0.8, -0.8};
constexpr double kCubeQ[8] = {-1, -1, -1, -1, 0.5, 0.5, 0.5, 0.5};
constexpr double kCubeR[8] = {-0.8, 0.8, 0.8, -0.8, -0.8, 0.8, 0.8, -0.8};

// The order must match the rows of kCubeFaceCorners, because these values index faceColour.
enum CubeFace { kOuterSide, kInnerSide, kFrontEnd, kBottom, kBackEnd, kTop };

// Keeps double precision for sphere centres, where GlVertex rounds to single.
void SetGlCentre(SceneSphere& sphere, const Point3& cm) {
  sphere.centre[0] = cm.x / 10;
  sphere.centre[1] = cm.z / 10;
  sphere.centre[2] = cm.y / 10;
}

SceneStrip Strip(Vertex a, Rgb ca, Vertex b, Rgb cb) {
  SceneStrip strip;
  strip.count = 2;
  strip.vertex[0] = a;
  strip.vertex[1] = b;
  strip.colour[0] = ca;
  strip.colour[1] = cb;
  return strip;
}

// The eye lies on a sphere around the GL origin, while the target moves only along the vertical
// axis. With a platform height of 50 and a view height of 0 the target is at -2.5.
void ComputeCamera(const SceneSnapshot& s, const PreviewView& view, SceneFrame& f) {
  const double radius = view.viewDistance + s.legLength0 / 10;
  const double a = view.viewAzimuth + kAzimuthBase;
  const double e = view.viewElevation + kElevationBase;
  f.eye[0] = radius * std::cos(a) * std::cos(e);
  f.eye[1] = radius * std::sin(e);
  f.eye[2] = radius * std::sin(a) * std::cos(e);
  // The target's height is a single-precision value.
  const float targetHeight = view.viewHeight - (s.platformHeight / 10.0f) * 0.5f;
  f.target[0] = 0.0;
  f.target[1] = targetHeight;
  f.target[2] = 0.0;
}

void ComputeCentreOfGravity(const SceneSnapshot& s, SceneFrame& f) {
  SceneSphere& cog = f.centreOfGravity;
  // The offsets are added per axis: heave to the vertical, GL y, and surge to GL z, which carries
  // the platform's y.
  cog.centre[0] = s.centerOfGravity[0] / 10;
  cog.centre[1] = s.heaveOffset / 10.0 + s.centerOfGravity[2] / 10;
  cog.centre[2] = s.surgeOffset / 10.0 + s.centerOfGravity[1] / 10;
  cog.radius = kCogRadius;
  cog.colour = kYellow;
}

// Fixed in the scene, whatever the platform does: three arms of 3 units along GL x, y and z from
// one shared corner.
void ComputeAxisCross(SceneFrame& f) {
  const Vertex origin{-10.0f, 3.0f, 0.0f};
  f.axisCross[0] = Strip({-7.0f, 3.0f, 0.0f}, kYellow, origin, kYellow);
  f.axisCross[1] = Strip({-10.0f, 6.0f, 0.0f}, kCyan, origin, kCyan);
  f.axisCross[2] = Strip({-10.0f, 3.0f, 3.0f}, kMagenta, origin, kMagenta);
}

void ComputeSlot(const SceneSnapshot& s, int i, SceneFrame& f) {
  f.plate[i] = GlVertex(s.anchorPos[i]);
  // kNoCrossing is an exact marker value, so it is compared without a tolerance. An uncrossed slot
  // keeps a default sphere of radius 0, and readers must check crossed first.
  f.crossed[i] = s.crossMark[i].z != kNoCrossing;
  if (f.crossed[i]) {
    SetGlCentre(f.crossing[i], s.crossMark[i]);
    // The marker's diameter equals the crossing sensitivity in GL units.
    f.crossing[i].radius = s.crossingSensitivity / 20;
    f.crossing[i].colour = kRed;
  }
  SceneStrip& leg = f.leg[i];
  leg.count = 3;
  leg.vertex[0] = GlVertex(s.baseAnchor[i]);
  leg.vertex[1] = GlVertex(s.armTip[i]);
  leg.vertex[2] = GlVertex(s.anchorPos[i]);
  leg.colour[0] = kWhite;
  leg.colour[1] = kWhite;
  leg.colour[2] = kRodEnd;
}

void ComputeCube(const SceneSnapshot& s, int i, ServoCube& cube) {
  const double theta = s.servoOrientation[i];
  const double bx = s.baseAnchor[i].x / 10;
  const double by = s.baseAnchor[i].y / 10;
  const double bz = s.baseAnchor[i].z / 10;
  // Even slots and odd slots carry their housings on opposite sides; the
  // flip moves every housing across its shaft.
  double side = (i % 2 == 0) ? -1.0 : 1.0;
  if (s.useInverseCubePosition)
    side = -side;
  const double c = std::cos(theta);
  const double sn = std::sin(theta);
  for (int j = 0; j < 8; ++j) {
    // For slot 0 at angle 0 without the inverse setting, side is -1. Corner 0 has d = -2 and lands
    // at by + 2, corner 4 has d = -0.5 and lands at by + 0.5, so the box stays clear of the shaft.
    // The inverse setting mirrors these to by - 2 and by - 0.5.
    const double d = kCubeQ[j] - 1;
    const double x = bx + kCubeP[j] * c - side * d * sn;
    const double y = by + kCubeP[j] * sn + side * d * c;
    const double z = bz + kCubeR[j];
    cube.corner[j] = {static_cast<float>(x), static_cast<float>(z), static_cast<float>(y)};
  }
  // Special faces mark slot 0 (Servo5), slot 2 (Servo1) and slot 3 (Servo2).
  cube.faceColour[kOuterSide] = i == 0 ? kRed : kOrange;
  cube.faceColour[kInnerSide] = kRed;
  cube.faceColour[kFrontEnd] = kYellow;
  cube.faceColour[kBottom] = kBlue;
  cube.faceColour[kBackEnd] = kMagenta;
  cube.faceColour[kTop] = i == 2 ? kRed : i == 3 ? kOrange : kGreen;
}

} // namespace

SceneSnapshot TakeSceneSnapshot(const Platform& p) {
  SceneSnapshot s;
  s.legLength0 = p.solution.legLength[0];
  s.platformHeight = p.settings.Platform_Height;
  for (int k = 0; k < 3; ++k)
    s.centerOfGravity[k] = p.settings.centerOfGravity[k];
  s.heaveOffset = p.settings.heaveOffset;
  s.surgeOffset = p.settings.surgeOffset;
  // The snapshot's arrays hold six entries, so kSlotCount must not exceed 6.
  for (int i = 0; i < kSlotCount; ++i) {
    s.anchorPos[i] = p.geometry.anchorPos[i];
    s.armTip[i] = p.geometry.armTip[i];
    s.baseAnchor[i] = p.geometry.baseAnchor[i];
    s.crossMark[i] = p.geometry.crossMark[i];
    s.servoOrientation[i] = p.settings.servoOrientation[i];
  }
  s.crossingSensitivity = p.settings.Crossing_Sensitivity;
  s.useInverseCubePosition = p.settings.UseInverseCubePosition;
  return s;
}

// Divides in double and rounds last: (20, 30, 40) cm becomes (2, 4, 3).
Vertex GlVertex(const Point3& cm) {
  return {static_cast<float>(cm.x / 10), static_cast<float>(cm.z / 10),
          static_cast<float>(cm.y / 10)};
}

SceneFrame ComputeSceneFrame(const SceneSnapshot& s, const PreviewView& view) {
  SceneFrame f;
  ComputeCamera(s, view, f);
  ComputeCentreOfGravity(s, f);
  ComputeAxisCross(f);
  f.plateColour = kPlate;
  for (int i = 0; i < kSlotCount; ++i) {
    ComputeSlot(s, i, f);
    ComputeCube(s, i, f.cube[i]);
  }
  return f;
}

} // namespace tavo
