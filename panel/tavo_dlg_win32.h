// CTavoDlg: the control panel. One object per process that ran InitDLL; its
// window lives on the control thread, hidden until the host opens it. The
// panel carries the host's axis values, runs the mixing cycle, and lends the
// kinematics its status line and displays; their frames go on to the
// plug-in's frame step.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/serial_info.h"
#include "kinematics/kinematics_host.h"
#include "kinematics/platform.h"
#include "panel/dialog_win32.h"
#include "plugin/host_records.h"
#include "plugin/tick_source_win32.h"

class CTavoDlg : public tavo::Dialog, public tavo::KinematicsHost {
public:
  CTavoDlg();

  // Reads the settings file; a file that exists but cannot be read leaves
  // the settings as they are and is named in settingsNotRead.
  void ReadSettings();
  // Holds settingsNotRead on the status line, when there is one.
  void ShowSettingsNotRead();
  // Writes the settings file; false (and the status line says "Settings not
  // saved: " with the file and the system's reason) when a write failed.
  bool WriteSettings();
  // The status line names the per-servo calibration keys of the file that
  // were not used, when there are any.
  void ShowUnusedServoKeys();
  // Finds the controller board; sets connectedCount, controllers and the port.
  void DetectController();
  // Shows the panel from the host's thread.
  void ShowFromHost();
  // The start action of the "3D Simulation" button and of the host's first
  // opening in software simulation.
  void StartPreviewAction();

  std::string hostDirectory; // the host executable's folder, with a trailing backslash
  // Settings values of the file that are not numbers ("Key=value"), from
  // the last reading; the status line names them once, at the panel's
  // first start-up.
  std::vector<std::string> unreadableSettings;
  bool unreadableNamed = false;
  // "Settings not read: FILE: REASON" when the last reading found the file
  // but could not read it; empty otherwise.
  std::string settingsNotRead;
  int32_t connectedCount = 0;
  std::vector<tavo::DetectedController> controllers;
  // Outputs of the class enumeration, valid until the next detection.
  std::vector<unsigned> portNumbers;
  std::vector<std::string> portDescriptions;
  int32_t hosted = 0;
  int designPointIndex = -1;

  // Cross-thread values of the panel, each one std::atomic stored and loaded
  // whole, no lock:
  //
  // name          width         written by                 read by                  polled
  // closeRequest  32 bits       EnableThread(0) on a host  the close poll on the    every 50 ms
  // (timer 4)
  //                             thread                     control thread
  // shown         32 bits       OpenSettingsDialog on a    the control thread's     at every
  // attempt to show
  //                             host thread                WM_WINDOWPOSCHANGING     the window
  // AxisInputs    6 x 32 bits   SetOutput, ExecuteVirtual  MixAxes on the control   every 25 ms
  // (timer 3)
  //                             and InitDLL on host        thread
  //                             threads
  std::atomic<int32_t> closeRequest{0};
  std::atomic<int32_t> shown{0};
  tavo::AxisInputArray AxisInputs[6] = {};

  // KinematicsHost: the panel's controls, the clock, the frame step and the
  // preview's view.
  void SetStatus(const char* text) override;
  void UpdateServoDisplay() override;
  void UpdatePositionDisplay() override;
  void ShowScene() override;
  void CheckServoLimitRadio(bool upper) override;
  void SetRunCaption(const char* caption) override;
  void ShowMessage(const char* text, const char* caption) override;
  long Clock() override;
  long long TickClockMicroseconds() override;
  void Sleep(unsigned milliseconds) override;
  bool StopRequested() override;
  void SendServoFrame(const double (&servoAngle)[6],
                      const tavo::PlatformSettings& settings) override;
  void ResetPreviewView() override;

protected:
  BOOL OnInitDialog() override;
  void DoDataExchange() override;
  bool PreTranslateMessage(MSG& message) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
  static constexpr UINT_PTR kMixTimer = 3; // MixAxes
  static constexpr UINT kMixIntervalMs = 25;
  tavo::MixTickSource mixTicks_;                 // kMixTimer's ticks, every kMixIntervalMs
  static constexpr UINT_PTR kClosePollTimer = 4; // closeRequest
  static constexpr UINT kClosePollIntervalMs = 50;
  // How long "Settings not saved: ..." stays on the status line unless the
  // user acts: the solves' own texts would replace it at the next tick.
  static constexpr DWORD kNotSavedHeldMs = 10000;
  // "Settings not read: ..." stands until the user acts: the panel may be
  // shown long after it was said.
  static constexpr DWORD kNotReadHeldMs = 24u * 3600 * 1000;

  // Lifecycle.
  void OnTimer(UINT_PTR id);
  void ClosePanel();
  void OnSysCommand(WPARAM command);
  // The servo calibration dialog, modal; the panel's own frames and the
  // mixing wait meanwhile, and the host's pose is taken up again after it.
  void OnCalibration();
  // Solves the host's current pose (the panel's pose when unlinked) and
  // sends it; when that pose is refused, the last accepted one is sent
  // again, so the board leaves whatever the calibration dialog held.
  void ResumeFrames();
  // The host's six axis values as they stand.
  void ReadAxisInputs(int32_t (&inputs)[6]) const;
  void OnPaintMinimised();
  void SetUpSliders();

  // Handlers.
  void OnSliderDraw(int id);
  void OnManualSlider(int poseIndex, int position);
  void OnSettingSlider(int id, int position);
  bool OnCommand(int id);
  void ToggleLink();
  void RefreshSlidersFromSettings();
  // The hardware guard of the design and limiter sliders.
  bool HardwareGuard();

  tavo::Platform& platform_; // the plug-in's platform
  // Set while the calibration dialog holds the servos at its test angle:
  // the mixing does not run, no solve sends a frame, and the disabled panel
  // stays in view.
  bool calibrationHold_ = false;
  // Set while the "Motion limits..." dialog is open: disabling the panel
  // for it sends WM_CANCELMODE, which then leaves the panel in view.
  bool limitsDialogOpen_ = false;
  // Per pose slot, where the position display last placed the manual
  // slider's thumb: a paint that finds the thumb there shows the pose and
  // moves nothing; a thumb anywhere else was moved by the user (or clamped
  // by a new range) and moves the platform.
  int placedThumb_[6] = {kNoThumb, kNoThumb, kNoThumb, kNoThumb, kNoThumb, kNoThumb};
  static constexpr int kNoThumb = -2147483647 - 1;
  HICON icon_ = nullptr;
  int radioSide_ = -1;           // the radio button last checked: 0 lower, 1 upper
  HWND firmwareLabel_ = nullptr; // bound to 1090
  HWND detectedLabel_ = nullptr; // bound to 1091
  HWND converterButton_ = nullptr;
  HWND saveButton_ = nullptr;
};
