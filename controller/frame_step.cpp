#include "controller/frame_step.h"

#include "controller/interval_text.h"
#include "controller/servo_frame.h"

namespace tavo {

void FrameStep::Send(const double (&servoAngle)[6], const PlatformSettings& s, FrameSink& sink) {
  const FrameValues v = BuildFrame(servoAngle, s);
  sink.PublishFeedback(v.feedback);
  const bool written = s.SW_Simulation != 0 || sink.WriteFrame(v.frame.data(), v.frame.size());
  ++last_.steps;
  last_.written = written;
  last_.why.clear();
  if (!written && sink.FrameSkipped()) {
    last_.why = "skipped " + sink.WriteFailure();
    return;
  }
  // The interval is taken in single precision: its resolution coarsens to
  // several milliseconds once the clock passes about 2^24 ms.
  const float now = static_cast<float>(sink.Clock());
  const float interval = ((now - clockReference_) / 1000.0f) * 1000.0f;
  char text[kIntervalTextSize];
  FormatIntervalText(static_cast<double>(interval), text);
  // A servo held at an end of the working range is never silent: the line
  // names it after the interval.
  if (written)
    sink.ShowFrameStatus((text + RangeEndText(v.commands)).c_str());
  else {
    last_.why = "Controller not answering " + sink.WriteFailure();
    sink.ShowFrameStatus(last_.why.c_str());
  }
  clockReference_ = static_cast<float>(sink.Clock());
}

} // namespace tavo
