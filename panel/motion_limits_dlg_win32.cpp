#include "panel/motion_limits_dlg_win32.h"

#include <cstdio>
#include <utility>

#include "plugin/motion_limits.h"
#include "plugin/plugin_world_win32.h"
#include "resources/resource_ids.h"
#include "settings/ini.h"
#include "settings/profile_win32.h"
#include "settings/settings_file.h"

namespace {

std::string LimitText(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string StateText(const tavo::PlatformSettings& s) {
  if (!tavo::MotionLimitsOn(s))
    return "In effect: no limit; every accepted pose goes to the servos in one frame.";
  auto part = [](double v, const char* unit) {
    return v > 0 ? LimitText(v) + " " + unit : std::string("off");
  };
  return "In effect: speed " + part(s.Servo_Speed_Limit, "deg/s") + ", acceleration " +
         part(s.Servo_Accel_Limit, "deg/s per second") + ".";
}

} // namespace

CMotionLimitsDlg::CMotionLimitsDlg(tavo::Platform& platform, std::string settingsPath)
    : Dialog(tavo::PluginInstance(), IDD_MOTION_LIMITS), platform_(platform),
      settingsPath_(std::move(settingsPath)), openSpeed_(platform.settings.Servo_Speed_Limit),
      openAccel_(platform.settings.Servo_Accel_Limit) {}

BOOL CMotionLimitsDlg::OnInitDialog() {
  SetText(IDC_ML_SPEED, LimitText(openSpeed_).c_str());
  SetText(IDC_ML_ACCEL, LimitText(openAccel_).c_str());
  ShowState(StateText(platform_.settings));
  return TRUE;
}

std::string CMotionLimitsDlg::ItemText(int id) {
  char text[64] = {};
  GetDlgItemTextA(hwnd(), id, text, sizeof text);
  return text;
}

void CMotionLimitsDlg::ShowState(const std::string& text) {
  UpdateText(IDC_ML_STATE, text);
}

bool CMotionLimitsDlg::ReadTyped(tavo::PlatformSettings& settings) {
  double speed = 0, accel = 0;
  if (!tavo::ParseMotionLimit(ItemText(IDC_ML_SPEED).c_str(), speed)) {
    ShowState("The speed limit is not a number of 0 or more.");
    return false;
  }
  if (!tavo::ParseMotionLimit(ItemText(IDC_ML_ACCEL).c_str(), accel)) {
    ShowState("The acceleration limit is not a number of 0 or more.");
    return false;
  }
  settings.Servo_Speed_Limit = speed;
  settings.Servo_Accel_Limit = accel;
  return true;
}

bool CMotionLimitsDlg::Apply() {
  if (!ReadTyped(platform_.settings))
    return false;
  ShowState(StateText(platform_.settings));
  return true;
}

// Save writes first and applies after: a write that fails leaves the
// dialog open with the reason and nothing applied, so the user can make
// the file writable and save again, or cancel knowingly.
void CMotionLimitsDlg::Save() {
  tavo::PlatformSettings saved = platform_.settings;
  if (!ReadTyped(saved))
    return;
  // The wide, checked writer: a host folder of any name is found, and a
  // write that fails is said.
  tavo::Win32ProfileFile backend;
  tavo::CIni ini(backend);
  ini.SetPathName(settingsPath_.c_str());
  tavo::WriteSettingsKey(ini, saved, "Servo_Speed_Limit");
  tavo::WriteSettingsKey(ini, saved, "Servo_Accel_Limit");
  if (!ini.AllWritten()) {
    ShowState(tavo::NotSavedText(settingsPath_, backend.LastError()));
    return;
  }
  Apply();
  EndDialog(IDOK);
}

bool CMotionLimitsDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
    return false;
  switch (LOWORD(wParam)) {
  case IDOK: // Enter where no button has the focus
  case IDC_ML_APPLY:
    Apply();
    return true;
  case IDC_ML_SAVE:
    Save();
    return true;
  case IDCANCEL: // the button, Escape and the close box
    platform_.settings.Servo_Speed_Limit = openSpeed_;
    platform_.settings.Servo_Accel_Limit = openAccel_;
    EndDialog(IDCANCEL);
    return true;
  default:
    return false;
  }
}
