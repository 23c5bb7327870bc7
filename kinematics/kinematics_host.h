// What the kinematics need from their surroundings: the panel's status line
// and displays, its radio pair and run caption, message boxes, the process
// clock and sleeps, and the controller link. The panel implements it with
// real controls; tests implement it with a recorder and a fake clock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavo {

class KinematicsHost {
public:
  virtual ~KinematicsHost() = default;

  // The status line: each text replaces the previous one.
  virtual void SetStatus(const char* text) = 0;
  // Servo and knee-cap angles, limiter and design values.
  virtual void UpdateServoDisplay() = 0;
  // Manual pose sliders and the selected design point.
  virtual void UpdatePositionDisplay() = 0;
  // The 3D preview's scene: at the end of every solve, accepted or refused,
  // with the crossing points the solve left.
  virtual void ShowScene() = 0;
  // The "lower"/"upper" radio pair of the servo limit.
  virtual void CheckServoLimitRadio(bool upper) = 0;
  // The caption of the hardware button.
  virtual void SetRunCaption(const char* caption) = 0;
  // A message box with the information icon, owned by the panel.
  virtual void ShowMessage(const char* text, const char* caption) = 0;

  // The process clock, 1000 ticks a second.
  virtual long Clock() = 0;
  virtual void Sleep(unsigned milliseconds) = 0;

  // One synchronous write of a servo frame to the controller's port.
  virtual void WriteFrame(const uint8_t* bytes, size_t count) = 0;
  // The six values of the feedback block, Servo1 first.
  virtual void PublishFeedback(const int32_t (&values)[6]) = 0;
};

// Surroundings that show nothing and write nothing, with a clock that
// stands still: for tools and benchmarks that only want the numbers.
class SilentHost : public KinematicsHost {
public:
  void SetStatus(const char*) override {}
  void UpdateServoDisplay() override {}
  void UpdatePositionDisplay() override {}
  void ShowScene() override {}
  void CheckServoLimitRadio(bool) override {}
  void SetRunCaption(const char*) override {}
  void ShowMessage(const char*, const char*) override {}
  long Clock() override { return 0; }
  void Sleep(unsigned) override {}
  void WriteFrame(const uint8_t*, size_t) override {}
  void PublishFeedback(const int32_t (&)[6]) override {}
};

} // namespace tavo
