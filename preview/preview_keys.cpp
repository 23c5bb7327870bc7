/*
 * Turns the key flags into view changes: each pass walks a fixed table, finds the field a pressed
 * key moves, adds a step that is either scaled by time or taken whole, and reports whether a key
 * acted.
 */
#include "preview/preview_keys.h"

#include <algorithm>

namespace tavo {

namespace {

enum ViewField { kAzimuth, kElevation, kDistance, kHeight };

struct ViewKey {
  int key;
  ViewField field;
  double step; // held arrows: the direction, +1 or -1; keypad: the change per press
  bool once;   // keypad keys act once per press
};

// In the order they are tested.
constexpr ViewKey kViewKeys[] = {
    {kKeyLeft, kAzimuth, -1, false},     {kKeyRight, kAzimuth, 1, false},
    {kKeyUp, kElevation, 1, false},      {kKeyDown, kElevation, -1, false},
    {kKeyPad5, kElevation, -0.02, true}, {kKeyPad9, kDistance, 0.2, true},
    {kKeyPad7, kDistance, -0.2, true},   {kKeyPad3, kHeight, 0.2, true},
    {kKeyPad1, kHeight, -0.2, true},
};

float& Field(PreviewView& view, ViewField field) {
  switch (field) {
  case kAzimuth:
    return view.viewAzimuth;
  case kElevation:
    return view.viewElevation;
  case kDistance:
    return view.viewDistance;
  // kHeight lands here, as would a field added to the enum without its own case.
  default:
    return view.viewHeight;
  }
}

} // namespace

bool ApplyViewKeys(std::atomic<bool> (&keyDown)[kKeyCount], PreviewView& view,
                   double elapsedSeconds) {
  // A negative interval counts as zero, so an arrow never turns backwards; after 1/60 s it adds
  // 0.575 / 60, about 0.0096 radians.
  const double held = std::clamp(elapsedSeconds, 0.0, kLongestKeyInterval);
  const double arrowStep = kArrowTurnPerSecond * held;
  bool changed = false;
  for (const ViewKey& k : kViewKeys) {
    if (!keyDown[k.key].load())
      continue;
    float& value = Field(view, k.field);
    const double step = k.once ? k.step : k.step * arrowStep;
    value = static_cast<float>(static_cast<double>(value) + step);
    if (k.once)
      keyDown[k.key].store(false);
    // Set for any key found down, even when the step was zero or opposite arrows cancelled out.
    changed = true;
  }
  return changed;
}

void ReleaseAllKeys(std::atomic<bool> (&keyDown)[kKeyCount]) {
  for (std::atomic<bool>& key : keyDown)
    key.store(false);
}

} // namespace tavo
