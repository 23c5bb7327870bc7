// The settings file's reading and writing rules (settings/profile_file.h),
// one table of cases each, through CIni on a real file; and what a pass
// costs, measured by the bytes the process reads and writes
// (/proc/self/io), so that a reader that reads the file once per key fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "settings/ini.h"
#include "settings/profile_file.h"
#include "settings/settings_file.h"
#include "tests/common/profile_rules.h"
#include "tests/common/settings_cases.h"

namespace tavo {
namespace {

class ProfileRules : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavo-rules-XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/TAVOsetup.ini";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  void Put(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The value of section/key in one pass, or "(absent)".
  std::string Value(const char* section, const char* key) {
    ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(path_.c_str());
    return ini.GetString(section, key, "(absent)");
  }

  std::string dir_;
  std::string path_;
};

TEST_F(ProfileRules, Reading) {
  for (const testing::ReadRule& r : testing::ProfileReadRules()) {
    SCOPED_TRACE(r.name);
    Put(r.file);
    EXPECT_EQ(Value(r.section, r.key), r.value);
  }
}

struct WriteRule {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  int value; // -1: remove the key
  std::string after;
};

TEST_F(ProfileRules, Writing) {
  const WriteRule rules[] = {
      {"a changed key keeps its line's end and every other line", "[S]\rK=1\r; c\rX=y\r", "S", "K",
       2, "[S]\rK=2\r; c\rX=y\r"},
      {"a new key in a CR file ends in CR", "[S]\rK=1\r", "S", "N", 5, "[S]\rK=1\rN=5\r"},
      {"a CR file without a last line end gains no section twice", "[S]\rK=1", "S", "K", 2,
       "[S]\rK=2"},
      {"a new key after the last non-blank line of its section", "[S]\nA=1\n\n[T]\n", "S", "K", 1,
       "[S]\nA=1\nK=1\n\n[T]\n"},
      {"a new section at the end, with the file's line end", "[A]\nx=1\n", "B", "K", 1,
       "[A]\nx=1\n[B]\nK=1\n"},
      {"a new line after a last line without end", "[S]\r\nK=1", "S", "N", 2,
       "[S]\r\nK=1\r\nN=2\r\n"},
      {"a new file's lines end in CR LF", "", "S", "K", 1, "[S]\r\nK=1\r\n"},
      {"the key's spelling stays", "[s]\n  kEy = 1\n", "S", "Key", 2, "[s]\nkEy=2\n"},
      {"the first of two sections is written", "[S]\nA=1\n[S]\nK=3\n", "S", "K", 5,
       "[S]\nA=1\nK=5\n[S]\nK=3\n"},
      {"removing takes every copy in the first section", "[S]\nK=1\nA=0\nK=2\n[S]\nK=3\n", "S", "K",
       -1, "[S]\nA=0\n[S]\nK=3\n"},
      {"UTF-16 stays UTF-16", testing::Utf16("[S]\r\nK=1\r\n; x\r\n"), "S", "K", 2,
       testing::Utf16("[S]\r\nK=2\r\n; x\r\n")},
      {"UTF-16 gains UTF-16 lines", testing::Utf16("[S]\r\nK=1"), "T", "N", 3,
       testing::Utf16("[S]\r\nK=1\r\n[T]\r\nN=3\r\n")},
      {"UTF-8's mark stays", "\xEF\xBB\xBF[S]\nK=1\n", "S", "K", 2, "\xEF\xBB\xBF[S]\nK=2\n"},
      {"other lines keep their bytes", std::string("[S]\nK=1\n\xB3\0\xFF=\x01\r\n", 14), "S", "K",
       2, std::string("[S]\nK=2\n\xB3\0\xFF=\x01\r\n", 14)},
      {"a lone surrogate in UTF-16 comes back",
       std::string("\xFF\xFE;\0\x00\xD8\n\0", 8) + testing::Utf16("[S]\nK=1\n").substr(2), "S", "K",
       2, std::string("\xFF\xFE;\0\x00\xD8\n\0", 8) + testing::Utf16("[S]\nK=2\n").substr(2)},
  };
  for (const WriteRule& r : rules) {
    SCOPED_TRACE(r.name);
    Put(r.before);
    {
      ProfileFile backend;
      CIni ini(backend);
      ini.SetPathName(path_.c_str());
      if (r.value < 0)
        ini.RemoveKey(r.section, r.key);
      else
        ini.WriteInt(r.section, r.key, r.value, 10);
    }
    EXPECT_EQ(::testing::PrintToString(Contents()), ::testing::PrintToString(r.after));
  }
}

// A servo's own calibration value that the user reset to the shared one is
// removed with every copy: the next start reads the shared value.
TEST_F(ProfileRules, AResetServoValueDoesNotComeBackFromASecondCopy) {
  Put("[Servo_Calibration]\nServo_center_16383=16383\nServo1_center=16500\n"
      "Servo1_center=16600\n");
  PlatformSettings s;
  {
    ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(path_.c_str());
    ReadSettings(ini, s);
  }
  ASSERT_EQ(s.servoCentre[kServoSlot[0]], 16500) << "the first copy is read";
  s.servoCentre[kServoSlot[0]] = 16383;
  {
    ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(path_.c_str());
    WriteServoCalibration(ini, s);
  }
  PlatformSettings again;
  {
    ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(path_.c_str());
    ReadSettings(ini, again);
  }
  EXPECT_EQ(again.servoCentre[kServoSlot[0]], 16383) << Contents();
}

// A whole settings file written from the built-in values over a CR-only
// file of the same keys: every key in place, no section twice.
TEST_F(ProfileRules, ACrOnlySettingsFileIsReadAndRewrittenInPlace) {
  PlatformSettings user;
  user.Base_Ratio = 1.25;
  user.servoCentre[0] = user.servoCentre[1] = user.servoCentre[2] = user.servoCentre[3] =
      user.servoCentre[4] = user.servoCentre[5] = user.sharedCentre = 16000;
  {
    ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(path_.c_str());
    WriteSettings(ini, user);
  }
  std::string text = Contents();
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at + 1, 1);
  Put(text);
  PlatformSettings read;
  {
    ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(path_.c_str());
    ReadSettings(ini, read);
    WriteSettings(ini, read);
  }
  EXPECT_EQ(read.Base_Ratio, 1.25);
  EXPECT_EQ(read.servoCentre[3], 16000);
  EXPECT_EQ(Contents(), text) << "the same keys and values, the same line ends";
}

