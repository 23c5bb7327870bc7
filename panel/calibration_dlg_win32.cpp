#include "panel/calibration_dlg_win32.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "plugin/plugin_world_win32.h"
#include "resources/resource_ids.h"
#include "settings/ini.h"
#include "settings/profile_win32.h"
#include "settings/settings_file.h"

namespace {

using tavo::CalibrationField;

// The first edit of each value column; a column's ids run Servo1 .. Servo6.
constexpr int kValueColumn[tavo::kCalibrationFieldCount] = {IDC_CAL_CENTRE1, IDC_CAL_POSITIVE1,
                                                            IDC_CAL_NEGATIVE1};

int ValueEdit(int servo, CalibrationField field) {
  return kValueColumn[field] + servo;
}

// The servo and the value of a value edit; false for any other id.
bool ValueOfEdit(int id, int* servo, CalibrationField* field) {
  for (int f = 0; f < tavo::kCalibrationFieldCount; ++f) {
    if (id >= kValueColumn[f] && id < kValueColumn[f] + 6) {
      *servo = id - kValueColumn[f];
      *field = static_cast<CalibrationField>(f);
      return true;
    }
  }
  return false;
}

// Everything that drives the board; disabled while the hardware is stopped.
bool DrivesTheBoard(int id) {
  int servo;
  CalibrationField field;
  return (id >= IDC_CAL_ANGLE_LEVEL && id <= IDC_CAL_ANGLE_EDIT) ||
         ValueOfEdit(id, &servo, &field) || (id >= IDC_CAL_SERVO && id <= IDC_CAL_SAVE) ||
         (id >= IDC_CAL_SHIFT_MINUS1 && id <= IDC_CAL_SHIFT);
}

const struct {
  int id;
  int delta;
} kNudges[] = {
    {IDC_CAL_MINUS10, -10}, {IDC_CAL_MINUS1, -1}, {IDC_CAL_PLUS1, 1}, {IDC_CAL_PLUS10, 10}};

const struct {
  int id;
  double degrees;
} kShifts[] = {{IDC_CAL_SHIFT_MINUS1, -1.0},
               {IDC_CAL_SHIFT_MINUS01, -0.1},
               {IDC_CAL_SHIFT_PLUS01, 0.1},
               {IDC_CAL_SHIFT_PLUS1, 1.0}};

// The status line's age of the last frame is kept current this often.
constexpr UINT_PTR kHoldingTimer = 1;
constexpr UINT kHoldingIntervalMs = 500;
// With a motion limit on, the ramp's frames come at the mixing's cycle.
constexpr UINT_PTR kRampTimer = 2;
constexpr UINT kRampIntervalMs = static_cast<UINT>(tavo::kMixCycleSeconds * 1000);

// The frame step's results as the panel shows them; the dialog notes
// whether the board took the frame.
class CalibrationFrameSink : public tavo::HardwareFrameSink {
public:
  CalibrationFrameSink(tavo::KinematicsHost& statusLine, bool simulated)
      : HardwareFrameSink(statusLine),
        outcome(simulated ? tavo::HoldingFrame::kSimulated : tavo::HoldingFrame::kNone) {}
  bool WriteFrame(const uint8_t* bytes, size_t count) override {
    const bool written = HardwareFrameSink::WriteFrame(bytes, count);
    outcome = written ? tavo::HoldingFrame::kWritten : tavo::HoldingFrame::kFailed;
    return written;
  }
  std::string WriteFailure() override {
    failure = HardwareFrameSink::WriteFailure();
    return failure;
  }

  tavo::HoldingFrame outcome;
  std::string failure;
};

// A number of degrees as the angle edit shows it: "45", "-12.5".
std::string AngleNumber(double degrees) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", degrees);
  return text;
}

} // namespace

CCalibrationDlg::CCalibrationDlg(tavo::Platform& platform, tavo::KinematicsHost& statusLine,
                                 std::string settingsPath)
    : tavo::Dialog(tavo::PluginInstance(), IDD_CALIBRATION), platform_(platform),
      statusLine_(statusLine), settingsPath_(std::move(settingsPath)), model_(platform.settings) {}

