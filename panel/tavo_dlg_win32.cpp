#include "panel/tavo_dlg_win32.h"

#include <windows.h>
#include <commctrl.h>
#include <ctime>

#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"
#include "panel/about_dlg_win32.h"
#include "panel/calibration_dlg_win32.h"
#include "panel/motion_limits_dlg_win32.h"
#include "panel/panel_model.h"
#include "plugin/axis_mixing.h"
#include "plugin/motion_limits.h"
#include "plugin/plugin_world_win32.h"
#include "plugin/session_record_win32.h"
#include "plugin/status_hold_win32.h"
#include "preview/preview_win32.h"
#include "preview/scene_exchange.h"
#include "resources/resource_ids.h"
#include "settings/numeric.h"
#include "settings/os_failure_win32.h"
#include "settings/profile_win32.h"
#include "settings/servo_calibration.h"
#include "settings/settings_file.h"

CTavoDlg::CTavoDlg()
    : tavo::Dialog(tavo::PluginInstance(), IDD_TAVO_DIALOG),
      hostDirectory(tavo::HostDirectoryOfProcess()), platform_(tavo::World().platform) {
  platform_.settings.SW_Simulation = 0;
  tavo::PublishFeedback({0, 0, 0, 0, 0, 0});
}

void CTavoDlg::ReadSettings() {
  tavo::Win32ProfileFile backend;
  tavo::CIni ini(backend);
  const std::string path = tavo::SettingsFilePath(hostDirectory);
  ini.SetPathName(path.c_str());
  tavo::ReadSettings(ini, platform_.settings);
  unreadableSettings = tavo::UnreadableSettings(ini);
  // A file that is there but could not be read is the user's, whatever it
  // holds: nothing of this process writes over it until a reading works.
  const std::string& failure = backend.ReadFailure();
  settingsNotRead = failure.empty() ? "" : tavo::NotReadText(path, failure);
  tavo::HoldUnreadFile(path, !failure.empty());
  if (!settingsNotRead.empty())
    OutputDebugStringA((tavo::kDebugOutputPrefix + settingsNotRead + "\n").c_str());
}

void CTavoDlg::ShowSettingsNotRead() {
  if (!settingsNotRead.empty())
    tavo::HoldStatus(*this, settingsNotRead.c_str(), kNotReadHeldMs);
}

bool CTavoDlg::WriteSettings() {
  tavo::Win32ProfileFile backend;
  tavo::CIni ini(backend);
  const std::string path = tavo::SettingsFilePath(hostDirectory);
  ini.SetPathName(path.c_str());
  tavo::WriteSettings(ini, platform_.settings);
  if (ini.AllWritten())
    return true;
  // Said on the status line (at the unload, with no window left, in the
  // debugger output), never in a box: the host may be closing.
  const std::string text = tavo::NotSavedText(path, backend.LastError());
  OutputDebugStringA((tavo::kDebugOutputPrefix + text + "\n").c_str());
  if (IsWindow(hwnd()))
    tavo::HoldStatus(*this, text.c_str(), kNotSavedHeldMs);
  return false;
}

void CTavoDlg::DetectController() {
  connectedCount = 0;
  controllers.clear();
  const tavo::DetectionResult found = tavo::World().link.Detect(portNumbers, portDescriptions);
  if (found.port) {
    controllers = found.controllers;
    connectedCount = static_cast<int32_t>(controllers.size());
  }
}

void CTavoDlg::ShowFromHost() {
  shown.store(1);
  if (HWND window = hwnd())
    ShowWindow(window, SW_SHOW);
  tavo::ShowPreviewWindow();
}

// ---- Lifecycle -------------------------------------------------------------

void CTavoDlg::DoDataExchange() {
  firmwareLabel_ = GetDlgItem(hwnd(), IDC_FIRMWARE);
  detectedLabel_ = GetDlgItem(hwnd(), IDC_DETECTED);
  converterButton_ = GetDlgItem(hwnd(), IDC_CONVERTER);
  saveButton_ = GetDlgItem(hwnd(), IDC_SAVE_INI);
}

