// The preview's GL side: initial state, projection, and the emission of one
// computed frame as OpenGL 1.1 immediate-mode calls.
#include <windows.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include "preview/preview_scene.h"
#include "preview/scene_exchange.h"
#include "preview/preview_state.h"
#include "preview/preview_window_win32.h"

namespace tavo {

namespace {

// A narrow field of view: from about 1400 units away it shows a region
// about 24 units high.
constexpr double kFieldOfViewDegrees = 1.0;
constexpr double kNearPlane = 500.0;
constexpr double kFarPlane = 1500.0;

void Colour(const Rgb& c) {
  glColor3f(c.r, c.g, c.b);
}

void Emit(const Vertex& v) {
  glVertex3f(v.x, v.y, v.z);
}

// A quadric for each sphere, deleted right after, so none accumulate.
void EmitSphere(const SceneSphere& s) {
  Colour(s.colour);
  glTranslated(s.centre[0], s.centre[1], s.centre[2]);
  if (GLUquadric* quadric = gluNewQuadric()) {
    gluSphere(quadric, s.radius, kSphereSlices, kSphereStacks);
    gluDeleteQuadric(quadric);
  }
  // Undone by translating back; the matrix is not saved.
  glTranslated(-s.centre[0], -s.centre[1], -s.centre[2]);
}

void EmitStrip(const SceneStrip& strip) {
  glBegin(GL_LINE_STRIP);
  for (int k = 0; k < strip.count; ++k) {
    Colour(strip.colour[k]);
    Emit(strip.vertex[k]);
  }
  glEnd();
}

void EmitCube(const ServoCube& cube) {
  glBegin(GL_QUADS);
  for (int face = 0; face < 6; ++face) {
    Colour(cube.faceColour[face]);
    for (int corner : kCubeFaceCorners[face])
      Emit(cube.corner[corner]);
  }
  glEnd();
}

} // namespace

bool InitPreviewGL() {
  glShadeModel(GL_SMOOTH);
  glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  return true;
}

void ResizePreviewScene(int width, int height) {
  if (height == 0)
    height = 1;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  gluPerspective(kFieldOfViewDegrees, aspect, kNearPlane, kFarPlane);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// One frame: camera, centre of gravity, axis cross, plate, crossing markers
// and legs slot by slot, then the servo housings.
void EmitSceneFrame(const SceneFrame& f) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  gluLookAt(f.eye[0], f.eye[1], f.eye[2], f.target[0], f.target[1], f.target[2], 0.0, 1.0, 0.0);
  EmitSphere(f.centreOfGravity);
  // The axis cross takes the line width the legs left set.
  for (const SceneStrip& strip : f.axisCross)
    EmitStrip(strip);
  Colour(f.plateColour);
  glBegin(GL_POLYGON);
  for (const Vertex& corner : f.plate)
    Emit(corner);
  glEnd();
  for (int i = 0; i < kSlotCount; ++i) {
    if (f.crossed[i])
      EmitSphere(f.crossing[i]);
    glLineWidth(kLineWidth);
    EmitStrip(f.leg[i]);
  }
  for (const ServoCube& cube : f.cube)
    EmitCube(cube);
}

bool DrawPreviewScene() {
  const PreviewView view = ThePreviewState().View();
  EmitSceneFrame(ComputeSceneFrame(NewestScene(), view));
  return true;
}

} // namespace tavo
