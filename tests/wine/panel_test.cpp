// The running plug-in under Wine and a virtual X display: the control panel
// on its control thread, its controls driven with SendMessage and read back,
// and the live cycle from host axes to frames at the simulated board.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "controller/servo_frame.h"
#include "kinematics/fresh_solve.h"
#include "panel/calibration_model.h"
#include "plugin/axis_mixing.h"
#include "plugin/feedback_block.h"
#include "plugin/host_records.h"
#include "plugin/motion_limits.h"
#include "plugin/session_record_win32.h"
#include "resources/resource_ids.h"
#include "settings/profile_win32.h"
#include "settings/settings_file.h"
#include "tests/common/recording_host.h"
#include "tests/common/settings_cases.h"
#include "tests/wine/board_fixture.h"
#include "tests/wine/wine_helpers.h"
#include "tools/host/plugin_loader_win32.h"

namespace tavo {
namespace {

constexpr const char* kPanelCaption = "Quorin Stewart Platform Control Software";

std::string SettingsPath() {
  return wine::ProgramDirectory() + "Interfaceplugins\\TAVOsetup.ini";
}

void WriteSettingsFile(const PlatformSettings& s) {
  DeleteFileA(SettingsPath().c_str());
  Win32Profile backend;
  CIni ini(backend);
  ini.SetPathName(SettingsPath().c_str());
  WriteSettings(ini, s);
}

PlatformSettings ReadSettingsFile() {
  PlatformSettings s;
  Win32Profile backend;
  CIni ini(backend);
  ini.SetPathName(SettingsPath().c_str());
  ReadSettings(ini, s);
  return s;
}

// The plug-in loaded the host's way from this program's "Interfaceplugins"
// folder, initialised and its control thread started.
class Panel : public ::testing::Test {
protected:
  // edit, when given, changes the file after it is written.
  void Start(const PlatformSettings& settings, void (*edit)() = nullptr) {
    WriteSettingsFile(settings);
    if (edit)
      edit();
    Load();
  }
  // Starts on a settings file of exactly these bytes.
  void StartFromText(const std::string& text) {
    ASSERT_TRUE(wine::WriteWholeFile(SettingsPath(), text));
    Load();
  }
  // Starts the plug-in with the settings file as it is.
  void Load() {
    std::string error;
    module_ =
        LoadPlugin(wine::ProgramDirectory() + "Interfaceplugins\\InterfacePlug.dll", e, error);
    ASSERT_NE(module_, nullptr) << error;
    ASSERT_EQ(e.IsConnected(), 0) << "a fresh load starts from a zero shared state";
    e.InitDLL();
    ASSERT_EQ(e.IsConnected(), 1);
    e.EnableThread(1);
    for (int i = 0; i < 1500 && !(panel = FindWindowA(nullptr, kPanelCaption)); ++i)
      Sleep(10);
    ASSERT_NE(panel, nullptr) << "no panel window \"" << kPanelCaption << "\" after 15 s";
    // Start-up is over once the control thread answers.
    SendMessageA(panel, WM_NULL, 0, 0);
  }
  void StartSimulation() {
    PlatformSettings s;
    s.SW_Simulation = 1;
    Start(s);
  }
  void Stop() { wine::StopAndUnloadPlugin(e, module_, 10000); }
  // The host's stop and unload, without waiting for the library to go.
  void StopAndLetGo() {
    e.EnableThread(0);
    FreeLibrary(module_);
    module_ = nullptr;
  }
  void TearDown() override { Stop(); }

  // Opens the panel and lets every control paint once (the sliders' first
  // paints run their handlers).
  void Show() {
    e.OpenSettingsDialog();
    SendMessageA(panel, WM_NULL, 0, 0);
    RedrawWindow(panel, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    SendMessageA(panel, WM_NULL, 0, 0);
  }
  HWND Item(int id) { return GetDlgItem(panel, id); }
  std::string Text(int id) { return wine::ItemText(panel, id); }
  LRESULT Pos(int id) { return SendMessageA(Item(id), TBM_GETPOS, 0, 0); }
  // Moves a thumb and lets the slider paint, which runs its handler.
  void Slide(int id, int position) {
    SendMessageA(Item(id), TBM_SETPOS, TRUE, position);
    Paint(id);
  }
  void Paint(int id) {
    InvalidateRect(Item(id), nullptr, FALSE);
    UpdateWindow(Item(id));
    SendMessageA(panel, WM_NULL, 0, 0);
  }
  void Click(int id) { SendMessageA(Item(id), BM_CLICK, 0, 0); }
  // The settings file opened the way another program may hold it: shared
  // with nobody, so no one else can write it meanwhile.
  static HANDLE HoldFile() {
    return CreateFileA(SettingsPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // The status line as a slider's handler leaves it. Any other slider that
  // happens to repaint in between runs its own handler and may overwrite
  // the line, so the slider is painted again until its text shows.
  // Moves a thumb until another control shows the expected text (a slider
  // that repaints in between may run its handler on the old pose).
  bool SlideUntil(int id, int position, int shownId, const std::string& text) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      Slide(id, position);
      if (Text(shownId) == text)
        return true;
    }
    return false;
  }
  bool StatusAfterPaint(int id, const std::string& text) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      Paint(id);
      if (Text(IDC_STATUS) == text)
        return true;
    }
    return false;
  }
  // A box of this caption once it shows. The bound is generous: the 32-bit
  // stage runs under emulation.
  static HWND WaitForWindow(const char* caption) {
    return wine::WaitForShownWindow(nullptr, caption, 30000);
  }
  // EnableThread(0) on a thread of its own: how long it took, or ~0 when it
  // had not returned after 5 s (then box, if given, is answered with OK so
  // that the stop can end).
  DWORD TimedStop(HWND box) {
    std::atomic<bool> done{false};
    const DWORD start = GetTickCount();
    std::thread stopper([&] {
      e.EnableThread(0);
      done = true;
    });
    while (!done && GetTickCount() - start < 5000)
      Sleep(5);
    const DWORD took = done ? GetTickCount() - start : ~0u;
    if (!done && box)
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    stopper.join();
    return took;
  }
  bool Visible() { return IsWindowVisible(panel) != FALSE; }
  bool WaitVisible(bool visible, DWORD timeoutMs = 5000) {
    const DWORD start = GetTickCount();
    while (Visible() != visible) {
      if (GetTickCount() - start > timeoutMs)
        return false;
      Sleep(5);
    }
    return true;
  }

  PluginExports e;
  HWND panel = nullptr;

private:
  HMODULE module_ = nullptr;
};

// ---- Lifecycle -------------------------------------------------------------

// A settings value that is not a number is named on the status line once
// the panel has started (the plug-in reads it as before: the built-in arm).
TEST_F(Panel, StatusNamesASettingThatIsNotANumberAtStartUp) {
  PlatformSettings s;
  s.SW_Simulation = 1;
  Start(s, [] {
    WritePrivateProfileStringA("TAVO_design", "Servo_Arm_length", "sixteen",
                               SettingsPath().c_str());
  });
  EXPECT_EQ(Text(IDC_STATUS),
            "Not a number: Servo_Arm_length=sixteen (built-in value or leading number used)");
}

TEST_F(Panel, HiddenUntilTheHostOpensIt) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  // The modal loop has been idle and tried to show the window once a mixing
  // tick has solved a new host pose (its servo display changes).
  const std::string shown = Text(IDC_SERVO1);
  e.SetOutput(5, 0x70000000u);
  EXPECT_TRUE(wine::WaitFor([&] { return Text(IDC_SERVO1) != shown; }, 10000)) << "no tick ran";
  EXPECT_FALSE(Visible());
  Show();
  EXPECT_TRUE(WaitVisible(true));
  EXPECT_EQ(Text(IDC_FIRMWARE), "Software");
  EXPECT_EQ(Text(IDC_DETECTED), "Simulation");
  EXPECT_EQ(Text(IDC_CONVERTER), "Disconnect Movara");
  EXPECT_EQ(Text(IDC_RUN_HARDWARE), "Stop Hardware");
}

TEST_F(Panel, CloseBoxEscapeAndCancelModeOnlyHide) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  const struct {
    const char* how;
    void (*close)(HWND panel);
  } ways[] = {
      {"close box", [](HWND p) { PostMessageA(p, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"escape key",
       [](HWND p) { PostMessageA(GetDlgItem(p, IDC_SHOW), WM_KEYDOWN, VK_ESCAPE, 0); }},
      {"escape key up",
       [](HWND p) { PostMessageA(GetDlgItem(p, IDC_SHOW), WM_KEYUP, VK_ESCAPE, 0); }},
      {"cancel mode", [](HWND p) { SendMessageA(p, WM_CANCELMODE, 0, 0); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    // Messages of the previous close may still be on their way; the panel
    // is opened again until it stays open.
    for (int attempt = 0; attempt < 5 && !Visible(); ++attempt) {
      Show();
      WaitVisible(true, 1000);
      Sleep(50);
      SendMessageA(panel, WM_NULL, 0, 0);
    }
    ASSERT_TRUE(Visible());
    way.close(panel);
    EXPECT_TRUE(WaitVisible(false));
    EXPECT_TRUE(IsWindow(panel)) << "hidden, not closed";
  }
  // The cycle goes on while hidden: a host axis still moves the platform.
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, kFeedbackBlockName);
  ASSERT_NE(mapping, nullptr);
  auto* block = static_cast<const volatile FeedbackBlock*>(
      MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(FeedbackBlock)));
  ASSERT_NE(block, nullptr) << GetLastError();
  const int32_t before = block->servo[0];
  e.SetOutput(5, 0x40000000u); // heave half down
  for (int i = 0; i < 500 && block->servo[0] == before; ++i)
    Sleep(10);
  EXPECT_NE(block->servo[0], before);
  UnmapViewOfFile(const_cast<FeedbackBlock*>(block));
  CloseHandle(mapping);
}

TEST_F(Panel, StopReturnsPromptlyAndARestartGivesAWorkingPanel) {
  // A stop takes one 50 ms close poll. How long it took is a figure, printed
  // here and by the host stand-in ("stopped in N ms"); the test only holds
  // the stop to returning at all, with a bound no loaded or emulated machine
  // reaches.
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  Show();
  const DWORD stop = TimedStop(nullptr);
  ASSERT_NE(stop, ~0u) << "EnableThread(0) has not returned after 5 s";
  std::printf("stop: %lu ms (close poll: 50 ms)\n", static_cast<unsigned long>(stop));
  EXPECT_FALSE(IsWindow(panel));
  // The stop's request was served: a new start gives a panel that runs.
  e.EnableThread(1);
  HWND again = nullptr;
  for (int i = 0; i < 1000 && !again; ++i) {
    again = FindWindowA(nullptr, kPanelCaption);
    Sleep(5);
  }
  ASSERT_NE(again, nullptr) << "the panel comes up again";
  // The restarted panel shows itself (the host opened the panel before):
  // its first paint runs every slider's handler. Timers come after paints.
  SendMessageA(again, WM_NULL, 0, 0);
  RedrawWindow(again, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(300); // several close polls
  EXPECT_TRUE(IsWindow(again)) << "it keeps running";
  EXPECT_NE(TimedStop(nullptr), ~0u) << "the second stop returns too";
  EXPECT_FALSE(IsWindow(again));
}

// The host may stop and unload right after a start, or unload at once: the
// stop waits for the thread that was created, and the library stays until
// that thread has ended. Repeated, because the thread's first steps race the
// host's.
TEST(PanelLifecycle, FastStartStopAndUnloadNeverCrash) {
  PlatformSettings s;
  s.SW_Simulation = 1;
  for (int run = 0; run < 30; ++run) {
    SCOPED_TRACE(run);
    WriteSettingsFile(s);
    PluginExports x;
    std::string error;
    HMODULE module =
        LoadPlugin(wine::ProgramDirectory() + "Interfaceplugins\\InterfacePlug.dll", x, error);
    ASSERT_NE(module, nullptr) << error;
    ASSERT_EQ(x.IsConnected(), 0) << "a fresh load";
    x.InitDLL();
    x.EnableThread(1);
    if (run % 2 == 0) {
      x.EnableThread(0);
      FreeLibrary(module);
    } else {
      FreeLibrary(module);
      ASSERT_NE(GetModuleHandleA("InterfacePlug.dll"), nullptr) << "the control thread holds it";
      x.EnableThread(0);
    }
    for (int i = 0; i < 400 && GetModuleHandleA("InterfacePlug.dll"); ++i)
      Sleep(5);
    ASSERT_EQ(GetModuleHandleA("InterfacePlug.dll"), nullptr) << "gone once the thread ended";
  }
}

// A second loop would need no time limit to show: one stop ends the one
// loop there is, and after it no panel remains and the library goes away
// once the host lets go of it (a control thread holds a reference to it
// until it ends).
TEST_F(Panel, SecondStartWhileRunningStartsNoSecondLoop) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  e.EnableThread(1);
  e.EnableThread(1);
  e.EnableThread(0);
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_EQ(FindWindowA(nullptr, kPanelCaption), nullptr) << "a panel outlived the stop";
  Stop(); // asserts that the library is gone
  EXPECT_EQ(FindWindowA(nullptr, kPanelCaption), nullptr) << "a panel outlived the unload";
}

TEST_F(Panel, SystemMenuOpensTheAboutBox) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  Show();
  HMENU menu = GetSystemMenu(panel, FALSE);
  const int count = GetMenuItemCount(menu);
  ASSERT_GE(count, 2);
  char text[64] = {};
  GetMenuStringA(menu, count - 1, text, sizeof text, MF_BYPOSITION);
  EXPECT_STREQ(text, "&About tavo...");
  EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
  EXPECT_EQ(GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR,
            static_cast<UINT>(MF_SEPARATOR));

  PostMessageA(panel, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
  // Generous bounds: in software simulation the 3D preview draws beside
  // the panel and shares the processor.
  HWND about = WaitForWindow("About Quorin Stewart Platform Software");
  ASSERT_NE(about, nullptr);
  EXPECT_FALSE(IsWindowEnabled(panel)) << "the About box is modal";
  SendMessageA(GetDlgItem(about, IDOK), BM_CLICK, 0, 0);
  EXPECT_TRUE(wine::WaitFor([&] { return !IsWindow(about); }, 30000));
  EXPECT_TRUE(IsWindowEnabled(panel));
}

// A stop ends within its close poll whatever the panel shows: nobody has to
// press OK in a message box or the About box, and a running tool ends early.
TEST_F(Panel, AStopEndsAnOpenMessageBoxOrTheAboutBox) {
  const struct {
    const char* caption;
    void (*open)(HWND panel, HWND testProgram);
  } boxes[] = {
      {"Hardware error", // Test Program with the hardware stopped
       [](HWND panel, HWND testProgram) {
         PostMessageA(panel, WM_COMMAND, MAKEWPARAM(IDC_TEST_PROGRAM, BN_CLICKED),
                      reinterpret_cast<LPARAM>(testProgram));
       }},
      {"About Quorin Stewart Platform Software",
       [](HWND panel, HWND) { PostMessageA(panel, WM_SYSCOMMAND, IDM_ABOUTBOX, 0); }},
  };
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.caption);
    ASSERT_NO_FATAL_FAILURE(StartSimulation());
    Show();
    Click(IDC_RUN_HARDWARE); // stopped
    b.open(panel, Item(IDC_TEST_PROGRAM));
    HWND box = WaitForWindow(b.caption);
    ASSERT_NE(box, nullptr);
    // Ended by the stop itself: TimedStop answers the box only after 5 s
    // (how long a stop takes is a figure, see StopReturnsPromptly...).
    EXPECT_NE(TimedStop(box), ~0u) << "the stop waited for somebody to press OK";
    EXPECT_FALSE(IsWindow(box));
    EXPECT_FALSE(IsWindow(panel));
    Stop();
  }
}

