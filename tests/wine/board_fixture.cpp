/*
 * Runs board-sim as a separate native process and talks to it only through files in a folder made
 * for each instance. The constructor starts the program and polls its log for "ready" before it
 * registers the port. Tests then read events back from the same log, and creating a file named
 * "stop" asks the program to end.
 */
#include "tests/wine/board_fixture.h"

#include <windows.h>

#include "tests/wine/wine_helpers.h"
#include "tools/host/port_registry_win32.h"

namespace tavo::wine {
namespace {

// Gives an empty string for an unset variable and also for one too long for the buffer, where the
// call returns the needed size instead.
std::string Environment(const char* name) {
  char value[1024] = {};
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? value : "";
}

// Starts a native program; Wine runs Unix executables given by Unix path.
bool StartUnixProgram(const std::string& commandLine) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string line = commandLine;
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  // Closing the handles does not end the process; from here on it is reached only through its stop
  // file.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

} // namespace

SimulatedBoard::SimulatedBoard(int number, const std::string& options, bool registerPort)
    : number_(number) {
  // A folder of its own: board-sim appends to its log, and a run that was
  // killed leaves its boards' folders behind under names that process ids,
  // reused by the next run, would give again.
  static int counter = 0;
  std::string name;
  do {
    name = "tavo-board-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    windowsDir_ = "Z:\\tmp\\" + name + "\\";
  } while (!CreateDirectoryA(windowsDir_.c_str(), nullptr) &&
           GetLastError() == ERROR_ALREADY_EXISTS);
  // The same folder as windowsDir_, since Wine's drive Z: is the Unix root: board-sim needs this
  // form, the Windows calls the other.
  unixDir_ = "/tmp/" + name + "/";
  const std::string prefix = Environment("WINEPREFIX");
  if (prefix.empty()) {
    error = "WINEPREFIX is not set";
    return;
  }
  const std::string command = std::string(TAVO_NATIVE_BIN_DIR) + "/board-sim --link " + prefix +
                              "/dosdevices/com" + std::to_string(number) + " --log " + unixDir_ +
                              "board.jsonl --stop-file " + unixDir_ +
                              "stop --max-seconds 300 --quiet " + options;
  if (!StartUnixProgram(command)) {
    error = "cannot start board-sim, error " + std::to_string(GetLastError());
    return;
  }
  if (!WaitForEvents("ready", 1, 10000)) {
    error = "board-sim did not get ready";
    return;
  }
  if (registerPort &&
      !RegisterPortDevice(portName(), "Simulated board (" + portName() + ")", error))
    return;
  ready_ = true;
}

// Can be called again: the log still holds the first "exit", so a second call returns at once.
bool SimulatedBoard::Stop() {
  WriteWholeFile(windowsDir_ + "stop", "");
  return WaitForEvents("exit", 1, 3000); // board-sim removes its link as it ends
}

// Stop comes first because the stop file and the log it polls lie in the folder removed last.
SimulatedBoard::~SimulatedBoard() {
  Stop();
  RemoveAllPorts();
  RemoveTree(windowsDir_);
}

std::vector<std::string> SimulatedBoard::Events(const std::string& kind) const {
  std::vector<std::string> events;
  const std::string text = ReadWholeFile(windowsDir_ + "board.jsonl");
  const std::string tag = "{\"event\":\"" + kind + "\"";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      break; // a line still being written
    const std::string line = text.substr(start, end - start);
    if (line.compare(0, tag.size(), tag) == 0)
      events.push_back(line);
    start = end + 1;
  }
  return events;
}

// Counts from the start of the log, so events logged before the call count too.
bool SimulatedBoard::WaitForEvents(const std::string& kind, size_t count,
                                   unsigned timeoutMs) const {
  const DWORD start = GetTickCount();
  while (Events(kind).size() < count) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    if (GetTickCount() - start > timeoutMs)
      return false;
    Sleep(10);
  }
  return true;
}

void RemoveAllPorts() {
  RemovePortDevices();
}

} // namespace tavo::wine
