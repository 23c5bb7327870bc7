// The frame step's status text: how long it has been since the previous
// servo frame, in milliseconds with one decimal.
#pragma once

#include <cstddef>

namespace tavo {

constexpr size_t kIntervalTextSize = 64;

// "Writing usb port every= %.1lfmS " with the interval, character for
// character as printf writes it (the decimal rounded to nearest on the
// double's exact binary value, ties to even, a minus sign also on a negative
// value that rounds to zero), without printf's cost on the frame path.
void FormatIntervalText(double interval, char (&text)[kIntervalTextSize]);

} // namespace tavo
