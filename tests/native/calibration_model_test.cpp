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

// The ranges of the rule: centre 0 .. 32767; positive end - centre within
// 8177 .. 32708 and centre - negative end within 8179 .. 32716 (half to
// twice the built-in spans 16354 and 16358).
TEST(CalibrationModel, NudgesMoveOneValueWithinTheCalibrationRule) {
  PlatformSettings s;
  s.servoCentre[kSlotOf[1]] = 32760; // Servo2 near the top of the centre's range
  s.servoPositiveEnd[kSlotOf[1]] = 49091;
  s.servoNegativeEnd[kSlotOf[1]] = 16402;
  CalibrationModel model(s);
  const struct {
    int servo;
    CalibrationField field;
    int delta;
    bool whole; // the whole step was taken
    int32_t after;
  } steps[] = {
      {0, kCentreField, +1, true, 16384},
      {0, kCentreField, +10, true, 16394},
      {0, kCentreField, -1, true, 16393},
      {0, kCentreField, -10, true, 16383},
      {0, kPositiveEndField, +10, true, 32747}, // beyond 16 bits: an end may
      {0, kPositiveEndField, +10, true, 32757},
      {0, kNegativeEndField, -10, true, 15},
      {0, kNegativeEndField, -10, true, 5},
      {0, kNegativeEndField, -10, true, -5}, // and below 0
      // Servo3's positive end at twice the built-in span: 16383 + 32708.
      {2, kPositiveEndField, +16354, true, 32737 + 16354},
      {2, kPositiveEndField, +10, false, 49091},
      {2, kPositiveEndField, -32000, false, 16383 + 8177}, // held at half the span
      // Servo4's negative end: 16383 - 32716 .. 16383 - 8179.
      {3, kNegativeEndField, -20000, false, 16383 - 32716},
      {3, kNegativeEndField, +40000, false, 16383 - 8179},
      // Servo2's centre stops at 32767, though its ends would allow more.
      {1, kCentreField, +5, true, 32765},
      {1, kCentreField, +10, false, 32767},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(ServoName(step.servo) + " " + FieldName(step.field) + " " +
                 std::to_string(step.delta));
    EXPECT_EQ(model.Nudge(step.servo, step.field, step.delta), step.whole);
    EXPECT_EQ(model.Value(step.servo, step.field), step.after);
  }
  EXPECT_EQ(LimitText(2, kPositiveEndField, model),
            "Servo3 Positive end stops at 24560, the end of its range (24560 to 49091).");
  EXPECT_EQ(LimitText(1, kCentreField, model),
            "Servo2 Centre stops at 32767, the end of its range (24581 to 32767).");
  // Other servos keep their values.
  EXPECT_EQ(model.Value(4, kCentreField), 16383);
  EXPECT_EQ(model.Value(5, kPositiveEndField), 32737);

  // The command at the test angle follows each nudge at once.
  ASSERT_TRUE(model.SetTestAngle(0));
  model.Nudge(0, kCentreField, -10);
  EXPECT_EQ(model.Command(0), 16373);
  ASSERT_TRUE(model.SetTestAngle(45));
  model.Nudge(4, kPositiveEndField, +1); // 32738: span 16355 x 0.5625 = 9199.7
  EXPECT_EQ(model.Command(4), 16383 + 9199);
}