void CCalibrationDlg::NoteFrame(tavo::HoldingFrame outcome, const std::string& failure) {
  frameOutcome_ = outcome;
  frameFailure_ = failure;
  frameTick_ = GetTickCount();
  ShowHolding();
}

void CCalibrationDlg::ShowHolding() {
  if (!Driving() || returning_)
    return;
  const double age = static_cast<double>(GetTickCount() - frameTick_) / 1000.0;
  UpdateText(IDC_CAL_FRAME,
             tavo::HoldingText(model_.TestAngle(), frameOutcome_, age, frameFailure_));
}

BOOL CCalibrationDlg::OnInitDialog() {
  for (int servo = 0; servo < 6; ++servo)
    Send(IDC_CAL_SERVO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(tavo::ServoName(servo).c_str()));
  for (int f = 0; f < tavo::kCalibrationFieldCount; ++f)
    Send(IDC_CAL_FIELD, CB_ADDSTRING, 0,
         reinterpret_cast<LPARAM>(tavo::FieldName(static_cast<CalibrationField>(f))));
  Send(IDC_CAL_ANGLE_EDIT, EM_LIMITTEXT, 12);
  Send(IDC_CAL_SHIFT_EDIT, EM_LIMITTEXT, 12);
  SetText(IDC_CAL_SHIFT_EDIT, "1");
  for (int servo = 0; servo < 6; ++servo) {
    for (int f = 0; f < tavo::kCalibrationFieldCount; ++f) {
      Send(ValueEdit(servo, static_cast<CalibrationField>(f)), EM_LIMITTEXT, 16);
      ShowValue(servo, static_cast<CalibrationField>(f));
    }
  }
  SelectNudge(0, tavo::kCentreField);
  ShowAngle();

  hardwareRunning_ = platform_.flags.hardwareRunning;
  open_ = true;
  if (!hardwareRunning_) {
    // Nothing may move: only Cancel stays, and it is the default.
    for (HWND item = GetWindow(hwnd(), GW_CHILD); item; item = GetWindow(item, GW_HWNDNEXT))
      if (DrivesTheBoard(GetDlgCtrlID(item)))
        EnableWindow(item, FALSE);
    SendMessageA(hwnd(), DM_SETDEFID, IDCANCEL, 0);
    Drive(); // shows the commands and why nothing is sent
    SetFocus(GetDlgItem(hwnd(), IDCANCEL));
    return FALSE;
  }
  Drive();
  SetTimer(hwnd(), kHoldingTimer, kHoldingIntervalMs, nullptr);
  return TRUE;
}

bool CCalibrationDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
  if (message == WM_COMMAND)
    return OnCommand(LOWORD(wParam), HIWORD(wParam));
  if (message == WM_CLOSE) {
    Finish(IDCANCEL);
    return true;
  }
  if (message == WM_TIMER && wParam == kHoldingTimer) {
    ShowHolding();
    return true;
  }
  if (message == WM_TIMER && wParam == kRampTimer) {
    StepRamp();
    return true;
  }
  return false;
}

bool CCalibrationDlg::OnCommand(int id, int code) {
  int servo;
  CalibrationField field;
  if (ValueOfEdit(id, &servo, &field)) {
    if (code == EN_SETFOCUS)
      SelectNudge(servo, field);
    else if (code == EN_KILLFOCUS && open_)
      ApplyValueText(id);
    return true;
  }
  for (const auto& nudge : kNudges) {
    if (id == nudge.id) {
      if (code == BN_CLICKED)
        Nudge(nudge.delta);
      return true;
    }
  }
  for (const auto& shift : kShifts) {
    if (id == shift.id) {
      if (code == BN_CLICKED)
        Shift(shift.degrees);
      return true;
    }
  }
  switch (id) {
  case IDC_CAL_ANGLE_LEVEL:
  case IDC_CAL_ANGLE_UP:
  case IDC_CAL_ANGLE_DOWN:
  case IDC_CAL_ANGLE_OTHER:
    if (code == BN_CLICKED && open_)
      OnAngleRadio(id);
    return true;
  case IDC_CAL_ANGLE_EDIT:
    if (code == EN_KILLFOCUS && open_)
      ApplyAngleText();
    return true;
  case IDC_CAL_SHIFT:
    if (code == BN_CLICKED && open_)
      ApplyShiftText();
    return true;
  case IDC_CAL_SHIFT_EDIT:
    return true; // taken by its button alone: a focus change shifts nothing
  case IDOK:     // Enter where no button has the focus
  case IDC_CAL_APPLY:
    if (open_)
      Apply();
    return true;
  case IDC_CAL_SAVE:
    Save();
    return true;
  case IDCANCEL: // the button, Escape and the close box
    Finish(IDCANCEL);
    return true;
  default:
    return false;
  }
}

