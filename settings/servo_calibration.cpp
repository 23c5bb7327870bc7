#include "settings/servo_calibration.h"

#include <algorithm>

namespace tavo {
namespace {

// Each side's span lies within half to twice the built-in one.
constexpr int32_t kPositiveSpanMinimum = kBuiltInPositiveSpan / 2; // 8177
constexpr int32_t kPositiveSpanMaximum = kBuiltInPositiveSpan * 2; // 32708
constexpr int32_t kNegativeSpanMinimum = kBuiltInNegativeSpan / 2; // 8179
constexpr int32_t kNegativeSpanMaximum = kBuiltInNegativeSpan * 2; // 32716

// A number beyond this is refused before any arithmetic: no rule takes it.
constexpr int32_t kParsedMagnitudeLimit = 1000000;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

} // namespace

bool FollowsCalibrationRule(const ServoCalibration& c) {
  return CalibrationFieldRange(c, kCentreField).Holds(c.centre) &&
         CalibrationFieldRange(c, kPositiveEndField).Holds(c.positiveEnd) &&
         CalibrationFieldRange(c, kNegativeEndField).Holds(c.negativeEnd);
}

// A servo mounted mirrored turns the other way for the same command: its
// ends lie the other way round (positive end < centre < negative end), with
// the same bounds on each side's span. Which way a servo lies is told by the
// values other than the one being judged.
CalibrationRange CalibrationFieldRange(const ServoCalibration& c, CalibrationField field) {
  switch (field) {
  case kPositiveEndField:
    if (c.negativeEnd > c.centre) // mirrored
      return {c.centre - kPositiveSpanMaximum, c.centre - kPositiveSpanMinimum};
    return {c.centre + kPositiveSpanMinimum, c.centre + kPositiveSpanMaximum};
  case kNegativeEndField:
    if (c.positiveEnd < c.centre) // mirrored
      return {c.centre + kNegativeSpanMinimum, c.centre + kNegativeSpanMaximum};
    return {c.centre - kNegativeSpanMaximum, c.centre - kNegativeSpanMinimum};
  case kCentreField:
    break;
  }
  if (c.positiveEnd < c.negativeEnd) // mirrored
    return {std::max({kCalibrationCentreMinimum, c.positiveEnd + kPositiveSpanMinimum,
                      c.negativeEnd - kNegativeSpanMaximum}),
            std::min({kCalibrationCentreMaximum, c.positiveEnd + kPositiveSpanMaximum,
                      c.negativeEnd - kNegativeSpanMinimum})};
  return {std::max({kCalibrationCentreMinimum, c.positiveEnd - kPositiveSpanMaximum,
                    c.negativeEnd + kNegativeSpanMinimum}),
          std::min({kCalibrationCentreMaximum, c.positiveEnd - kPositiveSpanMinimum,
                    c.negativeEnd + kNegativeSpanMaximum})};
}

bool ParseCalibrationNumber(const std::string& text, int32_t* value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && IsBlank(text[i]))
    ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  const size_t firstDigit = i;
  int64_t whole = 0;
  for (; i < n && IsDigit(text[i]); ++i) {
    whole = whole * 10 + (text[i] - '0');
    if (whole > kParsedMagnitudeLimit)
      return false;
  }
  if (i == firstDigit) // no digit before any point
    return false;
  if (i < n && text[i] == '.')
    for (++i; i < n && IsDigit(text[i]); ++i) {
    }
  while (i < n && IsBlank(text[i]))
    ++i;
  if (i != n)
    return false;
  *value = static_cast<int32_t>(negative ? -whole : whole);
  return true;
}

const char* ServoKeySuffix(CalibrationField field) {
  switch (field) {
  case kPositiveEndField:
    return "positive_end";
  case kNegativeEndField:
    return "negative_end";
  case kCentreField:
    break;
  }
  return "center";
}

std::string ServoKeyName(int servo, CalibrationField field) {
  return "Servo" + std::to_string(servo + 1) + "_" + ServoKeySuffix(field);
}

std::string UnusedServoKeysText(uint32_t unusedServoKeys) {
  std::string keys;
  int count = 0;
  int servos = 0;
  for (int servo = 0; servo < 6; ++servo) {
    bool named = false;
    for (int f = 0; f < kCalibrationFieldCount; ++f) {
      const CalibrationField field = static_cast<CalibrationField>(f);
      if (!(unusedServoKeys & UnusedServoKeyBit(servo, field)))
        continue;
      keys += (count++ ? ", " : "") + ServoKeyName(servo, field);
      named = true;
    }
    servos += named ? 1 : 0;
  }
  if (count == 0)
    return "";
  return keys + (count == 1 ? " is" : " are") +
         " not used (not one number within the calibration's range): " +
         (servos == 1 ? "the servo keeps" : "those servos keep") + " the shared values.";
}

} // namespace tavo
