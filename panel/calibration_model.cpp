/*
 * Does the arithmetic and wording of a servo calibration in which all six servos are held at one
 * test angle. The model edits its own copy of the settings: a typed value, a nudge or a shift
 * changes one servo's three numbers in that copy, and Command, ReachedAngle and Frame compute from
 * it afresh on each call. A second set, applied_, is what Revert returns to, and the values reach
 * a caller's settings only through ApplyTo. The free functions parse typed text before it reaches
 * the model and turn the model's state into sentences. The limit texts read the model as it
 * stands, so they belong after the change they explain.
 */
#include "panel/calibration_model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "settings/numeric.h"

namespace tavo {
namespace {

// The degree sign is the byte 0xB0 of the Windows ANSI code page.
#define DEG "\xB0"

// The text without leading and trailing blanks.
std::string Trimmed(const std::string& text) {
  // Only spaces and tabs count as blanks; a line break stays in the text and makes the number
  // parse fail later.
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

// Marking the starting values as applied gives Revert a state to return to before the first Apply.
CalibrationModel::CalibrationModel(const PlatformSettings& settings) : settings_(settings) {
  MarkApplied();
}

bool CalibrationModel::SetTestAngle(double degrees) {
  if (!(std::fabs(degrees) <= kTestAngleLimit)) // false for NaN
    return false;
  testAngle_ = degrees + 0.0; // -0 becomes 0
  return true;
}

// Maps the servo number to its place in the settings' arrays through kServoSlot. The servo number
// is not checked, so callers must pass 0 to 5. The reference points into settings_, and writing
// through it bypasses the range check; SetValue, Nudge and Shift do their limiting beforehand.
int32_t& CalibrationModel::Slot(int servo, CalibrationField field) {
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

// Slot is not const because it hands out a writable reference. The cast only lets this read share
// its mapping; the value is copied out and nothing is written.
int32_t CalibrationModel::Value(int servo, CalibrationField field) const {
  return const_cast<CalibrationModel*>(this)->Slot(servo, field);
}

ServoCalibration CalibrationModel::Values(int servo) const {
  ServoCalibration values;
  // Relies on the field enumerators running from 0 to kCalibrationFieldCount - 1 without gaps, as
  // do the loops in Store and ApplyTo.
  for (int f = 0; f < kCalibrationFieldCount; ++f)
    values[static_cast<CalibrationField>(f)] = Value(servo, static_cast<CalibrationField>(f));
  return values;
}

void CalibrationModel::Store(int servo, const ServoCalibration& values) {
  for (int f = 0; f < kCalibrationFieldCount; ++f)
    Slot(servo, static_cast<CalibrationField>(f)) = values[static_cast<CalibrationField>(f)];
}

// The range follows from the servo's other two values, so setting one field can widen, narrow or
// empty the range of another.
CalibrationRange CalibrationModel::Range(int servo, CalibrationField field) const {
  return CalibrationFieldRange(Values(servo), field);
}

bool CalibrationModel::SetValue(int servo, CalibrationField field, int32_t value) {
  if (!Range(servo, field).Holds(value))
    return false;
  Slot(servo, field) = value;
  return true;
}

bool CalibrationModel::Nudge(int servo, CalibrationField field, int delta) {
  const CalibrationRange range = Range(servo, field);
  // Summed in 64 bits so that a large delta cannot overflow before the clamp.
  const int64_t wanted = static_cast<int64_t>(Value(servo, field)) + delta;
  if (range.Empty())
    return false;
  // With a maximum of 49091, a value of 49000 nudged by 100 wants 49100 and is held at 49091. The
  // value has then moved by 91, yet the result is false because the whole step was not taken.
  const int64_t held = std::min<int64_t>(std::max<int64_t>(wanted, range.minimum), range.maximum);
  Slot(servo, field) = static_cast<int32_t>(held);
  return held == wanted;
}

bool CalibrationModel::Shift(int servo, double degrees) {
  ServoCalibration values = Values(servo);
  const int32_t wanted = ShiftCounts(values, degrees);
  // Limits the step itself, not the centre afterwards, so all three values still move by one
  // count. With the centre at 32700 and 204 counts wanted, only 67 are left up to 32767; the three
  // values move by 67 and the result is false.
  const int32_t counts =
      std::min(std::max(wanted, kCalibrationCentreMinimum - values.centre),
               kCalibrationCentreMaximum - values.centre); // the centre stays a command
  values.centre += counts;
  values.positiveEnd += counts;
  values.negativeEnd += counts;
  Store(servo, values);
  return counts == wanted;
}

void CalibrationModel::MarkApplied() {
  for (int servo = 0; servo < 6; ++servo)
    applied_[servo] = Values(servo);
}

void CalibrationModel::Revert() {
  for (int servo = 0; servo < 6; ++servo)
    Store(servo, applied_[servo]);
}

bool CalibrationModel::ChangedSinceApplied() const {
  for (int servo = 0; servo < 6; ++servo)
    if (Values(servo) != applied_[servo])
      return true;
  return false;
}

int32_t CalibrationModel::Command(int servo) const {
  return ServoCommandForAngle(Radians(testAngle_), Value(servo, kCentreField),
                              Value(servo, kPositiveEndField), Value(servo, kNegativeEndField));
}

// Inverts the straight line from the centre (0 degrees) to the end on the test angle's side (80
// degrees). With centre 16000, positive end 36000 and a command held at 32730, the fraction is
// 16730 / 20000 = 0.8365, so the arm stands at 66.92 degrees instead of 80.
double CalibrationModel::ReachedAngle(int servo) const {
  const int32_t centre = Value(servo, kCentreField);
  const int32_t end =
      Value(servo, testAngle_ > 0 ? kPositiveEndField : kNegativeEndField); // at +-80 degrees
  // At 0 there is no side to read back, and an end equal to the centre would divide by zero.
  if (testAngle_ == 0 || end == centre)
    return testAngle_;
  // The command rule's line on this side, read backwards.
  const double fraction = static_cast<double>(Command(servo) - centre) / (end - centre);
  return (testAngle_ > 0 ? kTestAngleLimit : -kTestAngleLimit) * fraction;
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

// Compares with the target settings rather than with applied_, and leaves applied_ as it is;
// MarkApplied is a separate call.
void CalibrationModel::ApplyTo(PlatformSettings& settings) const {
  for (int servo = 0; servo < 6; ++servo) {
    const int slot = kServoSlot[servo];
    const ServoCalibration values = Values(servo);
    const ServoCalibration before{settings.servoCentre[slot], settings.servoPositiveEnd[slot],
                                  settings.servoNegativeEnd[slot]};
    // Skipping an unchanged servo also keeps its unused-key marks, so merely applying does not
    // turn unused keys into used ones.
    if (values == before)
      continue;
    settings.servoCentre[slot] = values.centre;
    settings.servoPositiveEnd[slot] = values.positiveEnd;
    settings.servoNegativeEnd[slot] = values.negativeEnd;
    // Clears the marks of all three fields even if only one changed. The bit is chosen by servo
    // number, while the arrays above are indexed by slot.
    for (int f = 0; f < kCalibrationFieldCount; ++f)
      settings.unusedServoKeys &= ~UnusedServoKeyBit(servo, static_cast<CalibrationField>(f));
  }
}

int32_t ShiftCounts(const ServoCalibration& values, double degrees) {
  const double span =
      degrees > 0 ? values.positiveEnd - values.centre : values.centre - values.negativeEnd;
  // With 16000 counts between centre and end, 1.5 degrees gives 1.5 / 80 * 16000 = 300 counts, and
  // -1.5 gives -300 if the negative side spans as much. A very small angle can round to 0 counts;
  // Shift then moves nothing and still returns true.
  return static_cast<int32_t>(std::lround(degrees / kTestAngleLimit * span));
}

CalibrationField FieldForAngle(double degrees) {
  return degrees > 0 ? kPositiveEndField : degrees < 0 ? kNegativeEndField : kCentreField;
}

// A number of degrees within -limit .. +limit, blanks and a trailing degree
// sign allowed.
static bool ParseDegrees(const std::string& text, double limit, double* degrees) {
  std::string number = Trimmed(text);
  // Removes one degree sign and then trims again, so a blank between number and sign is accepted.
  if (!number.empty() && number.back() == DEG[0])
    number = Trimmed(number.substr(0, number.size() - 1));
  // Needed before strtod: on an empty text it consumes nothing, the end check below would hold,
  // and the text would pass as 0.
  if (number.empty())
    return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an older error would
  // refuse a good number.
  errno = 0;
  const double value = std::strtod(number.c_str(), &end);
  // Refuses trailing text such as "12x", numbers beyond the range of a double, and the "nan" and
  // "inf" that strtod accepts. The caller's variable is written only after this check.
  if (end != number.c_str() + number.size() || errno != 0 || !(std::fabs(value) <= limit))
    return false;
  *degrees = value;
  return true;
}

bool ParseTestAngle(const std::string& text, double* degrees) {
  return ParseDegrees(text, kTestAngleLimit, degrees);
}

bool ParseShiftAngle(const std::string& text, double* degrees) {
  // Parsed into a local so that a refused 0 leaves the caller's variable untouched.
  double value = 0;
  if (!ParseDegrees(text, kShiftLimit, &value) || value == 0)
    return false;
  *degrees = value;
  return true;
}

bool ParseCalibrationValue(const std::string& text, int32_t* value) {
  return ParseCalibrationNumber(text, value);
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
  // Only an exact 0 goes without a sign; 0.04 shows as +0.0.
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
    // Used only when a single servo is at its end, where it is that servo's command; several
    // servos may sit at different ends, so their text names both.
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

std::string ShortfallText(const CalibrationModel& model) {
  const double test = model.TestAngle();
  auto degrees = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f" DEG, v);
    return std::string(text);
  };
  std::vector<std::string> arms; // "Servo3 +65.6° (14.4° short"
  int32_t end = 0;
  double least = kTestAngleLimit; // the smallest angle an arm that falls short reaches
  for (int servo = 0; servo < 6; ++servo) {
    const int32_t command = model.Command(servo);
    const double reached = model.ReachedAngle(servo);
    // Comparing magnitudes serves both sides: at -80 with an arm at -70 the shortfall is 10.
    const double shortBy = std::fabs(test) - std::fabs(reached);
    if (!CommandAtRangeEnd(command) || shortBy <= kShortfallTolerance)
      continue;
    // The bracket stays open on purpose: the single-servo text continues it with "of" and the test
    // angle, and the list closes it at once.
    arms.push_back(ServoName(servo) + " " + TestAngleText(reached) + " (" + degrees(shortBy) +
                   " short");
    end = command;
    least = std::min(least, std::fabs(reached));
  }
  if (arms.empty())
    return "";
  // Rounded down, so that the limit named lies within the reach.
  const std::string limit = degrees(std::floor(least * 10) / 10);
  const std::string toward = " a tooth toward " + TestAngleText(test);
  const std::string otherwise =
      " and level it again; otherwise keep Servo_Rotate_Limit below " + limit + ".";
  if (arms.size() == 1) {
    const std::string& arm = arms[0];
    // A servo name holds no blank, so the first blank separates "Servo3" from its angle and lets
    // "reaches only" go between them.
    const size_t space = arm.find(' ');
    return arm.substr(0, space) + " reaches only" + arm.substr(space) + " of " +
           TestAngleText(test) + "): its command is held at its end (" + std::to_string(end) +
           "), which no value here moves further. If its horn sits a spline tooth off, re-seat "
           "it" +
           toward + otherwise;
  }
  std::string list;
  for (const std::string& arm : arms)
    list += (list.empty() ? "" : ", ") + arm + ")";
  return "Arms short of " + TestAngleText(test) + ": " + list +
         ". Their commands are held at their ends (35 or 32730), which no value here moves "
         "further. Re-seat a horn that sits a spline tooth off" +
         toward + otherwise;
}

std::string GuidanceText(double degrees) {
  if (degrees == 0)
    return "Level: nudge each servo's centre until its arm stands horizontal.";
  return "Each arm should stand at " + TestAngleText(degrees) + ": nudge each servo's " +
         (degrees > 0 ? "positive" : "negative") + " end until it does.";
}

std::string ValueRangeText(int servo, CalibrationField field, const CalibrationRange& range) {
  const std::string name = ServoName(servo) + " " + FieldName(field);
  // An empty range has no minimum and maximum worth naming, so the text points to the other two
  // values that caused it.
  if (range.Empty())
    return name + ": no value fits the servo's other two; set those first.";
  return name + ": type a whole number from " + std::to_string(range.minimum) + " to " +
         std::to_string(range.maximum) + ".";
}

// Prints the value the model holds now as the stopping point, so it must be called after the Nudge
// that returned false and before another change.
std::string LimitText(int servo, CalibrationField field, const CalibrationModel& model) {
  const CalibrationRange range = model.Range(servo, field);
  const std::string name = ServoName(servo) + " " + FieldName(field);
  if (range.Empty())
    return name + " cannot move: no value fits the servo's other two.";
  return name + " stops at " + std::to_string(model.Value(servo, field)) +
         ", the end of its range (" + std::to_string(range.minimum) + " to " +
         std::to_string(range.maximum) + ").";
}

std::string ShiftLimitText(int servo, const CalibrationModel& model) {
  return ServoName(servo) + " shift stops with its centre at " +
         std::to_string(model.Value(servo, kCentreField)) + ": a centre stays within " +
         std::to_string(kCalibrationCentreMinimum) + " to " +
         std::to_string(kCalibrationCentreMaximum) + ".";
}

std::string HoldingText(double degrees, HoldingFrame outcome, double ageSeconds,
                        const std::string& failure) {
  std::string text = "Holding " + TestAngleText(degrees) + ": ";
  // Returns before the age is formatted, since without a frame there is nothing to measure it
  // from.
  if (outcome == HoldingFrame::kNone)
    return text + "no frame sent yet.";
  char age[48];
  // A negative age is shown as 0.0.
  std::snprintf(age, sizeof age, "last frame %.1f s ago, ", ageSeconds < 0 ? 0.0 : ageSeconds);
  text += age;
  switch (outcome) {
  case HoldingFrame::kWritten:
    return text + "taken by the board.";
  case HoldingFrame::kSimulated:
    return text + "software simulation, no board.";
  // With kNone already handled above, this is the case for kFailed; the link's words are added
  // only when there are some.
  default:
    return text + "the board did not take it" + (failure.empty() ? "." : " (" + failure + ").");
  }
}

} // namespace tavo