// Bytes this process has read and written through system calls so far.
struct IoCount {
  long long read = 0;
  long long written = 0;
};
IoCount ProcessIo() {
  std::ifstream in("/proc/self/io");
  IoCount io;
  std::string name;
  long long value = 0;
  while (in >> name >> value) {
    if (name == "rchar:")
      io.read = value;
    else if (name == "wchar:")
      io.written = value;
  }
  return io;
}

// A file just under the bound (comment lines, then the keys): one load reads
// it once, one unload write writes it once, whatever the number of keys.
TEST_F(ProfileRules, APassReadsAndWritesTheFileOnce) {
  std::string text;
  while (text.size() < kProfileBound - 8192)
    text += "; a user's comment line, kept as it is by every write of the plug-in\r\n";
  for (const std::string& line : testing::DefaultsFileLines())
    text += line + "\r\n";
  Put(text);
  const IoCount before = ProcessIo();
  PlatformSettings s;
  {
    ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(path_.c_str());
    ReadSettings(ini, s);
  }
  const IoCount read = ProcessIo();
  s.Base_Ratio = 1.1;
  {
    ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(path_.c_str());
    WriteSettings(ini, s);
  }
  const IoCount written = ProcessIo();
  const long long size = static_cast<long long>(text.size());
  EXPECT_LE(read.read - before.read, 2 * size) << "the load read the file more than once";
  EXPECT_LE(written.read - read.read, 2 * size) << "the write read the file more than once";
  EXPECT_LE(written.written - read.written, 2 * size) << "the file was written more than once";
  EXPECT_NE(Contents().find("Base_Ratio=1.100000"), std::string::npos);
}

// A file over the bound is refused whole: nothing of it is read and no
// write replaces it.
TEST_F(ProfileRules, AFileOverTheBoundIsNeitherReadNorWritten) {
  std::string text = testing::WithKey("TAVO_design", "Base_Ratio=1.3");
  while (text.size() <= kProfileBound)
    text += "; a user's comment line, kept as it is by every write of the plug-in\r\n";
  Put(text);
  PlatformSettings s;
  {
    ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(path_.c_str());
    ReadSettings(ini, s);
    EXPECT_EQ(s.Base_Ratio, PlatformSettings().Base_Ratio);
    WriteSettings(ini, s);
    EXPECT_FALSE(ini.AllWritten());
  }
  EXPECT_TRUE(Contents() == text) << "the file was changed";
}

} // namespace
} // namespace tavo
