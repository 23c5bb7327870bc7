// The mixing cycle's deadlines under waits as the system's timer gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/tick_schedule.h"

namespace tavo {
namespace {

// A clock whose waits end on the next multiple of a quantum at or after
// the deadline (the system tick of a timer at its default resolution), or
// exactly at it with quantum 0; some waits end later still (a busy system).
class FakeClock : public TickClock {
public:
  explicit FakeClock(double quantum) : quantum_(quantum) {}
  double NowMs() override { return now_; }
  void WaitUntil(double deadline) override {
    double end = deadline;
    if (quantum_ > 0)
      end = std::ceil(deadline / quantum_ - 1e-9) * quantum_;
    if (end < now_)
      end = now_;
    now_ = end + extraDelay;
    extraDelay = 0.0;
  }
  double extraDelay = 0.0; // added to the next wait once
  double now_ = 3.0;       // not on a quantum

private:
  double quantum_;
};

std::vector<double> Intervals(FakeClock& clock, int ticks, int lateTick = -1, double late = 0) {
  TickSchedule schedule(25.0);
  schedule.Start(clock.NowMs());
  std::vector<double> out;
  double last = clock.NowMs();
  for (int k = 0; k < ticks; ++k) {
    if (k == lateTick)
      clock.extraDelay = late;
    const double at = WaitForTick(schedule, clock);
    out.push_back(at - last);
    last = at;
  }
  return out;
}

TEST(TickSchedule, QuantisedWaitsKeepTheMeanAtThePeriodWithoutABurst) {
  FakeClock clock(15.625);
  const std::vector<double> intervals = Intervals(clock, 400);
  double sum = 0.0;
  for (double i : intervals) {
    sum += i;
    EXPECT_GE(i, 15.625 - 1e-9) << "no two ticks closer than one system tick";
    EXPECT_LE(i, 31.25 + 25 + 1e-9);
  }
  // A 25 ms wait rounded up to the system tick would give 31.25 ms.
  EXPECT_NEAR(sum / intervals.size(), 25.0, 0.25);
}

TEST(TickSchedule, ExactWaitsGiveEveryIntervalWithinTwoMilliseconds) {
  FakeClock clock(0.0);
  for (double i : Intervals(clock, 400))
    EXPECT_NEAR(i, 25.0, 2.0);
}

TEST(TickSchedule, ALateTickIsFollowedByTheNextDeadlineNotABurst) {
  struct Case {
    double quantum;
    double late; // ms the wait before tick 10 overran
  };
  for (const Case c : {Case{0.0, 80.0}, Case{15.625, 80.0}, Case{0.0, 24.0}, Case{0.0, 300.0}}) {
    SCOPED_TRACE(std::to_string(c.quantum) + " late " + std::to_string(c.late));
    FakeClock clock(c.quantum);
    const std::vector<double> intervals = Intervals(clock, 40, 10, c.late);
    for (size_t k = 11; k < intervals.size(); ++k)
      EXPECT_GE(intervals[k], c.quantum > 0 ? 15.625 - 1e-9 : 1.0) << "tick " << k;
    // After the late one the deadlines lie on the old grid again.
    if (c.quantum == 0) {
      EXPECT_NEAR(std::fmod(clock.NowMs() - 3.0, 25.0), 0.0, 1e-9);
    }
  }
}

TEST(TickSchedule, AWaitThatEndsEarlyIsNoTick) {
  TickSchedule schedule(25.0);
  schedule.Start(100.0);
  EXPECT_FALSE(schedule.Due(124.9));
  EXPECT_TRUE(schedule.Due(125.0));
  EXPECT_DOUBLE_EQ(schedule.Deadline(), 150.0);
  EXPECT_TRUE(schedule.Due(190.0)); // 40 ms late: the next deadline is 200, not 175
  EXPECT_DOUBLE_EQ(schedule.Deadline(), 200.0);
}

} // namespace
} // namespace tavo