// Notes whether the status line has shown a text. The panel's solves
// overwrite the line at once, so it is watched, not polled: the status
// control's window procedure is wrapped while the watch lives.
class StatusWatch {
public:
  StatusWatch(HWND status, const char* text) : status_(status) {
    watched_ = text;
    seen_ = false;
    original_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(status, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Watch)));
  }
  ~StatusWatch() {
    if (IsWindow(status_))
      SetWindowLongPtrA(status_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
  }
  bool Seen() const { return seen_; }

private:
  static LRESULT CALLBACK Watch(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_SETTEXT && l && watched_ == reinterpret_cast<const char*>(l))
      seen_ = true;
    return CallWindowProcA(original_, window, message, w, l);
  }
  HWND status_;
  static inline std::string watched_;
  static inline std::atomic<bool> seen_{false};
  static inline WNDPROC original_ = nullptr;
};

TEST_F(Panel, AStopEndsARunningOptimise) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  Show();
  Click(IDC_RUN_HARDWARE); // Optimise runs only with the hardware stopped
  ASSERT_EQ(Text(IDC_RUN_HARDWARE), "Run Hardware");
  StatusWatch optimising(Item(IDC_STATUS), "Optimising position..  .");
  PostMessageA(panel, WM_COMMAND, MAKEWPARAM(IDC_OPTIMISE, BN_CLICKED),
               reinterpret_cast<LPARAM>(Item(IDC_OPTIMISE)));
  // Its sweeps take a minute and more: the stop comes while they run.
  ASSERT_TRUE(wine::WaitFor([&] { return optimising.Seen(); }, 30000)) << Text(IDC_STATUS);
  Sleep(200);
  EXPECT_LT(TimedStop(nullptr), 3000u)
      << "a close poll after the current solve, on a loaded machine";
  EXPECT_FALSE(IsWindow(panel));
}

TEST_F(Panel, IconsAndTheConverterControl) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  HICON big = reinterpret_cast<HICON>(SendMessageA(panel, WM_GETICON, ICON_BIG, 0));
  EXPECT_NE(big, nullptr);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(panel, WM_QUERYDRAGICON, 0, 0)), big);

  Click(IDC_CONVERTER);
  EXPECT_EQ(Text(IDC_CONVERTER), "Connect to Movara");
  EXPECT_EQ(Text(IDC_STATUS), "Movara Successfully Unlinked");
  Click(IDC_CONVERTER);
  EXPECT_EQ(Text(IDC_CONVERTER), "Disconnect Movara");
  // Linking walks the platform to its centre, which shows its own result.
  EXPECT_EQ(Text(IDC_STATUS), "Unstuck Complete!");
}

// ---- Layout ------------------------------------------------------------------

TEST_F(Panel, EveryControlOfTheLayout) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  // A dialog with a 3D look gives edits a sunken client edge in place of
  // their plain border.
  auto bordered = [](HWND item) {
    return (GetWindowLongA(item, GWL_STYLE) & WS_BORDER) ||
           (GetWindowLongA(item, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  };
  const struct {
    int id;
    const char* className;
    DWORD style; // bits that must be set
    const char* caption;
  } controls[] = {
      {IDC_YAW, TRACKBAR_CLASSA, TBS_TOP | WS_TABSTOP, ""},
      {IDC_HEAVE, TRACKBAR_CLASSA, TBS_TOP | WS_TABSTOP, ""},
      {IDC_YAW_LIMIT, TRACKBAR_CLASSA, TBS_BOTH | WS_TABSTOP, ""},
      {IDC_SWAY_LIMIT, TRACKBAR_CLASSA, TBS_BOTH | WS_TABSTOP, ""},
      {IDC_BASE_SIZE, TRACKBAR_CLASSA, TBS_BOTH | TBS_NOTICKS | WS_TABSTOP, ""},
      {IDC_COG_Z, TRACKBAR_CLASSA, TBS_BOTH | TBS_NOTICKS | WS_TABSTOP, ""},
      {IDC_SERVO_LIMIT, TRACKBAR_CLASSA, TBS_BOTH | TBS_NOTICKS | WS_TABSTOP, ""},
      {IDC_STATUS, "Edit", ES_AUTOHSCROLL | WS_TABSTOP, nullptr},
      {IDC_SERVO1, "Edit", ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP, nullptr},
      {IDC_LEG_LENGTH, "Edit", ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP, nullptr},
      {IDC_INVERT, "Button", BS_AUTOCHECKBOX | WS_TABSTOP, "Invert servo values"},
      {IDC_LOWER, "Button", BS_AUTORADIOBUTTON, "lower"},
      {IDC_UPPER, "Button", BS_AUTORADIOBUTTON, "upper"},
      {IDC_PRESET_30, "Button", WS_TABSTOP, "30 Deg."},
      {IDC_PRESET_0, "Button", WS_TABSTOP, "0 Deg."},
      {IDC_FLIP_CUBES, "Button", WS_TABSTOP, "Flip The Cubes"},
      {IDC_SHOW, "Button", WS_TABSTOP, "Show"},
      {IDC_SIMULATION, "Button", WS_TABSTOP, "3D Simulation"},
      {IDC_RESET_POSITION, "Button", WS_TABSTOP, "Reset Position"},
      {IDC_UNSTUCK, "Button", WS_TABSTOP, "Unstuck"},
      {IDC_OPTIMISE, "Button", WS_TABSTOP, "Optimise"},
      {IDC_TEST_PROGRAM, "Button", WS_TABSTOP, "Test Program"},
      {IDC_SAVE_INI, "Button", WS_TABSTOP, "Save INI"},
      {IDC_READ_INI, "Button", WS_TABSTOP, "Read INI"},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.id);
    HWND item = Item(c.id);
    ASSERT_NE(item, nullptr);
    char name[64] = {};
    GetClassNameA(item, name, sizeof name);
    EXPECT_STRCASEEQ(name, c.className);
    const DWORD style = static_cast<DWORD>(GetWindowLongA(item, GWL_STYLE));
    EXPECT_EQ(style & c.style, c.style);
    EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
    if (c.caption) {
      EXPECT_EQ(Text(c.id), c.caption);
    }
    if (std::strcmp(c.className, "Edit") == 0) {
      EXPECT_TRUE(bordered(item));
    }
  }
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(Item(IDC_STATUS), GWL_STYLE)) & ES_READONLY, 0u);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(Item(IDC_LOWER), GWL_STYLE)) & WS_TABSTOP, 0u);
  const DWORD style = static_cast<DWORD>(GetWindowLongA(panel, GWL_STYLE));
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU),
            static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU));
  EXPECT_TRUE(GetWindowLongA(panel, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  // Every servo, leg and design point edit exists.
  for (int id = IDC_SERVO1; id <= IDC_LEG1 + 5; ++id)
    EXPECT_NE(Item(id), nullptr) << id;
}

struct SliderState {
  int id;
  LRESULT minimum, maximum, position;
};

void ExpectSliders(HWND panel, const std::vector<SliderState>& expected) {
  for (const SliderState& s : expected) {
    HWND item = GetDlgItem(panel, s.id);
    EXPECT_EQ(SendMessageA(item, TBM_GETRANGEMIN, 0, 0), s.minimum) << s.id;
    EXPECT_EQ(SendMessageA(item, TBM_GETRANGEMAX, 0, 0), s.maximum) << s.id;
    EXPECT_EQ(SendMessageA(item, TBM_GETPOS, 0, 0), s.position) << s.id;
  }
}

TEST_F(Panel, SliderRangesAndThumbsWithTheDefaults) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  ExpectSliders(panel, {{IDC_YAW, -30, 30, 0},
                        {IDC_SWAY, -25, 25, 0},
                        {IDC_HEAVE, -15, 15, 0},
                        {IDC_YAW_LIMIT, 0, 60, 30},
                        {IDC_SURGE_LIMIT, 0, 60, 25},
                        {IDC_HEAVE_LIMIT, 0, 60, 15},
                        {IDC_BASE_SIZE, 50, 200, 90},
                        {IDC_PLATFORM_SIZE, 35, 200, 78},
                        {IDC_HEIGHT, 20, 150, 50},
                        {IDC_ARM, 5, 40, 16},
                        {IDC_COG_X, -1000, 1000, 0},
                        {IDC_COG_Y, -1000, 1000, -80},
                        {IDC_COG_Z, -1000, 1000, 200},
                        {IDC_MAX_DISPLACEMENT, 0, 150, 80},
                        {IDC_CROSSING, 0, 40, 6},
                        {IDC_KNEE_LIMIT, 20, 90, 80},
                        {IDC_SERVO_LIMIT, -160, 160, 90}});
  EXPECT_EQ(SendMessageA(Item(IDC_INVERT), BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(Panel, OutOfRangeSettingsSitAtTheNearerEnd) {
  PlatformSettings s;
  s.SW_Simulation = 1;
  s.Knee_Cap_limit = 150;
  s.Servo_Rotate_Limit = 200;
  s.Platform_Ratio = 0.58;
  s.inputLimits[kYawLimit] = 0;
  s.Invert_Servo_Values = 1;
  ASSERT_NO_FATAL_FAILURE(Start(s));
  ExpectSliders(panel, {{IDC_KNEE_LIMIT, 20, 90, 90},
                        {IDC_SERVO_LIMIT, -160, 160, 160},
                        {IDC_PLATFORM_SIZE, 35, 200, 57},
                        {IDC_YAW, 0, 0, 0}});
  EXPECT_EQ(Text(IDC_RUN_HARDWARE), "Stop Hardware");
  EXPECT_EQ(SendMessageA(Item(IDC_INVERT), BM_GETCHECK, 0, 0), BST_CHECKED);
}

// ---- Handlers ----------------------------------------------------------------

TEST_F(Panel, ManualSliderSolvesAndRestoresOnRefusal) {
  PlatformSettings s;
  s.SW_Simulation = 1;
  s.inputLimits[kHeaveLimit] = 40;
  ASSERT_NO_FATAL_FAILURE(Start(s));
  Show();
  Click(IDC_CONVERTER); // unlinked: the host's axes leave the pose alone
  EXPECT_TRUE(SlideUntil(IDC_PITCH, 10, IDC_SERVO1, "40.16\xB0")) << "slot 2 at pitch 10";
  EXPECT_EQ(Text(IDC_PITCH_EDIT), "10.0\xB0");
  Slide(IDC_PITCH, 0);
  Slide(IDC_HEAVE, 30); // out of reach
  EXPECT_EQ(Text(IDC_HEAVE_EDIT), "0.0") << "the edit keeps its text";
  EXPECT_EQ(Text(IDC_SERVO1), "22.67\xB0") << "the platform stays at the last pose";
}

TEST_F(Panel, IntensitySliderReRangesItsManualSlider) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  Show();
  Click(IDC_CONVERTER);
  Slide(IDC_YAW, 25);
  Slide(IDC_YAW_LIMIT, 10);
  EXPECT_EQ(Text(IDC_YAW_LIMIT_EDIT), "10\xB0");
  EXPECT_EQ(SendMessageA(Item(IDC_YAW), TBM_GETRANGEMAX, 0, 0), 10);
  EXPECT_EQ(SendMessageA(Item(IDC_YAW), TBM_GETRANGEMIN, 0, 0), -10);
  EXPECT_EQ(Pos(IDC_YAW), 10);
  Paint(IDC_YAW);
  EXPECT_EQ(Text(IDC_YAW_EDIT), "10.0\xB0");
  // The sway intensity sets the sway slider's range.
  Slide(IDC_SWAY_LIMIT, 7);
  EXPECT_EQ(SendMessageA(Item(IDC_SWAY), TBM_GETRANGEMAX, 0, 0), 7);
  EXPECT_EQ(Text(IDC_SWAY_LIMIT_EDIT), "7");
}

TEST_F(Panel, HardwareGuardAndTheCaptionRule) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  Show();
  Slide(IDC_BASE_SIZE, 120);
  EXPECT_TRUE(StatusAfterPaint(IDC_BASE_SIZE, "Not While Hardware Running!"));
  EXPECT_EQ(Text(IDC_BASE_SIZE_EDIT), "0.90");
  Click(IDC_RUN_HARDWARE);
  EXPECT_EQ(Text(IDC_RUN_HARDWARE), "Run Hardware");
  Paint(IDC_BASE_SIZE);
  EXPECT_EQ(Text(IDC_BASE_SIZE_EDIT), "1.20");
  const struct {
    int id;
    int position;
    const char* caption;
  } edges[] = {{IDC_MAX_DISPLACEMENT, 100, "Run Hardware"},
               {IDC_MAX_DISPLACEMENT, 101, "Ruin Hardware"},
               {IDC_MAX_DISPLACEMENT, 80, "Run Hardware"},
               {IDC_CROSSING, 4, "Ruin Hardware"},
               {IDC_CROSSING, 5, "Run Hardware"}};
  for (const auto& edge : edges) {
    Slide(edge.id, edge.position);
    EXPECT_EQ(Text(IDC_RUN_HARDWARE), edge.caption) << edge.id << " at " << edge.position;
  }
  EXPECT_EQ(Text(IDC_CROSSING_EDIT), "5");
}

TEST_F(Panel, DesignSliderRefusalAsksForAReset) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  Show();
  Click(IDC_RUN_HARDWARE);
  Click(IDC_CONVERTER); // unlinked: the pose stays as the sliders set it
  ASSERT_TRUE(SlideUntil(IDC_HEAVE, 15, IDC_SERVO1, "75.86\xB0"));
  Slide(IDC_ARM, 5); // too short an arm to lift the platform that high
  EXPECT_EQ(Text(IDC_ARM_EDIT), "5");
  EXPECT_TRUE(StatusAfterPaint(IDC_ARM, "Reset Platform Position!"));
}

