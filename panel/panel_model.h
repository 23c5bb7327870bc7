// The control panel's sliders as data: which setting or pose value each one
// drives, how a thumb position and a value convert, and how its edit shows
// the value. Portable; the dialog applies it to real controls.
#pragma once

#include <string>
#include <vector>

#include "kinematics/platform.h"

namespace tavo {

enum class SliderKind { ManualPose, Intensity, CentreOfGravity, Design, Limiter };

struct SliderInfo {
  int id;
  SliderKind kind;
  int index;  // pose slot, inputLimits position, centre-of-gravity axis, or field
  int editId; // the edit that shows the value
  const char* format;
  int scale;   // position = value * scale
  int minimum; // range set at start-up (manual sliders: from their limit)
  int maximum;
};

// Design and limiter fields, the index of their sliders.
enum DesignField { kHeightField, kArmField, kPlatformSizeField, kBaseSizeField };
enum LimiterField { kMaxDisplacementField, kCrossingField, kKneeLimitField, kServoLimitField };

// Every slider, or null for another id.
const SliderInfo* FindSlider(int id);
// The sliders in the order of the start-up set-up and of the refresh from
// the settings (the manual sliders excluded).
const SliderInfo* const* SettingSliders(int* count);
// The six manual sliders, yaw to heave.
const SliderInfo* ManualSlider(int poseIndex);

// A value as a thumb position: times the scale, cut toward zero.
int PositionForValue(double value, int scale);
// The setting a slider shows, as a thumb position.
int PositionForSetting(const PlatformSettings& s, const SliderInfo& slider);
// Whether a setting slider's thumb stands away from where the slider shows
// its setting's current value (that value's position, held within the
// slider's range): only then did someone move it. A thumb that merely
// repaints where the value put it must not round the value to a whole step.
bool ThumbMoved(const PlatformSettings& s, const SliderInfo& slider, int position);
// Stores a thumb position into the slider's setting, re-deriving the working
// geometry where a design value changes. Not for manual sliders.
void StorePosition(Platform& p, const SliderInfo& slider, int position);
// A value in a printf format for a double, or for an int when integer; a
// dash for a value that is not a finite number.
std::string FormatValue(const char* format, double value, bool integer = false);
// The edit text of a slider's current value (for manual sliders the pose).
std::string EditText(const Platform& p, const SliderInfo& slider);

// The limit that gives a manual slider its range -limit .. +limit: the
// limit its axis is named after.
int ManualSliderLimit(const PlatformSettings& s, int poseIndex);

// The manual sliders in the order the start-up sets their ranges and the
// position display moves their thumbs: yaw, pitch, roll, surge, sway, heave.
extern const int kManualSliderOrder[6];

// One text of the live display and the edit that shows it.
struct DisplayText {
  int id;
  std::string text;
};
// "Servo1:" to "Servo6:" (servo angles in degrees) then "Leg 1:" to "Leg 6:"
// (knee-cap angles): slots 2, 3, 4, 5, 0, 1 each.
std::vector<DisplayText> ServoDisplayTexts(const Platform& p);
// The "Design Points" edits for a design point index: all eight empty at -1,
// else the index, the platform anchor, the base anchor and the leg length of
// that slot.
std::vector<DisplayText> DesignPointTexts(const Platform& p, int index);

// The manual slider whose range an intensity slider sets.
int LinkedManualSlider(int intensityId);

// The "Show" button's step: -1, 0, ..., 5, -1, ...
int NextDesignPoint(int index);

} // namespace tavo
