// Settings file cases shared by the native tests (portable reader/writer)
// and the Wine tests (the operating system's private-profile functions):
// both back-ends must give the same settings for the same text.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "settings/platform_settings.h"
#include "settings/settings_file.h"

namespace tavo::testing {

// One settings file read and written through a profile back-end.
template <typename Backend> class SettingsFileAccess {
public:
  void SetPath(const std::string& path) { path_ = path; }
  PlatformSettings Read() {
    PlatformSettings s;
    CIni ini(backend_);
    ini.SetPathName(path_.c_str());
    ReadSettings(ini, s);
    return s;
  }
  void Write(const PlatformSettings& s) {
    CIni ini(backend_);
    ini.SetPathName(path_.c_str());
    WriteSettings(ini, s);
  }

private:
  Backend backend_;
  std::string path_;
};

struct ReadCase {
  const char* name;
  bool fileExists;
  std::string text;
  void (*check)(const PlatformSettings& read);
};

inline void ExpectDefaults(const PlatformSettings& s) {
  const PlatformSettings d;
  EXPECT_EQ(s.Base_Ratio, d.Base_Ratio);
  EXPECT_EQ(s.Platform_Height, d.Platform_Height);
  EXPECT_EQ(s.Knee_Cap_limit, d.Knee_Cap_limit);
  EXPECT_EQ(s.centerOfGravity[1], -8.0);
  EXPECT_EQ(s.servoOrientation[2], 3.141593);
  EXPECT_EQ(s.baseTable[2].y, -43.3);
  EXPECT_EQ(s.servoCentre[5], 16383);
  EXPECT_TRUE(s.UseUpperServoLimit);
  EXPECT_EQ(s.SW_Simulation, 0);
}

inline std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines)
    text += l + "\r\n";
  return text;
}

inline std::string WithKey(const char* section, const std::string& line) {
  return Crlf({std::string("[") + section + "]", line});
}

inline std::vector<ReadCase> ReadCases() {
  return {
      {"missing file keeps every value", false, "", ExpectDefaults},
      {"empty file keeps every value", true, "", ExpectDefaults},
      {"one key: every other field becomes zero", true, Crlf({"[TAVO_design]", "Base_Ratio=1.2"}),
       [](const PlatformSettings& s) {
         EXPECT_EQ(s.Base_Ratio, 1.2);
         EXPECT_EQ(s.Platform_Ratio, 0.0);
         EXPECT_EQ(s.Platform_Height, 0.0f);
         EXPECT_EQ(s.Knee_Cap_limit, 0);
         EXPECT_EQ(s.inputLimits[kYawLimit], 0);
         EXPECT_EQ(s.heaveOffset, 0.0f);
         EXPECT_EQ(s.servoOrientation[0], 0.0);
         EXPECT_EQ(s.baseTable[0].x, 0.0);
         EXPECT_EQ(s.platformTable[5].y, 0.0);
         EXPECT_EQ(s.servoPositiveEnd[3], 0);
         EXPECT_FALSE(s.UseUpperServoLimit);
         EXPECT_EQ(s.SW_Simulation, 0);
       }},
      {"section and key names compared without case", true,
       Crlf({"[tavo_DESIGN]", "base_ratio = 1.5 "}),
       [](const PlatformSettings& s) { EXPECT_EQ(s.Base_Ratio, 1.5); }},
      {"yes reads as true", true, WithKey("Settings", "SW_Simulation=yes"),
       [](const PlatformSettings& s) { EXPECT_EQ(s.SW_Simulation, 1); }},
      {"TRUE reads as true", true, WithKey("Settings", "SW_Simulation=TRUE"),
       [](const PlatformSettings& s) { EXPECT_EQ(s.SW_Simulation, 1); }},
      {"2 reads as true", true, WithKey("Settings", "SW_Simulation=2"),
       [](const PlatformSettings& s) { EXPECT_EQ(s.SW_Simulation, 1); }},
      {"on reads as false", true, WithKey("Settings", "SW_Simulation=on"),
       [](const PlatformSettings& s) { EXPECT_EQ(s.SW_Simulation, 0); }},
      {"-160 reads as -160", true, WithKey("TAVO_limiters", "Servo_Rotate_Limit=-160"),
       [](const PlatformSettings& s) { EXPECT_EQ(s.Servo_Rotate_Limit, -160); }},
      {"70000 keeps its low 16 bits", true, WithKey("TAVO_limiters", "Knee_Cap_limit=70000"),
       [](const PlatformSettings& s) { EXPECT_EQ(s.Knee_Cap_limit, 4464); }},
      {"calibration 16000.9 cut to 16000 in every slot", true,
       WithKey("Servo_Calibration", "Servo_center_16383=16000.9"),
       [](const PlatformSettings& s) {
         for (int i = 0; i < 6; ++i)
           EXPECT_EQ(s.servoCentre[i], 16000) << "slot " << i;
       }},
      {"50.3 held in single precision", true, WithKey("TAVO_design", "Platform_Height=50.3"),
       [](const PlatformSettings& s) { EXPECT_EQ(s.Platform_Height, 50.3f); }},
      {"crossed coordinate keys", true, WithKey("Coordinates", "Base_3y=12.5"),
       [](const PlatformSettings& s) {
         EXPECT_EQ(s.baseTable[4].x, 12.5);
         EXPECT_EQ(s.baseTable[4].y, 0.0);
       }},
      {"values that are not numbers read as 0", true,
       Crlf({"[TAVO_design]", "Base_Ratio=abc", "Servo_Arm_length=.", "[Settings]",
             "SW_Simulation=maybe", "Invert_Servo_Values=x1"}),
       [](const PlatformSettings& s) {
         EXPECT_EQ(s.Base_Ratio, 0.0);
         EXPECT_EQ(s.Servo_Arm_length, 0.0);
         EXPECT_EQ(s.SW_Simulation, 0);
         EXPECT_EQ(s.Invert_Servo_Values, 0);
       }},
      {"binary bytes in values", true,
       Crlf({"[TAVO_design]", std::string("Base_Ratio=\x01\x02\xff\xfe", 15),
             std::string("Platform_Ratio=0.5\x7f\x80", 20)}),
       [](const PlatformSettings& s) {
         EXPECT_EQ(s.Base_Ratio, 0.0);
         EXPECT_EQ(s.Platform_Ratio, 0.5);
       }},
      {"very long values judged by their first 64 bytes", true,
       Crlf({"[TAVO_design]", "Base_Ratio=" + std::string(5000, '1'), "[TAVO_limiters]",
             "Knee_Cap_limit=" + std::string(70, '9'),
             "Max_displacement=" + std::string(63, '0') + "7" + std::string(3000, '5')}),
       [](const PlatformSettings& s) {
         EXPECT_NEAR(s.Base_Ratio, 1.111111111111111e63, 1e49);
         EXPECT_EQ(s.Knee_Cap_limit, -1); // 32-bit overflow, low 16 bits
         EXPECT_EQ(s.Max_displacement, 7.0);
       }},
  };
}

