// The 3D preview in the running plug-in under Wine and a virtual X display:
// its window, keys, full-screen toggle and lifecycle with the panel, and the
// pixels of its frames read back through the test build's probe. Expected
// screen positions come from the camera numbers through a projection of
// this file's own.
#include <gtest/gtest.h>

#include <cstdlib>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kinematics/fresh_solve.h"
#include "kinematics/geometry.h"
#include "preview/frame_pacing.h"
#include "preview/preview_keys.h"
#include "resources/resource_ids.h"
#include "settings/profile_win32.h"
#include "settings/settings_file.h"
#include "tavo_version.h"
#include "tests/wine/wine_helpers.h"
#include "tools/host/plugin_loader_win32.h"

namespace tavo {
namespace {

constexpr const char* kPanelCaption = "Quorin Stewart Platform Control Software";
constexpr const char* kFirstTitle = "Quorin TAVO Stewart Platform 3D Preview " TAVO_VERSION;
constexpr const char* kToggledTitle = "Quorin Stewart Platform 3D Simulator";
constexpr DWORD kWaitMs = 10000;

// The probe of the test build.
using FramesFn = long (*)();
using ViewFn = void (*)(float*);
using CaptureFn = int (*)(unsigned char*, int, int*, int*, unsigned);

// A message sent to the preview, named for the trace of a table's row.
struct NamedMessage {
  const char* how;
  UINT message;
  WPARAM wParam;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba; // bottom row first
  const unsigned char* At(int x, int y) const { return &rgba[4 * (y * width + x)]; }
};

template <typename Condition> bool WaitFor(Condition condition, DWORD timeoutMs = kWaitMs) {
  return wine::WaitFor(condition, timeoutMs);
}

int CountWindowsOfClass(const char* className) {
  int count = 0;
  for (HWND w = FindWindowExA(nullptr, nullptr, className, nullptr); w;
       w = FindWindowExA(nullptr, w, className, nullptr))
    ++count;
  return count;
}

std::string Title(HWND w) {
  char text[256] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

double Seconds() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

SIZE ClientSize(HWND w) {
  RECT r = {};
  GetClientRect(w, &r);
  return {r.right, r.bottom};
}

// The plug-in loaded the host's way, in software simulation, with its
// panel opened by the host: the preview starts by itself.
class Preview : public ::testing::Test {
protected:
  void Start(PlatformSettings s) {
    s.SW_Simulation = 1;
    const std::string path = wine::ProgramDirectory() + "Interfaceplugins\\TAVOsetup.ini";
    DeleteFileA(path.c_str());
    Win32Profile backend;
    CIni ini(backend);
    ini.SetPathName(path.c_str());
    WriteSettings(ini, s);
    std::string error;
    module_ =
        LoadPlugin(wine::ProgramDirectory() + "Interfaceplugins\\InterfacePlug.dll", e, error);
    ASSERT_NE(module_, nullptr) << error;
    frames_ = reinterpret_cast<FramesFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "TavoPreviewFramesDrawn")));
    view_ = reinterpret_cast<ViewFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "TavoPreviewView")));
    capture_ = reinterpret_cast<CaptureFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "TavoPreviewCapture")));
    ASSERT_TRUE(frames_ && view_ && capture_) << "the test build's preview probe";
    e.InitDLL();
    e.EnableThread(1);
    ASSERT_TRUE(WaitFor([&] { return (panel = FindWindowA(nullptr, kPanelCaption)) != nullptr; }));
    SendMessageA(panel, WM_NULL, 0, 0);
    e.OpenSettingsDialog();
    ASSERT_TRUE(WaitForPreview());
  }
  // A frame of a preview started with these settings; empty when none came.
  Picture FirstPicture(const PlatformSettings& s) {
    Start(s);
    if (HasFatalFailure() || !WaitFrames(5))
      return {};
    return Capture();
  }
  void Stop() { wine::StopAndUnloadPlugin(e, module_, 2000); }
  void TearDown() override { Stop(); }

  // A preview window that draws.
  bool WaitForPreview() {
    if (!WaitFor([&] { return (preview = FindWindowA("OpenGL", nullptr)) != nullptr; }))
      return false;
    return WaitFrames(3);
  }
  long Frames() { return frames_(); }
  bool WaitFrames(long count) {
    const long start = frames_();
    return WaitFor([&] { return frames_() - start >= count; });
  }
  bool WaitGone() {
    return WaitFor([] { return FindWindowA("OpenGL", nullptr) == nullptr; });
  }
  float View(int k) {
    float v[4];
    view_(v);
    return v[k];
  }
  std::string Status() { return wine::ItemText(panel, IDC_STATUS); }
  // Whether the window covers a pixel of the panel's control id.
  bool Covers(HWND window, int id) {
    RECT w = {};
    RECT control = {};
    GetWindowRect(window, &w);
    GetWindowRect(GetDlgItem(panel, id), &control);
    return w.left < control.right && control.left < w.right && w.top < control.bottom &&
           control.top < w.bottom;
  }
  // Moves the preview 20 pixels up (down when near the top) as a person
  // would, where it stays clear of the panel's controls; where it went.
  POINT MoveAlongThePanel(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    const POINT to = {r.left, r.top >= 20 ? r.top - 20 : r.top + 20};
    SetWindowPos(window, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(WaitFor([&] {
      RECT now = {};
      GetWindowRect(window, &now);
      return now.left == to.x && now.top == to.y;
    }));
    ExpectClearOfThePanelsControls(window);
    return to;
  }
  void ExpectClearOfThePanelsControls(HWND window) {
    EXPECT_FALSE(Covers(window, IDC_STATUS)) << "the status line stays in sight";
    EXPECT_FALSE(Covers(window, IDC_RUN_HARDWARE)) << "the run button stays in sight";
  }
  void Click(int id) { SendMessageA(GetDlgItem(panel, id), BM_CLICK, 0, 0); }
  void Key(UINT message, WPARAM key) { PostMessageA(preview, message, key, 0); }
  Picture Capture() {
    Picture p;
    p.rgba.resize(1600 * 1000 * 4);
    if (!capture_(p.rgba.data(), static_cast<int>(p.rgba.size()), &p.width, &p.height, kWaitMs))
      p.width = p.height = 0;
    return p;
  }
  // A message box of the preview thread, by its title.
  HWND WaitBox(const char* title) { return wine::WaitForShownWindow("#32770", title, kWaitMs); }

  PluginExports e;
  HWND panel = nullptr;
  HWND preview = nullptr;

private:
  HMODULE module_ = nullptr;
  FramesFn frames_ = nullptr;
  ViewFn view_ = nullptr;
  CaptureFn capture_ = nullptr;
};