BOOL CTavoDlg::OnInitDialog() {
  tavo::Platform& p = platform_;
  radioSide_ = -1; // a new window: its radio pair is marked by the next solve
  for (int& thumb : placedThumb_)
    thumb = kNoThumb;
  icon_ = LoadIconA(tavo::PluginInstance(), MAKEINTRESOURCEA(IDR_MAINFRAME));

  if (HMENU menu = GetSystemMenu(hwnd(), FALSE)) {
    char calibration[128] = {};
    if (LoadStringA(tavo::PluginInstance(), IDS_CALIBRATION, calibration, sizeof calibration) > 0) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuA(menu, MF_STRING, IDM_CALIBRATION, calibration);
    }
    char limits[128] = {};
    if (LoadStringA(tavo::PluginInstance(), IDS_MOTION_LIMITS, limits, sizeof limits) > 0)
      AppendMenuA(menu, MF_STRING, IDM_MOTION_LIMITS, limits);
    char about[128] = {};
    if (LoadStringA(tavo::PluginInstance(), IDS_ABOUTBOX, about, sizeof about) > 0) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuA(menu, MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  SendMessageA(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageA(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));

  if (p.settings.SW_Simulation) {
    SetWindowTextA(firmwareLabel_, "Software");
    SetWindowTextA(detectedLabel_, "Simulation");
  } else if (!controllers.empty()) {
    SetWindowTextA(firmwareLabel_, controllers[0].statusText.c_str());
    SetWindowTextA(detectedLabel_, ("detected on " + controllers[0].portName).c_str());
  }

  tavo::ApplyDesignRatios(p);
  tavo::UpdateRunCaption(p, *this);
  if (!tavo::SolvePose(p, *this))
    SetStatus("Reset Platform Position!");
  SetTimer(hwnd(), kClosePollTimer, kClosePollIntervalMs, nullptr);
  if (!p.flags.linked)
    ToggleLink();
  else
    mixTicks_.Start(hwnd(), kMixTimer, kMixIntervalMs); // a restarted panel takes up the cycle
  // Without the user's settings (the file is there but was not read) the
  // built-in design and calibration would drive the platform: the user
  // starts the hardware knowingly.
  if (!p.flags.hardwareRunning && settingsNotRead.empty())
    tavo::OnRunHardware(p, *this);
  if (controllers.empty())
    tavo::World().link.Close();
  SetUpSliders();
  ShowUnusedServoKeys();
  if (!unreadableSettings.empty() && !unreadableNamed) {
    SetStatus(tavo::UnreadableSettingsStatus(unreadableSettings).c_str());
    unreadableNamed = true;
  }
  // Without its folder the plug-in found no settings file: it says so
  // rather than run on the built-in values without a word.
  if (hostDirectory.empty())
    SetStatus("Host folder not found: built-in design and calibration in use");
  ShowSettingsNotRead();
  return TRUE;
}

void CTavoDlg::ShowUnusedServoKeys() {
  const std::string unused = tavo::UnusedServoKeysText(platform_.settings.unusedServoKeys);
  if (!unused.empty())
    SetStatus((std::string(tavo::kSettingsFileName) + ": " + unused).c_str());
}

void CTavoDlg::SetUpSliders() {
  const tavo::PlatformSettings& s = platform_.settings;
  Check(IDC_INVERT, s.Invert_Servo_Values != 0);
  for (int poseIndex : tavo::kManualSliderOrder) {
    const int limit = tavo::ManualSliderLimit(s, poseIndex);
    SetRange(tavo::ManualSlider(poseIndex)->id, -limit, limit);
  }
  int count = 0;
  const tavo::SliderInfo* const* sliders = tavo::SettingSliders(&count);
  for (int i = 0; i < count; ++i) {
    SetRange(sliders[i]->id, sliders[i]->minimum, sliders[i]->maximum);
    SetPos(sliders[i]->id, tavo::PositionForSetting(s, *sliders[i]));
  }
}

void CTavoDlg::RefreshSlidersFromSettings() {
  const tavo::PlatformSettings& s = platform_.settings;
  int count = 0;
  const tavo::SliderInfo* const* sliders = tavo::SettingSliders(&count);
  for (int i = 0; i < count; ++i)
    SetPos(sliders[i]->id, tavo::PositionForSetting(s, *sliders[i]));
}

bool CTavoDlg::PreTranslateMessage(MSG& message) {
  // Escape, as a key or in any message that carries its code.
  if (message.wParam == VK_ESCAPE) {
    ClosePanel();
    return true;
  }
  return false;
}

void CTavoDlg::ReadAxisInputs(int32_t (&inputs)[6]) const {
  for (int i = 0; i < 6; ++i)
    inputs[i] = AxisInputs[i].load(std::memory_order_relaxed);
}

void CTavoDlg::OnTimer(UINT_PTR id) {
  if (id == kMixTimer) {
    mixTicks_.Taken();
    if (calibrationHold_)
      return;
    int32_t inputs[6];
    ReadAxisInputs(inputs);
    tavo::MixAxesAndRecord(platform_, inputs, *this, hostDirectory, tavo::World().frameStep);
  } else if (id == kClosePollTimer && closeRequest.load() == 1) {
    mixTicks_.Stop();
    KillTimer(hwnd(), kClosePollTimer);
    // A message box or the About box may be open: its loop ends too, so the
    // stop does not wait for a person to press OK.
    EndNestedModalLoops();
    hosted = 0;
    ClosePanel();
  }
}

void CTavoDlg::ClosePanel() {
  if (hosted == 1) {
    tavo::HidePreviewWindow();
    ShowWindow(hwnd(), SW_HIDE);
    return;
  }
  hosted = 1;
  tavo::RequestPreviewQuit();
  // Windows of the two threads may still talk while the preview closes.
  while (tavo::ThePreviewState().previewActive.load()) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  mixTicks_.Stop();
  KillTimer(hwnd(), kClosePollTimer);
  tavo::EndSessionRecord();
  tavo::World().link.Close();
  OnOK();
}

void CTavoDlg::OnSysCommand(WPARAM command) {
  if ((command & 0xFFF0) == IDM_CALIBRATION) {
    OnCalibration();
    return;
  }
  if ((command & 0xFFF0) == IDM_MOTION_LIMITS) {
    CMotionLimitsDlg limits(platform_, tavo::SettingsFilePath(hostDirectory));
    limitsDialogOpen_ = true;
    limits.DoModal(hwnd());
    limitsDialogOpen_ = false;
    return;
  }
  CAboutDlg about;
  about.DoModal(hwnd());
}

void CTavoDlg::OnCalibration() {
  calibrationHold_ = true;
  CCalibrationDlg dialog(platform_, *this, tavo::SettingsFilePath(hostDirectory));
  dialog.DoModal(hwnd());
  calibrationHold_ = false;
  // A stop ended the dialog: the port is closed and the panel is shutting
  // down, so nothing more is solved or sent.
  if (StopRequested())
    return;
  ResumeFrames();
}

void CTavoDlg::ResumeFrames() {
  tavo::Platform& p = platform_;
  if (tavo::MotionLimitsOn(p.settings) && p.flags.hardwareRunning) {
    // The calibration aid brought the arms back to the last accepted angles
    // within the limits: the mixing goes on from there, at rest, toward the
    // host's pose, instead of jumping to it.
    p.motion.valid = false;
    SendServoFrame(p.solution.servoAngle, p.settings);
    return;
  }
  if (p.flags.linked) {
    int32_t inputs[6];
    ReadAxisInputs(inputs);
    p.pose = tavo::PoseForAxes(p.settings.inputLimits, inputs, p.axisFullScale);
  }
  if (!tavo::SolvePose(p, *this) && p.flags.hardwareRunning)
    SendServoFrame(p.solution.servoAngle, p.settings);
}

void CTavoDlg::OnPaintMinimised() {
  PAINTSTRUCT paint;
  HDC hDC = BeginPaint(hwnd(), &paint);
  SendMessageA(hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0);
  RECT client;
  GetClientRect(hwnd(), &client);
  const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(hDC, x, y, icon_);
  EndPaint(hwnd(), &paint);
}

bool CTavoDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
  case WM_TIMER:
    OnTimer(wParam);
    return false;
  case WM_CLOSE:
    ClosePanel();
    return true;
  case WM_CANCELMODE:
    // Opening the calibration or the motion limits dialog disables the
    // panel, which the system announces with this message; the panel stays
    // in view behind it.
    if (!calibrationHold_ && !limitsDialogOpen_)
      ClosePanel();
    return false;
  case WM_WINDOWPOSCHANGING:
    if (!shown.load())
      reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
    return false;
  case WM_SYSCOMMAND:
    if ((wParam & 0xFFF0) == IDM_ABOUTBOX || (wParam & 0xFFF0) == IDM_CALIBRATION ||
        (wParam & 0xFFF0) == IDM_MOTION_LIMITS) {
      OnSysCommand(wParam);
      return true;
    }
    return false;
  case WM_NOTIFY: {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->code == static_cast<UINT>(NM_CUSTOMDRAW) &&
        tavo::FindSlider(static_cast<int>(header->idFrom))) {
      OnSliderDraw(static_cast<int>(header->idFrom));
      result = CDRF_DODEFAULT;
      return true;
    }
    return false;
  }
  case WM_COMMAND:
    if (HIWORD(wParam) == BN_CLICKED)
      return OnCommand(LOWORD(wParam));
    return false;
  case WM_PAINT:
    if (IsIconic(hwnd())) {
      OnPaintMinimised();
      return true;
    }
    return false;
  case WM_QUERYDRAGICON:
    result = reinterpret_cast<LRESULT>(icon_);
    return true;
  default:
    return false;
  }
}

