// Settings file cases shared by the native tests (portable reader/writer)
// and the Wine tests (the operating system's private-profile functions):
// both back-ends must give the same settings for the same text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "controller/servo_frame.h"
#include "kinematics/fresh_solve.h"
#include "settings/ini_values.h"
#include "settings/platform_settings.h"
#include "settings/servo_calibration.h"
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
  void WriteCalibration(const PlatformSettings& s) {
    CIni ini(backend_);
    ini.SetPathName(path_.c_str());
    WriteServoCalibration(ini, s);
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

// Every field the file stores, compared exactly (NaN equal to NaN).
inline void ExpectSameSettings(const PlatformSettings& actual, const PlatformSettings& expected) {
  auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  size_t count = 0;
  const SettingsKey* keys = SettingsKeys(&count);
  PlatformSettings a = actual;
  PlatformSettings e = expected;
  for (size_t i = 0; i < count; ++i) {
    const SettingsKey& k = keys[i];
    SCOPED_TRACE(std::string(k.section) + "/" + k.key);
    const void* pa = k.field(a);
    const void* pe = k.field(e);
    switch (k.kind) {
    case ValueKind::Double:
      EXPECT_TRUE(same(*static_cast<const double*>(pa), *static_cast<const double*>(pe)))
          << *static_cast<const double*>(pa) << " != " << *static_cast<const double*>(pe);
      break;
    case ValueKind::Float:
      EXPECT_TRUE(same(*static_cast<const float*>(pa), *static_cast<const float*>(pe)))
          << *static_cast<const float*>(pa) << " != " << *static_cast<const float*>(pe);
      break;
    case ValueKind::Int16:
      EXPECT_EQ(*static_cast<const int16_t*>(pa), *static_cast<const int16_t*>(pe));
      break;
    case ValueKind::Int32:
    case ValueKind::Bool32:
      EXPECT_EQ(*static_cast<const int32_t*>(pa), *static_cast<const int32_t*>(pe));
      break;
    case ValueKind::Bool8:
      EXPECT_EQ(*static_cast<const bool*>(pa), *static_cast<const bool*>(pe));
      break;
    case ValueKind::Calibration:
      for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ(static_cast<const int32_t*>(pa)[slot], static_cast<const int32_t*>(pe)[slot])
            << "slot " << slot;
      break;
    }
  }
  EXPECT_EQ(a.sharedCentre, e.sharedCentre);
  EXPECT_EQ(a.sharedPositiveEnd, e.sharedPositiveEnd);
  EXPECT_EQ(a.sharedNegativeEnd, e.sharedNegativeEnd);
}

// The rest pose of settings s, solved as the panel's start-up solves it,
// goes out as the same frame as the built-in settings' rest pose: arms
// 22.67 degrees up, never a zero or full-deflection command.
inline void ExpectBuiltInRestFrame(const PlatformSettings& s) {
  Platform read, builtIn;
  ASSERT_TRUE(SolveFromScratch(s, PlatformPose(), read));
  ASSERT_TRUE(SolveFromScratch(PlatformSettings(), PlatformPose(), builtIn));
  const FrameValues frame = BuildFrame(read);
  EXPECT_EQ(FrameHex(frame.frame), FrameHex(BuildFrame(builtIn).frame));
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(read.solution.servoAngle[k] * 180 / kPi, 22.67, 0.01) << "slot " << k;
    EXPECT_GT(frame.commands[k], 20000) << "Servo" << k + 1;
    EXPECT_LT(frame.commands[k], 22000) << "Servo" << k + 1;
  }
}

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
      {"one key: every other field keeps its built-in default", true,
       Crlf({"[TAVO_design]", "Base_Ratio=1.2"}),
       [](const PlatformSettings& s) {
         PlatformSettings expected;
         expected.Base_Ratio = 1.2;
         ExpectSameSettings(s, expected);
       }},
      {"only the simulation switch: the built-in design", true,
       WithKey("Settings", "SW_Simulation=1"),
       [](const PlatformSettings& s) {
         PlatformSettings expected;
         expected.SW_Simulation = 1;
         ExpectSameSettings(s, expected);
         ExpectBuiltInRestFrame(s);
       }},
      {"no calibration section: the built-in calibration", true,
       Crlf({"[TAVO_design]", "Base_Ratio=0.9", "[Servo_Orientation]", "Servo1=3.141593"}),
       [](const PlatformSettings& s) {
         for (int i = 0; i < 6; ++i) {
           EXPECT_EQ(s.servoCentre[i], 16383) << "slot " << i;
           EXPECT_EQ(s.servoPositiveEnd[i], 32737) << "slot " << i;
           EXPECT_EQ(s.servoNegativeEnd[i], 25) << "slot " << i;
         }
         ExpectBuiltInRestFrame(s);
       }},
      {"one calibration key missing: the others read, the missing one built in", true,
       Crlf({"[Servo_Calibration]", "Servo_center_16383=16000",
             "Servo_negative_range_25-16383=100"}),
       [](const PlatformSettings& s) {
         for (int i = 0; i < 6; ++i) {
           EXPECT_EQ(s.servoCentre[i], 16000) << "slot " << i;
           EXPECT_EQ(s.servoNegativeEnd[i], 100) << "slot " << i;
           EXPECT_EQ(s.servoPositiveEnd[i], 32737) << "slot " << i;
         }
       }},
      {"infinite and not-a-number values keep the built-in default", true,
       Crlf({"[TAVO_design]", "Base_Ratio=1e999", "Platform_Ratio=-1e999", "Platform_Height=1e39",
             "Servo_Arm_length=nan", "[TAVO_limiters]", "Max_displacement=inf",
             "Crossing_Sensitivity=-INF", "[Servo_Calibration]", "Servo_center_16383=1e400"}),
       [](const PlatformSettings& s) { ExpectSameSettings(s, PlatformSettings()); }},
      {"an empty value keeps the built-in default", true,
       Crlf({"[TAVO_limiters]", "Knee_Cap_limit=", "Max_displacement=  "}),
       [](const PlatformSettings& s) { ExpectSameSettings(s, PlatformSettings()); }},
      {"a leading number counts, whatever follows", true,
       Crlf({"[TAVO_design]", "Base_Ratio=1.25 m", "[TAVO_limiters]", "Knee_Cap_limit=70deg"}),
       [](const PlatformSettings& s) {
         EXPECT_EQ(s.Base_Ratio, 1.25);
         EXPECT_EQ(s.Knee_Cap_limit, 70);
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
      {"values that are not numbers keep the built-in default", true,
       Crlf({"[TAVO_design]", "Base_Ratio=abc", "Servo_Arm_length=.", "[TAVO_limiters]",
             "Knee_Cap_limit=-", "Servo_Rotate_Limit=lots", "[Settings]", "SW_Simulation=maybe",
             "Invert_Servo_Values=x1", "[UseUpperServoLimit]", "UseUpperServoLimit=on"}),
       [](const PlatformSettings& s) {
         PlatformSettings expected;
         // A switch's text has a meaning whatever it is: only "true", "yes"
         // and non-zero numbers are true.
         expected.UseUpperServoLimit = false;
         ExpectSameSettings(s, expected);
       }},
      {"binary bytes in values", true,
       Crlf({"[TAVO_design]", std::string("Base_Ratio=\x01\x02\xff\xfe", 15),
             std::string("Platform_Ratio=0.5\x7f\x80", 20)}),
       [](const PlatformSettings& s) {
         EXPECT_EQ(s.Base_Ratio, 0.9);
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
// A damaged settings file: user lines with NUL bytes, a line break of LF
// alone, blanks around "=", a blank line, bytes outside ASCII, and a last
// line without a line break. A rewrite changes only the plug-in's own
// lines: each user line comes back with its bytes and its line break.
inline const std::string& DamagedFileText() {
  static const std::string text("[TAVO_design]\r\nBase_Ratio=1.1\r\n"
                                "note=before\0after the NUL\r\n"
                                "\r\n"
                                "[User]\nfirst = one \n"
                                "\0second=two\r\n"
                                "; \xB3\xF3"
                                "d\xBC \x01\xFF\r\n"
                                "[Settings]\r\nSW_Simulation=1\r\n"
                                "a last line without a break",
                                160);
  return text;
}
inline std::vector<std::string> DamagedFileUserLines() {
  return {std::string("note=before\0after the NUL\r\n", 27), "\r\n[User]\nfirst = one \n",
          std::string("\0second=two\r\n", 13),
          "; \xB3\xF3"
          "d\xBC \x01\xFF\r\n",
          "a last line without a break"};
}
inline void ExpectDamagedFileKept(const std::string& rewritten) {
  for (const std::string& line : DamagedFileUserLines())
    EXPECT_NE(rewritten.find(line), std::string::npos)
        << "lost: " << ::testing::PrintToString(line) << "\nin "
        << ::testing::PrintToString(rewritten);
}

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

// Doubles that exercise every text form: decimals as users type them,
// values of every binade (random bit patterns), and the extremes.
inline std::vector<double> RoundTripDoubles(size_t randomCount) {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.9,
                                -43.3,
                                0.1,
                                1.0 / 3.0,
                                kPi / 3,
                                1e-7,
                                5e-7,
                                123456.7890123,
                                1e22,
                                1e308,
                                -1e308,
                                DBL_MAX,
                                -DBL_MAX,
                                DBL_MIN,
                                std::numeric_limits<double>::denorm_min(),
                                9007199254740993.0,
                                static_cast<double>(50.3f)};
  std::mt19937_64 random(20261215);
  while (values.size() < randomCount) {
    const uint64_t bits = random();
    double v = 0.0;
    switch (bits % 3) {
    case 0: // any finite double
      std::memcpy(&v, &bits, sizeof v);
      break;
    case 1: // a decimal with up to nine places
      v = static_cast<double>(static_cast<int64_t>(random() % 2000000001) - 1000000000) /
          std::pow(10.0, static_cast<double>(random() % 10));
      break;
    default: // a plain value of the platform's size
      v = std::uniform_real_distribution<double>(-200.0, 200.0)(random);
      break;
    }
    if (std::isfinite(v))
      values.push_back(v);
  }
  return values;
}

inline std::vector<float> RoundTripFloats(size_t randomCount) {
  std::vector<float> values = {0.0f,     50.3f,       0.1f,
                               1e-10f,   16777217.0f, FLT_MAX,
                               -FLT_MAX, FLT_MIN,     std::numeric_limits<float>::denorm_min()};
  for (double d : RoundTripDoubles(randomCount)) {
    const float f = static_cast<float>(d);
    if (std::isfinite(f))
      values.push_back(f);
  }
  return values;
}

// The text of every value reads back as exactly that value, fits the
// judged bytes, and keeps "%f" wherever "%f" already read back.
inline void ExpectTextRoundTrips(size_t randomCount) {
  size_t failures = 0;
  for (double v : RoundTripDoubles(randomCount)) {
    const std::string text = RoundTripDoubleText(v);
    double read = std::nan("");
    const bool ok = TryParseDoubleText(text, &read) && read == v &&
                    std::signbit(read) == std::signbit(v) && text.size() <= kValueJudgeBytes;
    if (!ok && ++failures <= 10)
      ADD_FAILURE() << "double " << v << " written as " << text << " reads " << read;
    const std::string fixed = FormatDoubleText(v, -1);
    if (fixed.size() <= kValueJudgeBytes && ParseDoubleText(fixed) == v) {
      EXPECT_EQ(text, fixed);
    }
  }
  for (float v : RoundTripFloats(randomCount)) {
    const std::string text = RoundTripFloatText(v);
    double read = std::nan("");
    const bool ok = TryParseDoubleText(text, &read) && static_cast<float>(read) == v &&
                    text.size() <= kValueJudgeBytes;
    if (!ok && ++failures <= 10)
      ADD_FAILURE() << "float " << v << " written as " << text << " reads " << read;
  }
  EXPECT_EQ(failures, 0u);
}

// Settings with every stored field set from the generators; each
// calibration slot either holds its array's shared value or one of its own.
inline std::vector<PlatformSettings> RandomSettings(size_t count) {
  const std::vector<double> doubles = RoundTripDoubles(count * 64);
  const std::vector<float> floats = RoundTripFloats(count * 8);
  std::mt19937 random(42);
  std::vector<PlatformSettings> all;
  size_t d = 0, f = 0;
  size_t keyCount = 0;
  const SettingsKey* keys = SettingsKeys(&keyCount);
  for (size_t n = 0; n < count; ++n) {
    PlatformSettings s;
    for (size_t i = 0; i < keyCount; ++i) {
      void* field = keys[i].field(s);
      const auto int16 = static_cast<int16_t>(random());
      switch (keys[i].kind) {
      case ValueKind::Double:
        *static_cast<double*>(field) = doubles[d++ % doubles.size()];
        break;
      case ValueKind::Float:
        *static_cast<float*>(field) = floats[f++ % floats.size()];
        break;
      case ValueKind::Int16:
        *static_cast<int16_t*>(field) = int16;
        break;
      case ValueKind::Int32:
        *static_cast<int32_t*>(field) = static_cast<int32_t>(random());
        break;
      case ValueKind::Bool32:
        *static_cast<int32_t*>(field) = static_cast<int32_t>(random() % 2);
        break;
      case ValueKind::Bool8:
        *static_cast<bool*>(field) = random() % 2 != 0;
        break;
      case ValueKind::Calibration:
        break; // below, a servo at a time
      }
    }
    // The shared keys hold any 16-bit values; each servo has either those
    // or three values of its own that the calibration rule takes (others
    // are not used, which the calibration table shows).
    s.sharedCentre = static_cast<int16_t>(random());
    s.sharedPositiveEnd = static_cast<int16_t>(random());
    s.sharedNegativeEnd = static_cast<int16_t>(random());
    for (int slot = 0; slot < 6; ++slot) {
      const bool own = random() % 2 != 0;
      const int32_t centre = static_cast<int32_t>(random() % 32768);
      s.servoCentre[slot] = own ? centre : s.sharedCentre;
      s.servoPositiveEnd[slot] =
          own ? centre + 8177 + static_cast<int32_t>(random() % 24532) : s.sharedPositiveEnd;
      s.servoNegativeEnd[slot] =
          own ? centre - 8179 - static_cast<int32_t>(random() % 24538) : s.sharedNegativeEnd;
    }
    all.push_back(s);
  }
  return all;
}

// Written, then read back: the same settings, for every one of them.
template <typename Access> void ExpectWrittenSettingsReadBack(Access& file, size_t count) {
  for (const PlatformSettings& s : RandomSettings(count)) {
    file.Write(s);
    ExpectSameSettings(file.Read(), s);
    if (::testing::Test::HasFailure())
      return;
  }
}

// A value that is not finite is never written: its key keeps the file's
// value, and no "inf" or "nan" text reaches the file.
template <typename Backend, typename Contents>
void ExpectNonFiniteValuesNotWritten(SettingsFileAccess<Backend>& file, Contents contents) {
  PlatformSettings s;
  file.Write(s);
  s.Max_displacement = std::numeric_limits<double>::infinity();
  s.Base_Ratio = -std::numeric_limits<double>::infinity();
  s.heaveOffset = std::numeric_limits<float>::quiet_NaN();
  s.centerOfGravity[2] = std::nan("");
  file.Write(s);
  const std::string text = contents();
  for (const char* word : {"inf", "INF", "nan", "NAN"})
    EXPECT_EQ(text.find(word), std::string::npos) << word << " in\n" << text;
  ExpectSameSettings(file.Read(), PlatformSettings());
}

// One servo's calibration: centre, positive end, negative end.
struct ServoCalibration {
  int32_t centre, positiveEnd, negativeEnd;
};

// The test angles, in hundredths of a degree.
constexpr int kCalibrationAngles[6] = {-8000, -4500, 0, 2267, 4500, 8000};

// The command a servo gets at an angle, worked out in exact integers from
// the linear map: the centre plus |angle| / 80 degrees of the way to the end
// on the angle's side, cut toward zero, held within 35 .. 32730. (The spans
// of the cases are no multiples of 8000, so the float arithmetic of the
// plug-in never lies on the other side of a whole command.)
inline int32_t ExpectedCommand(const ServoCalibration& c, int hundredthDegrees) {
  const int64_t end = hundredthDegrees > 0 ? c.positiveEnd : c.negativeEnd;
  const int64_t share = (end - c.centre) * std::abs(hundredthDegrees);
  const int64_t command = (int64_t{c.centre} * 8000 + share) / 8000;
  return static_cast<int32_t>(std::min<int64_t>(32730, std::max<int64_t>(35, command)));
}

// The same for any arm angle in radians, as the plug-in's arithmetic
// forms the fraction of 80 degrees.
inline int32_t ExpectedCommandAtAngle(const ServoCalibration& c, double radians) {
  const double fraction = std::fabs((radians * 180) / (kPi * 80));
  const int32_t end = radians > 0 ? c.positiveEnd : c.negativeEnd;
  const double command = std::trunc(c.centre + fraction * (end - c.centre));
  return static_cast<int32_t>(std::min(32730.0, std::max(35.0, command)));
}

struct CalibrationFileCase {
  const char* name;
  std::vector<std::string> section; // the lines of [Servo_Calibration]
  ServoCalibration servo[6];        // Servo1 .. Servo6 as read
  std::vector<std::string> written; // the section once written back; empty: unchanged
  int16_t shared[3];                // centre, positive end, negative end of the shared keys
  std::vector<std::string> unused;  // the per-servo keys read but not used
};

constexpr ServoCalibration kBuiltInServo = {16383, 32737, 25};

inline std::vector<CalibrationFileCase> CalibrationFileCases() {
  const std::vector<std::string> builtInShared = {"Servo_positive_range_16383-32737=32737.000000",
                                                  "Servo_negative_range_25-16383=25.000000",
                                                  "Servo_center_16383=16383.000000"};
  auto with = [&](std::vector<std::string> own) {
    std::vector<std::string> lines = builtInShared;
    lines.insert(lines.end(), own.begin(), own.end());
    return lines;
  };
  const ServoCalibration b = kBuiltInServo;
  const ServoCalibration shared = {16200, 31500, 900};
  return {
      {"no servo keys: the shared keys for all six",
       {"Servo_positive_range_16383-32737=31500.000000", "Servo_negative_range_25-16383=900.000000",
        "Servo_center_16383=16200.000000"},
       {shared, shared, shared, shared, shared, shared},
       {},
       {16200, 31500, 900},
       {}},
      {"some servo keys override their servo alone",
       with({"Servo1_center=16500.000000", "Servo3_positive_end=30001.000000",
             "Servo6_negative_end=400.000000"}),
       {{16500, 32737, 25}, b, {16383, 30001, 25}, b, b, {16383, 32737, 400}},
       {},
       {16383, 32737, 25},
       {}},
      {"every servo with keys of its own",
       with({"Servo1_center=16420.000000", "Servo1_positive_end=32100.000000",
             "Servo1_negative_end=610.000000", "Servo2_center=16251.000000",
             "Servo2_positive_end=31877.000000", "Servo2_negative_end=333.000000",
             "Servo3_center=16399.000000", "Servo3_positive_end=32730.000000",
             "Servo3_negative_end=35.000000", "Servo4_center=15990.000000",
             "Servo4_positive_end=30500.000000", "Servo4_negative_end=1234.000000",
             "Servo5_center=16777.000000", "Servo5_positive_end=32001.000000",
             "Servo5_negative_end=777.000000", "Servo6_center=16111.000000",
             "Servo6_positive_end=31999.000000", "Servo6_negative_end=101.000000"}),
       {{16420, 32100, 610},
        {16251, 31877, 333},
        {16399, 32730, 35},
        {15990, 30500, 1234},
        {16777, 32001, 777},
        {16111, 31999, 101}},
       {},
       {16383, 32737, 25},
       {}},
      // A servo's own key counts only when its whole text is one number (an
      // optional sign, digits, an optional fraction) and the servo's three
      // values then follow the calibration rule; otherwise the servo keeps
      // the shared values and its lines stay as they were written.
      {"hostile servo values keep the shared values and their lines",
       with({"Servo1_center=abc", "Servo2_center=70000", "Servo3_positive_end=-40000",
             "Servo4_negative_end=", "Servo5_center=1e999", "Servo6_center=16100.7",
             "Servo6_positive_end=32767.9", "Servo2_negative_end=-32768"}),
       {b, b, b, b, b, {16100, 32767, 25}},
       with({"Servo1_center=abc", "Servo2_center=70000", "Servo3_positive_end=-40000",
             "Servo4_negative_end=", "Servo5_center=1e999", "Servo6_center=16100.000000",
             "Servo6_positive_end=32767.000000", "Servo2_negative_end=-32768"}),
       {16383, 32737, 25},
       {"Servo1_center", "Servo2_center", "Servo2_negative_end", "Servo3_positive_end",
        "Servo4_negative_end", "Servo5_center"}},
      {"texts that only begin with a number are not used",
       with({"Servo3_center=16,500", "Servo5_positive_end=3x2000", "Servo1_center=16500abc",
             "Servo2_center=1 6500", "Servo4_center=0x4000", "Servo6_center=1e4",
             "Servo6_negative_end=--5", "Servo3_positive_end=32737." + std::string(60, '0')}),
       {b, b, b, b, b, b},
       {},
       {16383, 32737, 25},
       {"Servo1_center", "Servo2_center", "Servo3_center", "Servo3_positive_end", "Servo4_center",
        "Servo5_positive_end", "Servo6_center", "Servo6_negative_end"}},
      {"no number at all, huge and not finite",
       with({"Servo1_center=NaN", "Servo2_center=inf", "Servo3_center=-",
             "Servo4_center=99999999999999999999", "Servo5_center=.", "Servo6_center=+"}),
       {b, b, b, b, b, b},
       {},
       {16383, 32737, 25},
       {"Servo1_center", "Servo2_center", "Servo3_center", "Servo4_center", "Servo5_center",
        "Servo6_center"}},
      // A horn a few degrees off its spline: all three values move by the
      // same counts, so one end leaves 0 .. 32767 and the slope stays.
      {"horns a spline tooth off: ends beyond 0 .. 32767",
       with({"Servo1_center=16996.000000", "Servo1_positive_end=33350.000000",
             "Servo1_negative_end=638.000000", "Servo4_center=15770", "Servo4_positive_end=+32124",
             "Servo4_negative_end=-589.000000", "Servo6_negative_end=-0.5"}),
       {{16996, 33350, 638}, b, b, {15770, 32124, -589}, b, {16383, 32737, 0}},
       with({"Servo1_center=16996.000000", "Servo1_positive_end=33350.000000",
             "Servo1_negative_end=638.000000", "Servo4_center=15770.000000",
             "Servo4_positive_end=32124.000000", "Servo4_negative_end=-589.000000",
             "Servo6_negative_end=0.000000"}),
       {16383, 32737, 25},
       {}},
      // The rule: centre 0 .. 32767; each side's span within half to twice
      // the built-in one (+8177 .. +32708 above, 8179 .. 32716 below).
      {"values the calibration rule refuses",
       with({"Servo1_center=-589", "Servo2_positive_end=24559", "Servo3_positive_end=24560",
             "Servo4_negative_end=8205", "Servo5_negative_end=-16333",
             "Servo6_positive_end=49092"}),
       {b, b, {16383, 24560, 25}, b, {16383, 32737, -16333}, b},
       with({"Servo1_center=-589", "Servo2_positive_end=24559", "Servo3_positive_end=24560.000000",
             "Servo4_negative_end=8205", "Servo5_negative_end=-16333.000000",
             "Servo6_positive_end=49092"}),
       {16383, 32737, 25},
       {"Servo1_center", "Servo2_positive_end", "Servo4_negative_end", "Servo6_positive_end"}},
      // A servo mounted mirrored: both ends swapped about the centre. Ends
      // on one side of the centre give no slope at all and are not used.
      {"reversed ends turn a servo the other way; ends on one side are not used",
       with({"Servo2_positive_end=25.000000", "Servo2_negative_end=32737.000000",
             "Servo5_center=17000.000000", "Servo5_positive_end=1500.000000",
             "Servo5_negative_end=31000.000000", "Servo3_positive_end=2000.000000"}),
       {b, {16383, 25, 32737}, b, b, {17000, 1500, 31000}, b},
       {},
       {16383, 32737, 25},
       {"Servo3_positive_end"}},
  };
}

// The whole file written from the built-in defaults, with its calibration
// section's lines replaced.
inline std::vector<std::string> FileWithCalibration(const std::vector<std::string>& section) {
  std::vector<std::string> lines;
  const std::vector<std::string> defaults = DefaultsFileLines();
  for (size_t i = 0; i < defaults.size(); ++i) {
    lines.push_back(defaults[i]);
    if (defaults[i] == "[Servo_Calibration]") {
      lines.insert(lines.end(), section.begin(), section.end());
      i += 3; // the three shared keys
    }
  }
  return lines;
}

// Every file of the table reads into the expected six calibrations, drives
// each servo with its own values at every test angle (frame order is
// Servo1 .. Servo6), and is written back exactly.
template <typename Access, typename Put, typename Contents>
void ExpectCalibrationFiles(Access& file, Put put, Contents contents) {
  // The worked-out map agrees with commands known by heart: the built-in
  // rest pose (+22.67 degrees) is 21017, and the ends are held in range.
  EXPECT_EQ(ExpectedCommand(kBuiltInServo, 2267), 21017);
  EXPECT_EQ(ExpectedCommand(kBuiltInServo, 1000), 18427);
  EXPECT_EQ(ExpectedCommand(kBuiltInServo, -4000), 8204);
  EXPECT_EQ(ExpectedCommand(kBuiltInServo, 8000), 32730);
  EXPECT_EQ(ExpectedCommand(kBuiltInServo, -8000), 35);
  for (const CalibrationFileCase& c : CalibrationFileCases()) {
    SCOPED_TRACE(c.name);
    const std::string text = Crlf(FileWithCalibration(c.section));
    put(text);
    const PlatformSettings read = file.Read();
    EXPECT_EQ(read.sharedCentre, c.shared[0]);
    EXPECT_EQ(read.sharedPositiveEnd, c.shared[1]);
    EXPECT_EQ(read.sharedNegativeEnd, c.shared[2]);
    std::vector<std::string> unused;
    for (int servo = 0; servo < 6; ++servo)
      for (int f = 0; f < kCalibrationFieldCount; ++f)
        if (read.unusedServoKeys & UnusedServoKeyBit(servo, static_cast<CalibrationField>(f)))
          unused.push_back(ServoKeyName(servo, static_cast<CalibrationField>(f)));
    EXPECT_EQ(unused, c.unused);
    const std::string named = UnusedServoKeysText(read.unusedServoKeys);
    for (const std::string& key : c.unused)
      EXPECT_NE(named.find(key), std::string::npos) << key << " in " << named;
    EXPECT_EQ(named.empty(), c.unused.empty()) << named;
    for (int hundredths : kCalibrationAngles) {
      double servoAngle[6];
      for (double& a : servoAngle)
        a = hundredths / 100.0 * kPi / 180;
      const FrameValues v = BuildFrame(servoAngle, read);
      for (int k = 0; k < 6; ++k)
        EXPECT_EQ(v.commands[k], ExpectedCommand(c.servo[k], hundredths))
            << "Servo" << k + 1 << " at " << hundredths / 100.0 << " degrees";
    }
    file.Write(read);
    EXPECT_EQ(contents(), c.written.empty() ? text : Crlf(FileWithCalibration(c.written)));
    ExpectSameSettings(file.Read(), read);
    if (::testing::Test::HasFailure())
      return;
  }
}

// The calibration section written alone: the shared keys keep their
// values, a servo back at the shared value loses its key, a new difference
// gets one, and every other line of the file stays as it was.
template <typename Access, typename Put, typename Contents>
void ExpectCalibrationWrittenAlone(Access& file, Put put, Contents contents) {
  put(Crlf({"[TAVO_design]", "Base_Ratio=1.1", "[Servo_Calibration]",
            "Servo_center_16383=16300.000000", "Servo2_center=16400.000000",
            "Servo4_negative_end=300.000000", "Note=kept"}));
  PlatformSettings s = file.Read();
  s.Base_Ratio = 0.5;                        // not the section's: not written
  s.servoCentre[kServoSlot[1]] = 16300;      // Servo2 back at the shared centre
  s.servoPositiveEnd[kServoSlot[5]] = 30000; // Servo6 gets a key of its own
  s.servoNegativeEnd[kServoSlot[3]] = 310;   // Servo4 changes its own key
  file.WriteCalibration(s);
  EXPECT_EQ(contents(),
            Crlf({"[TAVO_design]", "Base_Ratio=1.1", "[Servo_Calibration]",
                  "Servo_center_16383=16300.000000", "Servo4_negative_end=310.000000", "Note=kept",
                  "Servo_positive_range_16383-32737=32737.000000",
                  "Servo_negative_range_25-16383=25.000000", "Servo6_positive_end=30000.000000"}));
  const PlatformSettings r = file.Read();
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE("Servo" + std::to_string(k + 1));
    EXPECT_EQ(r.servoCentre[kServoSlot[k]], 16300);
    EXPECT_EQ(r.servoPositiveEnd[kServoSlot[k]], k == 5 ? 30000 : 32737);
    EXPECT_EQ(r.servoNegativeEnd[kServoSlot[k]], k == 3 ? 310 : 25);
  }
}

// Session_Log is written only when it is on or the file holds it already:
// a file that never had it stays as it was, key for key.
template <typename Backend, typename Contents>
void ExpectSessionLogWrittenOnlyWhenOnOrPresent(SettingsFileAccess<Backend>& file,
                                                Contents contents) {
  PlatformSettings s;
  file.Write(s);
  const std::string without = contents();
  EXPECT_EQ(without.find("Session_Log"), std::string::npos) << without;
  EXPECT_EQ(file.Read().Session_Log, 0);
  file.Write(file.Read()); // read and written back off: nothing changes
  EXPECT_EQ(contents(), without);

  s.Session_Log = 1;
  file.Write(s);
  EXPECT_NE(contents().find("Invert_Servo_Values=0\r\nSession_Log=1\r\n"), std::string::npos)
      << contents();
  EXPECT_EQ(file.Read().Session_Log, 1);

  s.Session_Log = 0; // switched off in a file that holds the key: it says so
  file.Write(s);
  EXPECT_NE(contents().find("Session_Log=0\r\n"), std::string::npos) << contents();
  EXPECT_EQ(file.Read().Session_Log, 0);
}

// The motion limits are optional keys as well: off (0) they are not
// written to a file without them; on they follow Session_Log, are read back
// with their fractions, and a limit switched off in a file that holds it
// stays there as 0.
template <typename Backend, typename Contents>
void ExpectMotionLimitsWrittenOnlyWhenOnOrPresent(SettingsFileAccess<Backend>& file,
                                                  Contents contents) {
  PlatformSettings s;
  file.Write(s);
  const std::string without = contents();
  EXPECT_EQ(without.find("Servo_Speed_Limit"), std::string::npos) << without;
  EXPECT_EQ(without.find("Servo_Accel_Limit"), std::string::npos) << without;
  file.Write(file.Read());
  EXPECT_EQ(contents(), without);

  s.Servo_Speed_Limit = 312.5;
  file.Write(s);
  EXPECT_NE(contents().find("Invert_Servo_Values=0\r\nServo_Speed_Limit=312.5"), std::string::npos)
      << contents();
  EXPECT_EQ(contents().find("Servo_Accel_Limit"), std::string::npos) << contents();
  PlatformSettings r = file.Read();
  EXPECT_EQ(r.Servo_Speed_Limit, 312.5);
  EXPECT_EQ(r.Servo_Accel_Limit, 0.0);

  s.Servo_Accel_Limit = 3000;
  s.Servo_Speed_Limit = 0; // off, in a file that holds it
  file.Write(s);
  EXPECT_NE(contents().find("Servo_Accel_Limit=3000"), std::string::npos) << contents();
  r = file.Read();
  EXPECT_EQ(r.Servo_Speed_Limit, 0.0);
  EXPECT_EQ(r.Servo_Accel_Limit, 3000.0);
  EXPECT_NE(contents().find("Servo_Speed_Limit=0"), std::string::npos) << contents();
}

} // namespace tavo::testing