// ---- Window ---------------------------------------------------------------------

TEST_F(Preview, FirstWindowAndTheStartGuard) {
  Start(PlatformSettings());
  EXPECT_EQ(Title(preview), kFirstTitle);
  const SIZE client = ClientSize(preview);
  EXPECT_EQ(client.cx, 800);
  EXPECT_EQ(client.cy, 900);
  const LONG_PTR style = GetWindowLongPtrA(preview, GWL_STYLE);
  const LONG_PTR exStyle = GetWindowLongPtrA(preview, GWL_EXSTYLE);
  const LONG_PTR wanted = WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  EXPECT_EQ(style & wanted, wanted);
  EXPECT_EQ(exStyle & (WS_EX_APPWINDOW | WS_EX_WINDOWEDGE), WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
  EXPECT_EQ(GetClassLongPtrA(preview, GCL_STYLE), CS_HREDRAW | CS_VREDRAW | CS_OWNDC);
  ExpectClearOfThePanelsControls(preview);

  // The host opening the panel again starts nothing more.
  e.OpenSettingsDialog();
  Click(IDC_SIMULATION);
  EXPECT_EQ(Status(), "Already launched!");
  Sleep(300);
  EXPECT_EQ(CountWindowsOfClass("OpenGL"), 1);
  EXPECT_EQ(FindWindowA("OpenGL", nullptr), preview);
  EXPECT_TRUE(WaitFrames(5)) << "and the first one goes on drawing";
}

// The preview opens where it was moved to last, also after the full-screen
// toggle brought back a window, and never over the panel's status line and
// run button, whose place it does not take even when moved there.
TEST_F(Preview, ItOpensWhereItWasMovedToAndNeverOverThePanelsControls) {
  Start(PlatformSettings());
  ExpectClearOfThePanelsControls(preview);
  const POINT moved = MoveAlongThePanel(preview);
  PostMessageA(preview, WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitGone());
  Click(IDC_SIMULATION);
  ASSERT_TRUE(WaitForPreview());
  RECT r = {};
  GetWindowRect(preview, &r);
  EXPECT_EQ(r.left, moved.x) << "where it was moved to";
  EXPECT_EQ(r.top, moved.y);

  // Over the status line: the next one opens clear of it again.
  RECT status = {};
  GetWindowRect(GetDlgItem(panel, IDC_STATUS), &status);
  SetWindowPos(preview, nullptr, status.left, status.top - 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ASSERT_TRUE(WaitFor([&] { return Covers(preview, IDC_STATUS); }));
  PostMessageA(preview, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(WaitGone());
  Click(IDC_SIMULATION);
  ASSERT_TRUE(WaitForPreview());
  ExpectClearOfThePanelsControls(preview);

  // Moved again, then F1 and back to a window: the window opens there.
  const POINT movedAgain = MoveAlongThePanel(preview);
  Key(WM_KEYDOWN, VK_F1);
  HWND box = nullptr;
  HWND next = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    box = FindWindowA("#32770", "Pyra GL");
    if (box && !IsWindowVisible(box))
      box = nullptr;
    next = FindWindowA("OpenGL", kToggledTitle);
    return box || next;
  }));
  if (box) {
    SendMessageA(GetDlgItem(box, IDYES), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return (next = FindWindowA("OpenGL", kToggledTitle)) != nullptr; }));
  } else {
    // Full screen granted: F1 again brings the window back.
    preview = next;
    ASSERT_TRUE(WaitFrames(3));
    Key(WM_KEYDOWN, VK_F1);
    ASSERT_TRUE(WaitFor([&] {
      next = FindWindowA("OpenGL", kToggledTitle);
      return next && (GetWindowLongPtrA(next, GWL_STYLE) & WS_CAPTION);
    }));
  }
  ExpectClearOfThePanelsControls(next);
  GetWindowRect(next, &r);
  EXPECT_EQ(r.left, movedAgain.x) << "the toggled window opens where the last one was";
  EXPECT_EQ(r.top, movedAgain.y);
}

