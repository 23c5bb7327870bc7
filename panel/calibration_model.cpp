#include "panel/calibration_model.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "settings/numeric.h"

namespace tavo {
namespace {

// The degree sign is the byte 0xB0 of the Windows ANSI code page.
#define DEG "\xB0"

// The text without leading and trailing blanks.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return "";
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

double Radians(double degrees) {
  return degrees * kPi / 180.0;
}

} // namespace

CalibrationModel::CalibrationModel(const PlatformSettings& settings) : settings_(settings) {}

bool CalibrationModel::SetTestAngle(double degrees) {
  if (!(std::fabs(degrees) <= kTestAngleLimit)) // false for NaN
    return false;
  testAngle_ = degrees + 0.0; // -0 becomes 0
  return true;
}

int16_t& CalibrationModel::Slot(int servo, CalibrationField field) {
  const int slot = kServoSlot[servo];
  switch (field) {
  case kPositiveEndField:
    return settings_.servoPositiveEnd[slot];
  case kNegativeEndField:
    return settings_.servoNegativeEnd[slot];
  case kCentreField:
    break;
  }
  return settings_.servoCentre[slot];
}

int16_t CalibrationModel::Value(int servo, CalibrationField field) const {
  return const_cast<CalibrationModel*>(this)->Slot(servo, field);
}

bool CalibrationModel::SetValue(int servo, CalibrationField field, int32_t value) {
  if (value < kCalibrationValueMinimum || value > kCalibrationValueMaximum)
    return false;
  Slot(servo, field) = static_cast<int16_t>(value);
  return true;
}

void CalibrationModel::Nudge(int servo, CalibrationField field, int delta) {
  int32_t value = static_cast<int32_t>(Value(servo, field)) + delta;
  if (value < kCalibrationValueMinimum)
    value = kCalibrationValueMinimum;
  if (value > kCalibrationValueMaximum)
    value = kCalibrationValueMaximum;
  Slot(servo, field) = static_cast<int16_t>(value);
}

int32_t CalibrationModel::Command(int servo) const {
  return ServoCommandForAngle(Radians(testAngle_), Value(servo, kCentreField),
                              Value(servo, kPositiveEndField), Value(servo, kNegativeEndField));
}

void CalibrationModel::ServoAngles(double (&angles)[6]) const {
  for (double& angle : angles)
    angle = Radians(testAngle_);
}

FrameValues CalibrationModel::Frame() const {
  double angles[6];
  ServoAngles(angles);
  return BuildFrame(angles, settings_);
}

void CalibrationModel::ApplyTo(PlatformSettings& settings) const {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    settings.servoCentre[slot] = settings_.servoCentre[slot];
    settings.servoPositiveEnd[slot] = settings_.servoPositiveEnd[slot];
    settings.servoNegativeEnd[slot] = settings_.servoNegativeEnd[slot];
  }
}

CalibrationField FieldForAngle(double degrees) {
  return degrees > 0 ? kPositiveEndField : degrees < 0 ? kNegativeEndField : kCentreField;
}

bool ParseTestAngle(const std::string& text, double* degrees) {
  std::string number = Trimmed(text);
  if (!number.empty() && number.back() == DEG[0])
    number = Trimmed(number.substr(0, number.size() - 1));
  if (number.empty())
    return false;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || errno != 0 || !(std::fabs(value) <= kTestAngleLimit))
    return false;
  *degrees = value;
  return true;
}

bool ParseCalibrationValue(const std::string& text, int32_t* value) {
  const std::string number = Trimmed(text);
  size_t digits = number.compare(0, 1, "+") == 0 ? 1 : 0;
  if (digits == number.size() || digits + 6 < number.size()) // no digit, or far too many
    return false;
  int32_t result = 0;
  for (; digits < number.size(); ++digits) {
    const char c = number[digits];
    if (c < '0' || c > '9')
      return false;
    result = result * 10 + (c - '0');
  }
  if (result > kCalibrationValueMaximum)
    return false;
  *value = result;
  return true;
}

std::string ServoName(int servo) {
  return "Servo" + std::to_string(servo + 1);
}

const char* FieldName(CalibrationField field) {
  switch (field) {
  case kPositiveEndField:
    return "Positive end";
  case kNegativeEndField:
    return "Negative end";
  case kCentreField:
    break;
  }
  return "Centre";
}

std::string TestAngleText(double degrees) {
  char text[32];
  std::snprintf(text, sizeof text, degrees == 0 ? "%.1f" DEG : "%+.1f" DEG, degrees);
  return text;
}

std::string CommandText(int32_t command) {
  return std::to_string(command) + (CommandAtRangeEnd(command) ? " (end)" : "");
}

std::string EndsText(const int32_t (&commands)[6]) {
  std::string names;
  int count = 0;
  int32_t last = 0;
  for (int servo = 0; servo < 6; ++servo) {
    if (!CommandAtRangeEnd(commands[servo]))
      continue;
    names += (count ? ", " : "") + ServoName(servo);
    last = commands[servo];
    ++count;
  }
  if (count == 0)
    return "";
  if (count == 1)
    return names + " is held at its end (" + std::to_string(last) +
           "): its arm cannot follow the test angle.";
  return names + " are held at their ends (35 or 32730): their arms cannot follow the test angle.";
}

std::string GuidanceText(double degrees) {
  if (degrees == 0)
    return "Level: nudge each servo's centre until its arm stands horizontal.";
  return "Each arm should stand at " + TestAngleText(degrees) + ": nudge each servo's " +
         (degrees > 0 ? "positive" : "negative") + " end until it does.";
}

} // namespace tavo
