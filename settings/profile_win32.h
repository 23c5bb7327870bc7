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
// functions, so a host folder of any name and length is found. The file is
// read once per pass (at most kProfileBound bytes) by the portable reader
// (profile_file.h), which keeps its encoding (ANSI bytes, UTF-8 or UTF-16)
// and every line it does not change. Commit writes the whole text to a
// temporary file beside it, flushes it to the disk, and moves it over the
// file in one step: on any failure the old file is intact.
class Win32ProfileFile : public ProfileLines {
public:
  // The system's error code of the last failed read or write, 0 when none
  // (or one of the codes below).
  unsigned long LastError() const { return lastError_; }

protected:
  bool Load(const std::string& path, size_t bound, std::string* bytes,
            std::string* failure) override;
  bool Save(const std::string& path, const std::string& bytes) override;

private:
  bool Fail(const char* call, unsigned long error);
  unsigned long lastError_ = 0;
};

// The error of a Commit refused by HoldUnreadFile: a code of the plug-in's
// own (the customer bit set, so no system code is mistaken for it).
constexpr unsigned long kErrorFileNotRead = 0x20000001;

// A settings file that exists but could not be read: no Win32ProfileFile of
// this process replaces it (Commit fails with kErrorFileNotRead) until a
// later reading of it succeeds (held false). So the built-in values that
// ran instead never take the place of the user's file.
void HoldUnreadFile(const std::string& path, bool held);
bool UnreadFileHeld(const std::string& path);

// "Settings not saved: " with the file and the system's reason for an error
// code of a failed write.
std::string NotSavedText(const std::string& path, unsigned long error);
// "Settings not read: " with the file and why it could not be read.
std::string NotReadText(const std::string& path, const std::string& reason);

} // namespace tavo
