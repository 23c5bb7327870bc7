#include "tests/wine/wine_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace tavo::wine {

std::string ProgramDirectory() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, n);
  return dir.substr(0, dir.find_last_of('\\') + 1);
}

std::string MakeTempDirectory(const char* prefix) {
  static LONG counter = 0;
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  for (;;) {
    const std::string dir = std::string(temp) + prefix + "-" +
                            std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(InterlockedIncrement(&counter));
    if (CreateDirectoryA(dir.c_str(), nullptr))
      return dir + "\\";
  }
}

void RemoveTree(const std::string& directory) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((directory + "*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..")
        continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(directory + name + "\\");
      else
        DeleteFileA((directory + name).c_str());
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
  RemoveDirectoryA(directory.c_str());
}

std::string ReadWholeFile(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

HWND WaitForShownWindow(const char* className, const char* caption, DWORD timeoutMs) {
  HWND window = nullptr;
  const bool shown = WaitFor(
      [&] {
        window = FindWindowA(className, caption);
        return window && IsWindowVisible(window);
      },
      timeoutMs);
  return shown ? window : nullptr;
}

void CatchUpWithDisplay(HWND window) {
  // GetCursorPos asks the server where the pointer is, unless it asked
  // within the last 100 ms (hence the pause): a round trip, after which the
  // server has handled what the window's thread had sent it before. The
  // message then makes the thread read what came back, which may send more:
  // a window mapped is given the focus once its thread reads that it was.
  // So twice.
  for (int trip = 0; trip < 2; ++trip) {
    SendMessageA(window, WM_NULL, 0, 0);
    Sleep(110);
    POINT pointer;
    GetCursorPos(&pointer);
  }
  SendMessageA(window, WM_NULL, 0, 0);
}

void StopAndUnloadPlugin(PluginExports& exports, HMODULE& module, DWORD waitMs) {
  if (!module)
    return;
  exports.EnableThread(0);
  FreeLibrary(module);
  module = nullptr;
  // A library still loaded here would hand the next load its state.
  EXPECT_TRUE(WaitFor([] { return GetModuleHandleA("InterfacePlug.dll") == nullptr; }, waitMs))
      << "InterfacePlug.dll is still loaded " << waitMs << " ms after the stop and unload";
}

HostFolder::HostFolder(bool withPluginFolder) : root(MakeTempDirectory("tavo-host")) {
  const std::string bin = ProgramDirectory();
  CopyFileA((bin + "tavo-host.exe").c_str(), HostPath().c_str(), FALSE);
  if (withPluginFolder) {
    CreateDirectoryA((root + "Interfaceplugins").c_str(), nullptr);
    CopyFileA((bin + "InterfacePlug.dll").c_str(), PluginPath().c_str(), FALSE);
  }
}

HostFolder::~HostFolder() {
  RemoveTree(root);
}

ChildProcess::ChildProcess(const std::string& commandLine) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE writePipe = nullptr;
  CreatePipe(&readPipe_, &writePipe, &inherit, 0);
  SetHandleInformation(readPipe_, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writePipe;
  startup.hStdError = writePipe;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  // UTF-8, so that a program in a folder named outside the ANSI code page
  // starts under its real name.
  std::vector<wchar_t> line(commandLine.size() + 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, commandLine.data(), static_cast<int>(commandLine.size()),
                      line.data(), static_cast<int>(line.size()));
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process_))
    process_ = PROCESS_INFORMATION{};
  CloseHandle(writePipe);
}

ChildProcess::~ChildProcess() {
  if (process_.hProcess) {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
      TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  if (readPipe_)
    CloseHandle(readPipe_);
}

bool ChildProcess::Pump(DWORD waitMs) {
  DWORD available = 0;
  const bool open = PeekNamedPipe(readPipe_, nullptr, 0, nullptr, &available, nullptr) != FALSE;
  if (open && available > 0) {
    std::vector<char> buffer(available);
    DWORD got = 0;
    if (ReadFile(readPipe_, buffer.data(), available, &got, nullptr))
      output_.append(buffer.data(), got);
  } else {
    Sleep(waitMs);
  }
  return open;
}

bool ChildProcess::WaitForOutput(const std::string& text, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (output_.find(text) == std::string::npos) {
    if (GetTickCount() - start > timeoutMs || !process_.hProcess)
      return false;
    Pump(5);
  }
  return true;
}

ProcessResult ChildProcess::Finish(DWORD timeoutMs) {
  ProcessResult result;
  if (!process_.hProcess)
    return result;
  const DWORD start = GetTickCount();
  while (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    if (GetTickCount() - start > timeoutMs) {
      TerminateProcess(process_.hProcess, 0xDEAD);
      break;
    }
    Pump(5);
  }
  // Whatever is left in the pipe once the program has gone. A process that
  // inherited the pipe's other end may keep it open after the program ended:
  // the drain stops after a quiet second instead of waiting for it.
  DWORD quietSince = GetTickCount();
  for (;;) {
    const size_t before = output_.size();
    if (!Pump(5))
      break; // every writer has gone
    if (output_.size() != before)
      quietSince = GetTickCount();
    else if (GetTickCount() - quietSince > 1000)
      break;
  }
  GetExitCodeProcess(process_.hProcess, &result.exitCode);
  result.output = output_;
  return result;
}

std::string ItemText(HWND dialog, int id) {
  char text[512] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

ProcessResult RunProcess(const std::string& commandLine, DWORD timeoutMs) {
  ChildProcess child(commandLine);
  return child.Finish(timeoutMs);
}

} // namespace tavo::wine