// A panel with no room beside it for the whole 800 x 900 picture (moved to
// the middle of the screen): the preview opens beside it at the largest size
// that fits there, of the same shape, and at least 400 pixels wide.
TEST_F(Preview, WithoutRoomBesideThePanelItOpensSmallerBesideIt) {
  Start(PlatformSettings());
  ASSERT_EQ(ClientSize(preview).cx, 800) << "the whole picture fits beside the panel";
  RECT panelRect = {};
  GetWindowRect(panel, &panelRect);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int panelWidth = panelRect.right - panelRect.left;
  // Less than the whole window's width on either side, more than 400 on
  // the right.
  const int left = (screenWidth - panelWidth) / 2 - 150;
  SetWindowPos(panel, nullptr, left, panelRect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ASSERT_TRUE(WaitFor([&] {
    RECT now = {};
    GetWindowRect(panel, &now);
    return now.left == left;
  }));
  GetWindowRect(panel, &panelRect);
  // The last place over the status line is given up for the panel's side.
  RECT status = {};
  GetWindowRect(GetDlgItem(panel, IDC_STATUS), &status);
  SetWindowPos(preview, nullptr, status.left, status.top - 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ASSERT_TRUE(WaitFor([&] { return Covers(preview, IDC_STATUS); }));
  PostMessageA(preview, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(WaitGone());
  Click(IDC_SIMULATION);
  ASSERT_TRUE(WaitForPreview());

  const SIZE client = ClientSize(preview);
  RECT r = {};
  GetWindowRect(preview, &r);
  EXPECT_GE(client.cx, 400);
  EXPECT_LT(client.cx, 800);
  EXPECT_LE(std::abs(client.cy * 8 - client.cx * 9), 9) << client.cx << " x " << client.cy;
  EXPECT_GE(r.left, panelRect.right) << "right of the panel, where the room is";
  EXPECT_LE(r.right, screenWidth);
  EXPECT_GE(r.right, screenWidth - 1) << "as wide as the room allows";
  ExpectClearOfThePanelsControls(preview);
  ASSERT_TRUE(WaitFrames(3)) << "it draws at that size";
}

TEST_F(Preview, EscAndTheCloseBoxEndItTheButtonStartsItAgain) {
  Start(PlatformSettings());
  const NamedMessage ways[] = {{"escape", WM_KEYDOWN, VK_ESCAPE},
                               {"close box", WM_SYSCOMMAND, SC_CLOSE},
                               {"close message", WM_CLOSE, 0}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    PostMessageA(preview, way.message, way.wParam, 0);
    ASSERT_TRUE(WaitGone());
    Click(IDC_SIMULATION);
    ASSERT_TRUE(WaitForPreview()) << "the button starts a new preview";
    EXPECT_EQ(Title(preview), kFirstTitle);
  }
}

TEST_F(Preview, ThePanelsCloseHidesItTheHostShowsItAgain) {
  Start(PlatformSettings());
  EXPECT_TRUE(IsWindowVisible(preview));
  PostMessageA(panel, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(preview) && !IsWindowVisible(panel); }));
  EXPECT_TRUE(IsWindow(preview)) << "hidden, not closed";
  // The focus loss of the hide, read late by a busy display server's
  // client, would reach the shown panel as WM_CANCELMODE and hide it
  // again; a person's next click comes after the display has caught up.
  wine::CatchUpWithDisplay(panel);
  wine::CatchUpWithDisplay(preview);
  e.OpenSettingsDialog();
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(preview) && IsWindowVisible(panel); }));
  EXPECT_EQ(CountWindowsOfClass("OpenGL"), 1) << "shown again, not started again";
}