TEST_F(Panel, ShowCyclesThroughTheDesignPoints) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  Show();
  EXPECT_EQ(Text(IDC_POINT_INDEX), "");
  Click(IDC_SHOW);
  EXPECT_EQ(Text(IDC_POINT_INDEX), "0");
  EXPECT_EQ(Text(IDC_PF_X), "-31.65"); // -40.58 x 0.78
  EXPECT_EQ(Text(IDC_PB_Z), "-50.00");
  EXPECT_EQ(Text(IDC_LEG_LENGTH), "60.80");
  for (int i = 1; i <= 5; ++i)
    Click(IDC_SHOW);
  EXPECT_EQ(Text(IDC_POINT_INDEX), "5");
  Click(IDC_SHOW);
  EXPECT_EQ(Text(IDC_POINT_INDEX), "");
  EXPECT_EQ(Text(IDC_PF_X), "");
}

TEST_F(Panel, ReadIniRefreshesTheSlidersButNotTheCheckBox) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  PlatformSettings changed;
  changed.SW_Simulation = 1;
  changed.Base_Ratio = 1.5;
  changed.Crossing_Sensitivity = 12;
  changed.Invert_Servo_Values = 1;
  WriteSettingsFile(changed);
  Click(IDC_READ_INI);
  EXPECT_EQ(Pos(IDC_BASE_SIZE), 150);
  EXPECT_EQ(Pos(IDC_CROSSING), 12);
  EXPECT_EQ(SendMessageA(Item(IDC_INVERT), BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

// A file of a user who neither calibrates per servo nor records sessions:
// "Save INI" and the unload write it back byte for byte, without a servo key
// or a "Session_Log" key of their own.
TEST_F(Panel, AFileWithoutServoKeysOrSessionLogStaysTheSameThroughSaveIniAndUnload) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  const std::string before = wine::ReadWholeFile(SettingsPath());
  ASSERT_NE(before.find("[Servo_Calibration]"), std::string::npos) << before;
  ASSERT_EQ(before.find("Servo1_"), std::string::npos) << before;
  ASSERT_EQ(before.find("Session_Log"), std::string::npos) << before;
  Show();
  Click(IDC_SAVE_INI);
  SendMessageA(panel, WM_NULL, 0, 0);
  EXPECT_EQ(wine::ReadWholeFile(SettingsPath()), before) << "after Save INI";
  Stop();
  EXPECT_EQ(wine::ReadWholeFile(SettingsPath()), before) << "after the unload";
}

// "Motion limits..." in the system menu: Apply puts typed limits into
// effect without writing, a text that is no limit is named, Cancel puts
// back the opening values, Save writes the keys that are on (or present).
TEST_F(Panel, MotionLimitsDialogAppliesSavesAndCancels) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  Show();
  HMENU menu = GetSystemMenu(panel, FALSE);
  bool found = false;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char text[64] = {};
    GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
    if (std::strcmp(text, "Motion limits...") == 0) {
      found = true;
      EXPECT_EQ(GetMenuItemID(menu, i), static_cast<UINT>(IDM_MOTION_LIMITS));
    }
  }
  EXPECT_TRUE(found) << "the system menu holds \"Motion limits...\"";
  const std::string before = wine::ReadWholeFile(SettingsPath());
  auto open = [&] {
    PostMessageA(panel, WM_SYSCOMMAND, IDM_MOTION_LIMITS, 0);
    HWND dialog = WaitForWindow("Motion limits");
    if (dialog)
      wine::CatchUpWithDisplay(dialog);
    return dialog;
  };
  auto click = [](HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); };
  auto closed = [](HWND dialog) { return wine::WaitFor([&] { return !IsWindow(dialog); }, 30000); };

  HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(wine::ItemText(dialog, IDC_ML_SPEED), "0");
  EXPECT_EQ(wine::ItemText(dialog, IDC_ML_STATE),
            "In effect: no limit; every accepted pose goes to the servos in one frame.");
  SetDlgItemTextA(dialog, IDC_ML_SPEED, "fast");
  click(dialog, IDC_ML_APPLY);
  EXPECT_EQ(wine::ItemText(dialog, IDC_ML_STATE), "The speed limit is not a number of 0 or more.");
  SetDlgItemTextA(dialog, IDC_ML_SPEED, "300");
  SetDlgItemTextA(dialog, IDC_ML_ACCEL, "3000");
  click(dialog, IDC_ML_APPLY);
  EXPECT_EQ(wine::ItemText(dialog, IDC_ML_STATE),
            "In effect: speed 300 deg/s, acceleration 3000 deg/s per second.");
  EXPECT_EQ(wine::ReadWholeFile(SettingsPath()), before) << "Apply writes nothing";
  click(dialog, IDCANCEL);
  ASSERT_TRUE(closed(dialog));

  dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(wine::ItemText(dialog, IDC_ML_SPEED), "0") << "Cancel put the opening value back";
  SetDlgItemTextA(dialog, IDC_ML_SPEED, "300");
  click(dialog, IDC_ML_SAVE);
  ASSERT_TRUE(closed(dialog));
  const std::string saved = wine::ReadWholeFile(SettingsPath());
  EXPECT_NE(saved.find("Servo_Speed_Limit=300.000000\r\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Servo_Accel_Limit"), std::string::npos) << "off and not in the file";

  dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(wine::ItemText(dialog, IDC_ML_SPEED), "300");
  click(dialog, IDCANCEL);
  ASSERT_TRUE(closed(dialog));
}

// How far a control's caption reaches beyond the control, in pixels, in the
// control's own font: a static text wrapped at its width as the static
// draws it, a button's face less its border, a check box's or radio
// button's beside its box, a group's title within its frame. Nothing for a
// control without text or of another kind.
struct CaptionOverflow {
  std::string text;
  int across = 0;            // beyond the right edge
  int down = 0;              // below the bottom edge (static texts)
  int width = 0, height = 0; // the text's own size
};
CaptionOverflow MeasureCaption(HWND control) {
  CaptionOverflow o;
  char kind[32] = {};
  GetClassNameA(control, kind, sizeof kind);
  wchar_t text[256] = {};
  GetWindowTextW(control, text, 256);
  char narrow[256] = {};
  GetWindowTextA(control, narrow, sizeof narrow);
  o.text = narrow;
  const LONG style = GetWindowLongA(control, GWL_STYLE);
  const bool isStatic = _stricmp(kind, "Static") == 0 && (style & SS_TYPEMASK) <= SS_RIGHT;
  const bool isButton = _stricmp(kind, "Button") == 0;
  if (!text[0] || (!isStatic && !isButton))
    return o;
  RECT client = {};
  GetClientRect(control, &client);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  RECT r = {0, 0, client.right, 0};
  if (isStatic) {
    DrawTextW(dc, text, -1, &r,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | (style & SS_NOPREFIX ? DT_NOPREFIX : 0));
    o.across = r.right - client.right;
    o.down = r.bottom - client.bottom;
    RECT line = {0, 0, 0, 0};
    DrawTextW(dc, text, -1, &line, DT_CALCRECT | DT_SINGLELINE);
    o.width = line.right;
    o.height = line.bottom;
  } else {
    DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE);
    o.width = r.right;
    o.height = r.bottom;
    const LONG type = style & BS_TYPEMASK;
    int room = client.right - 6; // a push button's border and focus frame
    if (type == BS_GROUPBOX)
      room = client.right - 16; // the frame's corners and the title's margins
    else if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON)
      // The box (13 pixels at 96 dpi, whatever the menu's check mark), the gap
      // and the focus frame around the text.
      room = client.right - std::max(GetSystemMetrics(SM_CXMENUCHECK), 13) - 6;
    o.across = r.right - room;
  }
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return o;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

// Every caption of the panel shows whole in Wine's default font: the
// labels, buttons and group titles, the board line with the longest port
// name a board gets ("... on COM12", "detected on COM12"), and both of the
// converter button's captions.
TEST_F(Panel, EveryCaptionShowsWhole) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  Show();
  SetWindowTextA(Item(IDC_FIRMWARE), "ZR6600CTRLFW2.1.0 on COM12");
  SetWindowTextA(Item(IDC_DETECTED), "detected on COM12");
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<HWND> controls;
    EnumChildWindows(panel, CollectChild, reinterpret_cast<LPARAM>(&controls));
    ASSERT_GT(controls.size(), 100u);
    for (HWND control : controls) {
      const CaptionOverflow o = MeasureCaption(control);
      RECT box = {};
      GetClientRect(control, &box);
      const std::string sizes = " (text " + std::to_string(o.width) + " x " +
                                std::to_string(o.height) + " px on one line, box " +
                                std::to_string(box.right) + " x " + std::to_string(box.bottom) +
                                " px)";
      EXPECT_LE(o.across, 0) << "\"" << o.text << "\" (control " << GetDlgCtrlID(control)
                             << ") runs " << o.across << " px beyond its right edge" << sizes;
      EXPECT_LE(o.down, 0) << "\"" << o.text << "\" (control " << GetDlgCtrlID(control) << ") runs "
                           << o.down << " px below its box" << sizes;
    }
    // The converter button's other caption.
    Click(IDC_CONVERTER);
    SendMessageA(panel, WM_NULL, 0, 0);
  }
  EXPECT_EQ(Text(IDC_CONVERTER), "Disconnect Movara");
}

