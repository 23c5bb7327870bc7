// The 3D preview's scene as numbers: a snapshot of what one frame reads, and
// the frame it turns into. No GL here; the Windows side only emits the frame.
//
// GL units: a platform point (x, y, z) in cm, z up, becomes the GL point
// (x / 10, z / 10, y / 10): GL y is up and GL z carries the platform's y.
// Positions are worked out in double precision and rounded to single for
// the vertices.
#pragma once

#include "kinematics/platform.h"
#include "preview/preview_state.h"

namespace tavo {

// What the scene reads of the platform, copied whole by the control thread
// after each solve and each change of what the preview shows.
struct SceneSnapshot {
  double legLength0 = 0.0;                     // cm, slot 0's leg: widens the camera's sphere
  float platformHeight = 50.0;                 // cm
  double centerOfGravity[3] = {0.0, 0.0, 0.0}; // X, Y, Z in cm
  float heaveOffset = 0.0f;                    // cm
  float surgeOffset = 0.0f;                    // cm
  Point3 anchorPos[6];
  Point3 armTip[6];
  Point3 baseAnchor[6];
  // z == kNoCrossing: no crossing on that leg
  Point3 crossMark[6] = {{0, 0, kNoCrossing}, {0, 0, kNoCrossing}, {0, 0, kNoCrossing},
                         {0, 0, kNoCrossing}, {0, 0, kNoCrossing}, {0, 0, kNoCrossing}};
  double crossingSensitivity = 6.0; // cm
  double servoOrientation[6] = {};  // radians
  bool useInverseCubePosition = false;
};

SceneSnapshot TakeSceneSnapshot(const Platform& p);

struct Vertex {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct Rgb {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
};

struct SceneSphere {
  double centre[3] = {0.0, 0.0, 0.0}; // GL units
  double radius = 0.0;                // GL units
  Rgb colour;
};

// A line strip of two or three vertices, each with its own colour.
struct SceneStrip {
  int count = 0;
  Vertex vertex[3];
  Rgb colour[3];
};

// The box of one servo housing: eight corners and six coloured faces.
struct ServoCube {
  Vertex corner[8];
  Rgb faceColour[6];
};

// Corners of each face of a ServoCube, in drawing order: outer side, inner
// side, the end at +0.8 along the arm direction, bottom, the other end, top.
extern const int kCubeFaceCorners[6][4];

constexpr int kSphereSlices = 20;
constexpr int kSphereStacks = 20;
constexpr float kLineWidth = 3.0f;

struct SceneFrame {
  double eye[3] = {0.0, 0.0, 0.0};
  double target[3] = {0.0, 0.0, 0.0};
  SceneSphere centreOfGravity;
  SceneStrip axisCross[3];
  Rgb plateColour;
  Vertex plate[6];
  // Per slot: whether its leg has a crossing marker, and the marker.
  bool crossed[6] = {};
  SceneSphere crossing[6];
  SceneStrip leg[6];
  ServoCube cube[6];
};

// The GL point of a platform point in cm.
Vertex GlVertex(const Point3& cm);

// One frame of the scene for a snapshot seen through a view.
SceneFrame ComputeSceneFrame(const SceneSnapshot& s, const PreviewView& view);

} // namespace tavo
