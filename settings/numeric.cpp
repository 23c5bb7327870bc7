/*
 * Provides pi and a truncating conversion that tests the range first, since a cast outside it is
 * undefined.
 */
#include "settings/numeric.h"

#include <cmath>

namespace tavo {

const double kPi = std::acos(-1.0);

int32_t TruncateToInt32(double value) {
  // Negated so that NaN, which fails both comparisons, is caught too.
  if (!(value > -2147483649.0 && value < 2147483648.0))
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

} // namespace tavo
