// The operating system's private-profile functions as a ProfileBackend.
#pragma once

#include "settings/ini.h"

namespace tavo {

class Win32Profile : public ProfileBackend {
public:
  std::string Read(const std::string& path, const char* section, const char* key,
                   const char* fallback, size_t maxBytes) override;
  bool Write(const std::string& path, const char* section, const char* key,
             const std::string& value) override;
  bool Remove(const std::string& path, const char* section, const char* key) override;

  // How many times Read has asked the system for a value, and the buffer
  // bytes it offered in all: what reading costs.
  unsigned long SystemReads() const { return systemReads_; }
  unsigned long long BufferBytes() const { return bufferBytes_; }

private:
  unsigned long systemReads_ = 0;
  unsigned long long bufferBytes_ = 0;
};

} // namespace tavo