DWORD WINAPI StopThread(LPVOID exports) {
  static_cast<PluginExports*>(exports)->EnableThread(0);
  return 0;
}

// EnableThread(0) on a thread of its own, so that a hang fails the test.
bool StopsWithin(PluginExports& e, DWORD timeoutMs) {
  HANDLE thread = CreateThread(nullptr, 0, StopThread, &e, 0, nullptr);
  const bool returned = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return returned;
}

// Copies a child's text into out when it is the closing message.
BOOL CALLBACK CopyClosingText(HWND child, LPARAM out) {
  char t[128] = {};
  GetWindowTextA(child, t, sizeof t);
  if (std::string(t) == "Program Will Now Close.")
    lstrcpyA(reinterpret_cast<char*>(out), t);
  return TRUE;
}

TEST_F(Preview, TheShutdownEndsItAndReturns) {
  Start(PlatformSettings());
  EXPECT_TRUE(StopsWithin(e, kWaitMs));
  EXPECT_TRUE(WaitGone());
}

TEST_F(Preview, TheShutdownReturnsWithTheWindowMinimised) {
  Start(PlatformSettings());
  ShowWindow(preview, SW_MINIMIZE);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(preview) != FALSE; }));
  EXPECT_TRUE(StopsWithin(e, kWaitMs));
  EXPECT_TRUE(WaitGone()) << "the preview sees the request and ends by itself";
}

// As Windows reports it when a person minimises the active window: the
// window becomes iconic and gets the deactivation with the minimised flag.
void MinimiseAsAPersonDoes(HWND preview) {
  ShowWindow(preview, SW_MINIMIZE);
  SendMessageA(preview, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
}

TEST_F(Preview, TheButtonBringsBackAMinimisedPreview) {
  Start(PlatformSettings());
  MinimiseAsAPersonDoes(preview);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(preview) != FALSE; }));
  Click(IDC_SIMULATION);
  HWND box = wine::WaitForShownWindow("#32770", "ERROR", 1500);
  EXPECT_EQ(box, nullptr) << "no second preview and no message box";
  if (box)
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(CountWindowsOfClass("OpenGL"), 1);
  EXPECT_EQ(FindWindowA("OpenGL", nullptr), preview) << "the running preview, not a new one";
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(preview) && IsWindowVisible(preview); }))
      << "restored";
  EXPECT_TRUE(WaitFrames(5)) << "and drawing again";
}

TEST_F(Preview, AStartBetweenTwoWindowsOfThePreviewIsRefused) {
  Start(PlatformSettings());
  // F1 tears the window down and asks for full screen; where the display
  // refuses, the question stands between the two windows.
  Key(WM_KEYDOWN, VK_F1);
  HWND question = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    question = wine::WaitForShownWindow("#32770", "Pyra GL", 0);
    return question || FindWindowA("OpenGL", kToggledTitle);
  }));
  if (!question)
    GTEST_SKIP() << "full screen granted: no moment without a window";
  EXPECT_EQ(FindWindowA("OpenGL", nullptr), nullptr) << "between the two windows";
  Click(IDC_SIMULATION);
  HWND box = wine::WaitForShownWindow("#32770", "ERROR", 1000);
  EXPECT_EQ(box, nullptr) << "no second preview";
  if (box)
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(FindWindowA("OpenGL", nullptr), nullptr) << "nothing started";
  SendMessageA(GetDlgItem(question, IDYES), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return (preview = FindWindowA("OpenGL", kToggledTitle)) != nullptr; }));
  EXPECT_TRUE(WaitFrames(3)) << "the preview goes on in its new window";
  EXPECT_EQ(CountWindowsOfClass("OpenGL"), 1);
}

TEST_F(Preview, MinimisedOrHiddenItDrawsNothingAndComesBackAtOnce) {
  Start(PlatformSettings());
  const struct {
    const char* how;
    void (*hide)(HWND panel, HWND preview);
    void (*show)(HWND panel, HWND preview, PluginExports& e);
  } ways[] = {
      {"minimised", [](HWND, HWND preview) { MinimiseAsAPersonDoes(preview); },
       [](HWND, HWND preview, PluginExports&) { ShowWindow(preview, SW_RESTORE); }},
      {"hidden with the panel", [](HWND panel, HWND) { PostMessageA(panel, WM_CLOSE, 0, 0); },
       [](HWND, HWND, PluginExports& e) { e.OpenSettingsDialog(); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    way.hide(panel, preview);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(preview) || !IsWindowVisible(preview); }));
    Sleep(100); // a frame under way ends
    const long frames = Frames();
    Sleep(500);
    EXPECT_EQ(Frames(), frames) << "no frame while nobody can see one";
    way.show(panel, preview, e);
    EXPECT_TRUE(WaitFrames(3)) << "drawing again";
  }
}

