#include "preview/preview_keys.h"

namespace tavo {

namespace {

enum ViewField { kAzimuth, kElevation, kDistance, kHeight };

struct ViewKey {
  int key;
  ViewField field;
  double step;
  bool once; // keypad keys act once per press
};

// In the order they are tested.
constexpr ViewKey kViewKeys[] = {
    {kKeyLeft, kAzimuth, -0.005, false}, {kKeyRight, kAzimuth, 0.005, false},
    {kKeyUp, kElevation, 0.005, false},  {kKeyDown, kElevation, -0.005, false},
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
  default:
    return view.viewHeight;
  }
}

} // namespace

bool ApplyViewKeys(std::atomic<bool> (&keyDown)[kKeyCount], PreviewView& view) {
  bool changed = false;
  for (const ViewKey& k : kViewKeys) {
    if (!keyDown[k.key].load())
      continue;
    float& value = Field(view, k.field);
    value = static_cast<float>(static_cast<double>(value) + k.step);
    if (k.once)
      keyDown[k.key].store(false);
    changed = true;
  }
  return changed;
}

} // namespace tavo
