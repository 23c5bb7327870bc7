// The settings file through the operating system's private-profile
// functions, against the same cases as the portable reader/writer.
#include <gtest/gtest.h>

#include "settings/ini_values.h"
#include "settings/profile_win32.h"
#include "settings/settings_file.h"
#include "tests/common/settings_cases.h"
#include "tests/wine/wine_helpers.h"

namespace tavo {
namespace {

class Win32SettingsFile : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = wine::MakeTempDirectory("tavo-ini");
    path_ = dir_ + "TAVOsetup.ini";
    file_.SetPath(path_);
  }
  void TearDown() override { wine::RemoveTree(dir_); }
  PlatformSettings Read() { return file_.Read(); }
  void Write(const PlatformSettings& s) { file_.Write(s); }

  testing::SettingsFileAccess<Win32Profile> file_;
  Win32Profile backend_;
  std::string dir_;
  std::string path_;
};

TEST_F(Win32SettingsFile, ReadCasesAgreeWithThePortableReader) {
  for (const testing::ReadCase& c : testing::ReadCases()) {
    SCOPED_TRACE(c.name);
    DeleteFileA(path_.c_str());
    if (c.fileExists) {
      ASSERT_TRUE(wine::WriteWholeFile(path_, c.text));
    }
    c.check(Read());
  }
}

TEST_F(Win32SettingsFile, DefaultsAreWrittenInFileOrder) {
  Write(PlatformSettings());
  EXPECT_EQ(testing::SplitLines(wine::ReadWholeFile(path_)), testing::DefaultsFileLines());
}

TEST_F(Win32SettingsFile, SinglePrecisionHeightWrittenBackAsStored) {
  ASSERT_TRUE(wine::WriteWholeFile(path_, testing::WithKey("TAVO_design", "Platform_Height=50.3")));
  PlatformSettings s = Read();
  Write(s);
  const std::string text = wine::ReadWholeFile(path_);
  EXPECT_NE(text.find("Platform_Height=50.299999"), std::string::npos);
  EXPECT_EQ(text.find("[TAVO_design]"), 0u) << "the existing section stays first";
}

TEST_F(Win32SettingsFile, WriteIntoAMissingFolderFailsQuietly) {
  CIni ini(backend_);
  const std::string missing = dir_ + "no-such-folder\\TAVOsetup.ini";
  ini.SetPathName(missing.c_str());
  WriteSettings(ini, PlatformSettings());
  EXPECT_FALSE(wine::FileExists(missing));
  EXPECT_EQ(ini.WriteBool("Settings", "SW_Simulation", 1), 0);
}

TEST_F(Win32SettingsFile, EveryWrittenValueReadsBackTheSame) {
  testing::ExpectWrittenSettingsReadBack(file_, 4);
}

TEST_F(Win32SettingsFile, ServoCalibrationFilesDriveEachServoAndRoundTrip) {
  testing::ExpectCalibrationFiles(
      file_, [this](const std::string& text) { ASSERT_TRUE(wine::WriteWholeFile(path_, text)); },
      [this] { return wine::ReadWholeFile(path_); });
}

TEST_F(Win32SettingsFile, ServoCalibrationIsWrittenAloneKeepingTheRestOfTheFile) {
  testing::ExpectCalibrationWrittenAlone(
      file_, [this](const std::string& text) { ASSERT_TRUE(wine::WriteWholeFile(path_, text)); },
      [this] { return wine::ReadWholeFile(path_); });
}

TEST_F(Win32SettingsFile, ValuesThatAreNotFiniteAreNeverWritten) {
  testing::ExpectNonFiniteValuesNotWritten(file_, [this] { return wine::ReadWholeFile(path_); });
}

TEST_F(Win32SettingsFile, SessionLogIsWrittenOnlyWhenOnOrPresent) {
  testing::ExpectSessionLogWrittenOnlyWhenOnOrPresent(
      file_, [this] { return wine::ReadWholeFile(path_); });
}

TEST_F(Win32SettingsFile, MotionLimitsAreWrittenOnlyWhenOnOrPresent) {
  testing::ExpectMotionLimitsWrittenOnlyWhenOnOrPresent(
      file_, [this] { return wine::ReadWholeFile(path_); });
}

// This run-time's own number conversions, on both sides of the text.
TEST(Win32IniValues, EveryDoubleAndFloatTextReadsBack) {
  testing::ExpectTextRoundTrips(30000);
}

// A value of 2 MiB: the typed reads ask for the judged bytes only (one
// system call each), and a whole read doubles its buffer (a handful of
// calls) instead of growing it by 1 kB a call (2048 calls of up to 2 MiB).
TEST_F(Win32SettingsFile, AHugeValueCostsABoundedRead) {
  const std::string huge(2u << 20, '1');
  ASSERT_TRUE(wine::WriteWholeFile(
      path_, testing::Crlf({"[TAVO_design]", "Base_Ratio=" + huge, "Platform_Ratio=0.5",
                            "Platform_Height=" + huge})));
  Win32Profile counted;
  CIni ini(counted);
  ini.SetPathName(path_.c_str());
  PlatformSettings s;
  const DWORD start = GetTickCount();
  ReadSettings(ini, s);
  const DWORD elapsed = GetTickCount() - start;
  size_t keys = 0;
  SettingsKeys(&keys);
  // Each calibration key once more for the six servos' own keys.
  const unsigned long typedReads = keys + 3 * 6;
  EXPECT_EQ(counted.SystemReads(), typedReads);
  EXPECT_LE(counted.BufferBytes(), typedReads * (kValueJudgeBytes + 2));
  EXPECT_NEAR(s.Base_Ratio, 1.111111111111111e63, 1e49);
  EXPECT_EQ(s.Platform_Ratio, 0.5);
  EXPECT_EQ(s.Platform_Height, 50.0f); // beyond single precision: the built-in height
  RecordProperty("read_ms", static_cast<int>(elapsed));

  Win32Profile whole;
  CIni wholeIni(whole);
  wholeIni.SetPathName(path_.c_str());
  EXPECT_EQ(wholeIni.GetString("TAVO_design", "Base_Ratio", nullptr), huge);
  EXPECT_LE(whole.SystemReads(), 13u); // 1 KiB doubled up to 4 MiB
  EXPECT_LE(whole.BufferBytes(), 4ull * huge.size() + 4096);
}

TEST_F(Win32SettingsFile, LongValuesAreReadWhole) {
  const std::string value(3000, '7');
  ASSERT_TRUE(wine::WriteWholeFile(path_, testing::WithKey("S", "K=" + value)));
  CIni ini(backend_);
  ini.SetPathName(path_.c_str());
  EXPECT_EQ(ini.GetString("S", "K", nullptr), value);
  EXPECT_EQ(ini.GetString("S", "missing", "fallback"), "fallback");
}

} // namespace
} // namespace tavo