// Closing "Motion limits..." by Save, Cancel, Escape or the close box leaves
// the panel as it was: in view, enabled and able to open the dialog again.
// Its advice on the speed limit gives one figure and the reason.
TEST_F(Panel, MotionLimitsDialogLeavesThePanelInViewAndAdvisesOnce) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  Show();
  ASSERT_TRUE(Visible());
  const struct {
    const char* how;
    void (*close)(HWND dialog);
  } closes[] = {
      {"Save", [](HWND d) { SendMessageA(GetDlgItem(d, IDC_ML_SAVE), BM_CLICK, 0, 0); }},
      {"Cancel", [](HWND d) { SendMessageA(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0); }},
      {"Escape",
       [](HWND d) {
         SetFocus(GetDlgItem(d, IDC_ML_SPEED));
         PostMessageA(GetDlgItem(d, IDC_ML_SPEED), WM_KEYDOWN, VK_ESCAPE, 0);
       }},
      {"the close box", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const auto& c : closes) {
    SCOPED_TRACE(c.how);
    PostMessageA(panel, WM_SYSCOMMAND, IDM_MOTION_LIMITS, 0);
    HWND dialog = WaitForWindow("Motion limits");
    ASSERT_NE(dialog, nullptr);
    wine::CatchUpWithDisplay(dialog);
    EXPECT_TRUE(Visible()) << "the panel stays in view behind the dialog";
    const std::string advice = wine::ItemText(dialog, IDC_ML_ADVICE);
    EXPECT_NE(advice.find("about two thirds of the data sheet's speed"), std::string::npos)
        << advice;
    EXPECT_NE(advice.find("slower than on the bench"), std::string::npos) << advice;
    EXPECT_EQ(advice.find("a little less"), std::string::npos) << advice;
    c.close(dialog);
    ASSERT_TRUE(wine::WaitFor([&] { return !IsWindow(dialog); }, 30000));
    SendMessageA(panel, WM_NULL, 0, 0);
    EXPECT_TRUE(Visible());
    EXPECT_TRUE(IsWindowEnabled(panel));
  }
  Stop();
}

// "Save" on a settings file that cannot be written keeps the dialog open
// with "Settings not saved: ", the file and the system's reason, applies
// nothing and leaves the file as it was; once the file is free, Save
// writes and closes.
TEST_F(Panel, MotionLimitsSaveOnAFileThatCannotBeWrittenStaysOpen) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  const std::string before = wine::ReadWholeFile(SettingsPath());
  Show();
  HANDLE held = HoldFile();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  PostMessageA(panel, WM_SYSCOMMAND, IDM_MOTION_LIMITS, 0);
  HWND dialog = WaitForWindow("Motion limits");
  ASSERT_NE(dialog, nullptr);
  wine::CatchUpWithDisplay(dialog);
  SetDlgItemTextA(dialog, IDC_ML_SPEED, "300");
  SendMessageA(GetDlgItem(dialog, IDC_ML_SAVE), BM_CLICK, 0, 0);
  const std::string said = "Settings not saved: " + SettingsPath() + ": ";
  const std::string state = wine::ItemText(dialog, IDC_ML_STATE);
  EXPECT_EQ(state.substr(0, said.size()), said) << state;
  EXPECT_GT(state.size(), said.size()) << "the system's reason follows";
  EXPECT_TRUE(IsWindow(dialog)) << "the dialog stays open";
  CloseHandle(held);
  EXPECT_EQ(wine::ReadWholeFile(SettingsPath()), before);

  SendMessageA(GetDlgItem(dialog, IDC_ML_SAVE), BM_CLICK, 0, 0);
  ASSERT_TRUE(wine::WaitFor([&] { return !IsWindow(dialog); }, 30000));
  const std::string saved = wine::ReadWholeFile(SettingsPath());
  EXPECT_NE(saved.find("Servo_Speed_Limit=300.000000\r\n"), std::string::npos) << saved;
  Stop();
}

// A write that fails is said, never taken for success: "Save INI" on a file
// that cannot be written leaves it as it was and the status line names it
// and the system's reason; the unload's write fails as quietly as the host
// needs. (Another program holding the file open stands for a read-only one:
// the tests run as an administrator, whom a read-only mark does not stop.)
TEST_F(Panel, SaveIniOnAFileThatCannotBeWrittenSaysSettingsNotSaved) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  const std::string before = wine::ReadWholeFile(SettingsPath());
  HANDLE held = HoldFile();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Show();
  Click(IDC_RUN_HARDWARE);
  Slide(IDC_MAX_DISPLACEMENT, 42);
  Click(IDC_SAVE_INI);
  const std::string said = "Settings not saved: " + SettingsPath() + ": ";
  EXPECT_EQ(Text(IDC_STATUS).substr(0, said.size()), said) << Text(IDC_STATUS);
  EXPECT_GT(Text(IDC_STATUS).size(), said.size()) << "the system's reason follows";
  Stop();
  CloseHandle(held);
  EXPECT_EQ(wine::ReadWholeFile(SettingsPath()), before);
}

// A damaged file (NUL bytes, line breaks of LF alone, blanks, a last line
// without a break): "Save INI" and the unload rewrite only the plug-in's own
// lines; every other line keeps its bytes.
TEST_F(Panel, TheRewriteKeepsEveryUserLineOfADamagedFile) {
  ASSERT_NO_FATAL_FAILURE(StartFromText(testing::DamagedFileText()));
  EXPECT_EQ(Text(IDC_FIRMWARE), "Software") << "its SW_Simulation=1 was read";
  Show();
  Click(IDC_SAVE_INI);
  SendMessageA(panel, WM_NULL, 0, 0);
  testing::ExpectDamagedFileKept(wine::ReadWholeFile(SettingsPath()));
  Stop();
  const std::string after = wine::ReadWholeFile(SettingsPath());
  testing::ExpectDamagedFileKept(after);
  EXPECT_EQ(after.find("[TAVO_design]\r\nBase_Ratio=1.100000\r\n"), 0u);
}

// A session record that cannot be written says so, and the message stays
// on the status line while the mixing cycle's solves go on (the solves' own
// texts no longer replace it at the next tick).
TEST_F(Panel, ARecordThatStoppedStaysOnTheStatusLine) {
  const std::string sessions = wine::ProgramDirectory() + "Interfaceplugins\\sessions";
  ASSERT_TRUE(wine::WriteWholeFile(sessions, "not a folder"));
  PlatformSettings s;
  s.SW_Simulation = 1;
  s.Session_Log = 1;
  ASSERT_NO_FATAL_FAILURE(Start(s));
  const std::string said = "Session record stopped: cannot write ";
  EXPECT_TRUE(wine::WaitFor([&] { return Text(IDC_STATUS).rfind(said, 0) == 0; }, 10000))
      << Text(IDC_STATUS);
  for (const uint32_t heave : {0x40000000u, 0xC0000000u, 0x80000000u}) {
    const std::string shown = Text(IDC_SERVO1);
    e.SetOutput(5, heave);
    EXPECT_TRUE(wine::WaitFor([&] { return Text(IDC_SERVO1) != shown; }, 10000));
    EXPECT_EQ(Text(IDC_STATUS).rfind(said, 0), 0u) << Text(IDC_STATUS);
  }
  Stop();
  DeleteFileA(sessions.c_str());
}

// A record's disk or share that stalls holds back neither the mixing
// cycle (the writer creates the record) nor the unload: the writer outlives
// the stop's wait, holds the library through the host's unload, and ends
// the record once its disk answers; then the library goes.
TEST_F(Panel, AStalledRecordWriterOutlivesTheStopAndTheUnload) {
  const std::string sessions = wine::ProgramDirectory() + "Interfaceplugins\\sessions";
  wine::RemoveTree(sessions + "\\");
  const std::string name = tavo::kWriterHoldPrefix + std::to_string(GetCurrentProcessId());
  // Set and closed however the test ends, so that no later record waits.
  const std::unique_ptr<void, void (*)(HANDLE)> hold(
      CreateEventA(nullptr, TRUE, FALSE, name.c_str()), [](HANDLE h) {
        SetEvent(h);
        CloseHandle(h);
      });
  ASSERT_NE(hold, nullptr);
  PlatformSettings s;
  s.SW_Simulation = 1;
  s.Session_Log = 1;
  ASSERT_NO_FATAL_FAILURE(Start(s));
  for (const uint32_t heave : {0x40000000u, 0xC0000000u}) {
    const std::string shown = Text(IDC_SERVO1);
    e.SetOutput(5, heave);
    EXPECT_TRUE(wine::WaitFor([&] { return Text(IDC_SERVO1) != shown; }, 10000))
        << "the cycle waited for the record's disk";
  }
  StopAndLetGo(); // the stop gives up on the writer after its wait
  EXPECT_NE(GetModuleHandleA("InterfacePlug.dll"), nullptr) << "the writer holds the library";
  SetEvent(hold.get());
  EXPECT_TRUE(wine::WaitFor([] { return GetModuleHandleA("InterfacePlug.dll") == nullptr; }, 10000))
      << "the library outlived its writer";
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((sessions + "\\*.csv").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE) << "no record";
  FindClose(find);
  const std::string text = wine::ReadWholeFile(sessions + "\\" + found.cFileName);
  EXPECT_EQ(text.rfind("# TAVO session record", 0), 0u) << text;
  EXPECT_NE(text.find("# end of session"), std::string::npos) << text;
  wine::RemoveTree(sessions + "\\");
}

TEST_F(Panel, TestProgramWithoutHardwareShowsItsMessageBox) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  Show();
  Click(IDC_RUN_HARDWARE); // stop
  PostMessageA(panel, WM_COMMAND, MAKEWPARAM(IDC_TEST_PROGRAM, BN_CLICKED),
               reinterpret_cast<LPARAM>(Item(IDC_TEST_PROGRAM)));
  HWND box = WaitForWindow("Hardware error");
  ASSERT_NE(box, nullptr);
  // The box disables the panel, which hides as on a close.
  EXPECT_TRUE(WaitVisible(false));
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(wine::WaitFor([&] { return !IsWindow(box); }, 30000));
}

TEST_F(Panel, UnsavedChangesAreWrittenAtUnload) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  Show();
  Click(IDC_RUN_HARDWARE);
  Slide(IDC_MAX_DISPLACEMENT, 42);
  Click(IDC_FLIP_CUBES);
  Click(IDC_LOWER);
  Stop();
  const PlatformSettings s = ReadSettingsFile();
  EXPECT_EQ(s.Max_displacement, 42.0);
  EXPECT_TRUE(s.UseInverseCubePosition);
  EXPECT_FALSE(s.UseUpperServoLimit);
}

// Showing the panel is no move of its sliders: values between two thumb
// steps stay as the file gave them (the unload writes them back unchanged),
// and with the hardware running no slider speaks its guard.
TEST_F(Panel, ShowingThePanelKeepsValuesBetweenThumbSteps) {
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "hardware running" : "hardware stopped");
    PlatformSettings s;
    s.SW_Simulation = 1;
    s.Base_Ratio = 0.905;
    s.Platform_Height = 50.37f;
    s.Max_displacement = 80.5;
    s.Crossing_Sensitivity = 6.25;
    s.centerOfGravity[2] = 20.37;
    s.Knee_Cap_limit = 150;
    ASSERT_NO_FATAL_FAILURE(Start(s));
    if (!running) // the hidden panel has not painted yet
      SendMessageA(panel, WM_COMMAND, MAKEWPARAM(IDC_RUN_HARDWARE, BN_CLICKED),
                   reinterpret_cast<LPARAM>(Item(IDC_RUN_HARDWARE)));
    ASSERT_EQ(Text(IDC_RUN_HARDWARE), running ? "Stop Hardware" : "Run Hardware");
    StatusWatch guard(Item(IDC_STATUS), "Not While Hardware Running!");
    Show();
    for (const int id :
         {IDC_BASE_SIZE, IDC_HEIGHT, IDC_MAX_DISPLACEMENT, IDC_CROSSING, IDC_COG_Z, IDC_KNEE_LIMIT})
      Paint(id);
    EXPECT_EQ(Pos(IDC_BASE_SIZE), 90);
    EXPECT_EQ(Text(IDC_HEIGHT_EDIT), "50");
    EXPECT_EQ(Text(IDC_COG_Z_EDIT), "20.4z") << "the edit shows the value";
    EXPECT_FALSE(guard.Seen());
    Stop();
    const PlatformSettings after = ReadSettingsFile();
    EXPECT_EQ(after.Base_Ratio, 0.905);
    EXPECT_EQ(after.Platform_Height, 50.37f);
    EXPECT_EQ(after.Max_displacement, 80.5);
    EXPECT_EQ(after.Crossing_Sensitivity, 6.25);
    EXPECT_EQ(after.centerOfGravity[2], 20.37);
    EXPECT_EQ(after.Knee_Cap_limit, 150);
  }
}

