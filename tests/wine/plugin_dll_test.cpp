// The plug-in as the host uses it: loaded with LoadLibrary, reached through
// GetProcAddress, in this process and in host stand-in processes.
#include <gtest/gtest.h>

#include <cstring>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "plugin/feedback_block.h"
#include "plugin/host_records.h"
#include "resources/resource_ids.h"
#include "tests/common/settings_cases.h"
#include "tests/wine/wine_helpers.h"
#include "tools/host/plugin_loader_win32.h"

namespace tavo {
namespace {

using wine::HostFolder;

// A private copy of the library: its shared section starts out zero, as at
// the first load on a machine.
class LoadedPlugin {
public:
  // The copy's result is not checked here: if it fails, the load below fails too and loaded()
  // turns false, so each test asserts loaded() before it touches exports. File names are appended
  // straight to dir_, so it has to end in a separator.
  LoadedPlugin() : dir_(wine::MakeTempDirectory("tavo-dll")) {
    const std::string path = dir_ + "InterfacePlug.dll";
    CopyFileA((wine::ProgramDirectory() + "InterfacePlug.dll").c_str(), path.c_str(), FALSE);
    module_ = LoadPlugin(path, exports, error);
  }
  ~LoadedPlugin() {
    // The library goes before its folder: Windows does not delete a DLL file while it is mapped
    // into a process, so the other order would leave the folder behind.
    if (module_)
      FreeLibrary(module_);
    wine::RemoveTree(dir_);
  }
  bool loaded() const { return module_ != nullptr; }
  HMODULE module() const { return module_; }
  // Filled in by LoadPlugin. The entry points lie inside the loaded module, so they may be called
  // only while this object lives.
  PluginExports exports;
  std::string error;

private:
  std::string dir_;
  HMODULE module_ = nullptr;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(PluginInProcess, AnswersBeforeInitDLL) {
  LoadedPlugin plugin;
  ASSERT_TRUE(plugin.loaded()) << plugin.error;
  const PluginExports& e = plugin.exports;
  EXPECT_EQ(e.IsConnected(), 0);
  EXPECT_EQ(e.SetOutput(0, 0x80000000u), 0);
  EXPECT_EQ(e.SetVirtualOutput(6, 0), 0);
  EXPECT_EQ(e.ExecuteVirtual(), 0);
  // No panel exists: nothing is started, shown or waited for.
  const DWORD start = GetTickCount();
  e.EnableThread(1);
  e.EnableThread(0);
  e.EnableThread(2);
  e.OpenSettingsDialog();
  // The difference is unsigned and stays right when the tick counter wraps: a start of 0xFFFFFFF0
  // and an end of 0x00000010 give 32. The limit covers all four calls together.
  EXPECT_LT(GetTickCount() - start, 200u);
}

TEST(PluginInProcess, RecordsHaveTheirExactBytes) {
  LoadedPlugin plugin;
  ASSERT_TRUE(plugin.loaded()) << plugin.error;
  const PluginExports& e = plugin.exports;

  unsigned char type[64];
  // The filler shows how far the plug-in writes: a byte that still reads 0xCC was not overwritten
  // with anything else.
  std::memset(type, 0xCC, sizeof type);
  EXPECT_EQ(e.GetType(type), type);
  // Each text has 10 characters and its terminator, so the record takes 11 + 11 = 22 bytes and the
  // second text starts at offset 11. The loop below checks the 42 bytes behind it.
  EXPECT_EQ(std::memcmp(type, "Interface3\0QuorinTAVO\0", 22), 0);
  for (size_t i = 22; i < sizeof type; ++i)
    ASSERT_EQ(type[i], 0xCC) << "byte " << i << " must be left alone";

  // The host's own declaration returns the record by value.
  using GetTypeByValue = PluginTypeInfo (*)();
  // On Windows a 22-byte structure is returned through a hidden pointer to space the caller
  // provides, and the function hands that pointer back. This is why one export can serve both
  // declarations, and why the call above must return the very address it was given. Changing the
  // size or the return value of GetType can break one of the two forms.
  const PluginTypeInfo byValue = reinterpret_cast<GetTypeByValue>(
      reinterpret_cast<void*>(GetProcAddress(plugin.module(), "GetType")))();
  EXPECT_STREQ(byValue.interfaceTag, "Interface3");
  EXPECT_STREQ(byValue.pluginName, "QuorinTAVO");

  // The record is 1024 bytes of zero, and the remaining 76 bytes of the buffer are a guard area
  // that has to keep its filler.
  unsigned char input[1100];
  std::memset(input, 0xCC, sizeof input);
  EXPECT_EQ(e.GetInput(input), input);
  for (size_t i = 0; i < sizeof input; ++i)
    ASSERT_EQ(input[i], i < 1024 ? 0 : 0xCC) << "byte " << i;
}

TEST(PluginInProcess, WithoutControllerEverythingIsZero) {
  // This program's folder has no "Interfaceplugins": defaults, no
  // simulation, and no controller on a machine without serial ports.
  const std::string settingsFolder = wine::ProgramDirectory() + "Interfaceplugins";
  // Checked before the load, so that finding no folder at the end says something about the plug-in
  // and not about what an earlier run left behind.
  ASSERT_FALSE(wine::FileExists(settingsFolder));
  {
    // The inner scope ends the plug-in's life before the last check of this test: FreeLibrary runs
    // in the destructor, and that is when the settings are written.
    LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded()) << plugin.error;
    const PluginExports& e = plugin.exports;
    e.InitDLL();
    e.InitDLL(); // returns at once
    EXPECT_EQ(e.IsConnected(), 0);
    InterfaceIO io;
    // Without the filler, a GetInterfaceIO that wrote nothing could pass by chance. The comparison
    // below covers the whole structure, padding included.
    std::memset(&io, 0xCC, sizeof io);
    e.GetInterfaceIO(&io);
    const std::vector<uint8_t> zero(sizeof io, 0);
    EXPECT_EQ(std::memcmp(&io, zero.data(), sizeof io), 0);
    EXPECT_EQ(e.SetOutput(2, 1), 0);
    EXPECT_EQ(e.ExecuteVirtual(), 0);
  }
  // Unloading tried to write the settings file into a folder that does not
  // exist: nothing was created.
  EXPECT_FALSE(wine::FileExists(settingsFolder));
}

TEST(PluginInProcess, FeedbackBlockIsReadableByUsersAndWritableByItsCreator) {
  LoadedPlugin plugin;
  ASSERT_TRUE(plugin.loaded()) << plugin.error;
  // Loading the library is enough for the block to exist; InitDLL is not called here. READ_CONTROL
  // is asked for beside the read right because GetSecurityInfo cannot read the access list through
  // a handle without it.
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | READ_CONTROL, FALSE, kFeedbackBlockName);
  ASSERT_NE(mapping, nullptr) << GetLastError();
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(FeedbackBlock));
  ASSERT_NE(view, nullptr);
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(view, &info, sizeof info);
  // Windows reports regions in whole pages, so the size is normally larger than the structure and
  // cannot be compared for equality.
  EXPECT_GE(info.RegionSize, sizeof(FeedbackBlock));

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The list returned in dacl points into descriptor, so it is not freed by itself and must not be
  // used after descriptor is released. A null list would grant everyone full access, which is why
  // it is ruled out before the entries are read.
  ASSERT_EQ(GetSecurityInfo(mapping, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor),
            ERROR_SUCCESS);
  ASSERT_NE(dacl, nullptr);
  bool usersRead = false;
  bool usersWrite = false;
  bool adminsWrite = false;
  PSID users = nullptr;
  PSID admins = nullptr;
  ConvertStringSidToSidA("S-1-5-11", &users);
  ConvertStringSidToSidA("S-1-5-32-544", &admins);
  // An entry may carry generic rights or the specific section rights they map to, so both forms
  // are looked for. One matching bit is enough to count as access.
  const ACCESS_MASK writeRights = GENERIC_WRITE | GENERIC_ALL | SECTION_MAP_WRITE;
  const ACCESS_MASK readRights = GENERIC_READ | SECTION_MAP_READ;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    // Only entries that allow access are looked at. Other entry types can have a different layout,
    // so the type has to be known before SidStart is used.
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) ||
        ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
      continue;
    // SidStart is just the first part of the identifier, which has a variable length and runs on
    // behind the structure; its address serves as the SID.
    PSID sid = &ace->SidStart;
    if (EqualSid(sid, users)) {
      // Results are accumulated because one account may have several entries: a read entry
      // followed by a write entry must set both flags.
      usersRead |= (ace->Mask & readRights) != 0;
      usersWrite |= (ace->Mask & writeRights) != 0;
    }
    if (EqualSid(sid, admins))
      adminsWrite |= (ace->Mask & writeRights) != 0;
  }
  EXPECT_TRUE(usersRead);
  EXPECT_FALSE(usersWrite);
  EXPECT_TRUE(adminsWrite);
  LocalFree(users);
  LocalFree(admins);
  LocalFree(descriptor);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
}

