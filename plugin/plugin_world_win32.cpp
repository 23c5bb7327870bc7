#include "plugin/plugin_world_win32.h"

#include <ctime>

#include "plugin/feedback_block.h"
#include "plugin/shared_memory_win32.h"
#include "settings/os_failure_win32.h"

namespace tavo {
namespace {

HINSTANCE gInstance = nullptr;

} // namespace

PluginWorld& World() {
  static PluginWorld world;
  return world;
}

HINSTANCE PluginInstance() {
  return gInstance;
}

void SetPluginInstance(HINSTANCE instance) {
  gInstance = instance;
}

std::string HostDirectoryOfProcess() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    RecordOsFailure("GetModuleFileNameA");
    return "";
  }
  std::string directory(path, length);
  const size_t slash = directory.find_last_of('\\');
  return slash == std::string::npos ? "" : directory.substr(0, slash + 1);
}

void PublishFeedback(const int32_t (&values)[6]) {
  // Six separate aligned stores; a reader in another process may see values
  // of two consecutive frames mixed.
  auto* block = static_cast<volatile FeedbackBlock*>(FeedbackMemory().view());
  if (!block)
    return;
  for (int i = 0; i < 6; ++i)
    block->servo[i] = values[i];
}

bool HardwareFrameSink::WriteFrame(const uint8_t* bytes, size_t count) {
  outcome_ = World().link.WriteFrame(bytes, count);
  return outcome_ == FrameOutcome::Written;
}

std::string HardwareFrameSink::WriteFailure() {
  return World().link.WriteFailure();
}

void HardwareFrameSink::PublishFeedback(const int32_t (&values)[6]) {
  tavo::PublishFeedback(values);
}

void HardwareFrameSink::ShowFrameStatus(const char* text) {
  statusLine_.SetStatus(text);
}

long HardwareFrameSink::Clock() {
  return static_cast<long>(clock());
}

void SendServoFrameToHardware(const double (&servoAngle)[6], const PlatformSettings& settings,
                              KinematicsHost& statusLine) {
  HardwareFrameSink sink(statusLine);
  World().frameStep.Send(servoAngle, settings, sink);
}

} // namespace tavo