void CCalibrationDlg::OnAngleRadio(int id) {
  if (id == IDC_CAL_ANGLE_OTHER) {
    // The angle is typed next: the edit takes the focus with its text
    // selected, and the angle changes once the text is applied.
    typedAngle_ = true;
    ShowAngle();
    SendMessageA(hwnd(), WM_NEXTDLGCTL,
                 reinterpret_cast<WPARAM>(GetDlgItem(hwnd(), IDC_CAL_ANGLE_EDIT)), TRUE);
    Send(IDC_CAL_ANGLE_EDIT, EM_SETSEL, 0, -1);
    return;
  }
  typedAngle_ = false;
  model_.SetTestAngle(id == IDC_CAL_ANGLE_UP ? 45.0 : id == IDC_CAL_ANGLE_DOWN ? -45.0 : 0.0);
  complaint_.clear();
  ShowAngle();
  Drive();
}

bool CCalibrationDlg::ApplyAngleText() {
  double degrees = 0;
  if (!tavo::ParseTestAngle(ItemText(IDC_CAL_ANGLE_EDIT), &degrees)) {
    complaint_ = "Test angle: type a number of degrees from -80 to 80.";
    ShowAngle();
    ShowState();
    return false;
  }
  if (degrees == model_.TestAngle())
    return true;
  model_.SetTestAngle(degrees);
  typedAngle_ = true;
  complaint_.clear();
  ShowAngle();
  Drive();
  return true;
}

bool CCalibrationDlg::ApplyValueText(int id) {
  int servo;
  CalibrationField field;
  if (!ValueOfEdit(id, &servo, &field))
    return false;
  int32_t value = 0;
  const bool number = tavo::ParseCalibrationValue(ItemText(id), &value);
  if (number && value == model_.Value(servo, field))
    return true;
  if (!number || !model_.SetValue(servo, field, value)) {
    complaint_ = tavo::ValueRangeText(servo, field, model_.Range(servo, field));
    ShowValue(servo, field);
    ShowState();
    return false;
  }
  complaint_.clear();
  ShowValue(servo, field);
  Drive();
  return true;
}

bool CCalibrationDlg::ApplyTypedTexts() {
  bool all = ApplyAngleText();
  for (int servo = 0; servo < 6; ++servo)
    for (int f = 0; f < tavo::kCalibrationFieldCount; ++f)
      all = ApplyValueText(ValueEdit(servo, static_cast<CalibrationField>(f))) && all;
  return all;
}

int CCalibrationDlg::SelectedServo() {
  const int servo = static_cast<int>(Send(IDC_CAL_SERVO, CB_GETCURSEL));
  return servo >= 0 && servo < 6 ? servo : -1;
}

void CCalibrationDlg::Nudge(int delta) {
  const int servo = SelectedServo();
  const int f = static_cast<int>(Send(IDC_CAL_FIELD, CB_GETCURSEL));
  if (!open_ || servo < 0 || f < 0 || f >= tavo::kCalibrationFieldCount)
    return;
  const CalibrationField field = static_cast<CalibrationField>(f);
  // A nudge that the range stops short says so, instead of doing nothing.
  if (model_.Nudge(servo, field, delta))
    complaint_.clear();
  else
    complaint_ = tavo::LimitText(servo, field, model_);
  ShowValue(servo, field);
  Drive();
}

void CCalibrationDlg::Shift(double degrees) {
  const int servo = SelectedServo();
  if (!open_ || servo < 0)
    return;
  if (model_.Shift(servo, degrees))
    complaint_.clear();
  else
    complaint_ = tavo::ShiftLimitText(servo, model_);
  ShowValues(servo);
  Drive();
}