TEST(HostStandIn, SoftwareSimulationReportsSixAxes) {
  HostFolder host;
  ASSERT_TRUE(
      wine::WriteWholeFile(host.SettingsPath(), testing::WithKey("Settings", "SW_Simulation=1")));
  // The settings file is read again only after this call, since the plug-in writes it while the
  // host process unloads it.
  const wine::ProcessResult r =
      wine::RunProcess("\"" + host.HostPath() + "\" --axes 0,1,2,3,4,0x80000000");
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  for (const char* line : {"interface: Interface3", "plug-in: QuorinTAVO", "connected: 1",
                           "outputs: 6", "inputs: 0", "axis 0: TAVO YAW", "axis 3: TAVO SWAY",
                           "axis 4: TAVO SURGE", "axis 5: TAVO HEAVE", "fed: 1", "unloaded"})
    EXPECT_TRUE(Contains(r.output, line)) << line << "\n" << r.output;
  // Unloading wrote every key, keeping the simulation switch.
  const std::string written = wine::ReadWholeFile(host.SettingsPath());
  EXPECT_TRUE(Contains(written, "SW_Simulation=1")) << written;
  EXPECT_TRUE(Contains(written, "UseInverseCubePosition=0")) << written;
}

std::wstring Wide(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  // The buffer starts with one wide character for each UTF-8 byte, which is always enough: a
  // three-byte letter becomes one unit and a four-byte one becomes two. The call returns the
  // number really written and the string is cut to it, so three bytes holding "a" and a two-byte
  // letter end as two units. Empty input gives 0 and an empty string.
  wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                                      static_cast<int>(utf8.size()), &wide[0],
                                                      static_cast<int>(wide.size()))));
  return wide;
}

