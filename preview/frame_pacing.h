// Paces the preview's frames to a fixed period on an absolute schedule. A
// frame drawn late brings the next one closer, so that waits rounded up to
// a coarse system timer still give the rate on average; a frame more than a
// whole period late starts the schedule afresh instead of drawing a burst.
#pragma once

namespace tavo {

// About the refresh rate of common displays: no frame drawn is never shown.
constexpr double kFramePeriodSeconds = 1.0 / 60;

class FramePacer {
public:
  explicit constexpr FramePacer(double periodSeconds) : period_(periodSeconds) {}

  // The next frame is due at once (the first frame, or after a pause in
  // which nothing was drawn).
  void Restart(double now) { next_ = now; }
  // Seconds until the next frame is due; 0 when it is due.
  double Wait(double now) const { return next_ > now ? next_ - now : 0.0; }
  // A frame was drawn at now: the next one is due a period after this one
  // was due.
  void Drawn(double now) {
    next_ += period_;
    if (next_ <= now)
      next_ = now + period_;
  }

private:
  double period_;
  double next_ = 0.0;
};

} // namespace tavo
