// A portable private-profile reader/writer with the semantics of the
// operating system's functions: [section] and key=value lines, names
// compared without case, blanks around names and values ignored, an
// existing file keeps its order, a new key goes to the end of its section
// and a new section to the end of the file. New lines end in CR LF.
#pragma once

#include <vector>

#include "settings/ini.h"

namespace tavo {

// The reader and writer on a file's text as bytes. Every line the writer
// does not change keeps its bytes and its line break; a changed or new line
// ends in CR LF. Where the text comes from is up to Load and Save.
class ProfileLines : public ProfileBackend {
public:
  std::string Read(const std::string& path, const char* section, const char* key,
                   const char* fallback, size_t maxBytes) override;
  bool Write(const std::string& path, const char* section, const char* key,
             const std::string& value) override;
  bool Remove(const std::string& path, const char* section, const char* key) override;

protected:
  // The whole text (empty for a missing file); false when it could not be
  // read.
  virtual bool Load(const std::string& path, std::string* text) = 0;
  virtual bool Save(const std::string& path, const std::string& text) = 0;
};

// A file through the C++ library.
class ProfileFile : public ProfileLines {
protected:
  bool Load(const std::string& path, std::string* text) override;
  bool Save(const std::string& path, const std::string& text) override;
};

// A profile's text read once (from a pipe, say) and kept in memory: reads
// ignore the path, writes change only the kept text.
class ProfileText : public ProfileLines {
public:
  explicit ProfileText(const std::string& text);

protected:
  bool Load(const std::string& path, std::string* text) override;
  bool Save(const std::string& path, const std::string& text) override;

private:
  std::string text_;
};

} // namespace tavo
