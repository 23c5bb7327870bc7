// A portable private-profile reader/writer with the semantics of the
// operating system's functions: [section] and key=value lines, names
// compared without case, blanks around names and values ignored, an
// existing file keeps its order, a new key goes to the end of its section
// and a new section to the end of the file. Lines end in CR LF.
#pragma once

#include <vector>

#include "settings/ini.h"

namespace tavo {

class ProfileFile : public ProfileBackend {
public:
  std::string Read(const std::string& path, const char* section, const char* key,
                   const char* fallback, size_t maxBytes) override;
  bool Write(const std::string& path, const char* section, const char* key,
             const std::string& value) override;
  bool Remove(const std::string& path, const char* section, const char* key) override;
};

// A profile's text read once (from a pipe, say) and kept in memory: reads
// ignore the path, writes change only the kept text.
class ProfileText : public ProfileBackend {
public:
  explicit ProfileText(const std::string& text);
  std::string Read(const std::string& path, const char* section, const char* key,
                   const char* fallback, size_t maxBytes) override;
  bool Write(const std::string& path, const char* section, const char* key,
             const std::string& value) override;
  bool Remove(const std::string& path, const char* section, const char* key) override;

private:
  std::vector<std::string> lines_;
};

} // namespace tavo
