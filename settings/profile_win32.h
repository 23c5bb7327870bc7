// The operating system's private-profile functions as a ProfileBackend.
#pragma once

#include "settings/ini.h"
#include "settings/profile_file.h"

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

// The plug-in's settings file: UTF-8 paths opened with the wide file
// functions, so a host folder of any name and length is found. The text is
// read and rewritten as bytes: a line the plug-in does not write keeps its
// bytes (NUL bytes included) and its encoding, so an ANSI file stays ANSI.
// A file in UTF-16 (it starts with its byte-order mark) is left to the
// system's wide profile functions, which keep it UTF-16.
class Win32ProfileFile : public ProfileLines {
public:
  std::string Read(const std::string& path, const char* section, const char* key,
                   const char* fallback, size_t maxBytes) override;
  bool Write(const std::string& path, const char* section, const char* key,
             const std::string& value) override;
  bool Remove(const std::string& path, const char* section, const char* key) override;
  bool HasContent(const std::string& path) override;
  // The system's error code of the last failed read or write, 0 when none.
  unsigned long LastError() const { return lastError_; }

protected:
  bool Load(const std::string& path, std::string* text) override;
  bool Save(const std::string& path, const std::string& text) override;

private:
  bool IsUtf16(const std::string& path);
  unsigned long lastError_ = 0;
};

// "Settings not saved: " with the file and the system's reason for an error
// code of a failed write.
std::string NotSavedText(const std::string& path, unsigned long error);

} // namespace tavo