// ---- Keys -----------------------------------------------------------------------

TEST_F(Preview, HeldArrowTurnsBySecondsKeypadActsOnce) {
  Start(PlatformSettings());
  const double pressed = Seconds();
  Key(WM_KEYDOWN, VK_LEFT);
  ASSERT_TRUE(WaitFrames(20));
  Key(WM_KEYUP, VK_LEFT);
  ASSERT_TRUE(WaitFor([&] {
    const float a = View(0);
    Sleep(50);
    return View(0) == a;
  }));
  const double held = Seconds() - pressed;
  const float azimuth = View(0);
  // Turned for the time between the passes while held: at least the 18
  // frame periods between the 20 frames drawn, at most the whole time plus
  // the one pass that may have been under way at the key-down.
  EXPECT_LT(azimuth, 0.0f) << "to the left";
  EXPECT_GE(-azimuth, kArrowTurnPerSecond * 18 * kFramePeriodSeconds * 0.99);
  EXPECT_LE(-azimuth, kArrowTurnPerSecond * (held + kLongestKeyInterval));

  // Held without a key-up for many passes, a keypad key still acts once.
  Key(WM_KEYDOWN, VK_NUMPAD9);
  ASSERT_TRUE(WaitFrames(20));
  EXPECT_EQ(View(3), static_cast<float>(1400.0 + 0.2));
  Key(WM_KEYDOWN, VK_NUMPAD1);
  ASSERT_TRUE(WaitFrames(20));
  EXPECT_EQ(View(2), static_cast<float>(0.0 - 0.2));

  // The view survives closing and reopening the preview ...
  Key(WM_KEYDOWN, VK_ESCAPE);
  ASSERT_TRUE(WaitGone());
  Click(IDC_SIMULATION);
  ASSERT_TRUE(WaitForPreview());
  EXPECT_EQ(View(0), azimuth);
  EXPECT_EQ(View(3), static_cast<float>(1400.0 + 0.2));
  // ... and Reset Position at the zero pose puts it back.
  Click(IDC_RESET_POSITION);
  EXPECT_EQ(View(0), 0.0f);
  EXPECT_EQ(View(1), 0.0f);
  EXPECT_EQ(View(2), 0.0f);
  EXPECT_EQ(View(3), 1400.0f);
}

TEST_F(Preview, HeldKeysAreReleasedWhenTheWindowLosesTheFocus) {
  Start(PlatformSettings());
  const NamedMessage losses[] = {{"focus lost", WM_KILLFOCUS, 0},
                                 {"deactivated", WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0)}};
  for (const auto& loss : losses) {
    SCOPED_TRACE(loss.how);
    const float start = View(0);
    Key(WM_KEYDOWN, VK_RIGHT);
    ASSERT_TRUE(WaitFor([&] { return View(0) > start + 0.01f; })) << "turning";
    // The key-up goes to whichever window has the focus now.
    SendMessageA(preview, loss.message, loss.wParam, 0);
    const float turned = View(0);
    ASSERT_TRUE(WaitFrames(10));
    EXPECT_EQ(View(0), turned) << "the view stands still";
  }
}

// ---- F1 -------------------------------------------------------------------------

TEST_F(Preview, F1TogglesFullScreenOrOffersTheWindow) {
  Start(PlatformSettings());
  Key(WM_KEYDOWN, VK_F1);
  // Under a virtual X display the mode change may be refused; either way
  // the preview follows one of its two ways: the full-screen window, or
  // the "Pyra GL" box that offers the windowed mode.
  HWND box = nullptr;
  HWND next = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    box = FindWindowA("#32770", "Pyra GL");
    if (box && !IsWindowVisible(box))
      box = nullptr; // not yet shown: not yet to be answered
    next = FindWindowA("OpenGL", kToggledTitle);
    return box || next;
  }));
  if (box) {
    SendMessageA(GetDlgItem(box, IDYES), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return (next = FindWindowA("OpenGL", kToggledTitle)) != nullptr; }));
    EXPECT_TRUE(GetWindowLongPtrA(next, GWL_STYLE) & WS_CAPTION) << "windowed after Yes";
  } else {
    EXPECT_TRUE(GetWindowLongPtrA(next, GWL_STYLE) & WS_POPUP) << "full screen";
  }
  preview = next;
  EXPECT_EQ(ClientSize(preview).cx, 800);
  EXPECT_EQ(ClientSize(preview).cy, 600);
  EXPECT_EQ(CountWindowsOfClass("OpenGL"), 1);
  ASSERT_TRUE(WaitFrames(3)) << "the new window draws";

  // F1 again: from the window that Yes left, full screen is asked for again;
  // answering No ends the preview after its message.
  Key(WM_KEYDOWN, VK_F1);
  if (box) {
    HWND again = WaitBox("Pyra GL");
    ASSERT_NE(again, nullptr);
    SendMessageA(GetDlgItem(again, IDNO), BM_CLICK, 0, 0);
    HWND closing = WaitBox("ERROR");
    ASSERT_NE(closing, nullptr);
    char text[128] = {};
    EnumChildWindows(closing, CopyClosingText, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "Program Will Now Close.");
    SendMessageA(GetDlgItem(closing, IDOK), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitGone());
  } else {
    ASSERT_TRUE(WaitFor([&] {
      HWND w = FindWindowA("OpenGL", kToggledTitle);
      return w && (GetWindowLongPtrA(w, GWL_STYLE) & WS_CAPTION);
    })) << "back to a window of 800 x 600";
    EXPECT_EQ(ClientSize(FindWindowA("OpenGL", nullptr)).cy, 600);
  }
  // Nothing stays behind: a new preview registers its class again.
  Click(IDC_SIMULATION);
  EXPECT_TRUE(WaitForPreview());
}

