// The servo calibration aid's model: test angles, nudges and typed values,
// the commands and the frame at the test angle with each servo's own values,
// and the texts of the dialog.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "panel/calibration_model.h"
#include "settings/ini.h"
#include "settings/profile_file.h"
#include "settings/settings_file.h"

namespace tavo {
namespace {

// Servo1 .. Servo6 live in slots 2, 3, 4, 5, 0, 1.
constexpr int kSlotOf[6] = {2, 3, 4, 5, 0, 1};

// The built-in calibration, with Servo3 trimmed and Servo5 mounted
// mirrored (its ends swapped about the centre).
PlatformSettings TrimmedSettings() {
  PlatformSettings s;
  s.servoCentre[kSlotOf[2]] = 16100;
  s.servoPositiveEnd[kSlotOf[2]] = 30001;
  s.servoNegativeEnd[kSlotOf[2]] = 2001;
  s.servoPositiveEnd[kSlotOf[4]] = 2000;
  s.servoNegativeEnd[kSlotOf[4]] = 30000;
  return s;
}

// Commands worked out by hand: command = centre + (angle / 80) * (positive
// end - centre) above 0, centre - (angle / 80) * (negative end - centre)
// below, cut toward zero, then held within 35 .. 32730.
//   built-in  (16383, 32737, 25): spans +16354 and -16358
//   Servo3    (16100, 30001, 2001): spans +13901 and -14099
//   Servo5    (16383, 2000, 30000): spans -14383 and +13617
TEST(CalibrationModel, CommandsAtTheTestAngleUseEachServosOwnValues) {
  const struct {
    double angle;
    int32_t commands[6]; // Servo1 .. Servo6
  } cases[] = {
      {0, {16383, 16383, 16100, 16383, 16383, 16383}},
      // 45/80 = 0.5625: 16383 + 9199.125; 16100 + 7819.3125; 16383 - 8090.4375
      {45, {25582, 25582, 23919, 25582, 8292, 25582}},
      // 16383 - 9201.375; 16100 - 7930.6875; 16383 + 7659.5625
      {-45, {7181, 7181, 8169, 7181, 24042, 7181}},
      // 12.5/80 = 0.15625: 16383 + 2555.3125; 16100 + 2172.03125; 16383 - 2247.34375
      {12.5, {18938, 18938, 18272, 18938, 14135, 18938}},
      // The ends themselves: 32737 is held at 32730, 25 at 35.
      {80, {32730, 32730, 30001, 32730, 2000, 32730}},
      {-80, {35, 35, 2001, 35, 30000, 35}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    CalibrationModel model(TrimmedSettings());
    ASSERT_TRUE(model.SetTestAngle(c.angle));
    const FrameValues frame = model.Frame();
    for (int servo = 0; servo < 6; ++servo) {
      EXPECT_EQ(model.Command(servo), c.commands[servo]) << ServoName(servo);
      EXPECT_EQ(frame.commands[servo], c.commands[servo]) << ServoName(servo);
      // On the wire: twice the command, high byte first, after "AB".
      const int wire = 2 * c.commands[servo];
      EXPECT_EQ(frame.frame[2 + 2 * servo], wire >> 8);
      EXPECT_EQ(frame.frame[3 + 2 * servo], wire & 0xFF);
    }
    EXPECT_EQ(frame.frame[0], 'A');
    EXPECT_EQ(frame.frame[1], 'B');
  }
}

TEST(CalibrationModel, TheFrameFollowsInversion) {
  PlatformSettings s = TrimmedSettings();
  s.Invert_Servo_Values = 1;
  CalibrationModel model(s);
  ASSERT_TRUE(model.SetTestAngle(45));
  const FrameValues frame = model.Frame();
  // Mirrored about 32768: 65536 - 2 x 23919 = 17698 = 0x4522 for Servo3.
  EXPECT_EQ(frame.frame[6], 0x45);
  EXPECT_EQ(frame.frame[7], 0x22);
  EXPECT_EQ(frame.commands[2], 23919) << "the command itself is not mirrored";
}

TEST(CalibrationModel, NudgesMoveOneValueOfOneServoWithinTheCommandRange) {
  CalibrationModel model(TrimmedSettings());
  const struct {
    int servo;
    CalibrationField field;
    int delta;
    int16_t after;
  } steps[] = {
      {0, kCentreField, +1, 16384},       {0, kCentreField, +10, 16394},
      {0, kCentreField, -1, 16393},       {0, kCentreField, -10, 16383},
      {2, kPositiveEndField, +10, 30011}, {2, kNegativeEndField, -1, 2000},
      {5, kPositiveEndField, +10, 32747}, {5, kPositiveEndField, +10, 32757},
      {5, kPositiveEndField, +10, 32767}, // held at the top of 16 bits
      {5, kPositiveEndField, +10, 32767}, {5, kNegativeEndField, -10, 15},
      {5, kNegativeEndField, -10, 5},     {5, kNegativeEndField, -10, 0}, // and at 0
  };
  for (const auto& step : steps) {
    model.Nudge(step.servo, step.field, step.delta);
    EXPECT_EQ(model.Value(step.servo, step.field), step.after)
        << ServoName(step.servo) << " " << FieldName(step.field) << " " << step.delta;
  }
  // Other servos keep their values.
  EXPECT_EQ(model.Value(1, kCentreField), 16383);
  EXPECT_EQ(model.Value(2, kCentreField), 16100);
  EXPECT_EQ(model.Value(4, kPositiveEndField), 2000);

  // The command at the test angle follows each nudge at once.
  ASSERT_TRUE(model.SetTestAngle(0));
  model.Nudge(3, kCentreField, -10);
  EXPECT_EQ(model.Command(3), 16373);
  ASSERT_TRUE(model.SetTestAngle(45));
  model.Nudge(2, kPositiveEndField, +1); // 30012: span 13912 x 0.5625 = 7825.5
  EXPECT_EQ(model.Command(2), 16100 + 7825);
}

TEST(CalibrationModel, TypedValuesAndTestAnglesOutsideTheirRangeChangeNothing) {
  CalibrationModel model(TrimmedSettings());
  EXPECT_TRUE(model.SetValue(1, kCentreField, 16500));
  EXPECT_EQ(model.Value(1, kCentreField), 16500);
  EXPECT_TRUE(model.SetValue(1, kCentreField, 0));
  EXPECT_TRUE(model.SetValue(1, kCentreField, 32767));
  EXPECT_FALSE(model.SetValue(1, kCentreField, 32768));
  EXPECT_FALSE(model.SetValue(1, kCentreField, -1));
  EXPECT_EQ(model.Value(1, kCentreField), 32767);

  EXPECT_TRUE(model.SetTestAngle(-80));
  EXPECT_TRUE(model.SetTestAngle(80));
  EXPECT_FALSE(model.SetTestAngle(80.001));
  EXPECT_FALSE(model.SetTestAngle(-90));
  EXPECT_FALSE(model.SetTestAngle(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(model.SetTestAngle(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(model.TestAngle(), 80);
}

TEST(CalibrationModel, ParsingTypedTexts) {
  const struct {
    const char* text;
    bool ok;
    double degrees;
  } angles[] = {
      {"45", true, 45},   {" -12.5 ", true, -12.5}, {"+30\xB0", true, 30}, {"-45 \xB0", true, -45},
      {"80", true, 80},   {"-80.0", true, -80},     {"0", true, 0},        {"80.5", false, 0},
      {"-81", false, 0},  {"", false, 0},           {"  ", false, 0},      {"abc", false, 0},
      {"45x", false, 0},  {"4 5", false, 0},        {"nan", false, 0},     {"1e400", false, 0},
      {"\xB0", false, 0},
  };
  for (const auto& a : angles) {
    double degrees = 1234;
    EXPECT_EQ(ParseTestAngle(a.text, &degrees), a.ok) << a.text;
    EXPECT_EQ(degrees, a.ok ? a.degrees : 1234) << a.text;
  }
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } values[] = {
      {"16383", true, 16383}, {" 200 ", true, 200}, {"+5", true, 5},   {"0", true, 0},
      {"32767", true, 32767}, {"32768", false, 0},  {"-1", false, 0},  {"1.5", false, 0},
      {"", false, 0},         {"+", false, 0},      {"1 2", false, 0}, {"99999999", false, 0},
      {"abc", false, 0},
  };
  for (const auto& v : values) {
    int32_t value = -7;
    EXPECT_EQ(ParseCalibrationValue(v.text, &value), v.ok) << v.text;
    EXPECT_EQ(value, v.ok ? v.value : -7) << v.text;
  }
}

TEST(CalibrationModel, TextsOfTheDialog) {
  EXPECT_EQ(TestAngleText(0), "0.0\xB0");
  EXPECT_EQ(TestAngleText(45), "+45.0\xB0");
  EXPECT_EQ(TestAngleText(-12.5), "-12.5\xB0");
  EXPECT_EQ(CommandText(16383), "16383");
  EXPECT_EQ(CommandText(35), "35 (end)");
  EXPECT_EQ(CommandText(32730), "32730 (end)");
  EXPECT_EQ(CommandText(36), "36");
  EXPECT_EQ(CommandText(32729), "32729");

  const int32_t none[6] = {16383, 36, 32729, 100, 200, 300};
  EXPECT_EQ(EndsText(none), "");
  const int32_t one[6] = {16383, 35, 16383, 16383, 16383, 16383};
  EXPECT_EQ(EndsText(one), "Servo2 is held at its end (35): its arm cannot follow the test angle.");
  const int32_t two[6] = {32730, 16383, 16383, 35, 16383, 16383};
  EXPECT_EQ(EndsText(two), "Servo1, Servo4 are held at their ends (35 or 32730): their arms "
                           "cannot follow the test angle.");

  EXPECT_EQ(FieldForAngle(0), kCentreField);
  EXPECT_EQ(FieldForAngle(45), kPositiveEndField);
  EXPECT_EQ(FieldForAngle(-0.5), kNegativeEndField);
  EXPECT_NE(GuidanceText(0).find("centre"), std::string::npos);
  EXPECT_NE(GuidanceText(45).find("+45.0\xB0"), std::string::npos);
  EXPECT_NE(GuidanceText(45).find("positive end"), std::string::npos);
  EXPECT_NE(GuidanceText(-45).find("negative end"), std::string::npos);
}

// What "Save" stores: the model's values in the settings' slots, written as
// the settings file's servo keys, and read back the same.
TEST(CalibrationModel, SavedValuesRoundTripThroughTheServoKeys) {
  PlatformSettings settings; // shared keys only
  CalibrationModel model(settings);
  model.Nudge(2, kCentreField, -7);
  model.Nudge(5, kNegativeEndField, +10);
  model.ApplyTo(settings);
  EXPECT_EQ(settings.servoCentre[kSlotOf[2]], 16376);
  EXPECT_EQ(settings.servoNegativeEnd[kSlotOf[5]], 35);

  ProfileText text("[Settings]\r\nSW_Simulation=0\r\n");
  CIni ini(text);
  WriteServoCalibration(ini, settings);
  auto key = [&](const char* name) {
    return text.Read("", "Servo_Calibration", name, "(none)", 64);
  };
  EXPECT_EQ(key("Servo3_center"), "16376.000000");
  EXPECT_EQ(key("Servo6_negative_end"), "35.000000");
  EXPECT_EQ(key("Servo1_center"), "(none)") << "unchanged servos get no key";
  EXPECT_EQ(key("Servo3_positive_end"), "(none)");
  EXPECT_EQ(text.Read("", "Settings", "SW_Simulation", "(none)", 64), "0");

  PlatformSettings read;
  ReadSettingsKeys(ini, read);
  for (int slot = 0; slot < 6; ++slot) {
    EXPECT_EQ(read.servoCentre[slot], settings.servoCentre[slot]) << slot;
    EXPECT_EQ(read.servoPositiveEnd[slot], settings.servoPositiveEnd[slot]) << slot;
    EXPECT_EQ(read.servoNegativeEnd[slot], settings.servoNegativeEnd[slot]) << slot;
  }
}

} // namespace
} // namespace tavo
