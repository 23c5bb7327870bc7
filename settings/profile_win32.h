// The operating system's private-profile functions as a ProfileBackend.
#pragma once

#include "settings/ini.h"

namespace tavo {

class Win32Profile : public ProfileBackend {
public:
  std::string Read(const std::string& path, const char* section, const char* key,
                   const char* fallback) override;
  bool Write(const std::string& path, const char* section, const char* key,
             const std::string& value) override;
};

} // namespace tavo
