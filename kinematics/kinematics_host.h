// What the kinematics need from their surroundings: the panel's status line
// and displays, its radio pair and run caption, message boxes, the process
// clock and sleeps, the road to the controller and the preview's view. The
// panel implements it with real controls; tests implement it with a
// recorder and a fake clock.
#pragma once

#include "settings/platform_settings.h"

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
  // The clock the mixing's ticks come from, in microseconds: the motion
  // limits time a tick with it. The process clock's unless the
  // surroundings have a finer one.
  virtual long long TickClockMicroseconds() { return 1000LL * Clock(); }
  virtual void Sleep(unsigned milliseconds) = 0;
  // True once the plug-in is being stopped: the long tools end early.
  virtual bool StopRequested() = 0;

  // An accepted pose while the hardware runs: its six servo angles (radians,
  // slot order) go to the controller as one frame.
  virtual void SendServoFrame(const double (&servoAngle)[6], const PlatformSettings& settings) = 0;
  // The 3D preview's camera back to its initial view.
  virtual void ResetPreviewView() = 0;
};

// Surroundings that show nothing and send nothing, with a clock that stands
// still: for tools that only want the numbers.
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
  bool StopRequested() override { return false; }
  void SendServoFrame(const double (&)[6], const PlatformSettings&) override {}
  void ResetPreviewView() override {}
};

} // namespace tavo