// ---- Pixels ---------------------------------------------------------------------

struct Vec {
  double x, y, z;
};
Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec Unit(Vec a) {
  const double n = std::sqrt(Dot(a, a));
  return {a.x / n, a.y / n, a.z / n};
}
// A platform point in cm as the preview places it: x, then height, then y,
// a tenth of the size.
Vec Gl(const Point3& cm) {
  return {cm.x / 10, cm.z / 10, cm.y / 10};
}

// A look-at camera with a 1 degree vertical field over the whole window.
struct Camera {
  Vec eye, forward, side, up;
  double width, height;
  Camera(const Platform& p, double width, double height) : width(width), height(height) {
    const double radius = 1400.0 + p.solution.legLength[0] / 10;
    const double a = 0.82, e = 0.6;
    eye = {radius * std::cos(a) * std::cos(e), radius * std::sin(e),
           radius * std::sin(a) * std::cos(e)};
    const Vec target = {0, -p.settings.Platform_Height / 20.0, 0};
    forward = Unit(target - eye);
    side = Unit(Cross(forward, {0, 1, 0}));
    up = Cross(side, forward);
  }
  // Window pixel (x right, y up from the bottom row).
  POINT Project(Vec world) const {
    const Vec d = world - eye;
    const double depth = Dot(d, forward);
    const double f = 1.0 / std::tan(0.5 * std::acos(-1.0) / 180.0);
    const double ndcX = f / (width / height) * Dot(d, side) / depth;
    const double ndcY = f * Dot(d, up) / depth;
    return {static_cast<LONG>(std::lround((ndcX + 1) / 2 * width)),
            static_cast<LONG>(std::lround((ndcY + 1) / 2 * height))};
  }
};

struct Colour {
  int r, g, b;
};

// The share of pixels within `reach` of a point that have the colour.
double Share(const Picture& picture, POINT at, Colour c, int reach = 3) {
  int hits = 0, all = 0;
  for (int y = at.y - reach; y <= at.y + reach; ++y)
    for (int x = at.x - reach; x <= at.x + reach; ++x) {
      if (x < 0 || y < 0 || x >= picture.width || y >= picture.height)
        continue;
      const unsigned char* px = picture.At(x, y);
      ++all;
      hits +=
          std::abs(px[0] - c.r) <= 12 && std::abs(px[1] - c.g) <= 12 && std::abs(px[2] - c.b) <= 12;
    }
  return all ? static_cast<double>(hits) / all : 0.0;
}

// Keeps a picture beside the test program, for a look after a failure.
void SavePicture(const Picture& p, const char* name) {
  std::string ppm = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  for (int y = p.height - 1; y >= 0; --y)
    for (int x = 0; x < p.width; ++x)
      ppm.append(reinterpret_cast<const char*>(p.At(x, y)), 3);
  wine::WriteWholeFile(wine::ProgramDirectory() + name, ppm);
}

constexpr Colour kYellow{255, 255, 0}, kPlateBlue{26, 0, 255}, kRed{255, 0, 0},
    kOrange{255, 128, 0}, kGreen{0, 255, 0};

// A point of a cube's top face, in the way the preview sets the housing
// beside the shaft: 0.5 to 2 sideways (to the left of the arm direction for
// even slots, right for odd ones; the other way when flipped), 0.8 up.
Vec TopPoint(const Platform& p, int slot, bool flipped, double along = 0, double out = 1.25) {
  const double theta = p.settings.servoOrientation[slot];
  double left = slot % 2 == 0 ? out : -out;
  if (flipped)
    left = -left;
  const Vec shaft = Gl(p.geometry.baseAnchor[slot]);
  return {shaft.x + along * std::cos(theta) - left * std::sin(theta), shaft.y + 0.8,
          shaft.z + along * std::sin(theta) + left * std::cos(theta)};
}