// ---- The live cycle against the simulated board ------------------------------

TEST_F(Panel, EveryServoAndLegDisplayShowsTheSolvedPose) {
  ASSERT_NO_FATAL_FAILURE(StartSimulation());
  ASSERT_NE(panel, nullptr);
  Show();
  // An asymmetric pose at the built-in intensities (yaw 30, pitch 25, roll
  // 25, sway by Surge_Limit 25, surge by Sway_Limit 25, heave 15).
  const uint32_t axes[6] = {0xA0000000u, 0x70000000u, 0x88000000u,
                            0x90000000u, 0x78000000u, 0x84000000u};
  const double full = 2147483646.0;
  PlatformPose pose;
  pose[kYaw] = -30.0 * 536870912 / full;
  pose[kPitch] = 25.0 * 268435456 / full;
  pose[kRoll] = -25.0 * 134217728 / full;
  pose[kSway] = -25.0 * 268435456 / full;
  pose[kSurge] = 25.0 * 134217728 / full;
  pose[kHeave] = -15.0 * 67108864 / full;
  PlatformSettings settings;
  settings.SW_Simulation = 1;
  Platform solved;
  ASSERT_TRUE(SolveFromScratch(settings, pose, solved));

  // The edits carry Servo1 ... Servo6, that is slots 2, 3, 4, 5, 0, 1.
  const int slotOfEdit[6] = {2, 3, 4, 5, 0, 1};
  struct Shown {
    int id;
    std::string text;
  };
  std::vector<Shown> expected;
  for (int k = 0; k < 6; ++k) {
    char servo[32], knee[32];
    std::snprintf(servo, sizeof servo, "%.2f\xB0",
                  solved.solution.servoAngle[slotOfEdit[k]] * 180 / kPi);
    std::snprintf(knee, sizeof knee, "%.2f\xB0", KneeAngle(solved.solution, slotOfEdit[k]));
    expected.push_back({IDC_SERVO1 + k, servo});
    expected.push_back({IDC_LEG1 + k, knee});
  }
  // The six servo angles differ, so a display in the wrong slot shows.
  for (int k = 1; k < 6; ++k)
    ASSERT_NE(expected[0].text, expected[2 * k].text);

  for (uint32_t axis = 0; axis < 6; ++axis)
    e.SetVirtualOutput(axis, axes[axis]);
  e.ExecuteVirtual();
  auto allShown = [&] {
    for (const Shown& s : expected)
      if (Text(s.id) != s.text)
        return false;
    return true;
  };
  for (int i = 0; i < 500 && !allShown(); ++i)
    Sleep(20);
  for (const Shown& s : expected)
    EXPECT_EQ(Text(s.id), s.text) << s.id;
}

class LiveCycle : public Panel {
protected:
  void SetUp() override {
    wine::RemoveAllPorts();
    board_ = std::make_unique<wine::SimulatedBoard>(7);
    ASSERT_TRUE(board_->ready()) << board_->error;
  }
  void TearDown() override {
    Panel::TearDown();
    board_.reset();
  }
  size_t Frames() { return board_->Events("frame").size(); }
  std::string LastFrame() {
    const std::vector<std::string> frames = board_->Events("frame");
    return frames.empty() ? "" : wine::JsonField(frames.back(), "bytes");
  }
  // Waits until the board has had no new frame for quietMs.
  std::string SettledFrame(DWORD quietMs = 300) {
    size_t count = Frames();
    DWORD since = GetTickCount();
    for (int i = 0; i < 500; ++i) {
      Sleep(20);
      const size_t now = Frames();
      if (now != count) {
        count = now;
        since = GetTickCount();
      } else if (GetTickCount() - since > quietMs) {
        break;
      }
    }
    return LastFrame();
  }
  // The settled frame once more than count frames have come (a loaded
  // machine may take longer than the quiet time to send the first).
  std::string SettledFrameAfter(size_t count) {
    board_->WaitForEvents("frame", count + 1, 10000);
    return SettledFrame();
  }
  std::unique_ptr<wine::SimulatedBoard> board_;
};

// A settings file that is there but cannot be read at the start (a folder
// of its name, a file another program holds): the status line names it and
// why, the hardware is not started by itself, "Save INI" and the unload
// leave it as it was. The user may start the hardware knowingly.
class UnreadSettings : public LiveCycle {
protected:
  void ExpectNamedAndNotStarted() {
    const std::string said = "Settings not read: " + SettingsPath() + ": ";
    EXPECT_EQ(Text(IDC_STATUS).substr(0, said.size()), said) << Text(IDC_STATUS);
    EXPECT_GT(Text(IDC_STATUS).size(), said.size()) << "the reason follows";
    EXPECT_EQ(Text(IDC_RUN_HARDWARE), "Run Hardware");
    EXPECT_FALSE(board_->WaitForEvents("frame", 1, 1000)) << "frames went out";
  }
  void ExpectSaveIniRefused() {
    Click(IDC_SAVE_INI);
    const std::string said = "Settings not saved: " + SettingsPath() + ": ";
    EXPECT_EQ(Text(IDC_STATUS).substr(0, said.size()), said) << Text(IDC_STATUS);
  }
};

TEST_F(UnreadSettings, AFolderOfTheFilesName) {
  DeleteFileA(SettingsPath().c_str());
  ASSERT_TRUE(CreateDirectoryA(SettingsPath().c_str(), nullptr));
  ASSERT_NO_FATAL_FAILURE(Load());
  Show();
  ExpectNamedAndNotStarted();
  EXPECT_EQ(Text(IDC_STATUS), "Settings not read: " + SettingsPath() + ": a folder, not a file");
  ExpectSaveIniRefused();
  Stop();
  const DWORD attributes = GetFileAttributesA(SettingsPath().c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_TRUE(RemoveDirectoryA(SettingsPath().c_str())) << "something was written into it";
}

TEST_F(UnreadSettings, AFileHeldByAnotherProgram) {
  const std::string users = testing::Crlf({"; mine", "[TAVO_design]", "Base_Ratio=1.1"});
  ASSERT_TRUE(wine::WriteWholeFile(SettingsPath(), users));
  HANDLE held = HoldFile();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_NO_FATAL_FAILURE(Load());
  Show();
  ExpectNamedAndNotStarted();
  CloseHandle(held); // readable now, but not read: still not the plug-in's to write
  ExpectSaveIniRefused();
  Click(IDC_RUN_HARDWARE);
  EXPECT_EQ(Text(IDC_RUN_HARDWARE), "Stop Hardware");
  for (int i = 0; i < 200 && Frames() == 0; ++i) {
    e.SetOutput(5, i % 2 ? 0x98000000u : 0xA0000000u);
    Sleep(50);
  }
  EXPECT_GT(Frames(), 0u) << "the user's start sends frames: " << Text(IDC_STATUS);
  Stop();
  EXPECT_EQ(wine::ReadWholeFile(SettingsPath()), users);
  DeleteFileA(SettingsPath().c_str());
}

// What the kinematics compute for a pose of the given settings.
std::string ExpectedFrame(const PlatformSettings& settings, const double (&values)[6]) {
  PlatformPose pose;
  for (int i = 0; i < 6; ++i)
    pose[i] = values[i];
  Platform p;
  EXPECT_TRUE(SolveFromScratch(settings, pose, p));
  return FrameHex(BuildFrame(p).frame);
}

TEST_F(LiveCycle, HostAxesBecomeFramesByteForByte) {
  PlatformSettings s;
  s.inputLimits[kSurgeLimit] = 10; // scales the sway axis
  s.inputLimits[kSwayLimit] = 20;  // scales the surge axis
  ASSERT_NO_FATAL_FAILURE(Start(s));
  EXPECT_EQ(Text(IDC_FIRMWARE), "ZR6600CTRLFW2.1.0 on COM7");
  EXPECT_EQ(Text(IDC_DETECTED), "detected on COM7");

  // Each step moves at least one pose value by more than 0.01 from the
  // last solved pose; the last one moves pitch and roll by the same amount
  // in opposite directions, so the sum of the pose stays the same and the
  // board must still get the new frame. The six values are staged and
  // applied at once.
  const struct {
    uint32_t axes[6];
    double pose[6];
  } steps[] = {
      {{0x80000000u, 0x80000000u, 0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0x80000000u},
       {0, 0, 0, -10.0 * 2147483647 / 2147483646, 0, 0}},
      {{0x80000000u, 0x80000000u, 0x80000000u, 0xFFFFFFFFu, 0xC0000000u, 0x80000000u},
       {0, 0, 0, -10.0 * 2147483647 / 2147483646, -20.0 * 1073741824 / 2147483646, 0}},
      {{0xA0000000u, 0x60000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x90000000u},
       {-30.0 * 536870912 / 2147483646, 25.0 * 536870912 / 2147483646, 0, 0, 0,
        -15.0 * 268435456 / 2147483646}},
      {{0xA0000000u, 0x80000000u, 0x60000000u, 0x80000000u, 0x80000000u, 0x90000000u},
       {-30.0 * 536870912 / 2147483646, 0, 25.0 * 536870912 / 2147483646, 0, 0,
        -15.0 * 268435456 / 2147483646}},
  };
  std::string previous;
  for (const auto& step : steps) {
    const size_t before = Frames();
    for (uint32_t axis = 0; axis < 6; ++axis)
      e.SetVirtualOutput(axis, step.axes[axis]);
    e.ExecuteVirtual();
    const std::string expected = ExpectedFrame(s, step.pose);
    ASSERT_NE(expected, previous) << "each step solves to a frame of its own";
    EXPECT_EQ(SettledFrameAfter(before), expected);
    previous = expected;
  }

  // The feedback block follows the last frame.
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, kFeedbackBlockName);
  ASSERT_NE(mapping, nullptr);
  auto* block = static_cast<const volatile FeedbackBlock*>(
      MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(FeedbackBlock)));
  ASSERT_NE(block, nullptr) << GetLastError();
  const std::vector<std::string> frames = board_->Events("frame");
  ASSERT_FALSE(frames.empty());
  const std::string commands = wine::JsonField(frames.back(), "commands");
  std::string published = "[";
  for (int k = 0; k < 6; ++k)
    published += (k ? "," : "") + std::to_string(block->servo[k] + 16383);
  EXPECT_EQ(published + "]", commands);
  UnmapViewOfFile(const_cast<FeedbackBlock*>(block));
  CloseHandle(mapping);
  EXPECT_TRUE(board_->Events("garbage").empty());
}

TEST_F(LiveCycle, NoFrameWhileTheHardwareIsStopped) {
  PlatformSettings s;
  ASSERT_NO_FATAL_FAILURE(Start(s));
  e.SetOutput(5, 0x90000000u);
  SettledFrame();
  Click(IDC_RUN_HARDWARE);
  EXPECT_EQ(Text(IDC_RUN_HARDWARE), "Run Hardware");
  const size_t before = Frames();
  // The mixing cycle goes on solving: the servo display showing the new pose
  // is the sign that a tick ran with it, so a starved timer cannot pass
  // this for it. A frame of that tick would reach the board meanwhile.
  const std::string shown = Text(IDC_SERVO1);
  e.SetOutput(5, 0x70000000u);
  EXPECT_TRUE(wine::WaitFor([&] { return Text(IDC_SERVO1) != shown; }, 10000))
      << "no tick solved the new pose";
  EXPECT_FALSE(board_->WaitForEvents("frame", before + 1, 300));
  EXPECT_EQ(Frames(), before);
  Click(IDC_RUN_HARDWARE);
  EXPECT_EQ(Text(IDC_RUN_HARDWARE), "Stop Hardware");
  e.SetOutput(5, 0xA0000000u);
  SettledFrame();
  EXPECT_GT(Frames(), before) << Text(IDC_STATUS);
}

// The pose of six host axis values with the given settings.
PlatformPose PoseOfAxes(const PlatformSettings& s, const uint32_t (&host)[6]) {
  int32_t axes[6];
  for (int i = 0; i < 6; ++i)
    axes[i] = EncodeAxisValue(host[i]);
  return PoseForAxes(s.inputLimits, axes, kAxisFullScale);
}

std::string ExpectedFrame(const PlatformSettings& settings, const PlatformPose& pose) {
  double values[6];
  for (int i = 0; i < 6; ++i)
    values[i] = pose[i];
  return ExpectedFrame(settings, values);
}

