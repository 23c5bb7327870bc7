#include "plugin/plugin_world_win32.h"

#include <ctime>

#include "plugin/feedback_block.h"
#include "plugin/shared_memory_win32.h"
#include "settings/os_failure_win32.h"
#include "settings/wide_path_win32.h"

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
  // Wide and without the MAX_PATH limit: a folder named outside the ANSI
  // code page, or deeper than 260 characters, is found all the same.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) {
      RecordOsFailure("GetModuleFileNameW");
      return "";
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) {
      RecordOsFailure("GetModuleFileNameW", ERROR_INSUFFICIENT_BUFFER);
      return "";
    }
    path.resize(path.size() * 2);
  }
  // A path with the "\\?\" prefix loses it here: the file functions' wide
  // path adds it back where the length needs it.
  if (path.compare(0, 4, L"\\\\?\\") == 0 && path.compare(0, 8, L"\\\\?\\UNC\\") != 0)
    path.erase(0, 4);
  const size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? "" : Utf8FromWide(path.substr(0, slash + 1));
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
