// The settings file through the operating system's private-profile
// functions, against the same cases as the portable reader/writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "settings/ini_values.h"
#include "settings/profile_win32.h"
#include "settings/settings_file.h"
#include "settings/wide_path_win32.h"
#include "tests/common/profile_rules.h"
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

// The reading rules' cases through the system's own profile functions:
// they read every case as the plug-in's reader does.
TEST_F(Win32SettingsFile, TheSystemReadsByTheSameRules) {
  std::vector<std::string> differ;
  for (const testing::ReadRule& r : testing::ProfileReadRules()) {
    ASSERT_TRUE(wine::WriteWholeFile(path_, r.file));
    CIni ini(backend_);
    ini.SetPathName(path_.c_str());
    const std::string system = ini.GetString(r.section, r.key, "(absent)");
    if (system != r.value)
      differ.push_back(std::string(r.name) + ": " + system);
  }
  EXPECT_EQ(differ, std::vector<std::string>{});
}

// ---- The plug-in's own reader and writer (Win32ProfileFile) ---------------

// The identity of the file a handle is open on.
std::pair<DWORD, DWORD> FileIndex(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  GetFileInformationByHandle(file, &info);
  return {info.nFileIndexHigh, info.nFileIndexLow};
}

// What a handle reads from the start of its file.
std::string ReadThrough(HANDLE file) {
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    text.append(buffer, got);
  return text;
}

