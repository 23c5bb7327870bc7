// Servo commands, frame bytes and feedback values.
#include <gtest/gtest.h>

#include <cmath>

#include "controller/servo_frame.h"
#include "tests/common/recording_host.h"

namespace tavo {
namespace {

double Rad(double degrees) {
  return degrees * kPi / 180;
}

TEST(ServoCommand, DefaultCalibration) {
  const struct {
    double degrees;
    int32_t command;
  } cases[] = {{0, 16383},  {1, 16587},  {-1, 16178}, {10, 18427}, {-10, 14338}, {40, 24560},
               {-40, 8204}, {80, 32730}, {-80, 35},   {85, 32730}, {-85, 35}};
  for (const auto& c : cases)
    EXPECT_EQ(ServoCommandForAngle(Rad(c.degrees), 16383, 32737, 25), c.command) << c.degrees;
}

TEST(ServoCommand, ReversedCalibrationsStayWithinTheWorkingRange) {
  // An end on the wrong side of the centre drives its side away from the
  // centre the other way; the command stops at the range's ends instead of
  // leaving it (a negative or too large command wraps on the wire).
  const struct {
    double degrees;
    int16_t positiveEnd, negativeEnd;
    int32_t command;
  } cases[] = {
      {80, 0, 25, 35},
      {160, 0, 25, 35},
      {40, 8000, 25, 12191},
      {-160, 32737, 32767, 32730},
      {-80, 32737, 32767, 32730},
      {-40, 32737, 32767, 24575},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ServoCommandForAngle(Rad(c.degrees), 16383, c.positiveEnd, c.negativeEnd), c.command)
        << c.degrees << " " << c.positiveEnd << " " << c.negativeEnd;
}

TEST(ServoCommand, SlightlyNegativeRestAngleIsOneBelowCentre) {
  // The solved rest angle is 0 only to within about 1e-16; the side is
  // chosen by its sign.
  EXPECT_EQ(ServoCommandForAngle(-0.0, 16383, 32737, 25), 16383);
  EXPECT_EQ(ServoCommandForAngle(-3.82e-16, 16383, 32737, 25), 16382);
  EXPECT_EQ(ServoCommandForAngle(3.82e-16, 16383, 32737, 25), 16383);
}

class Frame : public ::testing::Test {
protected:
  void SetAll(double degrees) {
    for (double& a : angles)
      a = Rad(degrees);
  }
  double angles[6] = {0, 0, 0, 0, 0, 0}; // slot order, radians
  PlatformSettings settings;
  testing::RecordingHost host;
};

TEST_F(Frame, BytesPlainAndInverted) {
  const struct {
    double degrees;
    uint8_t plain[2];
    uint8_t inverted[2];
  } cases[] = {{0, {0x7F, 0xFE}, {0x80, 0x02}},
               {80, {0xFF, 0xB4}, {0x00, 0x4C}},
               {-80, {0x00, 0x46}, {0xFF, 0xBA}},
               {10, {0x8F, 0xF6}, {0x70, 0x0A}}};
  for (const auto& c : cases) {
    SetAll(c.degrees);
    for (int invert : {0, 1, 2}) {
      settings.Invert_Servo_Values = invert;
      const FrameValues v = BuildFrame(angles, settings);
      const uint8_t* expect = invert == 1 ? c.inverted : c.plain;
      EXPECT_EQ(v.frame[0], 0x41);
      EXPECT_EQ(v.frame[1], 0x42);
      for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(v.frame[2 + 2 * k], expect[0]) << c.degrees << " invert " << invert;
        EXPECT_EQ(v.frame[3 + 2 * k], expect[1]) << c.degrees << " invert " << invert;
      }
      int32_t decoded[6];
      ASSERT_TRUE(DecodeFrame(v.frame.data(), invert == 1, decoded));
      for (int k = 0; k < 6; ++k)
        EXPECT_EQ(decoded[k], v.commands[k]);
    }
  }
}

TEST_F(Frame, ServoOrderIsSlots2345Then01) {
  // Six different angles of the default calibration's table, in slot order.
  const double degrees[6] = {1, -1, 10, -10, 40, -40};
  for (int slot = 0; slot < 6; ++slot)
    angles[slot] = Rad(degrees[slot]);
  const FrameValues v = BuildFrame(angles, settings);
  // Their commands from that table, in the frame's order: slots 2, 3, 4, 5,
  // 0, 1.
  const int32_t expected[6] = {18427, 14338, 24560, 8204, 16587, 16178};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(v.commands[k], expected[k]) << k;
    EXPECT_EQ(v.feedback[k], expected[k] - 16383) << k;
  }
}

TEST_F(Frame, FeedbackIgnoresInversionAndTheCalibratedCentre) {
  SetAll(0);
  for (int32_t& c : settings.servoCentre)
    c = 16000;
  settings.Invert_Servo_Values = 1;
  host.SendServoFrame(angles, settings);
  ASSERT_EQ(host.feedback.size(), 1u);
  for (int32_t v : host.feedback[0])
    EXPECT_EQ(v, -383);
}

