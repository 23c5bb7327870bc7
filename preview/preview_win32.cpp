#include "preview/preview_win32.h"

#include "preview/preview_window_win32.h"

#include <atomic>

namespace tavo {

namespace {

// The start action runs on the control thread (the button) and once on the
// host's thread (the first opening of the panel): one at a time.
SRWLOCK gStartLock = SRWLOCK_INIT;
// The preview thread last started, under gStartLock; null before the first.
// Closed as the library unloads, which no preview thread outlives.
struct ThreadHandle {
  HANDLE handle = nullptr;
  ~ThreadHandle() {
    if (handle)
      CloseHandle(handle);
  }
} gThread;
// How long a start waits for a preview that is being torn down: a
// teardown takes milliseconds, and the button's thread also runs the 25 ms
// cycle, so a preview held up longer (a message box of its own) refuses it.
constexpr DWORD kTeardownWaitMs = 250;

bool ThreadRunning(HANDLE thread) {
  return thread && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
}

// Waits until the thread has ended, serving messages sent to this thread's
// windows meanwhile (a display-mode change of the teardown broadcasts).
// False when it still runs after timeoutMs.
bool WaitForThreadEnd(HANDLE thread, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs)
      return !ThreadRunning(thread);
    const DWORD result =
        MsgWaitForMultipleObjects(1, &thread, FALSE, timeoutMs - spent, QS_SENDMESSAGE);
    if (result == WAIT_OBJECT_0)
      return true;
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

// A running preview in front of the person again: a minimised window is
// restored (its thread draws again at once).
void BringBack(HWND window) {
  if (!IsIconic(window))
    return;
  ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

std::atomic<HWND> gPanel{nullptr};
std::atomic<HWND> gStatusLine{nullptr};
std::atomic<HWND> gRunButton{nullptr};

} // namespace

void SetPreviewPanel(HWND panel, HWND statusLine, HWND runButton) {
  gPanel = panel;
  gStatusLine = statusLine;
  gRunButton = runButton;
}

PreviewPanelWindows PreviewPanel() {
  return {gPanel.load(), gStatusLine.load(), gRunButton.load()};
}

PreviewState& ThePreviewState() {
  static PreviewState state;
  return state;
}

bool PreviewWindowExists() {
  return PreviewWindowHandle() != nullptr;
}

bool StartPreview() {
  AcquireSRWLockExclusive(&gStartLock);
  bool started = false;
  if (ThreadRunning(gThread.handle)) {
    // Open, minimised, hidden, or between two windows: one preview only.
    if (HWND window = PreviewWindowHandle())
      BringBack(window);
    else if (WaitForThreadEnd(gThread.handle, kTeardownWaitMs))
      started = true; // its teardown has ended: a new one may start
  } else {
    started = true;
  }
  if (started) {
    if (gThread.handle)
      CloseHandle(gThread.handle);
    gThread.handle = LaunchPreviewThread();
  }
  ReleaseSRWLockExclusive(&gStartLock);
  return started;
}

void RequestPreviewQuit() {
  ThePreviewState().previewQuitRequested.store(1);
  SetEvent(PreviewQuitEvent());
}

void ShowPreviewWindow() {
  if (HWND window = PreviewWindowHandle())
    ShowWindow(window, SW_SHOW);
}

void HidePreviewWindow() {
  if (HWND window = PreviewWindowHandle())
    ShowWindow(window, SW_HIDE);
}

} // namespace tavo
