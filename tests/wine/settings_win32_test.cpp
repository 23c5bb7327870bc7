// The settings file through the operating system's private-profile
// functions, against the same cases as the portable reader/writer.
#include <gtest/gtest.h>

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
