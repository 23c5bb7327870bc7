// CMotionLimitsDlg: the motion limits of the panel's system menu, the
// fastest turn (Servo_Speed_Limit) and change of speed (Servo_Accel_Limit)
// any servo arm is asked for; 0 is off. "Apply" puts typed values into
// effect from the next mixing tick, also while driving; "Save" writes the
// two keys to the settings file and applies them, or stays open with
// "Settings not saved: ..." when the write fails; "Cancel" puts back the
// values the dialog opened with.
#pragma once

#include <string>

#include "kinematics/platform.h"
#include "panel/dialog_win32.h"

class CMotionLimitsDlg : public tavo::Dialog {
public:
  CMotionLimitsDlg(tavo::Platform& platform, std::string settingsPath);

protected:
  BOOL OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
  // Reads both typed values into settings; false (the state line says
  // which) when one is not a number of 0 or more.
  bool ReadTyped(tavo::PlatformSettings& settings);
  // Puts the typed values into effect.
  bool Apply();
  void Save();
  void ShowState(const std::string& text);
  std::string ItemText(int id);

  tavo::Platform& platform_;
  std::string settingsPath_;
  double openSpeed_, openAccel_; // as they were when the dialog opened
};
