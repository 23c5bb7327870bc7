#include "plugin/tick_schedule.h"

#include <cmath>

namespace tavo {

bool TickSchedule::Due(double nowMs) {
  if (nowMs < deadline_)
    return false;
  deadline_ += period_;
  if (deadline_ <= nowMs) // more than a period late: the missed ticks are dropped
    deadline_ += std::floor((nowMs - deadline_) / period_ + 1) * period_;
  return true;
}

double WaitForTick(TickSchedule& schedule, TickClock& clock) {
  while (true) {
    const double now = clock.NowMs();
    if (schedule.Due(now))
      return now;
    clock.WaitUntil(schedule.Deadline());
  }
}

} // namespace tavo
