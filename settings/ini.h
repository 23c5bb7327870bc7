// CIni: typed access to one private-profile file for one read or write pass.
// Where the text lives is up to a ProfileBackend: the operating system's
// private-profile functions in the plug-in, a portable reader/writer in the
// native tools. Both judge the same text the same way.
#pragma once

#include <cstdint>
#include <string>

namespace tavo {

class ProfileBackend {
public:
  virtual ~ProfileBackend() = default;
  // The value of key in section, or fallback when there is none.
  virtual std::string Read(const std::string& path, const char* section, const char* key,
                           const char* fallback) = 0;
  // Stores key=value in section; false when the file could not be written.
  virtual bool Write(const std::string& path, const char* section, const char* key,
                     const std::string& value) = 0;
};

class CIni {
public:
  explicit CIni(ProfileBackend& backend) : backend_(backend) {}
  virtual ~CIni() = default;

  // With a path, keeps a copy; with none, an existing path is emptied.
  void SetPathName(const char* path);
  const std::string& PathName() const { return path_; }

  std::string GetString(const char* section, const char* key, const char* fallback);
  int GetBool(const char* section, const char* key, int fallback);
  double GetDouble(const char* section, const char* key, double fallback);
  uint32_t GetInt(const char* section, const char* key, int fallback, int radix);

  int WriteBool(const char* section, const char* key, int value);
  int WriteDouble(const char* section, const char* key, double value, int precision);
  int WriteInt(const char* section, const char* key, int value, int radix);

private:
  // The first bytes of a value, as the typed reads judge it; empty when the
  // key is missing or empty.
  std::string JudgedText(const char* section, const char* key);
  int WriteText(const char* section, const char* key, const std::string& text);

  ProfileBackend& backend_;
  std::string path_;
};

} // namespace tavo
