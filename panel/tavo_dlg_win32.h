// CTavoDlg: the one control panel object of the process that ran InitDLL.
// It carries the host's axis values, the controller found at start-up and
// the settings file's location.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/serial_info.h"
#include "plugin/host_records.h"

class CTavoDlg {
public:
  CTavoDlg();

  void ReadSettings();
  void WriteSettings();
  // Finds the controller board; sets connectedCount and controllers.
  void DetectController();

  std::string hostDirectory; // the host executable's folder, with a trailing backslash
  int32_t connectedCount = 0;
  std::vector<tavo::DetectedController> controllers;
  // Outputs of the class enumeration, valid until the next detection.
  std::vector<unsigned> portNumbers;
  std::vector<std::string> portDescriptions;
  int32_t shown = 0;
  int32_t hosted = 0;
  std::atomic<int32_t> closeRequest{0};
  tavo::AxisInputArray AxisInputs[6] = {};
};

namespace tavo {
// The folder of the executable of the current process, ending in a
// backslash; empty when the system cannot tell.
std::string HostDirectoryOfProcess();
} // namespace tavo