bool CCalibrationDlg::ApplyShiftText() {
  double degrees = 0;
  if (!tavo::ParseShiftAngle(ItemText(IDC_CAL_SHIFT_EDIT), &degrees)) {
    complaint_ = "Shift: type a number of degrees from -20 to 20, other than 0.";
    ShowState();
    return false;
  }
  Shift(degrees);
  return true;
}

bool CCalibrationDlg::Apply() {
  if (!open_ || !hardwareRunning_ || !ApplyTypedTexts())
    return false;
  // From here on the plug-in runs with these values, and Cancel keeps them.
  model_.ApplyTo(platform_.settings);
  model_.MarkApplied();
  complaint_ = "Applied: the plug-in runs with these values, and Cancel keeps them; Save also "
               "writes them to the settings file.";
  ShowState();
  return true;
}

// Save is Apply and the file write, in the other order: a write that fails
// leaves the dialog open with the reason, and nothing applied.
void CCalibrationDlg::Save() {
  if (!open_ || !hardwareRunning_ || !ApplyTypedTexts())
    return;
  tavo::PlatformSettings saved = platform_.settings;
  model_.ApplyTo(saved);
  tavo::Win32ProfileFile backend;
  tavo::CIni ini(backend);
  ini.SetPathName(settingsPath_.c_str());
  tavo::WriteServoCalibration(ini, saved);
  if (!ini.AllWritten()) {
    // The dialog stays open with the values as typed: the user can make
    // the file writable and save again, or cancel knowingly.
    complaint_ = tavo::NotSavedText(settingsPath_, backend.LastError());
    ShowState();
    return;
  }
  Apply();
  Finish(IDOK);
}

void CCalibrationDlg::Finish(INT_PTR code) {
  if (returning_)
    return; // already closing: the arms are on their way back
  // A limited move back needs the board still driven; after a stop nothing
  // more is sent.
  const bool rampBack = Limited() && Driving() && rampStarted_;
  // From here on no focus change applies a typed text or sends a frame.
  open_ = false;
  KillTimer(hwnd(), kHoldingTimer);
  if (code != IDOK)
    model_.Revert(); // what came after the last Apply is dropped
  if (!rampBack) {
    EndDialog(code);
    return;
  }
  // The arms go back to the plug-in's angles within the limits first; the
  // dialog ends when they are there.
  returning_ = true;
  endCode_ = code;
  for (HWND item = GetWindow(hwnd(), GW_CHILD); item; item = GetWindow(item, GW_HWNDNEXT))
    EnableWindow(item, FALSE);
  UpdateText(IDC_CAL_FRAME, "Moving the arms back within the motion limits...");
  if (!ramping_) {
    ramping_ = true;
    rampClock_ = statusLine_.TickClockMicroseconds();
    SetTimer(hwnd(), kRampTimer, kRampIntervalMs, nullptr);
  }
}

bool CCalibrationDlg::Driving() const {
  // A stop ends the dialog and closes the port: nothing is sent after it.
  return (open_ || returning_) && hardwareRunning_ && platform_.flags.hardwareRunning &&
         !statusLine_.StopRequested();
}

const double (&CCalibrationDlg::BoardAngles() const)[6] {
  const tavo::MotionState& m = platform_.motion;
  return m.boardKnown ? m.sentAngle : platform_.solution.servoAngle;
}

bool CCalibrationDlg::Limited() const {
  return tavo::MotionLimitsOn(platform_.settings);
}

void CCalibrationDlg::SendFrame(const double (&angles)[6]) {
  CalibrationFrameSink sink(statusLine_, model_.Settings().SW_Simulation != 0);
  tavo::World().frameStep.Send(angles, model_.Settings(), sink);
  NoteFrame(sink.outcome, sink.failure);
  if (tavo::World().frameStep.LastFrame().written) {
    tavo::NoteFrameAtBoard(platform_, angles, model_.Settings(),
                           statusLine_.TickClockMicroseconds());
  } else if (ramping_) {
    // The board did not take it: the ramp goes on from the frame it has,
    // whose servos have stopped there by the next frame.
    ramp_.Start(BoardAngles());
  }
}

