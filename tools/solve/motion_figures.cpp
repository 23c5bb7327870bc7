#include "tools/solve/motion_figures.h"

#include <algorithm>
#include <cmath>

#include "kinematics/solve.h"
#include "controller/servo_frame.h"
#include "plugin/axis_mixing.h"
#include "plugin/motion_limits.h"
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

// The fastest turn and change of turn of each servo over the frames the
// board received, from their commands: a frame's time is the time since the
// one before, held within 1 ms and the longest tick, and a servo that had
// no frame for longer than that stood. The first frame's own speed is not
// known (nor, while frames follow close, the change of the next).
void PeaksOfFrames(const PlatformSettings& s, const std::vector<SessionTick>& ticks,
                   MotionFigures& f) {
  double angle[6] = {}, speed[6] = {};
  double last = 0.0;
  int frames = 0;
  for (const SessionTick& t : ticks) {
    if (!t.frameSent)
      continue;
    double now[6];
    for (int servo = 0; servo < 6; ++servo)
      now[servo] = AngleOfCommand(t.commands[servo], s, kFrameSlot[servo]);
    if (frames > 0) {
      const double gap = t.seconds - last;
      const bool moving = gap <= kLongestTickSeconds + 1e-9;
      const bool speedKnown = frames > 1 || !moving;
      const double dt = std::min(kLongestTickSeconds, std::max(0.001, gap));
      for (int servo = 0; servo < 6; ++servo) {
        const double v = (now[servo] - angle[servo]) / dt;
        f.peakSpeed[servo] = std::max(f.peakSpeed[servo], std::fabs(v));
        if (speedKnown)
          f.peakAccel[servo] =
              std::max(f.peakAccel[servo], std::fabs(v - (moving ? speed[servo] : 0.0)) / dt);
        speed[servo] = v;
      }
    }
    std::copy(std::begin(now), std::end(now), std::begin(angle));
    last = t.seconds;
    ++frames;
  }
}

} // namespace

MotionFigures MotionFiguresOf(const Platform& start, const int16_t (&intensities)[6],
                              const std::vector<SessionTick>& ticks) {
  MotionFigures f;
  const LimitsInUse limits = MotionLimitsInUse(start.settings);
  f.speedLimit = limits.speed;
  f.accelLimit = limits.accel;
  PeaksOfFrames(start.settings, ticks, f);
  Platform p = start;
  PlatformPose actual = p.acceptedPose;
  std::vector<PlatformPose> targets;
  std::vector<double> lags;
  targets.reserve(ticks.size());
  lags.reserve(ticks.size());
  for (size_t k = 0; k < ticks.size(); ++k) {
    const SessionTick& t = ticks[k];
    if (IsLimitedVerdict(t.verdict))
      ++f.limitedTicks;
    if (IsAcceptedVerdict(t.verdict)) {
      for (int i = 0; i < 6; ++i)
        actual[i] = t.pose[i];
    }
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