// A host in a folder named outside the ANSI code page (Polish and Japanese
// letters): the plug-in finds its settings file there, reads the
// simulation switch and writes the file back at the unload, a user's line in
// the ANSI code page byte for byte. The stand-in loads the plug-in by its
// short name; the plug-in looks for its folder itself.
TEST(HostStandIn, AHostFolderNamedOutsideTheAnsiCodePage) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // The process id keeps test programs running side by side apart. A folder left over under the
  // same name makes the creation below fail instead of mixing old files into the test.
  const std::wstring root = std::wstring(temp) + L"tavo-\u0141\u00f3d\u017a-\u65e5\u672c-" +
                            std::to_wstring(GetCurrentProcessId()) + L"\\";
  const std::wstring plugins = root + L"Interfaceplugins\\";
  ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(plugins.c_str(), nullptr));
  const std::wstring bin = Wide(wine::ProgramDirectory());
  ASSERT_TRUE(
      CopyFileW((bin + L"tavo-host.exe").c_str(), (root + L"tavo-host.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((bin + L"InterfacePlug.dll").c_str(),
                        (plugins + L"InterfacePlug.dll").c_str(), FALSE));
  // The literal is split because a hexadecimal escape takes in every hex digit that follows:
  // unsplit, the "e" after \xDF would become part of the escape.
  const std::string userLine = "; Gr\xFC\xDF"
                               "e aus K\xF6ln\r\n"; // Windows-1252 bytes
  const std::string text = userLine + "[Settings]\r\nSW_Simulation=1\r\n";
  const std::wstring settings = plugins + L"TAVOsetup.ini";
  HANDLE file = CreateFileW(settings.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  // The file was opened without sharing, so it must be closed before the host starts or the
  // plug-in could not open it.
  CloseHandle(file);
  wchar_t shortPlugin[MAX_PATH] = {};
  // The file must already exist for this call. Converting the long path to the ANSI code page
  // would replace the letters it lacks, and the resulting name would lead nowhere.
  ASSERT_GT(GetShortPathNameW((plugins + L"InterfacePlug.dll").c_str(), shortPlugin, MAX_PATH), 0u);
  char shortAnsi[MAX_PATH] = {};
  WideCharToMultiByte(CP_ACP, 0, shortPlugin, -1, shortAnsi, MAX_PATH, nullptr, nullptr);
  // A UTF-16 unit needs at most three bytes in UTF-8, so four for each is ample. The length of -1
  // makes the conversion write the terminator that strlen relies on below.
  char utf8Host[4 * MAX_PATH] = {};
  WideCharToMultiByte(CP_UTF8, 0, (root + L"tavo-host.exe").c_str(), -1, utf8Host, sizeof utf8Host,
                      nullptr, nullptr);

  const wine::ProcessResult r = wine::RunProcess(std::string("\"") + utf8Host + "\" --plugin \"" +
                                                 shortAnsi + "\" --axes 0,0,0,0,0,0");
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  EXPECT_TRUE(Contains(r.output, "connected: 1")) << r.output;
  EXPECT_TRUE(Contains(r.output, "unloaded")) << r.output;

  // Without --plugin the stand-in finds the plug-in beside itself, as the
  // host does, and prints its path whole (UTF-8 into a pipe).
  const std::string utf8Plugin = std::string(utf8Host).substr(0, std::strlen(utf8Host) - 13) +
                                 "Interfaceplugins\\InterfacePlug.dll";
  // This run reads the file that the first one wrote back, so being connected again also shows
  // that the simulation switch survived the rewrite.
  const wine::ProcessResult found =
      wine::RunProcess(std::string("\"") + utf8Host + "\" --axes 0,0,0,0,0,0");
  EXPECT_EQ(found.exitCode, 0u) << found.output;
  EXPECT_TRUE(Contains(found.output, "connected: 1")) << found.output;
  const wine::ProcessResult version =
      wine::RunProcess(std::string("\"") + utf8Host + "\" --version");
  EXPECT_EQ(version.exitCode, 0u) << version.output;
  EXPECT_TRUE(Contains(version.output, "plug-in " + utf8Plugin + ": file version "))
      << version.output;

  std::string after;
  file = CreateFileW(settings.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                     nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    after.append(buffer, got);
  CloseHandle(file);
  // Position 0 means that the user's line and the two lines after it still open the file, with
  // bytes and line ends unchanged.
  EXPECT_EQ(after.find(userLine + "[Settings]\r\nSW_Simulation=1\r\n"), 0u) << after;
  // The test never wrote this key, so its presence proves that the file was rewritten and not
  // merely left as it was.
  EXPECT_TRUE(Contains(after, "Base_Ratio=0.900000")) << "the unload wrote the file";

  // RemoveDirectoryW removes only empty folders, so the files go first, then the inner folder,
  // then the root.
  for (const wchar_t* name : {L"Interfaceplugins\\InterfacePlug.dll",
                              L"Interfaceplugins\\TAVOsetup.ini", L"tavo-host.exe"})
    DeleteFileW((root + name).c_str());
  RemoveDirectoryW(plugins.c_str());
  RemoveDirectoryW(root.c_str());
}

// The same kind of host folder: "Save" in the panel's "Motion limits..."
// writes the key into the settings file there (a host session of the
// stand-in, its dialog driven from here) and closes.
TEST(HostStandIn, MotionLimitsAreSavedInAHostFolderNamedOutsideTheAnsiCodePage) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring root = std::wstring(temp) + L"tavo-\u0141\u00f3d\u017a-\u65e5\u672c-limits-" +
                            std::to_wstring(GetCurrentProcessId()) + L"\\";
  const std::wstring plugins = root + L"Interfaceplugins\\";
  ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(plugins.c_str(), nullptr));
  const std::wstring bin = Wide(wine::ProgramDirectory());
  ASSERT_TRUE(
      CopyFileW((bin + L"tavo-host.exe").c_str(), (root + L"tavo-host.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((bin + L"InterfacePlug.dll").c_str(),
                        (plugins + L"InterfacePlug.dll").c_str(), FALSE));
  const std::wstring settings = plugins + L"TAVOsetup.ini";
  const std::string text = "[Settings]\r\nSW_Simulation=1\r\n";
  HANDLE file = CreateFileW(settings.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  char utf8Host[4 * MAX_PATH] = {};
  WideCharToMultiByte(CP_UTF8, 0, (root + L"tavo-host.exe").c_str(), -1, utf8Host, sizeof utf8Host,
                      nullptr, nullptr);

  std::string saved;
  {
    wine::ChildProcess host(std::string("\"") + utf8Host + "\" --run --show --seconds 20");
    ASSERT_TRUE(host.WaitForOutput("panel controller:", 60000));
    HWND panel =
        wine::WaitForShownWindow(nullptr, "Quorin Stewart Platform Control Software", 30000);
    ASSERT_NE(panel, nullptr);
    // Posted rather than sent: a sent message would hold this test until the panel's handler
    // returned, and the dialog has to be driven from here in the meantime.
    PostMessageA(panel, WM_SYSCOMMAND, IDM_MOTION_LIMITS, 0);
    HWND dialog = wine::WaitForShownWindow(nullptr, "Motion limits", 30000);
    ASSERT_NE(dialog, nullptr);
    // Windows copies the text of WM_SETTEXT across the process boundary, so a pointer from this
    // process works. The call returns after the control has handled it, so the click that follows
    // finds the new value.
    SendMessageA(GetDlgItem(dialog, IDC_ML_SPEED), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("300"));
    SendMessageA(GetDlgItem(dialog, IDC_ML_SAVE), BM_CLICK, 0, 0);
    // The closed dialog is the sign that saving is over. If it stays open, its state text is
    // printed with the failure.
    EXPECT_TRUE(wine::WaitFor([&] { return !IsWindow(dialog); }, 30000))
        << wine::ItemText(dialog, IDC_ML_STATE);
    // Read while the host is still running, so the key must come from "Save" and not from the
    // write at the unload. Write sharing lets the file be opened even if the host has it open for
    // writing.
    file = CreateFileW(settings.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
      saved.append(buffer, got);
    CloseHandle(file);
    // The host has to end before the clean-up, because a running program's file and its loaded DLL
    // cannot be deleted.
    EXPECT_EQ(host.Finish(90000).exitCode, 0u);
  }
  EXPECT_TRUE(Contains(saved, "Servo_Speed_Limit=300.000000\r\n")) << saved;

  for (const wchar_t* name : {L"Interfaceplugins\\InterfacePlug.dll",
                              L"Interfaceplugins\\TAVOsetup.ini", L"tavo-host.exe"})
    DeleteFileW((root + name).c_str());
  RemoveDirectoryW(plugins.c_str());
  RemoveDirectoryW(root.c_str());
}

// A plug-in that does not load is named with the system's error and what it
// means in words.
TEST(HostStandIn, APlugInThatDoesNotLoadIsExplained) {
  HostFolder host;
  const std::string notADll = host.root + "Interfaceplugins\\notes.dll";
  ASSERT_TRUE(wine::WriteWholeFile(notADll, "not a library\r\n"));
  // The folder case gives only the explanation in words; its error number is left open, while the
  // common start of the message is checked for every case in the loop.
  const struct {
    const char* what;
    std::string plugin;
    const char* said;
  } cases[] = {
      {"no such file", host.root + "Interfaceplugins\\Missing.dll",
       "failed, error 126: the plug-in file is missing"},
      {"a folder", host.root + "Interfaceplugins", "that is a folder, not the plug-in file"},
      {"not a library", notADll, "failed, error 193: the file is not a plug-in for this program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const wine::ProcessResult r =
        wine::RunProcess("\"" + host.HostPath() + "\" --plugin \"" + c.plugin + "\"");
    EXPECT_EQ(r.exitCode, 1u) << r.output;
    EXPECT_TRUE(Contains(r.output, "tavo-host: cannot use the plug-in: LoadLibrary(" + c.plugin +
                                       ") failed, error "))
        << r.output;
    EXPECT_TRUE(Contains(r.output, c.said)) << r.output;
  }
  DeleteFileA(notADll.c_str());
}

TEST(HostStandIn, NoControllerAndNoFileGiveNoAxesAndADefaultsFile) {
  HostFolder host;
  const wine::ProcessResult r = wine::RunProcess("\"" + host.HostPath() + "\" --axes 0,0,0,0,0,0");
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  for (const char* line : {"connected: 0", "outputs: 0", "inputs: 0", "axis 0: (none)", "fed: 0"})
    EXPECT_TRUE(Contains(r.output, line)) << line << "\n" << r.output;
  EXPECT_EQ(testing::SplitLines(wine::ReadWholeFile(host.SettingsPath())),
            testing::DefaultsFileLines());
}

TEST(HostStandIn, UnloadWritesWhatWasRead) {
  HostFolder host;
  ASSERT_TRUE(wine::WriteWholeFile(
      host.SettingsPath(),
      testing::Crlf({"[TAVO_design]", "Base_Ratio=1.2", "Platform_Height=50.3"})));
  const wine::ProcessResult r = wine::RunProcess("\"" + host.HostPath() + "\"");
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  const std::vector<std::string> lines =
      testing::SplitLines(wine::ReadWholeFile(host.SettingsPath()));
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], "Base_Ratio=1.200000");
  // 50.3 has no exact single-precision value. The nearest one is about 50.2999992, which prints as
  // 50.299999 with six decimals, while 1.2 rounds back to 1.200000. Storing the value in double
  // precision would change this line.
  EXPECT_EQ(lines[2], "Platform_Height=50.299999");
  EXPECT_EQ(lines[3], "Platform_Ratio=0.780000"); // missing from the file: built in
  EXPECT_EQ(lines.back(), "UseInverseCubePosition=0");
}

TEST(HostStandIn, TwoProcessesShareOneState) {
  HostFolder first;
  HostFolder second;
  ASSERT_TRUE(
      wine::WriteWholeFile(first.SettingsPath(), testing::WithKey("Settings", "SW_Simulation=1")));
  wine::ChildProcess owner("\"" + first.HostPath() + "\" --hold 20000");
  // Waiting for the last axis line makes sure that the first process has initialised the plug-in
  // before the second one starts; otherwise the second could become the owner of the state.
  ASSERT_TRUE(owner.WaitForOutput("axis 5:", 20000));

  // The second process loads the same file: InitDLL returns at once, so it
  // sees the first one's state, creates no panel and writes no settings.
  const wine::ProcessResult r =
      wine::RunProcess("\"" + second.HostPath() + "\" --plugin \"" + first.PluginPath() +
                       "\" --axes 1,2,3,4,5,6 --virtual");
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  EXPECT_TRUE(Contains(r.output, "connected: 1")) << r.output;
  EXPECT_TRUE(Contains(r.output, "outputs: 6")) << r.output;
  EXPECT_TRUE(Contains(r.output, "axis 2: TAVO ROLL")) << r.output;
  EXPECT_TRUE(Contains(r.output, "fed: 1")) << r.output;
  EXPECT_FALSE(wine::FileExists(second.SettingsPath()));
}

// A writable view of the feedback block through a mapping handle, given
// back when it goes.
class FeedbackView {
public:
  // Takes over the handle, null included. If the handle is null or the mapping fails, block stays
  // null, so callers check it before use. The view is volatile because another process changes the
  // memory, and each read has to fetch it anew.
  explicit FeedbackView(HANDLE mapping) : mapping_(mapping) {
    if (mapping_)
      block = static_cast<volatile FeedbackBlock*>(
          MapViewOfFile(mapping_, FILE_MAP_WRITE | FILE_MAP_READ, 0, 0, sizeof(FeedbackBlock)));
  }
  ~FeedbackView() {
    if (block)
      UnmapViewOfFile(const_cast<FeedbackBlock*>(block));
    if (mapping_)
      CloseHandle(mapping_);
  }
  // A copy would unmap the view and close the handle a second time.
  FeedbackView(const FeedbackView&) = delete;
  FeedbackView& operator=(const FeedbackView&) = delete;
  volatile FeedbackBlock* block = nullptr;

private:
  HANDLE mapping_;
};

// A host stand-in session in software simulation, in a process of its own.
wine::ProcessResult RunSimulatedHost() {
  HostFolder host;
  // A failed write is returned as exit code 1 with a text, because the fatal gtest assertions work
  // only in functions returning void. The callers' check of the exit code then reports it.
  if (!wine::WriteWholeFile(host.SettingsPath(), testing::WithKey("Settings", "SW_Simulation=1")))
    return {1, "settings file not written"};
  return wine::RunProcess("\"" + host.HostPath() + "\"");
}

TEST(HostStandIn, ASecondProcessOpensTheSameFeedbackBlock) {
  LoadedPlugin plugin; // keeps the block alive and lets this test write it
  ASSERT_TRUE(plugin.loaded()) << plugin.error;
  FeedbackView view(OpenFileMappingA(FILE_MAP_WRITE | FILE_MAP_READ, FALSE, kFeedbackBlockName));
  ASSERT_NE(view.block, nullptr);
  // The values 100 to 105 are all nonzero, so zeros found later must have been written by the
  // other process. This one never calls InitDLL.
  for (int i = 0; i < 6; ++i)
    view.block->servo[i] = 100 + i;

  const wine::ProcessResult r = RunSimulatedHost();
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  // The other process's panel creation zeroed the six values.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(view.block->servo[i], 0) << i;
}

TEST(HostStandIn, ABlockMadeFirstWithOpenAccessIsLeftAlone) {
  // Another program made the block first, with no access rule at all: every
  // process could keep writing what the plug-in publishes there.
  SECURITY_DESCRIPTOR open;
  InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
  // A list that is present but null grants everyone full access. Passing FALSE for "present" would
  // instead give the block the default access of the creating account.
  SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &open, FALSE};
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                      sizeof(FeedbackBlock), kFeedbackBlockName);
  // Read at once, before another call can replace it: CreateFileMappingA also returns a valid
  // handle when the block already exists, and only this code tells the two cases apart.
  const DWORD created = GetLastError();
  FeedbackView view(mapping);
  ASSERT_NE(view.block, nullptr) << created;
  ASSERT_NE(created, static_cast<DWORD>(ERROR_ALREADY_EXISTS))
      << "no plug-in may hold the block when this test starts";
  // Both zeroing and publishing would show against 7000 to 7005, so unchanged values mean that the
  // plug-in wrote nothing here.
  for (int i = 0; i < 6; ++i)
    view.block->servo[i] = 7000 + i;

  const wine::ProcessResult r = RunSimulatedHost();
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  EXPECT_TRUE(Contains(r.output, "connected: 1")) << r.output;
  // The plug-in ran without publishing into the other program's block.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(view.block->servo[i], 7000 + i) << i;
}

