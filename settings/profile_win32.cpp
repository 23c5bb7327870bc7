#include "settings/profile_win32.h"

#include <vector>
#include <windows.h>

namespace tavo {

std::string Win32Profile::Read(const std::string& path, const char* section, const char* key,
                               const char* fallback) {
  // Start with 1024 characters and grow by 1024 while the value fills the
  // buffer: the function gives no other sign of a cut value.
  DWORD size = 1024;
  for (;;) {
    std::vector<char> buffer(size + 1, '\0');
    const DWORD length = GetPrivateProfileStringA(section, key, fallback ? fallback : "",
                                                  buffer.data(), size, path.c_str());
    if (length + 1 < size)
      return std::string(buffer.data(), length);
    size += 1024;
  }
}

bool Win32Profile::Write(const std::string& path, const char* section, const char* key,
                         const std::string& value) {
  return WritePrivateProfileStringA(section, key, value.c_str(), path.c_str()) != FALSE;
}

} // namespace tavo
