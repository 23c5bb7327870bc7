// The servo calibration aid's arithmetic: every servo held at one test
// angle, each servo's centre and ends nudged or typed, the commands and the
// frame that follow, and the texts the dialog shows. Portable; the dialog
// applies it to real controls and sends its frames.
#pragma once

#include <cstdint>
#include <string>

#include "controller/servo_frame.h"
#include "settings/platform_settings.h"

namespace tavo {

// The three calibration values of a servo, in the order of the dialog's
// columns and of a servo's own keys in the settings file.
enum CalibrationField { kCentreField, kPositiveEndField, kNegativeEndField };
constexpr int kCalibrationFieldCount = 3;

// A test angle lies within the calibrated range: the ends are the commands
// for +80 and -80 degrees.
constexpr double kTestAngleLimit = 80.0;
// A calibration value is a command: a non-negative signed 16-bit number.
constexpr int32_t kCalibrationValueMinimum = 0;
constexpr int32_t kCalibrationValueMaximum = 32767;

class CalibrationModel {
public:
  // Starts from the settings' calibration (and their inversion), at 0 degrees.
  explicit CalibrationModel(const PlatformSettings& settings);

  // The test angle in degrees, the same for all six servos.
  double TestAngle() const { return testAngle_; }
  // False, and nothing changes, outside -80 .. +80 degrees or for a value
  // that is not a number.
  bool SetTestAngle(double degrees);

  // servo 0 .. 5 is Servo1 .. Servo6.
  int16_t Value(int servo, CalibrationField field) const;
  // False, and nothing changes, outside 0 .. 32767.
  bool SetValue(int servo, CalibrationField field, int32_t value);
  // Moves a value by delta counts, held within 0 .. 32767.
  void Nudge(int servo, CalibrationField field, int delta);

  // The six servo angles (radians, slot order) of the test angle.
  void ServoAngles(double (&angles)[6]) const;
  // A servo's command at the test angle with its own values.
  int32_t Command(int servo) const;
  // The frame of all six servos at the test angle.
  FrameValues Frame() const;

  // The working settings: the original ones with the values set here.
  const PlatformSettings& Settings() const { return settings_; }
  // Copies the six servos' values into settings' calibration slots.
  void ApplyTo(PlatformSettings& settings) const;

private:
  int16_t& Slot(int servo, CalibrationField field);

  PlatformSettings settings_;
  double testAngle_ = 0.0;
};

// The value that shapes the command at a test angle: the centre at 0, the
// positive end above it, the negative end below it.
CalibrationField FieldForAngle(double degrees);

// A typed test angle: a number of degrees, an optional sign, blanks and a
// trailing degree sign (byte 0xB0) allowed; false when it is not one number
// or lies outside -80 .. +80.
bool ParseTestAngle(const std::string& text, double* degrees);
// A typed calibration value: a whole number from 0 to 32767, blanks allowed.
bool ParseCalibrationValue(const std::string& text, int32_t* value);

// "Servo1" .. "Servo6" for servo 0 .. 5.
std::string ServoName(int servo);
// "Centre", "Positive end", "Negative end".
const char* FieldName(CalibrationField field);
// A test angle as the dialog shows it: "0.0°", "+45.0°", "-12.5°".
std::string TestAngleText(double degrees);
// A command cell: the number, and " (end)" when it is held at an end.
std::string CommandText(int32_t command);
// The servos whose commands sit at an end, named, or empty when none does:
// "Servo2 is held at its end (35): ..." or "Servo1, Servo4 are held at their
// ends: ...".
std::string EndsText(const int32_t (&commands)[6]);
// What to do at a test angle: level the arms at 0, match the angle at the
// others, and which value to nudge.
std::string GuidanceText(double degrees);

} // namespace tavo