// ---- The kinematics' surroundings ------------------------------------------

void CTavoDlg::SetStatus(const char* text) {
  if (tavo::StatusHeld())
    return; // a message that must be read stays until its time is up
  SetText(IDC_STATUS, text);
}

void CTavoDlg::UpdateServoDisplay() {
  const tavo::Platform& p = platform_;
  for (const tavo::DisplayText& shown : tavo::ServoDisplayTexts(p))
    UpdateText(shown.id, shown.text);
  const int shownSettings[] = {IDC_MAX_DISPLACEMENT, IDC_CROSSING, IDC_KNEE_LIMIT,
                               IDC_SERVO_LIMIT,      IDC_HEIGHT,   IDC_PLATFORM_SIZE,
                               IDC_BASE_SIZE,        IDC_ARM};
  for (int id : shownSettings) {
    const tavo::SliderInfo* slider = tavo::FindSlider(id);
    UpdateText(slider->editId, tavo::EditText(p, *slider));
  }
}

void CTavoDlg::UpdatePositionDisplay() {
  const tavo::Platform& p = platform_;
  for (int poseIndex : tavo::kManualSliderOrder) {
    const int id = tavo::ManualSlider(poseIndex)->id;
    SetPos(id, tavo::TruncateToInt32(p.pose[poseIndex]));
    placedThumb_[poseIndex] = GetPos(id); // where the trackbar really put it
  }
  for (const tavo::DisplayText& shown : tavo::DesignPointTexts(p, designPointIndex))
    UpdateText(shown.id, shown.text);
}

