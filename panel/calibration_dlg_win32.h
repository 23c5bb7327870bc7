// CCalibrationDlg: the servo calibration aid of the panel's system menu.
// While it is open all six servos hold one test angle chosen here, and each
// servo's centre and ends can be nudged, typed or shifted together by an
// angle; every change goes to the board as a frame at once. "Apply" hands
// the values to the running plug-in; "Save" does that and writes them to the
// settings file's servo keys; "Cancel" drops what came after the last
// Apply. The panel holds its own frames back while the dialog runs. With a
// motion limit on, the arms ramp to the test angle and, on closing, back to
// the plug-in's angles before the dialog ends.
#pragma once

#include <string>

#include "kinematics/kinematics_host.h"
#include "kinematics/platform.h"
#include "panel/calibration_model.h"
#include "panel/dialog_win32.h"
#include "plugin/motion_limits.h"

class CCalibrationDlg : public tavo::Dialog {
public:
  // platform: the plug-in's platform, whose settings "Save" changes;
  // statusLine: the panel, whose status line shows each frame's result too,
  // and which tells when the plug-in is being stopped; settingsPath: the
  // settings file "Save" writes.
  CCalibrationDlg(tavo::Platform& platform, tavo::KinematicsHost& statusLine,
                  std::string settingsPath);

  // The outcome of the dialog's last frame, for its status line.
  void NoteFrame(tavo::HoldingFrame outcome, const std::string& failure);

protected:
  BOOL OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
  bool OnCommand(int id, int code);
  // The test angle of a radio button; "Other" moves to the angle's edit.
  void OnAngleRadio(int id);
  // Takes the typed test angle; false (and a complaint) when it is no angle.
  bool ApplyAngleText();
  // Takes a typed value of a servo; false (and a complaint) when it is none.
  bool ApplyValueText(int id);
  // Both of the above for every edit; false when any text was refused.
  bool ApplyTypedTexts();
  void Nudge(int delta);
  // Shifts the selected servo's three values by degrees.
  void Shift(double degrees);
  // Takes the typed shift; false (and a complaint) when it is no angle.
  bool ApplyShiftText();
  // The selected servo of the nudge row, or -1.
  int SelectedServo();
  // Typed texts taken, the values handed to the running plug-in.
  bool Apply();
  void Save();
  void Finish(INT_PTR code);

  // Sends the frame of the test angle (or, with a motion limit on, lets the
  // ramp take the arms there) and shows the commands.
  void Drive();
  // One frame of the ramp toward the test angle, or back to the plug-in's
  // angles once the dialog is closing; the dialog ends when they are reached.
  void StepRamp();
  void SendFrame(const double (&angles)[6]);
  bool Limited() const;
  // Where the board's servos stand: the last frame that went out whole
  // (the plug-in's angles before any did).
  const double (&BoardAngles() const)[6];
  void ShowValue(int servo, tavo::CalibrationField field);
  void ShowValues(int servo);
  void ShowAngle();
  // The angle held, the age of the last frame and its outcome.
  void ShowHolding();
  void ShowState();
  void SelectNudge(int servo, tavo::CalibrationField field);
  std::string ItemText(int id);
  bool Driving() const;

  tavo::Platform& platform_;
  tavo::KinematicsHost& statusLine_;
  std::string settingsPath_;
  tavo::CalibrationModel model_;
  bool hardwareRunning_ = false; // as it was when the dialog opened
  bool open_ = false;            // between the start and the decision to end
  bool typedAngle_ = false;      // the test angle is the typed one ("Other")
  std::string complaint_;        // why the last typed text was refused
  tavo::HoldingFrame frameOutcome_ = tavo::HoldingFrame::kNone;
  std::string frameFailure_;    // where and how the last write failed
  unsigned long frameTick_ = 0; // GetTickCount of the last frame
  tavo::ServoRamp ramp_;        // the arms' angles on the way, with a limit on
  bool ramping_ = false;        // the ramp's timer runs
  bool rampStarted_ = false;    // the ramp holds where the arms stand
  long long rampClock_ = 0;     // the ticks' clock (us) at the ramp's last frame
  bool returning_ = false;      // closing: the arms ramp back first
  INT_PTR endCode_ = IDCANCEL;  // the dialog's result once they are back
};
