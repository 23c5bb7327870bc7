#include "settings/profile_win32.h"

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
  ~FileHandle() {
    if (handle != INVALID_HANDLE_VALUE)
      CloseHandle(handle);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
};

std::wstring Wide(const char* text) {
  return WideFromUtf8(text ? text : "");
}

} // namespace

bool Win32ProfileFile::Load(const std::string& path, std::string* text) {
  text->clear();
  FileHandle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND)
      return true; // a missing file reads as an empty one
    lastError_ = error;
    RecordOsFailure("CreateFileW", error);
    return false;
  }
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.handle, chunk, sizeof chunk, &got, nullptr)) {
      lastError_ = GetLastError();
      RecordOsFailure("ReadFile", lastError_);
      return false;
    }
    if (got == 0)
      return true;
    text->append(chunk, got);
  }
}

bool Win32ProfileFile::Save(const std::string& path, const std::string& text) {
  FileHandle file(CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.handle == INVALID_HANDLE_VALUE) {
    lastError_ = GetLastError();
    RecordOsFailure("CreateFileW", lastError_);
    return false;
  }
  DWORD written = 0;
  if (!WriteFile(file.handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size() || !SetEndOfFile(file.handle)) {
    lastError_ = GetLastError();
    RecordOsFailure("WriteFile", lastError_);
    return false;
  }
  return true;
}

bool Win32ProfileFile::IsUtf16(const std::string& path) {
  std::string text;
  return Load(path, &text) && text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
         static_cast<unsigned char>(text[1]) == 0xFE;
}

bool Win32ProfileFile::HasContent(const std::string& path) {
  std::string text;
  return Load(path, &text) && !text.empty();
}

std::string Win32ProfileFile::Read(const std::string& path, const char* section, const char* key,
                                   const char* fallback, size_t maxBytes) {
  if (!IsUtf16(path))
    return ProfileLines::Read(path, section, key, fallback, maxBytes);
  std::vector<wchar_t> buffer(32768, L'\0');
  const DWORD length = GetPrivateProfileStringW(
      Wide(section).c_str(), Wide(key).c_str(), Wide(fallback).c_str(), buffer.data(),
      static_cast<DWORD>(buffer.size()), WidePath(path).c_str());
  return Utf8FromWide(std::wstring(buffer.data(), length)).substr(0, maxBytes);
}

bool Win32ProfileFile::Write(const std::string& path, const char* section, const char* key,
                             const std::string& value) {
  if (!IsUtf16(path))
    return ProfileLines::Write(path, section, key, value);
  if (WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(),
                                 WideFromUtf8(value).c_str(), WidePath(path).c_str()))
    return true;
  lastError_ = GetLastError();
  RecordOsFailure("WritePrivateProfileStringW", lastError_);
  return false;
}

bool Win32ProfileFile::Remove(const std::string& path, const char* section, const char* key) {
  if (!IsUtf16(path))
    return ProfileLines::Remove(path, section, key);
  if (WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), nullptr,
                                 WidePath(path).c_str()))
    return true;
  lastError_ = GetLastError();
  RecordOsFailure("WritePrivateProfileStringW", lastError_);
  return false;
}

std::string NotSavedText(const std::string& path, unsigned long error) {
  return "Settings not saved: " + path + ": " + SystemErrorText(error);
}

} // namespace tavo
