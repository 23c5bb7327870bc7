// The preview's keys as a table: which held key moves which view parameter.
// Key codes are the Windows virtual-key codes.
#pragma once

#include <atomic>

#include "preview/preview_state.h"

namespace tavo {

constexpr int kKeyCount = 256;

enum PreviewKey : int {
  kKeyLeft = 0x25,
  kKeyUp = 0x26,
  kKeyRight = 0x27,
  kKeyDown = 0x28,
  kKeyPad1 = 0x61,
  kKeyPad3 = 0x63,
  kKeyPad5 = 0x65,
  kKeyPad7 = 0x67,
  kKeyPad9 = 0x69,
  kKeyF1 = 0x70,
};

// One pass of the view keys over the key table: the held arrow keys turn the
// view at every pass; a keypad key acts once, and its entry is cleared.
// Each change is worked out in double precision and stored as a float.
// True when a key changed the view.
bool ApplyViewKeys(std::atomic<bool> (&keyDown)[kKeyCount], PreviewView& view);

} // namespace tavo
