// Platform geometry: the working anchors derived from the design tables.
// Lengths in cm; servo orientations in radians.
#pragma once

#include "kinematics/platform.h"

namespace tavo {

// Rebuilds the working geometry from the unscaled tables (no ratios), with
// horizontal arms. Also fixes axisFullScale.
void DeriveGeometry(Platform& p);
// Base anchors = ratio * table (x, y), z = -Platform_Height.
void ScaleBaseAnchors(Platform& p, double ratio);
// Platform anchors = ratio * table (x, y, z).
void ScalePlatformAnchors(Platform& p, double ratio);
// Stores the height and moves every base anchor to z = -h.
void SetPlatformHeight(Platform& p, float h);
// The panel's start-up scaling: both tables with their ratios.
void ApplyDesignRatios(Platform& p);

// The servo orientation presets "30 Deg." and "0 Deg.".
void ApplyOrientation30Deg(Platform& p);
void ApplyOrientation0Deg(Platform& p);

} // namespace tavo