// Whether the top face shows its colour at one of five points (the plate or
// a leg may hide part of it).
bool TopShows(const Picture& picture, const Camera& camera, const Platform& p, int slot,
              bool flipped, Colour c) {
  const double points[5][2] = {{0, 1.25}, {0.4, 0.9}, {-0.4, 0.9}, {0.4, 1.6}, {-0.4, 1.6}};
  for (const auto& at : points)
    if (Share(picture, camera.Project(TopPoint(p, slot, flipped, at[0], at[1])), c, 1) > 0.6)
      return true;
  return false;
}

TEST_F(Preview, MarkersPlateAndCubesWhereTheCameraPutsThem) {
  const PlatformSettings settings;
  Platform rest;
  ASSERT_TRUE(SolveFromScratch(settings, PlatformPose(), rest));
  const Picture picture = FirstPicture(settings);
  ASSERT_EQ(picture.width, 800);
  ASSERT_EQ(picture.height, 900);
  const Camera camera(rest, picture.width, picture.height);

  const POINT cog = camera.Project({0, (7.0 + 20.0) / 10, -8.0 / 10});
  EXPECT_GT(Share(picture, cog, kYellow), 0.9) << "centre of gravity at " << cog.x << "," << cog.y;

  Vec plate = {0, 0, 0};
  for (const Point3& joint : rest.geometry.anchorPos) {
    const Vec g = Gl(joint);
    plate = {plate.x + g.x / 6, plate.y + g.y / 6, plate.z + g.z / 6};
  }
  // Halfway between the plate's centre and joint 3, clear of the marker.
  const Vec joint3 = Gl(rest.geometry.anchorPos[3]);
  const POINT plateAt = camera.Project(
      {(plate.x + joint3.x) / 2, (plate.y + joint3.y) / 2, (plate.z + joint3.z) / 2});
  EXPECT_GT(Share(picture, plateAt, kPlateBlue), 0.9)
      << "plate at " << plateAt.x << "," << plateAt.y;

  const Colour tops[6] = {kGreen, kGreen, kRed, kOrange, kGreen, kGreen};
  for (int slot = 0; slot < 6; ++slot)
    EXPECT_TRUE(TopShows(picture, camera, rest, slot, false, tops[slot])) << "top of slot " << slot;

  // Flipped, each housing moves across its shaft: the tops show on the
  // other side, and the special colours with them.
  Click(IDC_FLIP_CUBES);
  ASSERT_TRUE(WaitFrames(5));
  const Picture flipped = Capture();
  ASSERT_EQ(flipped.width, 800);
  for (int slot = 0; slot < 6; ++slot) {
    EXPECT_TRUE(TopShows(flipped, camera, rest, slot, true, tops[slot]))
        << "flipped top of slot " << slot;
    const POINT before = camera.Project(TopPoint(rest, slot, false));
    EXPECT_LT(Share(flipped, before, tops[slot], 2), 0.3)
        << "nothing of slot " << slot << "'s top left where it was";
  }
  if (HasFailure()) {
    SavePicture(picture, "preview-rest.ppm");
    SavePicture(flipped, "preview-flipped.ppm");
  }
}

TEST_F(Preview, ResetPositionWhileTheHardwareRunsShowsTheCentreOfGravityAtOnce) {
  const PlatformSettings settings;
  ASSERT_NE(settings.heaveOffset, 0.0f) << "the built-in design's offsets move the marker";
  Platform rest;
  ASSERT_TRUE(SolveFromScratch(settings, PlatformPose(), rest));
  const Picture picture = FirstPicture(settings);
  ASSERT_EQ(picture.width, 800);
  const Camera camera(rest, picture.width, picture.height);
  const auto marker = [](const PlatformSettings& s, float heave, float surge) -> Vec {
    return {s.centerOfGravity[0] / 10, (heave + s.centerOfGravity[2]) / 10,
            (surge + s.centerOfGravity[1]) / 10};
  };
  const POINT offset = camera.Project(marker(settings, settings.heaveOffset, settings.surgeOffset));
  const POINT plain = camera.Project(marker(settings, 0, 0));
  EXPECT_GT(Share(picture, offset, kYellow), 0.9);

  // The hardware runs from the start: the platform stays where it is, but
  // the offsets go back to zero, and the marker with them.
  Click(IDC_RESET_POSITION);
  ASSERT_TRUE(WaitFrames(3));
  const Picture reset = Capture();
  ASSERT_EQ(reset.width, 800);
  EXPECT_GT(Share(reset, plain, kYellow), 0.9) << "at " << plain.x << "," << plain.y;
  EXPECT_LT(Share(reset, offset, kYellow), 0.1) << "gone from " << offset.x << "," << offset.y;
  if (HasFailure()) {
    SavePicture(picture, "preview-offsets.ppm");
    SavePicture(reset, "preview-reset.ppm");
  }
}