void CCalibrationDlg::StepRamp() {
  if (!Driving()) {
    // Stopped meanwhile: nothing more is sent.
    KillTimer(hwnd(), kRampTimer);
    ramping_ = false;
    if (returning_)
      EndDialog(endCode_);
    return;
  }
  double target[6];
  if (returning_)
    std::copy(platform_.solution.servoAngle, platform_.solution.servoAngle + 6, target);
  else
    model_.ServoAngles(target);
  // The frame's time on the ticks' clock, held within 1 ms and two cycles
  // like the mixing's.
  const long long now = statusLine_.TickClockMicroseconds();
  const double dt = std::min(tavo::kLongestTickSeconds, std::max(0.001, (now - rampClock_) / 1e6));
  rampClock_ = now;
  const tavo::PlatformSettings& s = platform_.settings;
  const bool there = ramp_.Step(target, dt, s.Servo_Speed_Limit, s.Servo_Accel_Limit);
  SendFrame(ramp_.Angles());
  if (!there)
    return;
  KillTimer(hwnd(), kRampTimer);
  ramping_ = false;
  if (returning_)
    EndDialog(endCode_);
}

void CCalibrationDlg::Drive() {
  if (Driving()) {
    if (!Limited()) {
      double angles[6];
      model_.ServoAngles(angles);
      SendFrame(angles);
    } else if (!ramping_) {
      // From where the arms stand (the plug-in's last angles, or the ramp's
      // own), within the limits, a frame each cycle until the test angle.
      if (!rampStarted_)
        ramp_.Start(BoardAngles());
      rampStarted_ = true;
      ramping_ = true;
      // The first frame counts one cycle, as the mixing's first tick does.
      rampClock_ = statusLine_.TickClockMicroseconds() - 1000LL * kRampIntervalMs;
      StepRamp();
      if (ramping_)
        SetTimer(hwnd(), kRampTimer, kRampIntervalMs, nullptr);
    }
  }
  for (int servo = 0; servo < 6; ++servo)
    UpdateText(IDC_CAL_COMMAND1 + servo, tavo::CommandText(model_.Command(servo)));
  ShowState();
}

void CCalibrationDlg::ShowValue(int servo, CalibrationField field) {
  SetText(ValueEdit(servo, field), std::to_string(model_.Value(servo, field)).c_str());
}

void CCalibrationDlg::ShowValues(int servo) {
  for (int f = 0; f < tavo::kCalibrationFieldCount; ++f)
    ShowValue(servo, static_cast<CalibrationField>(f));
}

void CCalibrationDlg::ShowAngle() {
  const double degrees = model_.TestAngle();
  const int radio = typedAngle_        ? IDC_CAL_ANGLE_OTHER
                    : degrees == 45.0  ? IDC_CAL_ANGLE_UP
                    : degrees == -45.0 ? IDC_CAL_ANGLE_DOWN
                                       : IDC_CAL_ANGLE_LEVEL;
  CheckRadioButton(hwnd(), IDC_CAL_ANGLE_LEVEL, IDC_CAL_ANGLE_OTHER, radio);
  SetText(IDC_CAL_ANGLE_EDIT, AngleNumber(degrees).c_str());
  UpdateText(IDC_CAL_GUIDANCE, tavo::GuidanceText(degrees));
  // The value that shapes the command at this angle is the one to nudge.
  Send(IDC_CAL_FIELD, CB_SETCURSEL, tavo::FieldForAngle(degrees));
}

void CCalibrationDlg::ShowState() {
  if (!hardwareRunning_) {
    UpdateText(IDC_CAL_STATE, "The hardware is stopped, so nothing is sent to the board. Close "
                              "this dialog, press \"Run Hardware\" in the panel, then open it "
                              "again.");
    return;
  }
  if (!complaint_.empty()) {
    UpdateText(IDC_CAL_STATE, complaint_);
    return;
  }
  UpdateText(IDC_CAL_STATE, tavo::ShortfallText(model_));
}

void CCalibrationDlg::SelectNudge(int servo, CalibrationField field) {
  Send(IDC_CAL_SERVO, CB_SETCURSEL, servo);
  Send(IDC_CAL_FIELD, CB_SETCURSEL, field);
}

std::string CCalibrationDlg::ItemText(int id) {
  char text[64] = {};
  GetDlgItemTextA(hwnd(), id, text, sizeof text);
  return text;
}