TEST(CalibrationModel, TypedValuesAndTestAnglesOutsideTheirRangeChangeNothing) {
  CalibrationModel model(PlatformSettings{});
  const struct {
    CalibrationField field;
    int32_t value;
    bool taken;
  } values[] = {
      {kCentreField, 16500, true},       {kCentreField, 8203, false},
      {kCentreField, 8204, true},        {kCentreField, 24560, true},
      {kCentreField, 24561, false},      {kCentreField, -1, false},
      {kCentreField, 16383, true},       {kPositiveEndField, 33350, true},
      {kPositiveEndField, 24559, false}, {kPositiveEndField, 24560, true},
      {kPositiveEndField, 49092, false}, {kNegativeEndField, -589, true},
  };
  // Servo2, one value after the other: each range is judged with the
  // servo's other two values as they are at that moment.
  int32_t expected[3] = {16383, 32737, 25};
  for (const auto& v : values) {
    SCOPED_TRACE(std::string(FieldName(v.field)) + " " + std::to_string(v.value));
    EXPECT_EQ(model.SetValue(1, v.field, v.value), v.taken);
    if (v.taken)
      expected[v.field] = v.value;
    EXPECT_EQ(model.Value(1, v.field), expected[v.field]);
  }
  EXPECT_EQ(ValueRangeText(1, kCentreField, model.Range(1, kCentreField)),
            "Servo2 Centre: type a whole number from 7590 to 16383.");
  EXPECT_EQ(ValueRangeText(0, kNegativeEndField, model.Range(0, kNegativeEndField)),
            "Servo1 Negative end: type a whole number from -16333 to 8204.");

  EXPECT_TRUE(model.SetTestAngle(-80));
  EXPECT_TRUE(model.SetTestAngle(80));
  EXPECT_FALSE(model.SetTestAngle(80.001));
  EXPECT_FALSE(model.SetTestAngle(-90));
  EXPECT_FALSE(model.SetTestAngle(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(model.SetTestAngle(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(model.TestAngle(), 80);
}

// A servo mounted mirrored (Servo5 here: ends swapped about the centre)
// keeps its ranges the other way round, with the same bounds on each span.
TEST(CalibrationModel, AMirroredServoKeepsItsRangesTheOtherWayRound) {
  CalibrationModel model(TrimmedSettings());
  ASSERT_TRUE(FollowsCalibrationRule(model.Values(4)));
  EXPECT_EQ(model.Range(4, kPositiveEndField).minimum, 16383 - 32708);
  EXPECT_EQ(model.Range(4, kPositiveEndField).maximum, 16383 - 8177);
  EXPECT_EQ(model.Range(4, kNegativeEndField).minimum, 16383 + 8179);
  EXPECT_EQ(model.Range(4, kNegativeEndField).maximum, 16383 + 32716);
  EXPECT_TRUE(model.SetValue(4, kPositiveEndField, 8206));
  EXPECT_FALSE(model.SetValue(4, kPositiveEndField, 8207));
  EXPECT_FALSE(model.SetValue(4, kPositiveEndField, 30000)) << "no turning back by one value";
  // Centre: above the positive end by 8177 .. 32708, below the negative end
  // (30000) by 8179 .. 32716.
  EXPECT_EQ(model.Range(4, kCentreField).minimum, 8206 + 8177);
  EXPECT_EQ(model.Range(4, kCentreField).maximum, 30000 - 8179);
  // A shift of +1 degree follows the servo's own line: the commands fall.
  EXPECT_EQ(ShiftCounts(model.Values(4), 1), -102); // (8206 - 16383) / 80 = -102.2
  EXPECT_FALSE(FollowsCalibrationRule({16383, 2000, 25})) << "both ends below the centre";
}

// A shift moves all three values of one servo by the counts of its own
// line at that angle: 16354 / 80 = 204.425 a degree above, 16358 / 80 =
// 204.475 below, rounded to the nearest count.
TEST(CalibrationModel, AShiftMovesCentreAndEndsTogetherKeepingTheSlope) {
  const ServoCalibration builtIn;
  EXPECT_EQ(ShiftCounts(builtIn, 1), 204);
  EXPECT_EQ(ShiftCounts(builtIn, -1), -204);
  EXPECT_EQ(ShiftCounts(builtIn, 0.1), 20);      // 20.44
  EXPECT_EQ(ShiftCounts(builtIn, -0.1), -20);    // 20.45
  EXPECT_EQ(ShiftCounts(builtIn, 3), 613);       // 613.3: a horn 3 degrees low
  EXPECT_EQ(ShiftCounts(builtIn, -3), -613);     // 613.4
  EXPECT_EQ(ShiftCounts(builtIn, 2.5), 511);     // 511.06
  const ServoCalibration steep{16000, 36000, 0}; // 250 and 200 a degree
  EXPECT_EQ(ShiftCounts(steep, 1), 250);
  EXPECT_EQ(ShiftCounts(steep, -1), -200);

  CalibrationModel model(PlatformSettings{});
  EXPECT_TRUE(model.Shift(2, 3));
  EXPECT_TRUE(model.Shift(3, -3));
  const ServoCalibration low = model.Values(2);
  EXPECT_EQ(low.centre, 16996);
  EXPECT_EQ(low.positiveEnd, 33350); // beyond 16 bits
  EXPECT_EQ(low.negativeEnd, 638);
  const ServoCalibration high = model.Values(3);
  EXPECT_EQ(high.centre, 15770);
  EXPECT_EQ(high.negativeEnd, -588); // below 0
  EXPECT_TRUE(FollowsCalibrationRule(low));
  EXPECT_TRUE(FollowsCalibrationRule(high));
  // The arm turns by the angle: at the test angle 0 the command is that of
  // +3 degrees before, within a count.
  EXPECT_EQ(model.Command(2), 16996);
  EXPECT_EQ(model.Values(0), builtIn) << "the other servos stay";

  // The centre stops at 32767 and at 0, and the shift says so.
  for (int i = 0; i < 80; ++i)
    model.Shift(4, 1);
  EXPECT_FALSE(model.Shift(4, 1));
  EXPECT_EQ(model.Value(4, kCentreField), 32767);
  EXPECT_EQ(model.Value(4, kPositiveEndField), 32767 + 16354);
  EXPECT_EQ(ShiftLimitText(4, model),
            "Servo5 shift stops with its centre at 32767: a centre stays within 0 to 32767.");
  EXPECT_FALSE(model.Shift(5, -20 * 5));
  EXPECT_EQ(model.Value(5, kCentreField), 0);
  EXPECT_EQ(model.Value(5, kNegativeEndField), 25 - 16383);
}

// Apply makes the values so far the ones a later Cancel keeps; what comes
// after the last Apply is undone.
TEST(CalibrationModel, ApplyMarksWhatALaterCancelKeeps) {
  PlatformSettings running;
  running.unusedServoKeys = UnusedServoKeyBit(1, kCentreField) | UnusedServoKeyBit(4, kCentreField);
  CalibrationModel model(running);
  EXPECT_FALSE(model.ChangedSinceApplied());
  model.Nudge(1, kCentreField, +10);
  model.Shift(0, 1);
  EXPECT_TRUE(model.ChangedSinceApplied());
  model.ApplyTo(running); // Apply
  model.MarkApplied();
  EXPECT_FALSE(model.ChangedSinceApplied());
  EXPECT_EQ(running.servoCentre[kSlotOf[1]], 16393);
  EXPECT_EQ(running.servoCentre[kSlotOf[0]], 16587);
  EXPECT_EQ(running.unusedServoKeys, UnusedServoKeyBit(4, kCentreField))
      << "Servo2 is calibrated anew: its new values replace its unused lines";

  model.Nudge(1, kCentreField, +10); // after the Apply
  model.Nudge(5, kNegativeEndField, -3);
  EXPECT_TRUE(model.ChangedSinceApplied());
  model.Revert(); // Cancel
  EXPECT_FALSE(model.ChangedSinceApplied());
  EXPECT_EQ(model.Value(1, kCentreField), 16393);
  EXPECT_EQ(model.Value(5, kNegativeEndField), 25);
  EXPECT_EQ(model.Value(0, kCentreField), 16587);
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
  // The text a value edit and a per-servo key of the file take alike.
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } values[] = {
      {"16383", true, 16383},
      {" 200 ", true, 200},
      {"+5", true, 5},
      {"0", true, 0},
      {"33350", true, 33350},
      {"-589", true, -589},
      {"16376.000000", true, 16376},
      {"1.5", true, 1},
      {"-0.5", true, 0},
      {"7.", true, 7},
      {"1000000", true, 1000000},
      {"1000001", false, 0},
      {"99999999999999999999", false, 0},
      {"16,500", false, 0},
      {"3x2000", false, 0},
      {"1e4", false, 0},
      {"0x4000", false, 0},
      {".5", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"--5", false, 0},
      {"1 2", false, 0},
      {"abc", false, 0},
      {"NaN", false, 0},
      {"inf", false, 0},
      {"5;", false, 0},
  };
  for (const auto& v : values) {
    int32_t value = -7;
    EXPECT_EQ(ParseCalibrationValue(v.text, &value), v.ok) << v.text;
    EXPECT_EQ(value, v.ok ? v.value : -7) << v.text;
  }
}

// Arms whose commands are held at an end name themselves only when they
// fall short of the test angle by more than half a degree: the built-in
// ends (32737 and 25) stop every arm 0.03 degrees short at +-80, which is
// no fault; a horn a spline tooth off (its values about 15 degrees up) stops
// 15 degrees short, and the text says by how much and what to do.
TEST(CalibrationModel, ArmsThatFallShortAreNamedWithTheirShortfall) {
  const struct {
    const char* what;
    double angle;
    void (*change)(PlatformSettings& s);
    const char* text;
  } cases[] = {
      {"the built-in ends at +80", 80, [](PlatformSettings&) {}, ""},
      {"the built-in ends at -80", -80, [](PlatformSettings&) {}, ""},
      {"a horn a tooth off, at +80", 80,
       [](PlatformSettings& s) {
         s.servoCentre[kSlotOf[3]] = 19443;
         s.servoPositiveEnd[kSlotOf[3]] = 35797;
         s.servoNegativeEnd[kSlotOf[3]] = 3089;
       },
       "Servo4 reaches only +65.0\xB0 (15.0\xB0 short of +80.0\xB0): its command is held at "
       "its end (32730), which no value here moves further. If its horn sits a spline tooth off, "
       "re-seat it a tooth toward +80.0\xB0 and level it again; otherwise keep "
       "Servo_Rotate_Limit below 64.9\xB0."},
      {"the same horn at +45 reaches", 45,
       [](PlatformSettings& s) {
         s.servoCentre[kSlotOf[3]] = 19443;
         s.servoPositiveEnd[kSlotOf[3]] = 35797;
       },
       ""},
      {"two arms short, one of them mirrored, at -80", -80,
       [](PlatformSettings& s) {
         s.servoNegativeEnd[kSlotOf[1]] = -3000;
         s.servoPositiveEnd[kSlotOf[4]] = 2000;
         s.servoNegativeEnd[kSlotOf[4]] = 36000;
       },
       "Arms short of -80.0\xB0: Servo2 -67.5\xB0 (12.5\xB0 short), Servo5 -66.7\xB0 "
       "(13.3\xB0 short). Their commands are held at their ends (35 or 32730), which no value "
       "here moves further. Re-seat a horn that sits a spline tooth off a tooth toward "
       "-80.0\xB0 and level it again; otherwise keep Servo_Rotate_Limit below 66.6\xB0."},
      {"0.4 degrees short is there", 80,
       [](PlatformSettings& s) { s.servoPositiveEnd[kSlotOf[0]] = 32813; }, ""},
      {"0.6 degrees short is named", 80,
       [](PlatformSettings& s) { s.servoPositiveEnd[kSlotOf[0]] = 32854; },
       "Servo1 reaches only +79.4\xB0 (0.6\xB0 short of +80.0\xB0): its command is held at "
       "its end (32730), which no value here moves further. If its horn sits a spline tooth off, "
       "re-seat it a tooth toward +80.0\xB0 and level it again; otherwise keep "
       "Servo_Rotate_Limit below 79.3\xB0."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlatformSettings s;
    c.change(s);
    CalibrationModel model(s);
    ASSERT_TRUE(model.SetTestAngle(c.angle));
    EXPECT_EQ(ShortfallText(model), c.text);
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

  double shift = 99;
  EXPECT_TRUE(ParseShiftAngle("-2.5\xB0", &shift));
  EXPECT_EQ(shift, -2.5);
  for (const char* refused : {"0", "20.5", "-21", "", "1,5", "tooth"})
    EXPECT_FALSE(ParseShiftAngle(refused, &shift)) << refused;
  EXPECT_EQ(shift, -2.5);

  // The status line while the dialog holds the test angle.
  EXPECT_EQ(HoldingText(45, HoldingFrame::kNone, 0, ""), "Holding +45.0\xB0: no frame sent yet.");
  EXPECT_EQ(HoldingText(0, HoldingFrame::kWritten, 31.988, ""),
            "Holding 0.0\xB0: last frame 32.0 s ago, taken by the board.");
  EXPECT_EQ(HoldingText(-12.5, HoldingFrame::kFailed, 0.04, "COM7: WriteFile failed (error 22)"),
            "Holding -12.5\xB0: last frame 0.0 s ago, the board did not take it (COM7: "
            "WriteFile failed (error 22)).");
  EXPECT_EQ(HoldingText(45, HoldingFrame::kSimulated, 1.25, ""),
            "Holding +45.0\xB0: last frame 1.2 s ago, software simulation, no board.");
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