// The exact file written from the built-in defaults.
inline std::vector<std::string> DefaultsFileLines() {
  return {"[TAVO_design]",
          "Base_Ratio=0.900000",
          "Platform_Ratio=0.780000",
          "Platform_Height=50.000000",
          "Servo_Arm_length=16.000000",
          "[TAVO_limiters]",
          "Max_displacement=80.000000",
          "Crossing_Sensitivity=6.000000",
          "Knee_Cap_limit=80",
          "Servo_Rotate_Limit=90",
          "[TAVO_input_limits]",
          "Yaw_Limit=30",
          "Pitch_Limit=25",
          "Roll_Limit=25",
          "Surge_Limit=25",
          "Sway_Limit=25",
          "Heave_Limit=15",
          "[TAVO_Center_of_Gravity]",
          "X=0.000000",
          "Y=-8.000000",
          "Z=20.000000",
          "[Settings]",
          "SW_Simulation=0",
          "Invert_Servo_Values=0",
          "[TAVO_heaveOffset_surgeOffset]",
          "Heave=7.000000",
          "Surge=0.000000",
          "[Servo_Orientation]",
          "Servo5=1.047198",
          "Servo6=-2.094395",
          "Servo1=3.141593",
          "Servo2=0.000000",
          "Servo3=5.235988",
          "Servo4=2.094395",
          "[Coordinates]",
          "Base_1y=-25.000000",
          "Base_1x=-43.300000",
          "Base_2y=25.000000",
          "Base_2x=-43.300000",
          "Base_3y=50.000000",
          "Base_3x=0.000000",
          "Base_4y=25.000000",
          "Base_4x=43.300000",
          "Base_5y=-25.000000",
          "Base_5x=43.300000",
          "Base_6y=-50.000000",
          "Base_6x=0.000000",
          "Platform_1y=-5.000000",
          "Platform_1x=-49.740000",
          "Platform_2y=5.000000",
          "Platform_2x=-49.740000",
          "Platform_3y=45.580000",
          "Platform_3x=20.540000",
          "Platform_4y=40.580000",
          "Platform_4x=29.200000",
          "Platform_5y=-40.580000",
          "Platform_5x=29.200000",
          "Platform_6y=-45.580000",
          "Platform_6x=20.540000",
          "[Servo_Calibration]",
          "Servo_positive_range_16383-32737=32737.000000",
          "Servo_negative_range_25-16383=25.000000",
          "Servo_center_16383=16383.000000",
          "[UseUpperServoLimit]",
          "UseUpperServoLimit=1",
          "[UseInverseCubePosition]",
          "UseInverseCubePosition=0"};
}

// Splits a file's text into lines, accepting CR LF and LF.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

} // namespace tavo::testing