// Whether a point lies inside a convex polygon (either winding), with a
// margin of a marker's size.
bool InsideConvex(const POINT (&polygon)[6], POINT p) {
  int sign = 0;
  for (int i = 0; i < 6; ++i) {
    const POINT a = polygon[i], b = polygon[(i + 1) % 6];
    const double cross =
        static_cast<double>(b.x - a.x) * (p.y - a.y) - static_cast<double>(b.y - a.y) * (p.x - a.x);
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (length == 0)
      continue;
    const double distance = cross / length;
    if (std::fabs(distance) < 15)
      return true; // on the edge: partly hidden
    const int s = distance > 0 ? 1 : -1;
    if (sign && s != sign)
      return false;
    sign = s;
  }
  return true;
}

// The "0 Deg." arm directions with 30 cm arms: the legs cross even at rest,
// so every solve is refused and leaves its crossing points.
PlatformSettings CrossingDesign() {
  PlatformSettings s;
  s.Servo_Arm_length = 30;
  Platform probe;
  probe.settings = s;
  ApplyOrientation0Deg(probe);
  return probe.settings;
}

// Where the crossing markers of a refused solve show on the screen: those
// the plate does not hide. No pose was ever accepted, so the plate lies
// where the plug-in's first geometry put it, above the markers.
std::vector<POINT> MarkersInSight(const Platform& refused, const Camera& camera) {
  Platform first;
  DeriveGeometry(first);
  POINT plate[6];
  for (int i = 0; i < 6; ++i)
    plate[i] = camera.Project(Gl(first.geometry.anchorPos[i]));
  std::vector<POINT> markers;
  for (const Point3& mark : refused.geometry.crossMark) {
    const POINT at = camera.Project(Gl(mark));
    if (mark.z != kNoCrossing && !InsideConvex(plate, at))
      markers.push_back(at);
  }
  return markers;
}

TEST_F(Preview, RefusedCrossingsShowRedMarkers) {
  const PlatformSettings s = CrossingDesign();
  Platform refused;
  ASSERT_FALSE(SolveFromScratch(s, PlatformPose(), refused));
  const Picture picture = FirstPicture(s);
  ASSERT_EQ(picture.width, 800);
  const Camera camera(refused, picture.width, picture.height);
  const std::vector<POINT> markers = MarkersInSight(refused, camera);
  for (const POINT& at : markers)
    EXPECT_GT(Share(picture, at, kRed, 2), 0.6) << "crossing marker at " << at.x << "," << at.y;
  EXPECT_GE(markers.size(), 2u) << "the design crosses, with markers in sight";
  if (HasFailure())
    SavePicture(picture, "preview-crossing.ppm");
}

TEST_F(Preview, TheCrossingSensitivitySliderResizesTheMarkersAtOnce) {
  const PlatformSettings s = CrossingDesign();
  Platform refused;
  ASSERT_FALSE(SolveFromScratch(s, PlatformPose(), refused));
  const Picture before = FirstPicture(s);
  ASSERT_EQ(before.width, 800);
  // The limiter sliders take no change while the hardware runs.
  Click(IDC_RUN_HARDWARE);
  const Camera camera(refused, before.width, before.height);
  const std::vector<POINT> markers = MarkersInSight(refused, camera);
  ASSERT_GE(markers.size(), 2u);

  // From 6 to 40: each marker's radius grows from 0.3 to 2 units, from
  // about 11 to about 74 pixels. Nothing is solved again.
  SendMessageA(GetDlgItem(panel, IDC_CROSSING), TBM_SETPOS, TRUE, 40);
  ASSERT_TRUE(WaitFor([&] { return wine::ItemText(panel, IDC_CROSSING_EDIT) == "40"; }));
  ASSERT_TRUE(WaitFrames(3));
  const Picture after = Capture();
  ASSERT_EQ(after.width, 800);
  for (const POINT& at : markers) {
    EXPECT_LT(Share(before, at, kRed, 30), 0.5) << "small marker at " << at.x << "," << at.y;
    EXPECT_GT(Share(after, at, kRed, 30), 0.7) << "large marker at " << at.x << "," << at.y;
  }
  if (HasFailure()) {
    SavePicture(before, "preview-crossing-6.ppm");
    SavePicture(after, "preview-crossing-40.ppm");
  }
}

} // namespace
} // namespace tavo
