// The plug-in's per-process state, reachable from one place.
#pragma once

#include <array>
#include <cstdint>

#include "kinematics/platform.h"

class CTavoDlg;

namespace tavo {

struct PluginWorld {
  Platform platform;
  void* hComPort = nullptr;       // the open port to the controller, null when none
  CTavoDlg* localPanel = nullptr; // the panel this process created in InitDLL
};

PluginWorld& World();

// Stores six values into the feedback block, when the block exists.
void PublishFeedback(const std::array<int32_t, 6>& values);

} // namespace tavo
