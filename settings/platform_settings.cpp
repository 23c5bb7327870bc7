/*
 * Holds the built-in geometry and the limiter caution rule. The tables repeat the defaults of
 * PlatformSettings, so a change to one must be made in both.
 */
#include "settings/platform_settings.h"

namespace tavo {

const double kBuiltInOrientation[6] = {1.047198, -2.094395, 3.141593, 0.0, 5.235988, 2.094395};
const Point3 kBuiltInBaseTable[6] = {{-25, 43.3, 0}, {-50, 0, 0}, {-25, -43.3, 0},
                                     {25, -43.3, 0}, {50, 0, 0},  {25, 43.3, 0}};
const Point3 kBuiltInPlatformTable[6] = {{-40.58, 29.2, 0}, {-45.58, 20.54, 0}, {-5, -49.74, 0},
                                         {5, -49.74, 0},    {45.58, 20.54, 0},  {40.58, 29.2, 0}};

bool LimitersAreRisky(const PlatformSettings& s) {
  // The bounds themselves are not risky: a displacement of 100 or a sensitivity of 5 passes.
  return s.Max_displacement > 100 || s.Knee_Cap_limit > 150 || s.Crossing_Sensitivity < 5 ||
         s.Servo_Rotate_Limit > 160;
}

} // namespace tavo
