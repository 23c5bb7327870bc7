#include "tools/solve/motion_figures.h"

#include <algorithm>
#include <cmath>

#include "kinematics/solve.h"
#include "plugin/axis_mixing.h"
#include "settings/numeric.h"

namespace tavo {
namespace {

// How far back the lag is looked for: 10 s of ticks.
constexpr size_t kLagWindow = 400;

double PoseGap(const PlatformPose& a, const PlatformPose& b) {
  double gap = 0.0;
  for (int i = 0; i < 6; ++i)
    gap = std::max(gap, std::fabs(a[i] - b[i]));
  return gap;
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  const size_t rank = static_cast<size_t>(std::ceil(share * values.size()));
  return values[std::max<size_t>(rank, 1) - 1];
}

} // namespace

MotionFigures MotionFiguresOf(const Platform& start, const int16_t (&intensities)[6],
                              const std::vector<SessionTick>& ticks) {
  MotionFigures f;
  f.speedLimit = start.settings.Servo_Speed_Limit;
  f.accelLimit = start.settings.Servo_Accel_Limit;
  Platform p = start;
  double angle[6], speed[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 6; ++i)
    angle[i] = p.solution.servoAngle[i] * 180.0 / kPi;
  PlatformPose actual = p.acceptedPose;
  std::vector<PlatformPose> targets;
  std::vector<double> lags;
  targets.reserve(ticks.size());
  lags.reserve(ticks.size());
  for (size_t k = 0; k < ticks.size(); ++k) {
    const SessionTick& t = ticks[k];
    const double dt = k == 0 ? 0.0 : t.seconds - ticks[k - 1].seconds;
    if (IsLimitedVerdict(t.verdict))
      ++f.limitedTicks;
    double now[6];
    std::copy(std::begin(angle), std::end(angle), std::begin(now));
    if (IsAcceptedVerdict(t.verdict)) {
      PlatformPose pose;
      for (int i = 0; i < 6; ++i)
        pose[i] = t.pose[i];
      double radians[6];
      if (ArmAnglesForPose(p, pose, radians)) {
        for (int i = 0; i < 6; ++i)
          now[i] = radians[i] * 180.0 / kPi;
        actual = pose;
      }
    }
    if (k > 0 && dt > 0) {
      for (int servo = 0; servo < 6; ++servo) {
        const int slot = kServoSlot[servo];
        const double v = (now[slot] - angle[slot]) / dt;
        f.peakSpeed[servo] = std::max(f.peakSpeed[servo], std::fabs(v));
        f.peakAccel[servo] = std::max(f.peakAccel[servo], std::fabs(v - speed[slot]) / dt);
        speed[slot] = v;
      }
    }
    std::copy(std::begin(now), std::end(now), std::begin(angle));
    targets.push_back(PoseForAxes(intensities, t.axes, start.axisFullScale));
    // The lag: back to the tick whose host pose lies nearest to where the
    // platform stands.
    double lag = 0.0;
    if (PoseMoved(actual, targets[k])) {
      double best = PoseGap(actual, targets[k]);
      const size_t first = k > kLagWindow ? k - kLagWindow : 0;
      for (size_t j = k; j-- > first;) {
        const double gap = PoseGap(actual, targets[j]);
        if (gap < best) {
          best = gap;
          lag = (t.seconds - ticks[j].seconds) * 1000.0;
        }
      }
    }
    lags.push_back(lag);
  }
  f.limitedShare = ticks.empty() ? 0.0 : static_cast<double>(f.limitedTicks) / ticks.size();
  f.lagP50Ms = Percentile(lags, 0.50);
  f.lagP99Ms = Percentile(lags, 0.99);
  return f;
}

} // namespace tavo
