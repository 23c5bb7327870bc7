/*
 * Fills the working anchors from the design tables in the settings, which the scaling functions
 * leave unchanged. DeriveGeometry lays down the unscaled state and ApplyDesignRatios then replaces
 * both anchor sets with scaled ones. The orientation presets change only the settings, so arm tips
 * stay as they were until something recomputes them.
 */
#include "kinematics/geometry.h"

#include <cmath>

namespace tavo {

void DeriveGeometry(Platform& p) {
  const double zb = static_cast<double>(-p.settings.Platform_Height);
  const double a = p.settings.Servo_Arm_length;
  p.axisFullScale = kAxisFullScale;
  PlatformGeometry& g = p.geometry;
  for (int i = 0; i < kSlotCount; ++i) {
    const Point3& base = p.settings.baseTable[i];
    const Point3& joint = p.settings.platformTable[i];
    const double theta = p.settings.servoOrientation[i];
    g.crossMark[i].z = kNoCrossing;
    g.baseAnchor[i] = {base.x, base.y, zb};
    g.platformAnchor[i] = {joint.x, joint.y, 0.0};
    g.anchorPos[i].x = joint.x;
    g.anchorPos[i].y = joint.y;
    // Horizontal arm: the tip lies one arm length from the shaft, at the shaft's own height.
    g.armTip[i] = {base.x + a * std::cos(theta), base.y + a * std::sin(theta), zb};
  }
}

// Starts from the table, not the current anchors, so repeated calls don't compound the ratio.
void ScaleBaseAnchors(Platform& p, double ratio) {
  for (int i = 0; i < kSlotCount; ++i) {
    const Point3& base = p.settings.baseTable[i];
    p.geometry.baseAnchor[i] = {ratio * base.x, ratio * base.y,
                                static_cast<double>(-p.settings.Platform_Height)};
  }
}

void ScalePlatformAnchors(Platform& p, double ratio) {
  for (int i = 0; i < kSlotCount; ++i) {
    const Point3& joint = p.settings.platformTable[i];
    // Takes z from the table too, where DeriveGeometry puts 0.
    p.geometry.platformAnchor[i] = {ratio * joint.x, ratio * joint.y, ratio * joint.z};
  }
}

void SetPlatformHeight(Platform& p, float h) {
  p.settings.Platform_Height = h;
  // Only z changes, so a base ratio already applied survives.
  for (int i = 0; i < kSlotCount; ++i)
    p.geometry.baseAnchor[i].z = static_cast<double>(-h);
}

void ApplyDesignRatios(Platform& p) {
  ScalePlatformAnchors(p, p.settings.Platform_Ratio);
  ScaleBaseAnchors(p, p.settings.Base_Ratio);
}

// Slots 0 and 1, 2 and 3, 4 and 5 point half a turn apart: 60 and -120, 180 and 0, 300 and 120
// degrees.
void ApplyOrientation30Deg(Platform& p) {
  double* o = p.settings.servoOrientation;
  o[0] = kPi / 3;
  o[1] = -2 * kPi / 3;
  o[2] = kPi;
  o[3] = 0.0;
  o[4] = 5 * kPi / 3;
  o[5] = 2 * kPi / 3;
}

void ApplyOrientation0Deg(Platform& p) {
  // Decimal factors, not sixths: every arm lies within 0.12 degrees of the
  // base circle's tangent.
  const double factors[6] = {0.166, -0.5, 0.833, -1.833, -0.5, -1.166};
  for (int i = 0; i < kSlotCount; ++i)
    p.settings.servoOrientation[i] = factors[i] * kPi;
}

} // namespace tavo