TEST_F(Frame, IntervalLineAndSoftwareSimulation) {
  SetAll(0);
  host.now = 1234;
  host.SendServoFrame(angles, settings);
  EXPECT_EQ(host.LastStatus(), "Writing usb port every= 1234.0mS ");
  EXPECT_EQ(host.frames.size(), 1u);
  host.now += 25;
  settings.SW_Simulation = 1;
  host.SendServoFrame(angles, settings);
  EXPECT_EQ(host.LastStatus(), "Writing usb port every= 25.0mS ");
  EXPECT_EQ(host.frames.size(), 1u);
  EXPECT_EQ(host.feedback.size(), 2u);
}

TEST_F(Frame, AFailedWriteIsReportedInsteadOfTheInterval) {
  SetAll(0);
  host.failWrites = true;
  host.now = 100;
  host.SendServoFrame(angles, settings);
  EXPECT_EQ(host.LastStatus(), "Controller not answering on COM9: WriteFile failed, error 22");
  EXPECT_EQ(host.feedback.size(), 1u) << "published all the same";
  host.failWrites = false;
  host.now += 25;
  host.SendServoFrame(angles, settings);
  EXPECT_EQ(host.LastStatus(), "Writing usb port every= 25.0mS ");
}

// A servo held at an end of the working range is named after the interval;
// a failed write still says only that the controller is not answering.
TEST_F(Frame, ServosHeldAtAnEndOfTheRangeAreNamed) {
  const struct {
    const char* what;
    double degrees[6]; // frame order, Servo1 first
    bool reverseServo3;
    const char* status;
  } cases[] = {
      {"all within the range", {0, 10, -10, 45, -45, 79}, false, "Writing usb port every= 25.0mS "},
      {"one past +80",
       {0, 0, 0, 0, 85, 0},
       false,
       "Writing usb port every= 25.0mS Servo5 at its end (32730)"},
      {"all six below -80",
       {-81, -81, -81, -81, -81, -81},
       false,
       "Writing usb port every= 25.0mS Servo1, Servo2, Servo3, Servo4, Servo5, Servo6 at their "
       "ends (35, 35, 35, 35, 35, 35)"},
      {"both ends",
       {90, 0, 0, 0, 0, -90},
       false,
       "Writing usb port every= 25.0mS Servo1, Servo6 at their ends (32730, 35)"},
      {"reversed ends turn Servo3 down to the floor",
       {0, 0, 80, 0, 0, 0},
       true,
       "Writing usb port every= 25.0mS Servo3 at its end (35)"},
  };
  for (const auto& c : cases) {
    for (int k = 0; k < 6; ++k)
      angles[kServoSlot[k]] = Rad(c.degrees[k]);
    settings.servoPositiveEnd[kServoSlot[2]] = c.reverseServo3 ? 25 : 32737;
    settings.servoNegativeEnd[kServoSlot[2]] = c.reverseServo3 ? 32737 : 25;
    host.now += 25;
    host.SendServoFrame(angles, settings);
    EXPECT_EQ(host.LastStatus(), c.status) << c.what;
    host.failWrites = true;
    host.now += 25;
    host.SendServoFrame(angles, settings);
    EXPECT_EQ(host.LastStatus(), "Controller not answering on COM9: WriteFile failed, error 22")
        << c.what;
    host.failWrites = false;
  }
}

TEST_F(Frame, NoCalibrationMakesTheWireWrap) {
  // Every angle with every calibration, extreme and reversed ones included:
  // the board reads back the command that was meant, within the working range.
  const int16_t ends[] = {-32768, 0, 25, 8000, 16383, 24000, 32737, 32767};
  for (int16_t positiveEnd : ends)
    for (int16_t negativeEnd : ends)
      for (double degrees = -180; degrees <= 180; degrees += 7.5) {
        for (int slot = 0; slot < 6; ++slot) {
          settings.servoPositiveEnd[slot] = positiveEnd;
          settings.servoNegativeEnd[slot] = negativeEnd;
        }
        SetAll(degrees);
        for (int invert : {0, 1}) {
          settings.Invert_Servo_Values = invert;
          const FrameValues v = BuildFrame(angles, settings);
          int32_t decoded[6];
          ASSERT_TRUE(DecodeFrame(v.frame.data(), invert == 1, decoded));
          for (int k = 0; k < 6; ++k) {
            EXPECT_GE(v.commands[k], kCommandFloor);
            EXPECT_LE(v.commands[k], kCommandCap);
            ASSERT_EQ(decoded[k], v.commands[k])
                << degrees << " ends " << positiveEnd << "/" << negativeEnd << " invert " << invert;
          }
        }
      }
}

TEST(FrameDecode, RejectsAWrongHeader) {
  const uint8_t bytes[14] = {0x41, 0x43};
  int32_t commands[6];
  EXPECT_FALSE(DecodeFrame(bytes, false, commands));
}

} // namespace
} // namespace tavo
