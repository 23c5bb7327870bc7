// Helpers of the tests that run under Wine: temporary host folders, files,
// and child processes whose output is captured.
#pragma once

#include <string>
#include <windows.h>

#include "tools/host/plugin_loader_win32.h"

namespace tavo::wine {

// The folder of this test program, with a trailing backslash.
std::string ProgramDirectory();
// A new empty folder below the temporary folder, with a trailing backslash.
std::string MakeTempDirectory(const char* prefix);
void RemoveTree(const std::string& directory);
std::string ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

// A folder laid out like the host's: tavo-host.exe beside an
// "Interfaceplugins" folder holding InterfacePlug.dll.
struct HostFolder {
  explicit HostFolder(bool withPluginFolder = true);
  ~HostFolder();
  std::string SettingsPath() const { return root + "Interfaceplugins\\TAVOsetup.ini"; }
  std::string PluginPath() const { return root + "Interfaceplugins\\InterfacePlug.dll"; }
  std::string HostPath() const { return root + "tavo-host.exe"; }
  std::string root;
};

struct ProcessResult {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;
};

// Starts a program, and gives its standard output and exit code once it has
// ended (or after timeoutMs, when it is killed).
ProcessResult RunProcess(const std::string& commandLine, DWORD timeoutMs = 30000);

// Polls condition every 5 ms until it holds; false after timeoutMs.
template <typename Condition> bool WaitFor(Condition condition, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeoutMs)
      return false;
    Sleep(5);
  }
  return true;
}

// A top-level window of this class (nullptr: any) and caption once it shows
// on screen, or nullptr after timeoutMs. A dialog's window exists before its
// initialisation has run and before its modal loop shows it; a click that
// early is lost, and no user could make it.
HWND WaitForShownWindow(const char* className, const char* caption, DWORD timeoutMs);

// The text of a dialog's control.
std::string ItemText(HWND dialog, int id);

// Lets the thread of window read what the display server has for it by now.
// Wine's X driver learns of focus changes from X events, which a busy server
// may send long after the windows have moved on; a focus loss read late,
// once its window is the foreground again, reaches that window as
// WM_CANCELMODE. A person never acts before the server has caught up; a
// test that opens a dialog and closes it at once can.
void CatchUpWithDisplay(HWND window);

// The host's stop and unload: EnableThread(0), then the host's reference
// given back. The control thread lets go of its own reference as it ends;
// this waits up to waitMs for the library to be gone, so that the next load
// starts from a zero state, and fails the current test when it is not. Does
// nothing when module is null; sets it null.
void StopAndUnloadPlugin(PluginExports& exports, HMODULE& module, DWORD waitMs);

// A child process whose output is read while it runs.
class ChildProcess {
public:
  // commandLine is UTF-8 (plain ASCII as it is).
  explicit ChildProcess(const std::string& commandLine);
  ~ChildProcess();
  // Reads output until it contains text; false after timeoutMs.
  bool WaitForOutput(const std::string& text, DWORD timeoutMs);
  ProcessResult Finish(DWORD timeoutMs);

private:
  // Appends what the pipe holds now, or waits waitMs when it holds nothing;
  // false once every writer has closed it.
  bool Pump(DWORD waitMs);
  PROCESS_INFORMATION process_{};
  HANDLE readPipe_ = nullptr;
  std::string output_;
};

} // namespace tavo::wine
