// A servo's own calibration values (centre and the two ends, as commands)
// and the one rule that both the calibration dialog and the settings file's
// per-servo keys hold them to.
#pragma once

#include <cstdint>
#include <string>

namespace tavo {

// The three calibration values of a servo, in the order of the dialog's
// columns and of a servo's own keys in the settings file.
enum CalibrationField { kCentreField, kPositiveEndField, kNegativeEndField };
constexpr int kCalibrationFieldCount = 3;

// A centre is a command: a non-negative signed 16-bit number.
constexpr int32_t kCalibrationCentreMinimum = 0;
constexpr int32_t kCalibrationCentreMaximum = 32767;
// The built-in values and the spans they give each side of the centre: an
// end is the command for 80 degrees on its side.
constexpr int32_t kBuiltInCentre = 16383;
constexpr int32_t kBuiltInPositiveEnd = 32737;
constexpr int32_t kBuiltInNegativeEnd = 25;
constexpr int32_t kBuiltInPositiveSpan = kBuiltInPositiveEnd - kBuiltInCentre; // 16354
constexpr int32_t kBuiltInNegativeSpan = kBuiltInCentre - kBuiltInNegativeEnd; // 16358

struct ServoCalibration {
  int32_t centre = kBuiltInCentre;
  int32_t positiveEnd = kBuiltInPositiveEnd;
  int32_t negativeEnd = kBuiltInNegativeEnd;

  int32_t& operator[](CalibrationField field) {
    return field == kPositiveEndField   ? positiveEnd
           : field == kNegativeEndField ? negativeEnd
                                        : centre;
  }
  int32_t operator[](CalibrationField field) const {
    return const_cast<ServoCalibration&>(*this)[field];
  }
  bool operator==(const ServoCalibration& o) const {
    return centre == o.centre && positiveEnd == o.positiveEnd && negativeEnd == o.negativeEnd;
  }
  bool operator!=(const ServoCalibration& o) const { return !(*this == o); }
};

// The values a field may take; empty when minimum > maximum.
struct CalibrationRange {
  int32_t minimum;
  int32_t maximum;
  bool Holds(int32_t value) const { return value >= minimum && value <= maximum; }
  bool Empty() const { return minimum > maximum; }
};

// The rule: a centre within 0 .. 32767, and each side's span (positive end
// minus centre, centre minus negative end) within half to twice the built-in
// span of that side. So negative end < centre < positive end, the slope on
// each side stays sane, and an end may lie beyond 0 .. 32767 (a horn a few
// degrees off its spline needs that); the commands are still held within
// the working range when a frame is made. A servo mounted mirrored has its
// ends swapped about the centre (positive end < centre < negative end),
// under the same bounds.
bool FollowsCalibrationRule(const ServoCalibration& c);
// The range of one field with the other two as they are.
CalibrationRange CalibrationFieldRange(const ServoCalibration& c, CalibrationField field);

// A calibration value as text, in the dialog and in a per-servo key of the
// settings file alike: the whole text is one number, an optional sign,
// digits and an optional fraction (".000000" as the file is written),
// blanks around it allowed. The fraction is cut off. False for anything
// else: "16,500", "3x2000", "", "1e4", "nan", or a number beyond
// +-1000000, which no rule could take.
bool ParseCalibrationNumber(const std::string& text, int32_t* value);

// "center", "positive_end", "negative_end": the end of a servo's own key.
const char* ServoKeySuffix(CalibrationField field);
// "Servo3_center" for servo 2 (0 .. 5 is Servo1 .. Servo6).
std::string ServoKeyName(int servo, CalibrationField field);

// The bit of a servo's own key in PlatformSettings::unusedServoKeys.
constexpr uint32_t UnusedServoKeyBit(int servo, CalibrationField field) {
  return 1u << (servo * kCalibrationFieldCount + field);
}
// The per-servo keys the settings file holds but that were not used, named
// for the status line and the tools: "Servo3_center is not used (not one
// number within the calibration's range): the servo keeps the shared
// values." Empty when there is none.
std::string UnusedServoKeysText(uint32_t unusedServoKeys);

} // namespace tavo
