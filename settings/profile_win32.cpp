#include "settings/profile_win32.h"

#include <vector>
#include <windows.h>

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

} // namespace tavo
