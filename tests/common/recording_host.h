// A KinematicsHost that records what the kinematics show and send, with a
// fake process clock that sleeps advance. Its frames go through a real frame
// step, with the recorder as the step's sink.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "controller/frame_step.h"
#include "controller/servo_frame.h"
#include "kinematics/kinematics_host.h"
#include "preview/preview_state.h"

namespace tavo::testing {

class RecordingHost : public KinematicsHost, public FrameSink {
public:
  void SetStatus(const char* text) override { statuses.emplace_back(text); }
  void UpdateServoDisplay() override { ++servoDisplays; }
  void UpdatePositionDisplay() override { ++positionDisplays; }
  void ShowScene() override { ++scenes; }
  void CheckServoLimitRadio(bool upper) override { radioUpper = upper ? 1 : 0; }
  void SetRunCaption(const char* caption) override { runCaption = caption; }
  void ShowMessage(const char* text, const char* caption) override {
    messages.push_back(std::string(caption) + ": " + text);
  }
  long Clock() override {
    now += clockStepPerRead;
    return now;
  }
  void Sleep(unsigned ms) override {
    now += ms;
    slept += ms;
    ++sleepsOf[ms];
  }
  bool StopRequested() override { return stopAtClock >= 0 && now >= stopAtClock; }
  void SendServoFrame(const double (&servoAngle)[6], const PlatformSettings& settings) override {
    frameStep.Send(servoAngle, settings, *this);
  }
  void ResetPreviewView() override { view = PreviewView(); }

  bool WriteFrame(const uint8_t* bytes, size_t count) override {
    ServoFrame f{};
    for (size_t i = 0; i < count && i < f.size(); ++i)
      f[i] = bytes[i];
    frames.push_back(f);
    return !failWrites;
  }
  std::string WriteFailure() override { return "on COM9: WriteFile failed, error 22"; }
  void PublishFeedback(const int32_t (&values)[6]) override {
    feedback.push_back({values[0], values[1], values[2], values[3], values[4], values[5]});
  }
  void ShowFrameStatus(const char* text) override { SetStatus(text); }

  const std::string& LastStatus() const {
    static const std::string none;
    return statuses.empty() ? none : statuses.back();
  }
  bool SawStatus(const std::string& text) const {
    for (const std::string& s : statuses)
      if (s == text)
        return true;
    return false;
  }

  std::vector<std::string> statuses;
  std::vector<std::string> messages;
  std::vector<ServoFrame> frames;
  std::vector<std::array<int32_t, 6>> feedback;
  FrameStep frameStep;
  PreviewView view; // the preview's camera as the host's reset leaves it
  std::string runCaption;
  int radioUpper = -1;
  int servoDisplays = 0;
  int positionDisplays = 0;
  int scenes = 0;
  long now = 0;
  long clockStepPerRead = 0;
  bool failWrites = false; // every frame write fails (the frame is still recorded)
  long stopAtClock = -1;   // a stop is requested from this clock reading on
  unsigned long slept = 0;
  std::map<unsigned, unsigned> sleepsOf; // calls per duration in ms
};

} // namespace tavo::testing
