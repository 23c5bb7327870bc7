// The servo calibration aid's arithmetic: every servo held at one test
// angle, each servo's centre and ends nudged or typed, the commands and the
// frame that follow, and the texts the dialog shows. Portable; the dialog
// applies it to real controls and sends its frames.
#pragma once

#include <cstdint>
#include <string>

#include "controller/servo_frame.h"
#include "settings/platform_settings.h"
#include "settings/servo_calibration.h"

namespace tavo {

// A test angle lies within the calibrated range: the ends are the commands
// for +80 and -80 degrees.
constexpr double kTestAngleLimit = 80.0;
// A shift moves a servo's three values together by at most this many
// degrees at once: more than a spline tooth of any usual horn.
constexpr double kShiftLimit = 20.0;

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
  int32_t Value(int servo, CalibrationField field) const;
  ServoCalibration Values(int servo) const;
  // The range a value may take with the servo's other two as they are
  // (the calibration rule of servo_calibration.h).
  CalibrationRange Range(int servo, CalibrationField field) const;
  // False, and nothing changes, outside that range.
  bool SetValue(int servo, CalibrationField field, int32_t value);
  // Moves a value by delta counts, held within its range; false when the
  // range stopped it short of the whole step (LimitText says why).
  bool Nudge(int servo, CalibrationField field, int delta);
  // Moves a servo's centre and both ends by the same number of counts, the
  // command for `degrees` on the servo's own line (ShiftCounts): its arm
  // turns by that angle at every test angle and its slope stays. Held so the
  // centre stays within 0 .. 32767; false when that stopped it short.
  bool Shift(int servo, double degrees);

  // Apply: the values so far become the ones a later Revert returns to.
  void MarkApplied();
  // Back to the values of the last MarkApplied (or of the start).
  void Revert();
  // True when a value differs from the last applied one.
  bool ChangedSinceApplied() const;

  // The six servo angles (radians, slot order) of the test angle.
  void ServoAngles(double (&angles)[6]) const;
  // A servo's command at the test angle with its own values.
  int32_t Command(int servo) const;
  // The angle, in degrees, that servo's arm stands at for that command: the
  // test angle, or less where the command is held at an end.
  double ReachedAngle(int servo) const;
  // The frame of all six servos at the test angle.
  FrameValues Frame() const;

  // The working settings: the original ones with the values set here.
  const PlatformSettings& Settings() const { return settings_; }
  // Copies the six servos' values into settings' calibration slots. A
  // servo whose values change there is calibrated anew: its per-servo keys
  // that were not used lose that mark, so its new values are written.
  void ApplyTo(PlatformSettings& settings) const;

private:
  int32_t& Slot(int servo, CalibrationField field);
  void Store(int servo, const ServoCalibration& values);

  PlatformSettings settings_;
  ServoCalibration applied_[6]; // Servo1 .. Servo6 at the last Apply
  double testAngle_ = 0.0;
};

// The counts a shift by `degrees` moves a servo's values: the change of its
// command at that angle, on the positive side's slope for a positive angle
// and the negative side's for a negative one, rounded to the nearest count.
// About 204 a degree with the built-in values.
int32_t ShiftCounts(const ServoCalibration& values, double degrees);

// The value that shapes the command at a test angle: the centre at 0, the
// positive end above it, the negative end below it.
CalibrationField FieldForAngle(double degrees);

// A typed test angle: a number of degrees, an optional sign, blanks and a
// trailing degree sign (byte 0xB0) allowed; false when it is not one number
// or lies outside -80 .. +80.
bool ParseTestAngle(const std::string& text, double* degrees);
// A typed shift: as a test angle, within -20 .. +20 degrees and not 0.
bool ParseShiftAngle(const std::string& text, double* degrees);
// A typed calibration value: the same text the settings file's per-servo
// keys take (ParseCalibrationNumber); its range is the model's to judge.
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
// An arm that stands this many degrees short of the test angle, or less,
// counts as there: the rounding of a command, not a fault to act on.
constexpr double kShortfallTolerance = 0.5;
// The servos whose arms fall short of the test angle by more than
// kShortfallTolerance because their commands are held at an end, each with
// the angle it reaches and by how much it falls short, and what to do;
// empty when none does: "Servo3 reaches only +65.6° (14.4° short of
// +80.0°): its command is held at its end (32730), which no value here
// moves further. ..."
std::string ShortfallText(const CalibrationModel& model);
// What to do at a test angle: level the arms at 0, match the angle at the
// others, and which value to nudge.
std::string GuidanceText(double degrees);
// A typed value the range refuses, or one that is no number:
// "Servo1 Centre: type a whole number from 8204 to 24560."
std::string ValueRangeText(int servo, CalibrationField field, const CalibrationRange& range);
// A nudge that a limit stopped: "Servo2 Positive end stops at 49091, the
// end of its range (24560 to 49091)."
std::string LimitText(int servo, CalibrationField field, const CalibrationModel& model);
// A shift that the centre's limit stopped: "Servo2 shift stops with its
// centre at 32767: a centre stays within 0 to 32767."
std::string ShiftLimitText(int servo, const CalibrationModel& model);

// What is true while the dialog holds the test angle: the angle held, the
// age of the last frame, and whether the board took it.
enum class HoldingFrame { kNone, kWritten, kFailed, kSimulated };
// "Holding +45.0°: last frame 2.4 s ago, taken by the board." and the like;
// failure: the link's own words of where and how the write failed.
std::string HoldingText(double degrees, HoldingFrame outcome, double ageSeconds,
                        const std::string& failure);

} // namespace tavo
