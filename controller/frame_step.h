// The frame step: six accepted servo angles become one frame on the wire,
// the six published feedback values and the interval line of the status.
// Portable; where each result goes is up to a FrameSink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/platform_settings.h"

namespace tavo {

// Where a frame step reports: the controller's port, the feedback block, the
// status line, and the process clock that times the frames.
class FrameSink {
public:
  virtual ~FrameSink() = default;
  // One synchronous write of a frame to the controller's port; false when
  // the frame did not reach it whole.
  virtual bool WriteFrame(const uint8_t* bytes, size_t count) = 0;
  // After a WriteFrame that returned false: true when the frame was only
  // left out because two frames still wait in the port's queue (the board
  // reads, slowly), false when the controller is not answering.
  virtual bool FrameSkipped() { return false; }
  // Where and how the last write failed: the port and the failing call with
  // its error code.
  virtual std::string WriteFailure() = 0;
  // The six values of the feedback block, Servo1 first.
  virtual void PublishFeedback(const int32_t (&values)[6]) = 0;
  // The status line: the text replaces the previous one.
  virtual void ShowFrameStatus(const char* text) = 0;
  // The process clock, 1000 ticks a second.
  virtual long Clock() = 0;
};

// What became of the last frame a frame step was handed.
struct FrameReport {
  unsigned long steps = 0; // frame steps so far
  bool written = false;    // went out whole (or software simulation: none was due)
  // Why it did not: the status line's "Controller not answering on COM7:
  // WriteFile: short, 8 of 14 bytes", or "skipped on COM7: 28 bytes wait in
  // the output queue".
  std::string why;
};

class FrameStep {
public:
  // Publishes the feedback values, writes the frame (not in software
  // simulation) and shows the interval since the previous frame followed by
  // the servos held at an end of the working range, if any ("Writing usb
  // port every= 25.0mS Servo3 at its end (35)"), or, when the write failed,
  // that the controller is not answering and where. A frame skipped on a
  // slow line changes neither the status nor the interval's reference.
  void Send(const double (&servoAngle)[6], const PlatformSettings& s, FrameSink& sink);
  const FrameReport& LastFrame() const { return last_; }

private:
  FrameReport last_;
  // Process clock reading (ms) of the previous frame, single precision; 0
  // before the first, so the first interval is the whole clock reading.
  float clockReference_ = 0.0f;
};

} // namespace tavo
