#include "controller/frame_step.h"

#include <cstdio>

#include "controller/servo_frame.h"

namespace tavo {

void FrameStep::Send(const double (&servoAngle)[6], const PlatformSettings& s, FrameSink& sink) {
  const FrameValues v = BuildFrame(servoAngle, s);
  sink.PublishFeedback(v.feedback);
  if (s.SW_Simulation == 0)
    sink.WriteFrame(v.frame.data(), v.frame.size());
  // The interval is taken in single precision: its resolution coarsens to
  // several milliseconds once the clock passes about 2^24 ms.
  const float now = static_cast<float>(sink.Clock());
  const float interval = ((now - clockReference_) / 1000.0f) * 1000.0f;
  char text[64];
  std::snprintf(text, sizeof text, "Writing usb port every= %.1lfmS ",
                static_cast<double>(interval));
  sink.ShowFrameStatus(text);
  clockReference_ = static_cast<float>(sink.Clock());
}

} // namespace tavo
