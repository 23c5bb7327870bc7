/*
 * Checks that platform settings survive the trip through an INI file, and that the text
 * conversions beneath that trip hold at their edges. Each fixture test gets a fresh temporary
 * folder, may put raw bytes into its settings file, then reads or writes through file_ and
 * compares either the exact file text or the resulting settings. The IniValues tests need no such
 * folder and mostly call the parsing, formatting and truncation functions directly. Expectations
 * kept in tests/common are handed the file object, or callbacks to Put and Contents, so that they
 * can drive the same file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "settings/ini.h"
#include "settings/ini_values.h"
#include "settings/numeric.h"
#include "settings/profile_file.h"
#include "settings/settings_file.h"
#include "tests/common/settings_cases.h"

namespace tavo {
namespace {

class SettingsFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array
    // and not a pointer to a literal. Only the folder is created here: until a test calls Put or
    // Write, the settings file does not exist.
    char pattern[] = "/tmp/tavo-settings-XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/TAVOsetup.ini";
    file_.SetPath(path_);
  }
  void TearDown() override {
    // The file goes first because rmdir removes only an empty folder. When a test left no file,
    // remove merely fails and the folder still goes.
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the test reads it. Binary mode keeps line ends and NUL bytes as given, and old
  // contents are truncated.
  void Put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string Contents() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  PlatformSettings Read() { return file_.Read(); }
  void Write(const PlatformSettings& s) { file_.Write(s); }

  testing::SettingsFileAccess<ProfileFile> file_;
  std::string dir_;
  std::string path_;
};

// The values that are not wholly numbers, in file order, once each; the
// words a switch takes and numbers with blanks or an exponent are numbers.
// A servo's own calibration keys are left to their stricter rule.
TEST_F(SettingsFileTest, ValuesThatAreNotNumbersAreFoundAndNamed) {
  // Three values here must not be reported: " 0.5 " has blanks around a number, "-1.5e+1" has an
  // exponent, and "Yes" is a switch word. "low" is no number either, but it belongs to a servo
  // calibration key and so stays out of the expected list.
  Put("[TAVO_design]\nBase_Ratio=12,5\nPlatform_Ratio= 0.5 \nServo_Arm_length=sixteen\n"
      "Platform_Height=-1.5e+1\n[TAVO_limiters]\nKnee_Cap_limit=0x40\nMax_displacement=.\n"
      "[UseUpperServoLimit]\nUseUpperServoLimit=Yes\n[UseInverseCubePosition]\n"
      "UseInverseCubePosition=maybe\n[Servo_Calibration]\nServo6_negative_end=low\n");
  ProfileFile backend;
  CIni ini(backend);
  ini.SetPathName(path_.c_str());
  const std::vector<std::string> found = UnreadableSettings(ini);
  const std::vector<std::string> expected = {"Base_Ratio=12,5", "Servo_Arm_length=sixteen",
                                             "Knee_Cap_limit=0x40", "Max_displacement=.",
                                             "UseInverseCubePosition=maybe"};
  // The equal count rules out extra or repeated entries, since the loop only proves that the
  // expected ones are present.
  EXPECT_EQ(found.size(), expected.size());
  for (const std::string& e : expected)
    EXPECT_NE(std::find(found.begin(), found.end(), e), found.end()) << e;
  EXPECT_EQ(UnreadableSettingsStatus({}), "");
  EXPECT_EQ(UnreadableSettingsStatus({"Servo_Arm_length=sixteen"}),
            "Not a number: Servo_Arm_length=sixteen (built-in value or leading number used)");
  // With five values found, the status names the first and counts the other four.
  EXPECT_EQ(UnreadableSettingsStatus(found),
            "Not a number: " + found[0] + " and 4 more (built-in value or leading number used)");
  // A file of numbers only names nothing (a new pass reads it again).
  Write(PlatformSettings());
  ini.SetPathName(path_.c_str());
  EXPECT_TRUE(UnreadableSettings(ini).empty());
}

TEST_F(SettingsFileTest, ReadCasesAgreeWithTheSystemFunctions) {
  for (const testing::ReadCase& c : testing::ReadCases()) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file, so that a case with fileExists false really reads with no
    // file present.
    std::remove(path_.c_str());
    if (c.fileExists)
      Put(c.text);
    c.check(Read());
  }
}

// The plug-in owns its keys only: a rewrite of a damaged file keeps every
// other line byte for byte, and a NUL byte ends neither a line nor the file.
TEST_F(SettingsFileTest, ARewriteKeepsEveryUserLineByteForByte) {
  Put(testing::DamagedFileText());
  const PlatformSettings s = Read();
  EXPECT_EQ(s.Base_Ratio, 1.1);
  EXPECT_EQ(s.SW_Simulation, 1);
  Write(s);
  const std::string after = Contents();
  testing::ExpectDamagedFileKept(after);
  // Position 0 is required, not just presence: the section must still open the file, with its
  // value rewritten to six decimals.
  EXPECT_EQ(after.find("[TAVO_design]\r\nBase_Ratio=1.100000\r\n"), 0u) << after;
  // A file with its UTF-8 byte-order mark keeps it, and its first section.
  Put("\xEF\xBB\xBF[TAVO_design]\r\nBase_Ratio=1.2\r\n");
  EXPECT_EQ(Read().Base_Ratio, 1.2);
  Write(Read());
  EXPECT_EQ(Contents().find("\xEF\xBB\xBF[TAVO_design]\r\nBase_Ratio=1.200000\r\n"), 0u);
}

TEST_F(SettingsFileTest, DefaultsAreWrittenInFileOrder) {
  Write(PlatformSettings());
  EXPECT_EQ(testing::SplitLines(Contents()), testing::DefaultsFileLines());
  EXPECT_NE(Contents().find("Servo_Arm_length=16.000000\r\n"), std::string::npos);
}

TEST_F(SettingsFileTest, WrittenFileReadsBackTheSameValues) {
  PlatformSettings s;
  // The nearest float to 50.3 lies slightly below it, hence the text 50.299999 expected below.
  // Narrowed to float again, that text gives exactly 50.3f.
  s.Platform_Height = 50.3f;
  s.Knee_Cap_limit = -5;
  s.servoCentre[5] = 16000;
  s.UseInverseCubePosition = true;
  // The first number of the triple is expected under the key ending in y and the second under the
  // key ending in x. Swapping them would still round-trip but would break existing files.
  s.baseTable[2] = {-25, -43.3, 0};
  Write(s);
  const std::string text = Contents();
  EXPECT_NE(text.find("Platform_Height=50.299999\r\n"), std::string::npos);
  EXPECT_NE(text.find("Base_1y=-25.000000\r\nBase_1x=-43.300000\r\n"), std::string::npos);
  // Slot 5 is Servo4: its centre gets a key of its own beside the shared one.
  EXPECT_NE(text.find("Servo_center_16383=16383.000000\r\nServo4_center=16000.000000\r\n"),
            std::string::npos)
      << text;
  const PlatformSettings r = Read();
  EXPECT_EQ(r.Platform_Height, 50.3f);
  EXPECT_EQ(r.Knee_Cap_limit, -5);
  EXPECT_EQ(r.servoCentre[5], 16000);
  // Slot 0 still takes the shared centre, which shows that Servo4_center overrides slot 5 alone.
  EXPECT_EQ(r.servoCentre[0], 16383);
  EXPECT_TRUE(r.UseInverseCubePosition);
}

TEST_F(SettingsFileTest, ExistingFileKeepsItsOrderAndGainsMissingKeysAtSectionEnd) {
  Put(testing::Crlf({"; my platform", "[Settings]", "Invert_Servo_Values=1", "", "[TAVO_design]",
                     "Servo_Arm_length=20", "Base_Ratio=1.0"}));
  Write(PlatformSettings());
  const std::vector<std::string> lines = testing::SplitLines(Contents());
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "; my platform");
  EXPECT_EQ(lines[1], "[Settings]");
  EXPECT_EQ(lines[2], "Invert_Servo_Values=0");
  // The missing key goes after the section's last entry but before the blank line that parts it
  // from the next section. Keys already present keep their places: Servo_Arm_length stays ahead of
  // Base_Ratio although the defaults are written in another order.
  EXPECT_EQ(lines[3], "SW_Simulation=0");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "[TAVO_design]");
  EXPECT_EQ(lines[6], "Servo_Arm_length=16.000000");
  EXPECT_EQ(lines[7], "Base_Ratio=0.900000");
  EXPECT_EQ(lines[8], "Platform_Ratio=0.780000");
  EXPECT_EQ(lines[9], "Platform_Height=50.000000");
  EXPECT_EQ(lines[10], "[TAVO_limiters]");
}

TEST_F(SettingsFileTest, EveryWrittenValueReadsBackTheSame) {
  testing::ExpectWrittenSettingsReadBack(file_, 5);
  // Many more through the same writer and reader on a profile held in memory.
  struct InMemory {
    ProfileText text{""};
    void Write(const PlatformSettings& s) {
      CIni ini(text);
      WriteSettings(ini, s);
    }
    PlatformSettings Read() {
      PlatformSettings s;
      CIni ini(text);
      ReadSettingsKeys(ini, s);
      return s;
    }
  } memory;
  testing::ExpectWrittenSettingsReadBack(memory, 500); // about 28000 values
}

TEST_F(SettingsFileTest, ServoCalibrationFilesDriveEachServoAndRoundTrip) {
  testing::ExpectCalibrationFiles(
      file_, [this](const std::string& text) { Put(text); }, [this] { return Contents(); });
}

TEST_F(SettingsFileTest, ServoCalibrationIsWrittenAloneKeepingTheRestOfTheFile) {
  testing::ExpectCalibrationWrittenAlone(
      file_, [this](const std::string& text) { Put(text); }, [this] { return Contents(); });
}

TEST_F(SettingsFileTest, ValuesThatAreNotFiniteAreNeverWritten) {
  testing::ExpectNonFiniteValuesNotWritten(file_, [this] { return Contents(); });
}

TEST_F(SettingsFileTest, SessionLogIsWrittenOnlyWhenOnOrPresent) {
  testing::ExpectSessionLogWrittenOnlyWhenOnOrPresent(file_, [this] { return Contents(); });
}

TEST_F(SettingsFileTest, MotionLimitsAreWrittenOnlyWhenOnOrPresent) {
  testing::ExpectMotionLimitsWrittenOnlyWhenOnOrPresent(file_, [this] { return Contents(); });
}

TEST_F(SettingsFileTest, ExtremeValuesKeepShortTextsThatReadBack) {
  PlatformSettings s;
  // Six fixed decimals would need over 300 digits for 1e308 and would turn 1e-300 into zero, so
  // such values are expected in exponent form.
  s.Max_displacement = 1e308;
  s.Crossing_Sensitivity = 1e-300;
  // Six decimals would lose part of this double, so 17 significant digits are expected. Servo6,
  // left at its default, keeps the usual six-decimal text.
  s.servoOrientation[0] = kPi / 3; // the "30 Deg." preset
  s.Platform_Height = 1e-10f;
  Write(s);
  const std::string text = Contents();
  EXPECT_NE(text.find("Max_displacement=1e+308\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Crossing_Sensitivity=1e-300\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Servo5=1.0471975511965976\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Platform_Height=1e-10\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Servo6=-2.094395\r\n"), std::string::npos) << text;
  testing::ExpectSameSettings(Read(), s);
}

TEST(IniValues, EveryDoubleAndFloatTextReadsBack) {
  testing::ExpectTextRoundTrips(30000);
}

TEST(IniValues, BoolTexts) {
  const struct {
    const char* text;
    bool value;
  } cases[] = {{"yes", true}, {"YES", true},    {"True", true}, {"2", true},
               {"-1", true},  {" 7x", true},    {"on", false},  {"0", false},
               {"no", false}, {"false", false}, {"00", false},  {"yes ", false}};
  for (const auto& c : cases)
    EXPECT_EQ(ParseBoolText(c.text), c.value) << c.text;
}

TEST(IniValues, UnsignedTexts) {
  // A minus sign wraps modulo 2^32: 4294967296 - 160 = 0xFFFFFF60. A number too large does not
  // wrap but stops at the maximum, as 4294967296 shows below.
  EXPECT_EQ(ParseUnsignedText("-160", 10), 0xFFFFFF60u);
  EXPECT_EQ(ParseUnsignedText("70000", 10), 70000u);
  EXPECT_EQ(ParseUnsignedText("4294967295", 10), 0xFFFFFFFFu);
  EXPECT_EQ(ParseUnsignedText("4294967296", 10), 0xFFFFFFFFu);
  EXPECT_EQ(ParseUnsignedText("ff", 16), 255u);
  EXPECT_EQ(ParseUnsignedText("0x1F", 16), 31u);
  // In radix 10 the prefix means nothing: parsing stops at the x and leaves the leading 0.
  EXPECT_EQ(ParseUnsignedText("0x1F", 10), 0u);
  EXPECT_EQ(ParseUnsignedText("101", 2), 5u);
  EXPECT_EQ(ParseUnsignedText("17", 8), 15u);
  EXPECT_EQ(ParseUnsignedText("17", 7), 17u); // any other radix is 10
}

TEST(IniValues, DoubleTexts) {
  double v = 0;
  // The Try form reports failure for overflow, for words such as inf and for empty text, where the
  // plain form further down gives 0 for inf.
  EXPECT_FALSE(TryParseDoubleText("1e999", &v));
  EXPECT_FALSE(TryParseDoubleText("-1e999", &v));
  EXPECT_FALSE(TryParseDoubleText("inf", &v));
  EXPECT_FALSE(TryParseDoubleText("", &v));
  EXPECT_TRUE(TryParseDoubleText("1e308", &v));
  EXPECT_EQ(v, 1e308);
  uint32_t u = 0;
  EXPECT_FALSE(TryParseUnsignedText("-", 10, &u));
  EXPECT_FALSE(TryParseUnsignedText("x1", 10, &u));
  EXPECT_TRUE(TryParseUnsignedText(" -0", 10, &u));
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(ParseDoubleText("-43.3"), -43.3);
  EXPECT_EQ(ParseDoubleText("  1e2xyz"), 100.0);
  // An exponent mark without digits is not part of the number, so only the 1 is read.
  EXPECT_EQ(ParseDoubleText("1e"), 1.0);
  EXPECT_EQ(ParseDoubleText(".5"), 0.5);
  EXPECT_EQ(ParseDoubleText("inf"), 0.0);
  EXPECT_EQ(ParseDoubleText("nan"), 0.0);
  EXPECT_EQ(ParseDoubleText("0x10"), 0.0);
}

TEST(IniValues, Formats) {
  // A precision of -1 or 0 both mean six decimals here; 0 does not drop the fraction.
  EXPECT_EQ(FormatDoubleText(0.9, -1), "0.900000");
  EXPECT_EQ(FormatDoubleText(0.9, 0), "0.900000");
  EXPECT_EQ(FormatDoubleText(1.23456, 3), "1.235");
  // 1e70 has 71 digits before the point, and the point and six decimals make 78 characters.
  EXPECT_EQ(FormatDoubleText(1e70, -1).size(), 78u); // every digit kept
  EXPECT_EQ(FormatIntText(-160, 10), "-160");
  EXPECT_EQ(FormatIntText(5, 2), "101");
  EXPECT_EQ(FormatIntText(255, 16), "FF");
  EXPECT_EQ(FormatIntText(8, 8), "10");
}

TEST(IniValues, MissingSectionOrKeyGivesTheDefaultAndWritesNothing) {
  ProfileFile backend;
  CIni ini(backend);
  ini.SetPathName("/nonexistent/dir/file.ini");
  // A null section or key yields the caller's default on reading, while a write with a null
  // section reports 0.
  EXPECT_EQ(ini.GetDouble(nullptr, "k", 2.5), 2.5);
  EXPECT_EQ(ini.GetBool("s", nullptr, 1), 1);
  EXPECT_EQ(ini.GetInt("s", "k", 42, 10), 42u);
  EXPECT_EQ(ini.WriteBool(nullptr, "k", 1), 0);
  // The folder does not exist: the pass's one write of the file fails.
  ini.WriteDouble("s", "k", 1.0, -1);
  EXPECT_FALSE(ini.Commit());
  EXPECT_FALSE(ini.AllWritten());
}

TEST(IniValues, TruncationLikeTheProcessor) {
  EXPECT_EQ(TruncateToInt32(16000.9), 16000);
  EXPECT_EQ(TruncateToInt32(-0.9), 0);
  // 3e9 is above 2147483647. Like not-a-number it gives INT32_MIN, the result of the x86
  // conversion instruction, whereas a plain C++ cast would be undefined.
  EXPECT_EQ(TruncateToInt32(3e9), INT32_MIN);
  EXPECT_EQ(TruncateToInt32(std::nan("")), INT32_MIN);
}

} // namespace
} // namespace tavo