// A stop and a restart without unloading, with the board attached: nothing
// reaches the board once EnableThread(0) has returned, and the restarted
// panel finds the board again and drives it.
TEST_F(LiveCycle, StopAndRestartWithTheBoardAttached) {
  PlatformSettings s;
  Start(s);
  e.SetOutput(5, 0x90000000u);
  SettledFrame();
  e.EnableThread(0);
  const size_t atStop = Frames();
  e.SetOutput(5, 0x70000000u);
  Sleep(400);
  EXPECT_EQ(Frames(), atStop) << "no frame after EnableThread(0) returned";
  EXPECT_EQ(e.IsConnected(), 1);

  e.EnableThread(1);
  HWND again = nullptr;
  for (int i = 0; i < 300 && !again; ++i) {
    again = FindWindowA(nullptr, kPanelCaption);
    Sleep(10);
  }
  ASSERT_NE(again, nullptr);
  SendMessageA(again, WM_NULL, 0, 0);
  EXPECT_EQ(e.IsConnected(), 1);
  const uint32_t axes[6] = {0x80000000u, 0x80000000u, 0x80000000u,
                            0x80000000u, 0x80000000u, 0xA0000000u};
  for (uint32_t axis = 0; axis < 6; ++axis)
    e.SetOutput(axis, axes[axis]);
  EXPECT_EQ(SettledFrameAfter(atStop), ExpectedFrame(s, PoseOfAxes(s, axes)));
  EXPECT_GT(Frames(), atStop) << "frames resume after the restart";
  EXPECT_TRUE(IsWindow(again));
  panel = again;
}

// A stop from one host thread while another starts: the start finds the
// board again first (its port was closed by the previous stop), which is
// time enough for the stop to come in the middle. The stop is never wiped
// out by the start: it returns, and no panel outlives both calls.
TEST_F(LiveCycle, AStopDuringAStartOnAnotherThreadIsKept) {
  ASSERT_NO_FATAL_FAILURE(Start(PlatformSettings()));
  for (const DWORD delayMs : {0u, 2u, 10u, 30u, 60u}) {
    SCOPED_TRACE(delayMs);
    e.EnableThread(0); // closes the port: the next start detects again
    std::atomic<bool> started{false};
    std::thread starter([&] {
      e.EnableThread(1);
      started = true;
    });
    Sleep(delayMs);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      e.EnableThread(0);
      stopped = true;
    });
    const bool returned = wine::WaitFor([&] { return stopped.load(); }, 5000);
    EXPECT_TRUE(returned) << "EnableThread(0) lost its request to the concurrent start";
    if (!returned)
      e.EnableThread(0); // a second request ends the panel and frees the first
    stopper.join();
    starter.join();
    EXPECT_TRUE(started);
    // Whichever came first, nothing runs once the stop has returned after
    // the start began; a start that came after the stop is stopped here.
    e.EnableThread(0);
    EXPECT_EQ(FindWindowA(nullptr, kPanelCaption), nullptr);
  }
}

// The panel shows the host's pose on the manual sliders, rounded to whole
// thumb positions; repainting those thumbs must not move the platform to
// the rounded pose. A thumb the user moves still does.
TEST_F(LiveCycle, ThePanelsOwnThumbUpdatesNeverMoveThePlatform) {
  PlatformSettings s;
  Start(s);
  Show();
  const uint32_t axes[6] = {
      HostAxisValue(12.7 / 30), 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u};
  for (uint32_t axis = 0; axis < 6; ++axis)
    e.SetOutput(axis, axes[axis]);
  const PlatformPose pose = PoseOfAxes(s, axes); // yaw -12.7 degrees
  const std::string hostFrame = ExpectedFrame(s, pose);
  ASSERT_EQ(SettledFrameAfter(0), hostFrame);
  EXPECT_EQ(Pos(IDC_YAW), -12);
  const size_t before = Frames();
  for (int i = 0; i < 10; ++i) {
    Paint(IDC_YAW);
    Sleep(30);
  }
  EXPECT_EQ(Text(IDC_YAW_EDIT), "-12.7\xB0") << "the edit shows the pose, not the thumb";
  SettledFrame();
  const std::vector<std::string> frames = board_->Events("frame");
  for (size_t i = before; i < frames.size(); ++i)
    EXPECT_EQ(wine::JsonField(frames[i], "bytes"), hostFrame) << "frame " << i;

  const double moved[6] = {5, 0, 0, 0, 0, 0};
  const std::string userFrame = ExpectedFrame(s, moved);
  const size_t beforeUser = Frames();
  Slide(IDC_YAW, 5);
  SettledFrameAfter(beforeUser);
  bool sawUserPose = false;
  const std::vector<std::string> after = board_->Events("frame");
  for (size_t i = beforeUser; i < after.size(); ++i)
    sawUserPose |= wine::JsonField(after[i], "bytes") == userFrame;
  EXPECT_TRUE(sawUserPose) << "the user's thumb moved the platform";
}

// The board goes away while frames go out: the status line says where the
// controller stopped answering, with the failing call; when the port can be
// opened again, frames resume without a restart.
TEST_F(LiveCycle, AFailedWriteIsReportedAndFramesResumeWhenTheBoardIsBack) {
  PlatformSettings s;
  Start(s);
  e.SetOutput(5, 0x90000000u);
  SettledFrame();
  board_.reset(); // board-sim ends and removes its link
  const std::string lost = "Controller not answering on COM7: WriteFile";
  bool reported = false;
  for (int i = 0; i < 60 && !reported; ++i) {
    e.SetOutput(5, i % 2 ? 0x98000000u : 0xA0000000u);
    Sleep(50);
    reported = Text(IDC_STATUS).compare(0, lost.size(), lost) == 0;
  }
  EXPECT_TRUE(reported) << Text(IDC_STATUS);

  board_ = std::make_unique<wine::SimulatedBoard>(7);
  ASSERT_TRUE(board_->ready()) << board_->error;
  for (int i = 0; i < 100 && Frames() == 0; ++i) {
    e.SetOutput(5, i % 2 ? 0x98000000u : 0xA0000000u);
    Sleep(50);
  }
  EXPECT_GT(Frames(), 0u) << "frames resume: " << Text(IDC_STATUS);
  const std::string writing = "Writing usb port every=";
  EXPECT_EQ(Text(IDC_STATUS).compare(0, writing.size(), writing), 0) << Text(IDC_STATUS);
}

// ---- The servo calibration dialog ----------------------------------------------

constexpr const char* kCalibrationCaption = "Servo calibration";

// "[c1,c2,...,c6]", as the board logs a frame's commands.
std::string CommandList(const int32_t (&commands)[6]) {
  std::string list = "[";
  for (int k = 0; k < 6; ++k)
    list += (k ? "," : "") + std::to_string(commands[k]);
  return list + "]";
}

// The bytes the board must receive for six commands: "AB", then twice each
// command, high byte first.
std::string WireHex(const int32_t (&commands)[6]) {
  std::string hex = "41 42";
  char pair[8];
  for (int k = 0; k < 6; ++k) {
    const int wire = 2 * commands[k];
    std::snprintf(pair, sizeof pair, " %02X %02X", (wire >> 8) & 0xFF, wire & 0xFF);
    hex += pair;
  }
  return hex;
}

// The dialog of the panel's system menu, with the board on COM7.
class Calibration : public LiveCycle {
protected:
  // Servo2 (slot 3) trimmed in the settings file: centre 16200, ends 31001
  // and 1999; every other servo has the shared built-in values.
  static PlatformSettings TrimmedSettings() {
    PlatformSettings s;
    s.servoCentre[3] = 16200;
    s.servoPositiveEnd[3] = 31001;
    s.servoNegativeEnd[3] = 1999;
    return s;
  }
  void Open() {
    PostMessageA(panel, WM_SYSCOMMAND, IDM_CALIBRATION, 0);
    dialog = WaitForWindow(kCalibrationCaption);
    ASSERT_NE(dialog, nullptr) << "no \"" << kCalibrationCaption << "\" dialog";
    wine::CatchUpWithDisplay(dialog);
  }
  HWND DlgItem(int id) { return GetDlgItem(dialog, id); }
  std::string DlgText(int id) { return wine::ItemText(dialog, id); }
  void DlgClick(int id) { SendMessageA(DlgItem(id), BM_CLICK, 0, 0); }
  // Types into an edit and moves the focus away, which takes the text.
  void Type(int id, const char* text) {
    SetDlgItemTextA(dialog, id, text);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS),
                 reinterpret_cast<LPARAM>(DlgItem(id)));
  }
  void Nudge(int servo, int field, int button) {
    SendMessageA(DlgItem(IDC_CAL_SERVO), CB_SETCURSEL, servo, 0);
    SendMessageA(DlgItem(IDC_CAL_FIELD), CB_SETCURSEL, field, 0);
    DlgClick(button);
  }
  bool Closed() {
    return wine::WaitFor([&] { return !IsWindow(dialog); }, 30000);
  }
  std::string LastCommands() {
    const std::vector<std::string> frames = board_->Events("frame");
    return frames.empty() ? "" : wine::JsonField(frames.back(), "commands");
  }
  // True once the board's last frame carries these commands, byte for byte.
  bool BoardShows(const int32_t (&commands)[6]) {
    wine::WaitFor([&] { return LastCommands() == CommandList(commands); }, 10000);
    return LastCommands() == CommandList(commands) && LastFrame() == WireHex(commands);
  }
  HWND dialog = nullptr;
};

// Commands worked out by hand: centre + (angle / 80) x (positive end -
// centre) above 0, centre - (angle / 80) x (negative end - centre) below,
// cut toward zero. Built-in servos: spans +16354 and -16358. Servo2: spans
// +14801 (later +14811, +14810) and -14201.
TEST_F(Calibration, TheTestAngleAndEachNudgeReachTheBoardWhateverTheHostDoes) {
  const PlatformSettings s = TrimmedSettings();
  ASSERT_NO_FATAL_FAILURE(Start(s));
  Show();
  uint32_t axes[6] = {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x90000000u};
  for (uint32_t axis = 0; axis < 6; ++axis)
    e.SetOutput(axis, axes[axis]);
  ASSERT_EQ(SettledFrameAfter(0), ExpectedFrame(s, PoseOfAxes(s, axes)));

  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_TRUE(IsWindowVisible(panel)) << "the panel stays in view behind the dialog";
  const int32_t level[6] = {16383, 16200, 16383, 16383, 16383, 16383};
  EXPECT_TRUE(BoardShows(level)) << LastCommands();
  EXPECT_EQ(DlgText(IDC_CAL_COMMAND1 + 1), "16200");
  EXPECT_EQ(DlgText(IDC_CAL_CENTRE1 + 1), "16200");
  EXPECT_EQ(DlgText(IDC_CAL_POSITIVE1 + 1), "31001");
  EXPECT_EQ(DlgText(IDC_CAL_NEGATIVE1), "25");

  DlgClick(IDC_CAL_ANGLE_UP);
  // 16383 + 0.5625 x 16354 = 25582.1; 16200 + 0.5625 x 14801 = 24525.6
  const int32_t up[6] = {25582, 24525, 25582, 25582, 25582, 25582};
  EXPECT_TRUE(BoardShows(up)) << LastCommands();
  EXPECT_EQ(SendMessageA(DlgItem(IDC_CAL_FIELD), CB_GETCURSEL, 0, 0), kPositiveEndField)
      << "at +45 degrees the positive end is the one to nudge";

  Nudge(1, kPositiveEndField, IDC_CAL_PLUS10); // 31011: 16200 + 0.5625 x 14811 = 24531.2
  const int32_t plus10[6] = {25582, 24531, 25582, 25582, 25582, 25582};
  EXPECT_TRUE(BoardShows(plus10)) << LastCommands();
  Nudge(1, kPositiveEndField, IDC_CAL_MINUS1); // 31010: 24530.6
  const int32_t minus1[6] = {25582, 24530, 25582, 25582, 25582, 25582};
  EXPECT_TRUE(BoardShows(minus1)) << LastCommands();
  EXPECT_EQ(DlgText(IDC_CAL_POSITIVE1 + 1), "31010");
  EXPECT_EQ(DlgText(IDC_CAL_COMMAND1 + 1), "24530");

  // The host moves and a centre-of-gravity slider of the panel repaints
  // (its handler solves): neither sends a frame while the dialog holds.
  const size_t held = Frames();
  axes[5] = 0xA0000000u;
  axes[0] = 0x90000000u;
  for (uint32_t axis = 0; axis < 6; ++axis)
    e.SetOutput(axis, axes[axis]);
  Paint(IDC_COG_X);
  Sleep(500); // twenty mixing ticks
  EXPECT_EQ(Frames(), held) << LastCommands();

  // A typed angle: 16383 - 0.375 x 16358 = 10248.8; 16200 - 0.375 x 14201 = 10874.6
  Type(IDC_CAL_ANGLE_EDIT, "-30");
  const int32_t typed[6] = {10248, 10874, 10248, 10248, 10248, 10248};
  EXPECT_TRUE(BoardShows(typed)) << LastCommands();
  EXPECT_EQ(SendMessageA(DlgItem(IDC_CAL_ANGLE_OTHER), BM_GETCHECK, 0, 0), BST_CHECKED);
  Type(IDC_CAL_ANGLE_EDIT, "95"); // beyond the calibrated range
  EXPECT_EQ(DlgText(IDC_CAL_STATE), "Test angle: type a number of degrees from -80 to 80.");
  EXPECT_EQ(DlgText(IDC_CAL_ANGLE_EDIT), "-30");
  EXPECT_EQ(LastCommands(), CommandList(typed));

  // Cancel: the host's current pose with the values of before.
  const size_t beforeCancel = Frames();
  DlgClick(IDCANCEL);
  ASSERT_TRUE(Closed());
  EXPECT_EQ(SettledFrameAfter(beforeCancel), ExpectedFrame(s, PoseOfAxes(s, axes)));
  EXPECT_TRUE(IsWindowVisible(panel));
  Stop();
  const PlatformSettings kept = ReadSettingsFile();
  EXPECT_EQ(kept.servoPositiveEnd[3], 31001) << "the nudge was cancelled";
}

