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

// A held arrow key turns the view by a fixed angle a second, whatever the
// frame rate. The angle is the old fixed step of 0.005 radians a pass at
// the 115 passes a second that loop ran at (0.575 rad, about 33 degrees, a
// second), so the view turns as it always did on that machine.
constexpr double kArrowStepPerPass = 0.005;         // radians
constexpr double kReferencePassSeconds = 1.0 / 115; // s
constexpr double kArrowTurnPerSecond = kArrowStepPerPass / kReferencePassSeconds;
// A longer gap between two passes (a stalled thread, a moved window) counts
// as this long, so that the view never jumps.
constexpr double kLongestKeyInterval = 0.1; // s

// One pass of the view keys over the key table, elapsedSeconds after the
// previous pass: a held arrow key turns the view by kArrowTurnPerSecond
// times that time; a keypad key acts once, by a fixed step, and its entry is
// cleared. Each change is worked out in double precision and stored as a
// float. True when a key changed the view.
bool ApplyViewKeys(std::atomic<bool> (&keyDown)[kKeyCount], PreviewView& view,
                   double elapsedSeconds);

// Every key up: the window lost the keyboard focus and will see no key-up
// for the keys held now.
void ReleaseAllKeys(std::atomic<bool> (&keyDown)[kKeyCount]);

} // namespace tavo
