#include "panel/tavo_dlg_win32.h"

#include <windows.h>

#include "controller/controller_link_win32.h"
#include "plugin/plugin_world_win32.h"
#include "settings/profile_win32.h"
#include "settings/settings_file.h"

namespace tavo {

std::string HostDirectoryOfProcess() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return "";
  std::string directory(path, length);
  const size_t slash = directory.find_last_of('\\');
  return slash == std::string::npos ? "" : directory.substr(0, slash + 1);
}

} // namespace tavo

CTavoDlg::CTavoDlg() : hostDirectory(tavo::HostDirectoryOfProcess()) {
  tavo::World().platform.settings.SW_Simulation = 0;
  tavo::PublishFeedback({0, 0, 0, 0, 0, 0});
}

void CTavoDlg::ReadSettings() {
  tavo::Win32Profile backend;
  tavo::CIni ini(backend);
  ini.SetPathName(tavo::SettingsFilePath(hostDirectory).c_str());
  tavo::ReadSettings(ini, tavo::World().platform.settings);
}

void CTavoDlg::WriteSettings() {
  tavo::Win32Profile backend;
  tavo::CIni ini(backend);
  ini.SetPathName(tavo::SettingsFilePath(hostDirectory).c_str());
  tavo::WriteSettings(ini, tavo::World().platform.settings);
}

void CTavoDlg::DetectController() {
  connectedCount = 0;
  controllers.clear();
  const tavo::DetectionResult found = tavo::DetectOnThisMachine(portNumbers, portDescriptions);
  if (found.port) {
    tavo::World().hComPort = found.port;
    controllers = found.controllers;
    connectedCount = static_cast<int32_t>(controllers.size());
  }
}