TEST_F(Calibration, SaveWritesTheServoKeysAndTheUnloadKeepsThem) {
  PlatformSettings s = TrimmedSettings();
  ASSERT_NO_FATAL_FAILURE(Start(s));
  // A section of the user's own, which the dialog's save must keep.
  const std::string notes = "[Builder_Notes]\r\nServo4=new horn\r\n";
  const std::string original = wine::ReadWholeFile(SettingsPath());
  ASSERT_TRUE(wine::WriteWholeFile(SettingsPath(), original + notes));
  Show();
  const uint32_t axes[6] = {0x80000000u, 0x80000000u, 0x80000000u,
                            0x80000000u, 0x80000000u, 0x88000000u};
  for (uint32_t axis = 0; axis < 6; ++axis)
    e.SetOutput(axis, axes[axis]);
  SettledFrameAfter(0);

  ASSERT_NO_FATAL_FAILURE(Open());
  for (int i = 0; i < 3; ++i)
    Nudge(3, kCentreField, IDC_CAL_PLUS1); // Servo4 centre 16386
  Type(IDC_CAL_NEGATIVE1 + 5, "500");      // Servo6 negative end
  Type(IDC_CAL_CENTRE1, "abc");            // refused, Servo1 keeps its centre
  EXPECT_EQ(DlgText(IDC_CAL_STATE), "Servo1 Centre: type a whole number from 8204 to 24560.");
  EXPECT_EQ(DlgText(IDC_CAL_CENTRE1), "16383");
  const int32_t level[6] = {16383, 16200, 16383, 16386, 16383, 16383};
  EXPECT_TRUE(BoardShows(level)) << LastCommands();

  const size_t beforeSave = Frames();
  DlgClick(IDC_CAL_SAVE);
  ASSERT_TRUE(Closed());
  const std::string saved = wine::ReadWholeFile(SettingsPath());
  EXPECT_NE(saved.find("Servo4_center=16386.000000"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Servo6_negative_end=500.000000"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Servo2_positive_end=31001.000000"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Servo1_"), std::string::npos) << "unchanged servos get no key";
  EXPECT_NE(saved.find(notes), std::string::npos) << "the rest of the file is kept";

  // The host's pose again, now with the saved values.
  s.servoCentre[5] = 16386;    // Servo4
  s.servoNegativeEnd[1] = 500; // Servo6
  EXPECT_EQ(SettledFrameAfter(beforeSave), ExpectedFrame(s, PoseOfAxes(s, axes)));

  Stop(); // the unload writes the settings again
  const PlatformSettings read = ReadSettingsFile();
  for (int slot = 0; slot < 6; ++slot) {
    EXPECT_EQ(read.servoCentre[slot], s.servoCentre[slot]) << slot;
    EXPECT_EQ(read.servoPositiveEnd[slot], s.servoPositiveEnd[slot]) << slot;
    EXPECT_EQ(read.servoNegativeEnd[slot], s.servoNegativeEnd[slot]) << slot;
  }
}

// Apply hands the values to the running plug-in; Cancel drops only what
// came after it.
TEST_F(Calibration, ApplyCommitsAndALaterCancelUndoesOnlyWhatCameAfter) {
  PlatformSettings s = TrimmedSettings();
  ASSERT_NO_FATAL_FAILURE(Start(s));
  Show();
  const uint32_t axes[6] = {0x80000000u, 0x80000000u, 0x80000000u,
                            0x80000000u, 0x80000000u, 0x88000000u};
  for (uint32_t axis = 0; axis < 6; ++axis)
    e.SetOutput(axis, axes[axis]);
  SettledFrameAfter(0);

  ASSERT_NO_FATAL_FAILURE(Open());
  Nudge(1, kCentreField, IDC_CAL_PLUS10); // Servo2 centre 16210
  Type(IDC_CAL_POSITIVE1 + 4, "33000");   // Servo5 positive end
  DlgClick(IDC_CAL_APPLY);
  EXPECT_TRUE(IsWindow(dialog)) << "Apply keeps the dialog open";
  EXPECT_EQ(DlgText(IDC_CAL_STATE), "Applied: the plug-in runs with these values, and Cancel "
                                    "keeps them; Save also writes them to the settings file.");
  Nudge(1, kCentreField, IDC_CAL_PLUS10); // 16220, after the Apply
  Type(IDC_CAL_NEGATIVE1 + 5, "700");     // Servo6, after the Apply
  const int32_t level[6] = {16383, 16220, 16383, 16383, 16383, 16383};
  EXPECT_TRUE(BoardShows(level)) << LastCommands();

  const size_t beforeCancel = Frames();
  DlgClick(IDCANCEL);
  ASSERT_TRUE(Closed());
  s.servoCentre[3] = 16210;      // Servo2 as applied
  s.servoPositiveEnd[0] = 33000; // Servo5 as applied
  EXPECT_EQ(SettledFrameAfter(beforeCancel), ExpectedFrame(s, PoseOfAxes(s, axes)));
  Stop(); // the unload writes what the plug-in runs with
  const PlatformSettings kept = ReadSettingsFile();
  EXPECT_EQ(kept.servoCentre[3], 16210);
  EXPECT_EQ(kept.servoPositiveEnd[0], 33000);
  EXPECT_EQ(kept.servoNegativeEnd[1], 25) << "the change after the Apply was cancelled";
}

// The six commands of a board's frame event.
std::vector<int> FrameCommands(const std::string& event) {
  std::vector<int> c(6, -1);
  std::sscanf(wine::JsonField(event, "commands").c_str(), "[%d,%d,%d,%d,%d,%d]", &c[0], &c[1],
              &c[2], &c[3], &c[4], &c[5]);
  return c;
}

// With a motion limit on, the arms ramp to the test angle on opening and
// back on Cancel: no frame turns a servo farther than 60 deg/s allows in
// the longest time a frame counts (50 ms: 3 deg, at most 204.5 commands a
// degree, 2 for rounding), and the moves end on the test angle's frame and
// on the host's pose.
TEST_F(Calibration, WithAMotionLimitTheMovesToAndFromTheTestAngleRamp) {
  PlatformSettings s = TrimmedSettings();
  s.Servo_Speed_Limit = 60;
  ASSERT_NO_FATAL_FAILURE(Start(s));
  Show();
  const uint32_t axes[6] = {0x80000000u, 0x80000000u, 0x80000000u,
                            0x80000000u, 0x80000000u, 0xA0000000u};
  for (uint32_t axis = 0; axis < 6; ++axis)
    e.SetOutput(axis, axes[axis]);
  const std::string posed = ExpectedFrame(s, PoseOfAxes(s, axes));
  ASSERT_EQ(SettledFrameAfter(0), posed);

  const double allowed = 60.0 * tavo::kLongestTickSeconds * 204.5 + 2;
  auto checkRamp = [&](size_t from, const char* what) {
    const std::vector<std::string> frames = board_->Events("frame");
    ASSERT_GT(frames.size(), from);
    int largest = 0; // the whole move of the servo that turns most
    const std::vector<int> first = FrameCommands(frames[from - 1]);
    const std::vector<int> last = FrameCommands(frames.back());
    for (int k = 0; k < 6; ++k)
      largest = std::max(largest, std::abs(last[k] - first[k]));
    EXPECT_GT(largest, 2 * allowed) << what << ": a move that needs several frames";
    for (size_t i = from; i < frames.size(); ++i) {
      const std::vector<int> a = FrameCommands(frames[i - 1]), b = FrameCommands(frames[i]);
      for (int k = 0; k < 6; ++k)
        EXPECT_LE(std::abs(b[k] - a[k]), allowed) << what << " frame " << i << " Servo" << k + 1;
    }
    EXPECT_GE(frames.size() - from, static_cast<size_t>(largest / allowed)) << what;
  };

  const size_t beforeOpen = Frames();
  ASSERT_NO_FATAL_FAILURE(Open());
  const int32_t level[6] = {16383, 16200, 16383, 16383, 16383, 16383};
  EXPECT_TRUE(BoardShows(level)) << LastCommands();
  checkRamp(beforeOpen, "to the test angle");

  const size_t beforeCancel = Frames();
  DlgClick(IDCANCEL);
  ASSERT_TRUE(Closed());
  EXPECT_EQ(SettledFrameAfter(beforeCancel), posed);
  checkRamp(beforeCancel, "back to the host's pose");
}

// A horn a spline tooth off: Shift moves a servo's three values together,
// beyond 0 .. 32767 where it must; a nudge that its range stops says so;
// the status line says what is held and whether the board takes it.
TEST_F(Calibration, ShiftLimitsAndTheHoldingStatus) {
  ASSERT_NO_FATAL_FAILURE(Start(TrimmedSettings()));
  Show();
  ASSERT_NO_FATAL_FAILURE(Open());
  const int32_t level[6] = {16383, 16200, 16383, 16383, 16383, 16383};
  ASSERT_TRUE(BoardShows(level)) << LastCommands();
  const std::string holding = "Holding 0.0\xB0: last frame ";
  EXPECT_TRUE(wine::WaitFor([&] { return DlgText(IDC_CAL_FRAME).rfind(holding, 0) == 0; }, 5000))
      << DlgText(IDC_CAL_FRAME);
  EXPECT_NE(DlgText(IDC_CAL_FRAME).find("s ago, taken by the board."), std::string::npos)
      << DlgText(IDC_CAL_FRAME);

  // Servo3 3 degrees: 16354 x 3 / 80 = 613.3 counts on all three values.
  SendMessageA(DlgItem(IDC_CAL_SERVO), CB_SETCURSEL, 2, 0);
  SetDlgItemTextA(dialog, IDC_CAL_SHIFT_EDIT, "3");
  DlgClick(IDC_CAL_SHIFT);
  EXPECT_EQ(DlgText(IDC_CAL_CENTRE1 + 2), "16996");
  EXPECT_EQ(DlgText(IDC_CAL_POSITIVE1 + 2), "33350");
  EXPECT_EQ(DlgText(IDC_CAL_NEGATIVE1 + 2), "638");
  const int32_t shifted[6] = {16383, 16200, 16996, 16383, 16383, 16383};
  EXPECT_TRUE(BoardShows(shifted)) << LastCommands();
  DlgClick(IDC_CAL_SHIFT_MINUS01); // 16358 x 0.1 / 80 = 20.4
  EXPECT_EQ(DlgText(IDC_CAL_CENTRE1 + 2), "16976");
  EXPECT_EQ(DlgText(IDC_CAL_POSITIVE1 + 2), "33330");
  SetDlgItemTextA(dialog, IDC_CAL_SHIFT_EDIT, "25");
  DlgClick(IDC_CAL_SHIFT);
  EXPECT_EQ(DlgText(IDC_CAL_STATE),
            "Shift: type a number of degrees from -20 to 20, other than 0.");
  EXPECT_EQ(DlgText(IDC_CAL_CENTRE1 + 2), "16976");

  // Servo1's positive end at twice the built-in span, then a nudge past it.
  Type(IDC_CAL_POSITIVE1, "49091");
  Nudge(0, kPositiveEndField, IDC_CAL_PLUS1);
  EXPECT_EQ(DlgText(IDC_CAL_STATE),
            "Servo1 Positive end stops at 49091, the end of its range (24560 to 49091).");
  EXPECT_EQ(DlgText(IDC_CAL_POSITIVE1), "49091");
  Type(IDC_CAL_NEGATIVE1 + 3, "-589"); // Servo4: a horn 3 degrees high
  EXPECT_EQ(DlgText(IDC_CAL_NEGATIVE1 + 3), "-589");
  Type(IDC_CAL_CENTRE1, "16,500");
  EXPECT_EQ(DlgText(IDC_CAL_STATE), "Servo1 Centre: type a whole number from 16383 to 32741.");
  EXPECT_EQ(DlgText(IDC_CAL_CENTRE1), "16383");

  DlgClick(IDC_CAL_ANGLE_UP);
  EXPECT_TRUE(wine::WaitFor(
      [&] { return DlgText(IDC_CAL_FRAME).rfind("Holding +45.0\xB0: last frame ", 0) == 0; }, 5000))
      << DlgText(IDC_CAL_FRAME);
  EXPECT_EQ(DlgText(IDC_CAL_FRAME).find("Writing usb port"), std::string::npos);

  DlgClick(IDC_CAL_SAVE);
  ASSERT_TRUE(Closed());
  const std::string saved = wine::ReadWholeFile(SettingsPath());
  for (const char* line : {"Servo3_center=16976.000000", "Servo3_positive_end=33330.000000",
                           "Servo3_negative_end=618.000000", "Servo1_positive_end=49091.000000",
                           "Servo4_negative_end=-589.000000"})
    EXPECT_NE(saved.find(line), std::string::npos) << line << " in " << saved;
  Stop();
  const PlatformSettings read = ReadSettingsFile();
  EXPECT_EQ(read.servoPositiveEnd[4], 33330); // Servo3
  EXPECT_EQ(read.servoNegativeEnd[5], -589);  // Servo4
  EXPECT_EQ(read.unusedServoKeys, 0u);
}

// Per-servo keys that the dialog would refuse are not used: the status line
// names them, those servos keep the shared values, and the unload writes
// the file back byte for byte with their lines as the user wrote them.
TEST_F(LiveCycle, HostilePerServoKeysAreNamedKeptAndNotUsed) {
  WriteSettingsFile(PlatformSettings{});
  const std::string section = "[Servo_Calibration]\r\n";
  std::string text = wine::ReadWholeFile(SettingsPath());
  text.insert(text.find(section) + section.size(),
              "Servo3_center=16,500\r\nServo5_positive_end=3x2000\r\nServo2_center=-589\r\n"
              "Servo4_positive_end=33350.000000\r\nServo6_center=\r\n");
  ASSERT_TRUE(wine::WriteWholeFile(SettingsPath(), text));
  ASSERT_NO_FATAL_FAILURE(Load());
  EXPECT_EQ(Text(IDC_STATUS),
            "TAVOsetup.ini: Servo2_center, Servo3_center, Servo5_positive_end, Servo6_center are "
            "not used (not one number within the calibration's range): those servos keep the "
            "shared values.");
  Show();
  PlatformSettings used;
  used.servoPositiveEnd[5] = 33350; // Servo4, the one key that counts
  const uint32_t axes[6] = {0x80000000u, 0x80000000u, 0x80000000u,
                            0x80000000u, 0x80000000u, 0x88000000u};
  for (uint32_t axis = 0; axis < 6; ++axis)
    e.SetOutput(axis, axes[axis]);
  EXPECT_EQ(SettledFrameAfter(0), ExpectedFrame(used, PoseOfAxes(used, axes)));
  Stop();
  EXPECT_EQ(wine::ReadWholeFile(SettingsPath()), text);
}

// The dialog's Save on a file that cannot be written (held by another
// program): the dialog stays open and says the file and the system's
// reason; nothing is taken as saved. Once the file is free the same Save
// goes through.
TEST_F(Calibration, SaveOnAFileThatCannotBeWrittenKeepsTheDialogOpenAndSaysWhy) {
  ASSERT_NO_FATAL_FAILURE(Start(TrimmedSettings()));
  const std::string before = wine::ReadWholeFile(SettingsPath());
  Show();
  ASSERT_NO_FATAL_FAILURE(Open());
  Nudge(3, kCentreField, IDC_CAL_PLUS1); // Servo4 centre 16384
  HANDLE held = HoldFile();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  DlgClick(IDC_CAL_SAVE);
  EXPECT_TRUE(IsWindow(dialog)) << "the dialog stays open";
  const std::string said = "Settings not saved: " + SettingsPath() + ": ";
  EXPECT_EQ(DlgText(IDC_CAL_STATE).substr(0, said.size()), said) << DlgText(IDC_CAL_STATE);
  CloseHandle(held);
  EXPECT_EQ(wine::ReadWholeFile(SettingsPath()), before);
  DlgClick(IDC_CAL_SAVE);
  ASSERT_TRUE(Closed());
  const std::string saved = wine::ReadWholeFile(SettingsPath());
  EXPECT_NE(saved.find("Servo4_center=16384.000000"), std::string::npos) << saved;
}

// At +80 the built-in ends stop every arm 0.03 degrees short, which the
// dialog does not name; Servo4's horn a spline tooth off (its values about
// 15 degrees up) stops its arm 15 degrees short, and the line below the
// table says so, by how much and what to do, while its command at the
// board is held at 32730.
TEST_F(Calibration, AnArmThatFallsShortIsNamedWithItsShortfall) {
  PlatformSettings s;
  s.servoCentre[5] = 19443; // Servo4
  s.servoPositiveEnd[5] = 35797;
  s.servoNegativeEnd[5] = 3089;
  ASSERT_NO_FATAL_FAILURE(Start(s));
  Show();
  ASSERT_NO_FATAL_FAILURE(Open());
  Type(IDC_CAL_ANGLE_EDIT, "80");
  const int32_t held[6] = {32730, 32730, 32730, 32730, 32730, 32730};
  EXPECT_TRUE(BoardShows(held)) << LastCommands();
  EXPECT_EQ(DlgText(IDC_CAL_STATE),
            "Servo4 reaches only +65.0\xB0 (15.0\xB0 short of +80.0\xB0): its command is held at "
            "its end (32730), which no value here moves further. If its horn sits a spline tooth "
            "off, re-seat it a tooth toward +80.0\xB0 and level it again; otherwise keep "
            "Servo_Rotate_Limit below 64.9\xB0.");
  Type(IDC_CAL_ANGLE_EDIT, "45");
  EXPECT_EQ(DlgText(IDC_CAL_STATE), "") << "at +45 every arm reaches the test angle";
  DlgClick(IDCANCEL);
  EXPECT_TRUE(Closed());
}

TEST_F(Calibration, RefusedWhileTheHardwareIsStopped) {
  ASSERT_NO_FATAL_FAILURE(Start(TrimmedSettings()));
  Show();
  Click(IDC_RUN_HARDWARE);
  ASSERT_EQ(Text(IDC_RUN_HARDWARE), "Run Hardware");
  const size_t before = Frames();
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(DlgText(IDC_CAL_STATE),
            "The hardware is stopped, so nothing is sent to the board. Close this dialog, "
            "press \"Run Hardware\" in the panel, then open it again.");
  for (int id : {IDC_CAL_ANGLE_UP, IDC_CAL_ANGLE_EDIT, IDC_CAL_CENTRE1, IDC_CAL_PLUS10,
                 IDC_CAL_APPLY, IDC_CAL_SAVE})
    EXPECT_FALSE(IsWindowEnabled(DlgItem(id))) << id;
  EXPECT_TRUE(IsWindowEnabled(DlgItem(IDCANCEL)));
  EXPECT_EQ(LOWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0)), IDCANCEL);
  Sleep(300);
  EXPECT_EQ(Frames(), before);
  DlgClick(IDCANCEL);
  EXPECT_TRUE(Closed());
  // The mixing cycle resumes: once the servo display shows a new host pose
  // a tick has run, and it sent nothing.
  const std::string shown = Text(IDC_SERVO1);
  e.SetOutput(5, 0x70000000u);
  EXPECT_TRUE(wine::WaitFor([&] { return Text(IDC_SERVO1) != shown; }, 10000))
      << "no tick solved the new pose";
  EXPECT_FALSE(board_->WaitForEvents("frame", before + 1, 300));
  EXPECT_EQ(Frames(), before) << "nothing is sent with the hardware stopped";
}

