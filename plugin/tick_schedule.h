// The 25 ms cycle kept on deadlines: each next deadline is the previous one
// plus the period, whatever the wait that reached it rounded to, so a wait
// that ends late is made up by the next one and the mean interval stays the
// period. A tick that comes later than a whole period is followed by the
// next deadline still ahead, never by a burst of the ones it missed.
// Portable: the clock and the wait are the caller's (the Windows timing
// thread's waitable timer, or a test's).
#pragma once

namespace tavo {

class TickSchedule {
public:
  explicit TickSchedule(double periodMs) : period_(periodMs) {}
  // The first deadline, one period after now.
  void Start(double nowMs) { deadline_ = nowMs + period_; }
  double Deadline() const { return deadline_; }
  // After a wait that ended at now: true when the deadline has come (a
  // tick is due); then the deadline moves on by whole periods to the first
  // one after now.
  bool Due(double nowMs);

private:
  double period_;
  double deadline_ = 0.0;
};

// What a tick source waits with: a clock and a wait until a time (which
// may end early or late, as the system's timer allows).
class TickClock {
public:
  virtual ~TickClock() = default;
  virtual double NowMs() = 0;
  virtual void WaitUntil(double deadlineMs) = 0;
};

// Waits for the schedule's next tick: returns the time it came.
double WaitForTick(TickSchedule& schedule, TickClock& clock);

} // namespace tavo