void CTavoDlg::ShowScene() {
  tavo::PublishScene(platform_);
}

void CTavoDlg::CheckServoLimitRadio(bool upper) {
  // Every slot of every solve marks the pair; the control changes only when
  // the side does.
  const int side = upper ? 1 : 0;
  if (side == radioSide_)
    return;
  radioSide_ = side;
  CheckRadioButton(hwnd(), IDC_LOWER, IDC_UPPER, upper ? IDC_UPPER : IDC_LOWER);
}

void CTavoDlg::SetRunCaption(const char* caption) {
  SetText(IDC_RUN_HARDWARE, caption);
}

void CTavoDlg::ShowMessage(const char* text, const char* caption) {
  MessageBoxA(hwnd(), text, caption, MB_OK | MB_ICONINFORMATION);
}

long CTavoDlg::Clock() {
  return static_cast<long>(clock());
}

long long CTavoDlg::TickClockMicroseconds() {
  return tavo::TickClockMicroseconds();
}

void CTavoDlg::Sleep(unsigned milliseconds) {
  ::Sleep(milliseconds);
}

bool CTavoDlg::StopRequested() {
  return closeRequest.load() == 1;
}

void CTavoDlg::SendServoFrame(const double (&servoAngle)[6],
                              const tavo::PlatformSettings& settings) {
  // The calibration dialog drives the board meanwhile: a solve of the
  // panel (a slider's paint, say) must not move the servos off its test
  // angle.
  if (calibrationHold_)
    return;
  tavo::SendServoFrameToHardware(servoAngle, settings, *this);
  const bool written = tavo::World().frameStep.LastFrame().written;
  platform_.flags.frameOwed = !written;
  // A frame cut by a short write still reaches the board whole (its tail
  // goes out first when the line takes bytes again): the limits plan from
  // it too.
  if (written || (!settings.SW_Simulation && tavo::World().link.LastFrameHeadOut()))
    tavo::NoteFrameAtBoard(platform_, servoAngle, settings, TickClockMicroseconds());
}

void CTavoDlg::ResetPreviewView() {
  tavo::ThePreviewState().ResetView();
}