// The names in a folder other than "." and "..".
std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((dir + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..")
      names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

PlatformSettings ReadWithPlugInReader(const std::string& path, std::string* failure = nullptr) {
  Win32ProfileFile backend;
  CIni ini(backend);
  ini.SetPathName(path.c_str());
  PlatformSettings s;
  ReadSettings(ini, s);
  if (failure)
    *failure = backend.ReadFailure();
  return s;
}

// The write goes to a new file that takes the old one's place in one step:
// afterwards the name leads to another file (the old one was not written in
// place), and no temporary file is left beside it. While another program
// has the file open, the step is refused: the write fails with the
// system's reason and the old file stays as it was.
TEST_F(Win32SettingsFile, TheWriteReplacesTheFileInOneStep) {
  const std::string before = testing::Crlf({"; the user's", "[TAVO_design]", "Base_Ratio=1.2"});
  ASSERT_TRUE(wine::WriteWholeFile(path_, before));
  auto openShared = [this] {
    return CreateFileA(path_.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  };
  HANDLE old = openShared();
  ASSERT_NE(old, INVALID_HANDLE_VALUE);
  const auto oldIndex = FileIndex(old);
  CloseHandle(old);
  PlatformSettings s;
  s.Base_Ratio = 0.75;
  auto write = [&](const PlatformSettings& settings, unsigned long* error) {
    Win32ProfileFile backend;
    CIni ini(backend);
    ini.SetPathName(path_.c_str());
    WriteSettings(ini, settings);
    *error = backend.LastError();
    return ini.AllWritten();
  };
  unsigned long error = 0;
  EXPECT_TRUE(write(s, &error)) << error;
  HANDLE now = openShared();
  ASSERT_NE(now, INVALID_HANDLE_VALUE);
  EXPECT_NE(FileIndex(now), oldIndex) << "the old file was written in place";
  const std::string after = ReadThrough(now);
  EXPECT_EQ(after.find("; the user's\r\n[TAVO_design]\r\nBase_Ratio=0.750000\r\n"), 0u) << after;
  EXPECT_EQ(FolderNames(dir_), std::vector<std::string>{"TAVOsetup.ini"});

  s.Base_Ratio = 0.5; // with the file still open above
  EXPECT_FALSE(write(s, &error));
  EXPECT_NE(error, 0u);
  EXPECT_EQ(ReadThrough(now), after);
  CloseHandle(now);
  EXPECT_EQ(wine::ReadWholeFile(path_), after);
  EXPECT_EQ(FolderNames(dir_), std::vector<std::string>{"TAVOsetup.ini"});
}

// A UTF-16 file (the system's profile functions write one for a wide
// program): the plug-in's reader reads it, its writer keeps it UTF-16, and
// the system reads the written file the same.
TEST_F(Win32SettingsFile, AUtf16FileIsReadAndStaysUtf16) {
  std::string utf16 = "\xFF\xFE";
  for (char c :
       testing::Crlf({"[TAVO_design]", "Base_Ratio=1.25", "[Settings]", "SW_Simulation=1"})) {
    utf16 += c;
    utf16 += '\0';
  }
  ASSERT_TRUE(wine::WriteWholeFile(path_, utf16));
  PlatformSettings s = ReadWithPlugInReader(path_);
  EXPECT_EQ(s.Base_Ratio, 1.25);
  EXPECT_EQ(s.SW_Simulation, 1);
  s.Platform_Ratio = 0.5;
  Win32ProfileFile backend;
  {
    CIni ini(backend);
    ini.SetPathName(path_.c_str());
    WriteSettings(ini, s);
    EXPECT_TRUE(ini.AllWritten()) << backend.LastError();
  }
  const std::string after = wine::ReadWholeFile(path_);
  EXPECT_EQ(after.compare(0, 2, "\xFF\xFE"), 0);
  EXPECT_EQ(after.find("Platform_Ratio"), std::string::npos) << "no 8-bit line was added";
  const PlatformSettings system = Read(); // the system's own functions
  EXPECT_EQ(system.Base_Ratio, 1.25);
  EXPECT_EQ(system.Platform_Ratio, 0.5);
  EXPECT_EQ(system.SW_Simulation, 1);
}

// A file that is there but cannot be read (a folder of its name, a file
// another program holds): the reader says why and changes nothing, and once
// held, no writer of this process replaces it, though it became readable.
TEST_F(Win32SettingsFile, AFileThatCannotBeReadIsNamedAndNeverWrittenOver) {
  ASSERT_TRUE(CreateDirectoryA(path_.c_str(), nullptr));
  std::string failure;
  PlatformSettings s = ReadWithPlugInReader(path_, &failure);
  EXPECT_EQ(failure, "a folder, not a file");
  testing::ExpectSameSettings(s, PlatformSettings());
  ASSERT_TRUE(RemoveDirectoryA(path_.c_str()));

  const std::string users = testing::WithKey("TAVO_design", "Base_Ratio=1.4");
  ASSERT_TRUE(wine::WriteWholeFile(path_, users));
  HANDLE held = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  s = ReadWithPlugInReader(path_, &failure);
  EXPECT_FALSE(failure.empty()) << "a file held by another program was read";
  EXPECT_EQ(s.Base_Ratio, PlatformSettings().Base_Ratio);
  HoldUnreadFile(path_, true);
  CloseHandle(held);
  Win32ProfileFile backend;
  {
    CIni ini(backend);
    ini.SetPathName(path_.c_str());
    WriteSettings(ini, s);
    EXPECT_FALSE(ini.AllWritten());
  }
  EXPECT_EQ(backend.LastError(), kErrorFileNotRead);
  EXPECT_EQ(NotSavedText(path_, backend.LastError()),
            "Settings not saved: " + path_ +
                ": it could not be read, so the plug-in does not write over it");
  EXPECT_EQ(wine::ReadWholeFile(path_), users);
  HoldUnreadFile(path_, false);
  EXPECT_EQ(ReadWithPlugInReader(path_).Base_Ratio, 1.4);
}

// A full disk (a small tmpfs, filled up): the write fails with the
// system's error for a full disk, the old file stays whole and nothing else
// is left on the disk.
TEST(Win32SettingsFullDisk, TheOldFileStaysWholeAndTheRealErrorIsNamed) {
  // The Unix folder of the mount, on Wine's drive of the root.
  char unixDir[MAX_PATH] = {};
  GetEnvironmentVariableA("TAVO_FULL_DISK", unixDir, MAX_PATH);
  std::string folder = std::string("Z:") + unixDir + "/";
  std::replace(folder.begin(), folder.end(), '/', '\\');
  ULARGE_INTEGER total{};
  // Never fill a disk that is not the small one.
  if (!*unixDir || !GetDiskFreeSpaceExA(folder.c_str(), nullptr, &total, nullptr) ||
      total.QuadPart > (1u << 20))
    GTEST_SKIP() << "no small file system mounted (TAVO_FULL_DISK)";
  for (const std::string& name : FolderNames(folder))
    DeleteFileA((folder + name).c_str());
  const std::string path = folder + "TAVOsetup.ini";
  // The user's file: a few kilobytes of comments and one key, so that the
  // whole file written from the settings is larger than the old one.
  std::string before;
  while (before.size() < 3000)
    before += "; the user's notes on the platform, kept by every write\r\n";
  before += testing::WithKey("TAVO_design", "Base_Ratio=1.2");
  ASSERT_TRUE(wine::WriteWholeFile(path, before));
  // The rest of the disk, filled to the last byte.
  HANDLE filler = CreateFileA((folder + "filler").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              0, nullptr);
  ASSERT_NE(filler, INVALID_HANDLE_VALUE);
  const std::string block(4096, 'x');
  for (DWORD chunk = 4096; chunk > 0; chunk /= 2) {
    DWORD written = 0;
    while (WriteFile(filler, block.data(), chunk, &written, nullptr) && written == chunk) {
    }
  }
  CloseHandle(filler);

  PlatformSettings s = ReadWithPlugInReader(path);
  ASSERT_EQ(s.Base_Ratio, 1.2);
  Win32ProfileFile backend;
  {
    CIni ini(backend);
    ini.SetPathName(path.c_str());
    WriteSettings(ini, s);
    EXPECT_FALSE(ini.AllWritten());
  }
  EXPECT_EQ(backend.LastError(), static_cast<unsigned long>(ERROR_DISK_FULL));
  EXPECT_EQ(NotSavedText(path, backend.LastError()),
            "Settings not saved: " + path + ": " + SystemErrorText(ERROR_DISK_FULL));
  EXPECT_TRUE(wine::ReadWholeFile(path) == before) << "the old file was changed";
  std::vector<std::string> names = FolderNames(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"TAVOsetup.ini", "filler"}));
  DeleteFileA((folder + "filler").c_str());
  DeleteFileA(path.c_str());
}

} // namespace
} // namespace tavo
