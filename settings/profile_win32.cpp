#include "settings/profile_win32.h"

#include <algorithm>
#include <set>
#include <vector>
#include <windows.h>

#include "settings/os_failure_win32.h"
#include "settings/wide_path_win32.h"

namespace tavo {

std::string Win32Profile::Read(const std::string& path, const char* section, const char* key,
                               const char* fallback, size_t maxBytes) {
  // The function gives no sign of a cut value but a value that fills the
  // buffer. A bounded read needs one call with room for one byte more than
  // wanted; a whole read starts at 1024 characters and doubles the room
  // while the value fills it, so a value of n bytes costs about log2(n)
  // calls and 2n bytes of copying, not n/1024 calls of up to n bytes each.
  const DWORD kLargest = 0x7FFFFFFF;
  DWORD size = maxBytes < 1024 ? static_cast<DWORD>(maxBytes) + 2 : 1024;
  for (;;) {
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    ++systemReads_;
    bufferBytes_ += size;
    const DWORD length = GetPrivateProfileStringA(section, key, fallback ? fallback : "",
                                                  buffer.data(), size, path.c_str());
    if (length + 1 < size || length >= maxBytes || size >= kLargest)
      return std::string(buffer.data(), length < maxBytes ? length : maxBytes);
    size = size > kLargest / 2 ? kLargest : size * 2;
  }
}

bool Win32Profile::Write(const std::string& path, const char* section, const char* key,
                         const std::string& value) {
  return WritePrivateProfileStringA(section, key, value.c_str(), path.c_str()) != FALSE;
}

bool Win32Profile::Remove(const std::string& path, const char* section, const char* key) {
  // A null value deletes the key.
  return WritePrivateProfileStringA(section, key, nullptr, path.c_str()) != FALSE;
}

namespace {

// The handle of an open file, closed with its scope.
struct FileHandle {
  HANDLE handle;
  explicit FileHandle(HANDLE h) : handle(h) {}
  ~FileHandle() { Close(); }
  bool Close() {
    const bool closed = handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != FALSE;
    handle = INVALID_HANDLE_VALUE;
    return closed;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
};

// The files held, with their lock. Neither has a destructor: the library
// can be unloaded while the host runs on, and an object destroyed at the
// unload would run its destructor from a library that is gone.
SRWLOCK gHeldFilesLock = SRWLOCK_INIT;

std::set<std::string>& HeldFiles() {
  static std::set<std::string>* held = new std::set<std::string>();
  return *held;
}

} // namespace

void HoldUnreadFile(const std::string& path, bool held) {
  AcquireSRWLockExclusive(&gHeldFilesLock);
  if (held)
    HeldFiles().insert(path);
  else
    HeldFiles().erase(path);
  ReleaseSRWLockExclusive(&gHeldFilesLock);
}

bool UnreadFileHeld(const std::string& path) {
  AcquireSRWLockShared(&gHeldFilesLock);
  const bool held = HeldFiles().count(path) != 0;
  ReleaseSRWLockShared(&gHeldFilesLock);
  return held;
}

bool Win32ProfileFile::Fail(const char* call, unsigned long error) {
  lastError_ = error;
  RecordOsFailure(call, error);
  return false;
}

bool Win32ProfileFile::Load(const std::string& path, size_t bound, std::string* bytes,
                            std::string* failure) {
  bytes->clear();
  const std::wstring wide = WidePath(path);
  FileHandle file(CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return true; // a missing file (or folder) reads as an empty file
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    *failure = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? "a folder, not a file"
                   : SystemErrorText(error);
    return Fail("CreateFileW", error);
  }
  // A larger file is told by its first bound + 1 bytes, never read whole.
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.handle, chunk, sizeof chunk, &got, nullptr)) {
      const DWORD error = GetLastError();
      *failure = SystemErrorText(error);
      return Fail("ReadFile", error);
    }
    if (got == 0 || bytes->size() > bound)
      return true;
    bytes->append(chunk, got);
  }
}

bool Win32ProfileFile::Save(const std::string& path, const std::string& bytes) {
  if (UnreadFileHeld(path)) {
    lastError_ = kErrorFileNotRead;
    return false;
  }
  // A name of this process's own beside the file: two hosts that save at
  // once each replace the file whole.
  const std::wstring target = WidePath(path);
  const std::wstring temporary =
      WidePath(path + "." + std::to_string(GetCurrentProcessId()) + ".tmp");
  {
    FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE)
      return Fail("CreateFileW", GetLastError());
    size_t done = 0;
    while (done < bytes.size()) {
      const DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
      DWORD written = 0;
      if (!WriteFile(file.handle, bytes.data() + done, part, &written, nullptr) || written == 0) {
        const DWORD error = GetLastError();
        file.Close();
        DeleteFileW(temporary.c_str());
        return Fail("WriteFile", error ? error : ERROR_DISK_FULL);
      }
      done += written;
    }
    // On the disk before it takes the file's place: a power loss leaves the
    // old file or the new one, never a cut one.
    if (!FlushFileBuffers(file.handle) || !file.Close()) {
      const DWORD error = GetLastError();
      file.Close();
      DeleteFileW(temporary.c_str());
      return Fail("FlushFileBuffers", error);
    }
  }
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return Fail("MoveFileExW", error);
  }
  lastError_ = 0;
  return true;
}

std::string NotSavedText(const std::string& path, unsigned long error) {
  const std::string reason = error == kErrorFileNotRead
                                 ? "it could not be read, so the plug-in does not write over it"
                                 : SystemErrorText(error);
  return "Settings not saved: " + path + ": " + reason;
}

std::string NotReadText(const std::string& path, const std::string& reason) {
  return "Settings not read: " + path + ": " + reason;
}

} // namespace tavo
