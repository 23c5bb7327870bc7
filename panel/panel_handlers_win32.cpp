// The panel's slider and button handlers. Every slider's handler runs when it
// paints (its NM_CUSTOMDRAW notification); it acts only on a thumb that
// stands away from where the current value puts it, that is, one that was
// moved. A paint of a thumb in its place only shows the value in its edit.
#include <windows.h>
#include <commctrl.h>

#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"
#include "panel/panel_model.h"
#include "panel/tavo_dlg_win32.h"
#include "plugin/status_hold_win32.h"
#include "preview/preview_win32.h"
#include "resources/resource_ids.h"

void CTavoDlg::OnSliderDraw(int id) {
  const tavo::SliderInfo* slider = tavo::FindSlider(id);
  const int position = GetPos(id);
  if (slider->kind == tavo::SliderKind::ManualPose)
    OnManualSlider(slider->index, position);
  else
    OnSettingSlider(id, position);
}

void CTavoDlg::OnManualSlider(int poseIndex, int position) {
  tavo::Platform& p = platform_;
  const tavo::SliderInfo* slider = tavo::ManualSlider(poseIndex);
  // The thumb where the panel put it to show the pose: rounded to a whole
  // number, it must not become the pose. Its edit shows the pose itself.
  if (position == placedThumb_[poseIndex]) {
    UpdateText(slider->editId, tavo::EditText(p, *slider));
    return;
  }
  tavo::ReleaseStatus(); // the user acts: a held message has been seen
  const double before = p.pose[poseIndex];
  p.pose[poseIndex] = position;
  if (tavo::SolvePose(p, *this)) {
    UpdateText(slider->editId, tavo::EditText(p, *slider));
  } else {
    p.pose[poseIndex] = before;
  }
}

bool CTavoDlg::HardwareGuard() {
  if (!platform_.flags.hardwareRunning)
    return false;
  SetStatus("Not While Hardware Running!");
  return true;
}

void CTavoDlg::OnSettingSlider(int id, int position) {
  tavo::Platform& p = platform_;
  const tavo::SliderInfo& slider = *tavo::FindSlider(id);
  // A value between two thumb steps (a height of 50.37, a ratio of 0.905)
  // stays as it is until someone moves the thumb; the hardware guard speaks
  // only then too.
  if (!tavo::ThumbMoved(p.settings, slider, position)) {
    UpdateText(slider.editId, tavo::EditText(p, slider));
    return;
  }
  tavo::ReleaseStatus();
  switch (slider.kind) {
  case tavo::SliderKind::Intensity: {
    tavo::StorePosition(p, slider, position);
    SetText(slider.editId, tavo::EditText(p, slider).c_str());
    // The manual slider repaints; where the new range clamped its thumb,
    // its handler takes the clamped value and solves.
    SetRange(tavo::LinkedManualSlider(id), -position, position);
    break;
  }
  case tavo::SliderKind::CentreOfGravity:
    tavo::StorePosition(p, slider, position);
    SetText(slider.editId, tavo::EditText(p, slider).c_str());
    tavo::SolvePose(p, *this);
    break;
  case tavo::SliderKind::Design:
    if (HardwareGuard())
      return;
    tavo::StorePosition(p, slider, position);
    SetText(slider.editId, tavo::EditText(p, slider).c_str());
    if (!tavo::SolvePose(p, *this))
      SetStatus("Reset Platform Position!");
    break;
  case tavo::SliderKind::Limiter:
    if (HardwareGuard())
      return;
    tavo::StorePosition(p, slider, position);
    tavo::UpdateRunCaption(p, *this);
    SetText(slider.editId, tavo::EditText(p, slider).c_str());
    ShowScene(); // the crossing markers' size
    break;
  case tavo::SliderKind::ManualPose:
    break;
  }
}

void CTavoDlg::ToggleLink() {
  tavo::Platform& p = platform_;
  if (p.flags.linked) {
    mixTicks_.Stop();
    p.flags.linked = false;
    SetWindowTextA(converterButton_, "Connect to Movara");
    SetStatus("Movara Successfully Unlinked");
  } else {
    p.flags.linked = true;
    SetStatus("Movara Successfully Linked");
    SetWindowTextA(converterButton_, "Disconnect Movara");
    tavo::UnstuckPlatform(p, *this);
    mixTicks_.Start(hwnd(), kMixTimer, kMixIntervalMs);
  }
}

void CTavoDlg::StartPreviewAction() {
  tavo::SetPreviewPanel(hwnd(), GetDlgItem(hwnd(), IDC_STATUS),
                        GetDlgItem(hwnd(), IDC_RUN_HARDWARE));
  if (!tavo::StartPreview())
    SetStatus("Already launched!");
}

bool CTavoDlg::OnCommand(int id) {
  tavo::Platform& p = platform_;
  tavo::PlatformSettings& s = p.settings;
  if (id != IDOK && id != IDCANCEL)
    tavo::ReleaseStatus(); // the user acts: a held message has been seen
  switch (id) {
  case IDC_PRESET_30:
    tavo::ApplyOrientation30Deg(p);
    ShowScene();
    return true;
  case IDC_PRESET_0:
    tavo::ApplyOrientation0Deg(p);
    ShowScene();
    return true;
  case IDC_FLIP_CUBES:
    s.UseInverseCubePosition = !s.UseInverseCubePosition;
    ShowScene();
    return true;
  case IDC_INVERT:
    s.Invert_Servo_Values = IsChecked(IDC_INVERT) ? 1 : 0;
    return true;
  case IDC_LOWER:
    s.UseUpperServoLimit = false;
    radioSide_ = 0; // the button checked itself
    return true;
  case IDC_UPPER:
    s.UseUpperServoLimit = true;
    radioSide_ = 1;
    return true;
  case IDC_SHOW:
    designPointIndex = tavo::NextDesignPoint(designPointIndex);
    UpdatePositionDisplay();
    return true;
  case IDC_CONVERTER:
    ToggleLink();
    return true;
  case IDC_SAVE_INI:
    WriteSettings();
    return true;
  case IDC_READ_INI:
    ReadSettings();
    RefreshSlidersFromSettings();
    DoDataExchange();
    ShowScene();
    ShowUnusedServoKeys();
    ShowSettingsNotRead();
    return true;
  case IDC_SIMULATION:
    StartPreviewAction();
    return true;
  case IDC_RESET_POSITION:
    tavo::OnResetPosition(p, *this);
    // While the hardware runs the platform is not moved, but the offsets and
    // the arm directions the preview shows may have changed.
    ShowScene();
    return true;
  case IDC_UNSTUCK:
    tavo::UnstuckPlatform(p, *this);
    return true;
  case IDC_OPTIMISE:
    tavo::OnOptimise(p, *this);
    return true;
  case IDC_RUN_HARDWARE:
    tavo::OnRunHardware(p, *this);
    return true;
  case IDC_TEST_PROGRAM:
    tavo::OnTestProgram(p, *this);
    return true;
  case IDOK:
  case IDCANCEL:
    // Enter and the dialog's own cancel would end the modal loop without
    // the shutdown steps; the panel closes through ClosePanel only.
    return true;
  default:
    return false;
  }
}