// The menu entry, the keyboard, and a stop of the plug-in with the dialog
// open: the stop ends it by itself, and its unsaved values are not
// written. With the board (software simulation would open the 3D
// preview, whose window Wine's activation of the dialog has been seen to
// wait on forever under heavy load: a test of the dialog, not of that).
TEST_F(Calibration, MenuKeyboardAndStop) {
  ASSERT_NO_FATAL_FAILURE(Start(PlatformSettings()));
  Show();
  HMENU menu = GetSystemMenu(panel, FALSE);
  const int count = GetMenuItemCount(menu);
  bool found = false;
  for (int i = 0; i < count; ++i) {
    char text[64] = {};
    GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
    if (std::strcmp(text, "Servo calibration...") == 0) {
      found = true;
      EXPECT_EQ(GetMenuItemID(menu, i), static_cast<UINT>(IDM_CALIBRATION));
    }
  }
  EXPECT_TRUE(found) << "the system menu holds \"Servo calibration...\"";

  const struct {
    const char* how;
    void (*close)(HWND dialog);
  } ways[] = {
      {"escape key",
       [](HWND d) { PostMessageA(GetDlgItem(d, IDC_CAL_ANGLE_LEVEL), WM_KEYDOWN, VK_ESCAPE, 0); }},
      {"close box", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_FALSE(IsWindowEnabled(panel)) << "the dialog is modal";
    EXPECT_TRUE(IsWindowVisible(panel));
    EXPECT_EQ(LOWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0)), IDC_CAL_APPLY);
    EXPECT_EQ(SendMessageA(GetDlgItem(dialog, IDC_CAL_ANGLE_LEVEL), BM_GETCHECK, 0, 0),
              BST_CHECKED);
    // The controls that take the focus, in tab order.
    std::vector<int> order;
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    for (HWND item = first; item && order.size() < 40;) {
      order.push_back(GetDlgCtrlID(item));
      item = GetNextDlgTabItem(dialog, item, FALSE);
      if (item == first)
        break;
    }
    const std::vector<int> expected = {IDC_CAL_ANGLE_LEVEL,
                                       IDC_CAL_ANGLE_EDIT,
                                       IDC_CAL_CENTRE1,
                                       IDC_CAL_POSITIVE1,
                                       IDC_CAL_NEGATIVE1,
                                       IDC_CAL_CENTRE1 + 1,
                                       IDC_CAL_POSITIVE1 + 1,
                                       IDC_CAL_NEGATIVE1 + 1,
                                       IDC_CAL_CENTRE1 + 2,
                                       IDC_CAL_POSITIVE1 + 2,
                                       IDC_CAL_NEGATIVE1 + 2,
                                       IDC_CAL_CENTRE1 + 3,
                                       IDC_CAL_POSITIVE1 + 3,
                                       IDC_CAL_NEGATIVE1 + 3,
                                       IDC_CAL_CENTRE1 + 4,
                                       IDC_CAL_POSITIVE1 + 4,
                                       IDC_CAL_NEGATIVE1 + 4,
                                       IDC_CAL_CENTRE1 + 5,
                                       IDC_CAL_POSITIVE1 + 5,
                                       IDC_CAL_NEGATIVE1 + 5,
                                       IDC_CAL_SERVO,
                                       IDC_CAL_FIELD,
                                       IDC_CAL_MINUS10,
                                       IDC_CAL_MINUS1,
                                       IDC_CAL_PLUS1,
                                       IDC_CAL_PLUS10,
                                       IDC_CAL_SHIFT_MINUS1,
                                       IDC_CAL_SHIFT_MINUS01,
                                       IDC_CAL_SHIFT_PLUS01,
                                       IDC_CAL_SHIFT_PLUS1,
                                       IDC_CAL_SHIFT_EDIT,
                                       IDC_CAL_SHIFT,
                                       IDC_CAL_APPLY,
                                       IDC_CAL_SAVE,
                                       IDCANCEL};
    EXPECT_EQ(order, expected);
    const std::string warning = wine::ItemText(dialog, IDC_CAL_WARNING);
    EXPECT_EQ(warning.rfind("Detach the legs", 0), 0u) << warning;
    way.close(dialog);
    EXPECT_TRUE(wine::WaitFor([&] { return !IsWindow(dialog); }, 30000));
    EXPECT_TRUE(wine::WaitFor([&] { return IsWindowEnabled(panel) != FALSE; }, 5000));
    EXPECT_TRUE(IsWindowVisible(panel)) << "the panel is still there after the dialog";
  }

  ASSERT_NO_FATAL_FAILURE(Open());
  SendMessageA(GetDlgItem(dialog, IDC_CAL_SERVO), CB_SETCURSEL, 0, 0);
  SendMessageA(GetDlgItem(dialog, IDC_CAL_FIELD), CB_SETCURSEL, kCentreField, 0);
  SendMessageA(GetDlgItem(dialog, IDC_CAL_PLUS10), BM_CLICK, 0, 0);
  ASSERT_EQ(wine::ItemText(dialog, IDC_CAL_CENTRE1), "16393");
  EXPECT_NE(TimedStop(nullptr), ~0u) << "EnableThread(0) has not returned after 5 s";
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(IsWindow(panel));
  Stop();
  EXPECT_EQ(wine::ReadWholeFile(SettingsPath()).find("Servo1_center"), std::string::npos)
      << "values the stop cut short are not saved";
}

} // namespace
} // namespace tavo
