// The plug-in's per-process state, reachable from one place: the platform,
// the link to the controller with its frame step, the library's module and
// the host's folder; and the feedback block's publishing.
#pragma once

#include <cstdint>
#include <string>
#include <windows.h>

#include "controller/controller_link_win32.h"
#include "controller/frame_step.h"
#include "kinematics/kinematics_host.h"
#include "kinematics/platform.h"

namespace tavo {

struct PluginWorld {
  Platform platform;
  ControllerLink link; // the open port to the controller (hComPort)
  FrameStep frameStep; // the frame step and its interval clock
};

PluginWorld& World();

// The plug-in library's own module, where its resources are. Set at load.
HINSTANCE PluginInstance();
void SetPluginInstance(HINSTANCE instance);

// The folder of the executable of the current process, ending in a
// backslash, as UTF-8 (WidePath opens it); empty when the system cannot
// tell.
std::string HostDirectoryOfProcess();

// Stores six values into the feedback block, when the block exists.
void PublishFeedback(const int32_t (&values)[6]);

// The frame step's results in the plug-in: frames to the controller's port,
// values to the feedback block, the interval to the status line of the host
// that solved the pose; the process clock.
class HardwareFrameSink : public FrameSink {
public:
  explicit HardwareFrameSink(KinematicsHost& statusLine) : statusLine_(statusLine) {}
  bool WriteFrame(const uint8_t* bytes, size_t count) override;
  bool FrameSkipped() override { return outcome_ == FrameOutcome::Skipped; }
  std::string WriteFailure() override;
  void PublishFeedback(const int32_t (&values)[6]) override;
  void ShowFrameStatus(const char* text) override;
  long Clock() override;

private:
  KinematicsHost& statusLine_;
  FrameOutcome outcome_ = FrameOutcome::Written;
};

// One accepted pose's frame through the world's frame step, with the
// status line of the host that solved it.
void SendServoFrameToHardware(const double (&servoAngle)[6], const PlatformSettings& settings,
                              KinematicsHost& statusLine);

} // namespace tavo
