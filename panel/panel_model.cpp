/*
 * Turns settings, pose and solution into slider positions and display texts, and stores moved
 * thumbs back into the settings. One constant table describes the sliders; a row's kind and index
 * together select the field that is read or stored. The handler of a setting slider asks
 * ThumbMoved first, and only a real move goes on to StorePosition, after which EditText renders
 * the value now held. No window is touched here: the display functions return texts paired with
 * control ids, and the handlers solve the pose themselves after a store that needs it.
 */
#include "panel/panel_model.h"

#include <cmath>
#include <cstdio>

#include "controller/servo_frame.h"
#include "kinematics/geometry.h"
#include "resources/resource_ids.h"
#include "settings/numeric.h"

namespace tavo {
namespace {

// The degree sign is the byte 0xB0 of the Windows ANSI code page.
#define DEG "\xB0"

// The index counts within its kind: a pose axis, an inputLimits entry, a centre of gravity axis or
// a field constant. Position is value times scale, so a base ratio of 0.50 to 2.00 is 50 to 200.
// The manual rows carry no range of their own, since theirs follows the intensity settings. A "%i"
// format needs EditText to pass an integer, and a "%lf" format a double.
const SliderInfo kSliders[] = {
    {IDC_YAW, SliderKind::ManualPose, kYaw, IDC_YAW_EDIT, "%.1lf" DEG, 1, 0, 0},
    {IDC_PITCH, SliderKind::ManualPose, kPitch, IDC_PITCH_EDIT, "%.1lf" DEG, 1, 0, 0},
    {IDC_ROLL, SliderKind::ManualPose, kRoll, IDC_ROLL_EDIT, "%.1lf" DEG, 1, 0, 0},
    {IDC_SWAY, SliderKind::ManualPose, kSway, IDC_SWAY_EDIT, "%.1lf", 1, 0, 0},
    {IDC_SURGE, SliderKind::ManualPose, kSurge, IDC_SURGE_EDIT, "%.1lf", 1, 0, 0},
    {IDC_HEAVE, SliderKind::ManualPose, kHeave, IDC_HEAVE_EDIT, "%.1lf", 1, 0, 0},
    {IDC_YAW_LIMIT, SliderKind::Intensity, kYawLimit, IDC_YAW_LIMIT_EDIT, "%i" DEG, 1, 0, 60},
    {IDC_PITCH_LIMIT, SliderKind::Intensity, kPitchLimit, IDC_PITCH_LIMIT_EDIT, "%i" DEG, 1, 0, 60},
    {IDC_ROLL_LIMIT, SliderKind::Intensity, kRollLimit, IDC_ROLL_LIMIT_EDIT, "%i" DEG, 1, 0, 60},
    {IDC_SURGE_LIMIT, SliderKind::Intensity, kSurgeLimit, IDC_SURGE_LIMIT_EDIT, "%i", 1, 0, 60},
    {IDC_SWAY_LIMIT, SliderKind::Intensity, kSwayLimit, IDC_SWAY_LIMIT_EDIT, "%i", 1, 0, 60},
    {IDC_HEAVE_LIMIT, SliderKind::Intensity, kHeaveLimit, IDC_HEAVE_LIMIT_EDIT, "%i", 1, 0, 60},
    {IDC_BASE_SIZE, SliderKind::Design, kBaseSizeField, IDC_BASE_SIZE_EDIT, "%.2lf", 100, 50, 200},
    {IDC_PLATFORM_SIZE, SliderKind::Design, kPlatformSizeField, IDC_PLATFORM_SIZE_EDIT, "%.2lf",
     100, 35, 200},
    {IDC_HEIGHT, SliderKind::Design, kHeightField, IDC_HEIGHT_EDIT, "%.0lf", 1, 20, 150},
    {IDC_ARM, SliderKind::Design, kArmField, IDC_ARM_EDIT, "%.0lf", 1, 5, 40},
    {IDC_COG_X, SliderKind::CentreOfGravity, 0, IDC_COG_X_EDIT, "%.1lfx", 10, -1000, 1000},
    {IDC_COG_Y, SliderKind::CentreOfGravity, 1, IDC_COG_Y_EDIT, "%.1lfy", 10, -1000, 1000},
    {IDC_COG_Z, SliderKind::CentreOfGravity, 2, IDC_COG_Z_EDIT, "%.1lfz", 10, -1000, 1000},
    {IDC_MAX_DISPLACEMENT, SliderKind::Limiter, kMaxDisplacementField, IDC_MAX_DISPLACEMENT_EDIT,
     "%.0lf", 1, 0, 150},
    {IDC_CROSSING, SliderKind::Limiter, kCrossingField, IDC_CROSSING_EDIT, "%.0lf", 1, 0, 40},
    {IDC_KNEE_LIMIT, SliderKind::Limiter, kKneeLimitField, IDC_KNEE_LIMIT_EDIT, "%i" DEG, 1, 20,
     90},
    {IDC_SERVO_LIMIT, SliderKind::Limiter, kServoLimitField, IDC_SERVO_LIMIT_EDIT, "%i" DEG, 1,
     -160, 160},
};

constexpr int kSliderCount = static_cast<int>(sizeof kSliders / sizeof kSliders[0]);

// The setting sliders in table order: intensities 1067, 1069, 1075, 1079,
// 1080, 1081, then base, platform, height, arm, the centre of gravity and the
// four limiters.
struct SettingOrder {
  // Has room for the whole table, but the manual rows are skipped, so only the first count entries
  // may be read.
  const SliderInfo* sliders[kSliderCount];
  int count = 0;
  SettingOrder() {
    for (const SliderInfo& s : kSliders)
      if (s.kind != SliderKind::ManualPose)
        sliders[count++] = &s;
  }
};

// The last field of the Design and Limiter groups is reached by default. A new field without its
// own case would read as Base_Ratio or Servo_Rotate_Limit, and StorePosition falls through in the
// same way, so both need the case. Manual sliders have no setting and give 0.
double SettingValue(const PlatformSettings& s, const SliderInfo& slider) {
  switch (slider.kind) {
  case SliderKind::Intensity:
    return s.inputLimits[slider.index];
  case SliderKind::CentreOfGravity:
    return s.centerOfGravity[slider.index];
  case SliderKind::Design:
    switch (slider.index) {
    case kHeightField:
      return s.Platform_Height;
    case kArmField:
      return s.Servo_Arm_length;
    case kPlatformSizeField:
      return s.Platform_Ratio;
    default:
      return s.Base_Ratio;
    }
  case SliderKind::Limiter:
    switch (slider.index) {
    case kMaxDisplacementField:
      return s.Max_displacement;
    case kCrossingField:
      return s.Crossing_Sensitivity;
    case kKneeLimitField:
      return s.Knee_Cap_limit;
    default:
      return s.Servo_Rotate_Limit;
    }
  case SliderKind::ManualPose:
    break;
  }
  return 0.0;
}

// The value a thumb position stores: the position over the scale.
double ValueForPosition(const SliderInfo& slider, int position) {
  // Must yield the very double that StorePosition writes, because ThumbMoved compares the two
  // exactly.
  return slider.scale == 1 ? position : position / static_cast<double>(slider.scale);
}

} // namespace

std::string FormatValue(const char* format, double value, bool integer) {
  // A refused pose can leave a knee-cap or leg value that is not a number;
  // the status line says why, the display shows that there is no value.
  if (!std::isfinite(value))
    return "-";
  char text[64];
  // The flag must agree with the format, as printf cannot check its argument's type. The cast
  // drops the fraction, and the test above keeps NaN and infinity away from it.
  if (integer)
    std::snprintf(text, sizeof text, format, static_cast<int>(value));
  else
    std::snprintf(text, sizeof text, format, value);
  return text;
}

const SliderInfo* FindSlider(int id) {
  for (const SliderInfo& s : kSliders)
    if (s.id == id)
      return &s;
  return nullptr;
}

const SliderInfo* const* SettingSliders(int* count) {
  // Built on the first call and kept, so the returned pointers stay valid for later callers.
  static const SettingOrder order;
  *count = order.count;
  return order.sliders;
}

const SliderInfo* ManualSlider(int poseIndex) {
  for (const SliderInfo& s : kSliders)
    if (s.kind == SliderKind::ManualPose && s.index == poseIndex)
      return &s;
  return nullptr;
}

// Pose indices with surge ahead of sway, the reverse of the manual rows in kSliders; an entry is
// an axis, not a row number.
const int kManualSliderOrder[6] = {kYaw, kPitch, kRoll, kSurge, kSway, kHeave};

std::vector<DisplayText> ServoDisplayTexts(const Platform& p) {
  std::vector<DisplayText> texts;
  texts.reserve(12);
  // Control k shows slot kFrameSlot[k], not slot k, and the control ids must be consecutive. Servo
  // angles are held in radians and converted here; knee angles are shown as KneeAngle returns
  // them.
  for (int k = 0; k < 6; ++k)
    texts.push_back({IDC_SERVO1 + k,
                     FormatValue("%.2lf" DEG, p.solution.servoAngle[kFrameSlot[k]] * 180 / kPi)});
  for (int k = 0; k < 6; ++k)
    texts.push_back({IDC_LEG1 + k, FormatValue("%.2lf" DEG, KneeAngle(p.solution, kFrameSlot[k]))});
  return texts;
}

std::vector<DisplayText> DesignPointTexts(const Platform& p, int index) {
  // An index outside the slots, such as the -1 of NextDesignPoint, blanks the same eight controls
  // that are filled below, so no old value stays on show.
  if (index < 0 || index >= kSlotCount)
    return {{IDC_POINT_INDEX, ""}, {IDC_PF_X, ""}, {IDC_PF_Y, ""}, {IDC_PF_Z, ""},
            {IDC_PB_X, ""},        {IDC_PB_Y, ""}, {IDC_PB_Z, ""}, {IDC_LEG_LENGTH, ""}};
  const PlatformGeometry& g = p.geometry;
  const Point3& joint = g.platformAnchor[index];
  const Point3& base = g.baseAnchor[index];
  return {{IDC_PF_X, FormatValue("%.2lf", joint.x)},
          {IDC_PF_Y, FormatValue("%.2lf", joint.y)},
          {IDC_PF_Z, FormatValue("%.2lf", joint.z)},
          {IDC_POINT_INDEX, FormatValue("%i", index, true)},
          {IDC_PB_X, FormatValue("%.2lf", base.x)},
          {IDC_PB_Y, FormatValue("%.2lf", base.y)},
          {IDC_PB_Z, FormatValue("%.2lf", base.z)},
          {IDC_LEG_LENGTH, FormatValue("%.2lf", p.solution.legLength[index])}};
}

int PositionForValue(double value, int scale) {
  return TruncateToInt32(value * scale);
}

int PositionForSetting(const PlatformSettings& s, const SliderInfo& slider) {
  return PositionForValue(SettingValue(s, slider), slider.scale);
}

bool ThumbMoved(const PlatformSettings& s, const SliderInfo& slider, int position) {
  // The thumb cannot leave its range, so the expected place is clamped too. A height of 170 is
  // expected at 150, and a thumb there counts as unmoved, which keeps the 170 instead of
  // overwriting it.
  int shown = PositionForSetting(s, slider);
  if (shown < slider.minimum)
    shown = slider.minimum;
  else if (shown > slider.maximum)
    shown = slider.maximum;
  // A value the thumb itself stored sits there too, even where its position
  // truncates one step lower (0.29 x 100 is 28.999...).
  return position != shown && SettingValue(s, slider) != ValueForPosition(slider, position);
}

// Expects a position within the slider's range, which also keeps the int16_t casts lossless. The
// divisors 10.0 and 100.0 repeat the table's scales and must change with them.
void StorePosition(Platform& p, const SliderInfo& slider, int position) {
  PlatformSettings& s = p.settings;
  switch (slider.kind) {
  case SliderKind::Intensity:
    s.inputLimits[slider.index] = static_cast<int16_t>(position);
    break;
  case SliderKind::CentreOfGravity:
    s.centerOfGravity[slider.index] = position / 10.0;
    break;
  case SliderKind::Design:
    if (slider.index == kHeightField) {
      SetPlatformHeight(p, static_cast<float>(position));
    } else if (slider.index == kArmField) {
      s.Servo_Arm_length = position;
    } else if (slider.index == kPlatformSizeField) {
      s.Platform_Ratio = position / 100.0;
      // The anchors are rescaled along with the ratio, so that geometry and setting agree before
      // the caller solves the pose.
      ScalePlatformAnchors(p, s.Platform_Ratio);
    } else {
      s.Base_Ratio = position / 100.0;
      ScaleBaseAnchors(p, s.Base_Ratio);
    }
    break;
  case SliderKind::Limiter:
    if (slider.index == kMaxDisplacementField)
      s.Max_displacement = position;
    else if (slider.index == kCrossingField)
      s.Crossing_Sensitivity = position;
    else if (slider.index == kKneeLimitField)
      s.Knee_Cap_limit = static_cast<int16_t>(position);
    else
      s.Servo_Rotate_Limit = static_cast<int16_t>(position);
    break;
  case SliderKind::ManualPose:
    break;
  }
}

std::string EditText(const Platform& p, const SliderInfo& slider) {
  // + 0.0 turns the mixing's -0.0 (a centred axis, negated) into 0.0.
  if (slider.kind == SliderKind::ManualPose)
    return FormatValue(slider.format, p.pose[slider.index] + 0.0, false);
  // Relies on the numbering of the limiter fields: those with a "%i" format must start at
  // kKneeLimitField, and the "%.0lf" ones must lie below it.
  const bool integer = slider.kind == SliderKind::Intensity ||
                       (slider.kind == SliderKind::Limiter && slider.index >= kKneeLimitField);
  return FormatValue(slider.format, SettingValue(p.settings, slider), integer);
}

int ManualSliderLimit(const PlatformSettings& s, int poseIndex) {
  // Translates a pose index into an inputLimits index, entry by entry in pose order. There is no
  // range check, so poseIndex must be 0 to 5.
  const int limitIndex[6] = {kYawLimit,  kPitchLimit, kRollLimit,
                             kSwayLimit, kSurgeLimit, kHeaveLimit};
  return s.inputLimits[limitIndex[poseIndex]];
}

// Gives the manual slider whose range an intensity slider governs: an intensity of 20 lets it run
// from -20 to 20. Other ids give 0.
int LinkedManualSlider(int intensityId) {
  switch (intensityId) {
  case IDC_YAW_LIMIT:
    return IDC_YAW;
  case IDC_PITCH_LIMIT:
    return IDC_PITCH;
  case IDC_ROLL_LIMIT:
    return IDC_ROLL;
  case IDC_SWAY_LIMIT:
    return IDC_SWAY;
  case IDC_SURGE_LIMIT:
    return IDC_SURGE;
  case IDC_HEAVE_LIMIT:
    return IDC_HEAVE;
  default:
    return 0;
  }
}

// Steps through 0 to 5 and then to -1, the blank display, from which the next step is 0 again.
int NextDesignPoint(int index) {
  return index + 1 > 5 ? -1 : index + 1;
}

} // namespace tavo