TEST(HostStandIn, BadSettingsNeverCrashThePlugin) {
  const std::string cases[] = {
      std::string("[TAVO_design]\r\nBase_Ratio=\x01\x02\x03\xff\r\n\x00\x00\x00\r\n", 40),
      testing::Crlf({"[Settings]", "SW_Simulation=" + std::string(20000, 'y'), "[TAVO_design]",
                     "Platform_Height=" + std::string(20000, '9')}),
      testing::Crlf({"[TAVO_limiters]", "Max_displacement=lots", "Knee_Cap_limit=-", "[[[", "==="}),
  };
  for (const std::string& text : cases) {
    // A fresh folder for each text keeps the file written back after one case from becoming the
    // input of the next.
    HostFolder host;
    ASSERT_TRUE(wine::WriteWholeFile(host.SettingsPath(), text));
    const wine::ProcessResult r = wine::RunProcess("\"" + host.HostPath() + "\"");
    EXPECT_EQ(r.exitCode, 0u) << r.output;
    // This line shows that the host got past the unload, and so past writing the settings back,
    // and not just past reading them.
    EXPECT_TRUE(Contains(r.output, "unloaded")) << r.output;
  }
}

TEST(HostStandIn, MissingPluginFolderIsNotCreated) {
  HostFolder host(false);
  // The DLL lies outside the usual folder and is named with --plugin, so it loads although
  // "Interfaceplugins" is missing beside the host. Only then can the unload be seen to leave that
  // folder uncreated.
  const std::string elsewhere = host.root + "elsewhere\\";
  CreateDirectoryA(elsewhere.c_str(), nullptr);
  CopyFileA((wine::ProgramDirectory() + "InterfacePlug.dll").c_str(),
            (elsewhere + "InterfacePlug.dll").c_str(), FALSE);
  const wine::ProcessResult r = wine::RunProcess("\"" + host.HostPath() + "\" --plugin \"" +
                                                 elsewhere + "InterfacePlug.dll\"");
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  EXPECT_TRUE(Contains(r.output, "connected: 0")) << r.output;
  EXPECT_FALSE(wine::FileExists(host.root + "Interfaceplugins"));
}

TEST(HostStandIn, MissingPluginIsReported) {
  HostFolder host(false);
  const wine::ProcessResult r = wine::RunProcess("\"" + host.HostPath() + "\"");
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_TRUE(Contains(r.output, "LoadLibrary")) << r.output;
}

} // namespace
} // namespace tavo
