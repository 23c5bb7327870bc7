// Numeric helpers of every layer: pi and the truncating conversion to a
// 32-bit integer.
#pragma once

#include <cstdint>

namespace tavo {

// pi, computed once as the arc cosine of -1; every angle conversion uses it.
extern const double kPi;

// Conversion of a double to a 32-bit integer, cut toward zero, as the
// processor's truncating conversion does it: NaN and values outside the
// 32-bit range give INT32_MIN.
int32_t TruncateToInt32(double value);

} // namespace tavo
