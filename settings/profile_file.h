// The one reader and writer of the settings file's text, shared by the
// plug-in, its dialogs and the tools. A file is read once per pass, kept in
// memory while the pass reads and changes its keys, and written back whole.
//
// How the text is read: the rules of the system's private-profile functions,
// which files written by them or by hand rely on. Wine's own functions
// read every case below alike.
//
// | What                      | Rule                                                        |
// |---------------------------|-------------------------------------------------------------|
// | Encoding                  | a byte-order mark FF FE (UTF-16 LE) or FE FF (UTF-16 BE)    |
// |                           | makes a UTF-16 file; EF BB BF a UTF-8 file; anything else   |
// |                           | is 8-bit text in the ANSI code page, read as bytes.         |
// |                           | Values of a UTF-16 file are given as UTF-8.                 |
// | Line ends                 | CR LF, LF and CR alone each end a line; the last line may   |
// |                           | have none (a file with CRs alone comes from an old Mac      |
// |                           | editor).                                                    |
// | Blanks                    | spaces and tabs around section names, keys and values are   |
// |                           | not part of them.                                           |
// | Section header            | a line whose first non-blank character is "[" and which     |
// |                           | holds a "]" later; the name is what lies between. A line    |
// |                           | "[name" without "]" is no header and ends no section.       |
// | Key line                  | a line with "=" and a non-blank name before it; the value   |
// |                           | is the rest, one pair of matching quotes around it dropped. |
// |                           | A line of text without "=" is a key without a value: it     |
// |                           | reads as missing (and hides a later line of the same name). |
// | Other lines               | blank lines and lines "=...": never a key. Comments (";")   |
// |                           | are keys no one asks for. Every line is kept as it is.      |
// | Names                     | sections and keys are matched without regard to case.       |
// | Duplicates                | the first section of a name wins and, within it, the first  |
// |                           | line of a key: a second section of the same name is never   |
// |                           | read or written, as the system's functions never see it.    |
// | Keys before any section   | belong to no section and are never found.                   |
// | Size                      | a file of more than kProfileBound bytes is refused whole.   |
//
// How it is written:
//
// | What                      | Rule                                                        |
// |---------------------------|-------------------------------------------------------------|
// | Kept lines                | every line a write does not change keeps its bytes and its  |
// |                           | line end; the file keeps its encoding and byte-order mark.  |
// | Changed key               | its first line in the first section of its name gets the    |
// |                           | new value, keeping the key's spelling and the line's end.   |
// | New key                   | after the last non-blank line of its section.               |
// | New section               | at the end of the file.                                     |
// | New line's end            | the file's first line end; CR LF in a file that has none.   |
// | Removed key               | every line of the key in the first section of its name, so  |
// |                           | that no second copy comes back.                             |
// | The file                  | written whole, once per pass, through a temporary file      |
// |                           | that replaces it in one step; never when it was not read.   |
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "settings/ini.h"

namespace tavo {

// The largest settings file read, in bytes: far above any real file (a
// written one holds about 2 kB), low enough that a wrong file costs little.
constexpr size_t kProfileBound = size_t{1} << 20;

enum class TextEncoding { Bytes, Utf8, Utf16Le, Utf16Be };

// A profile's text, parsed once: lookups by section and key, changes that
// keep every other line, and the text back in its own encoding.
class ProfileDocument {
public:
  ProfileDocument() = default;
  explicit ProfileDocument(const std::string& fileBytes);

  // The file's bytes: byte-order mark, lines with their own ends.
  std::string Bytes() const;
  TextEncoding Encoding() const { return encoding_; }
  bool Empty() const { return lines_.empty() && tail_.empty(); }

  // The value of key in the first section of that name; false when none.
  bool Find(const char* section, const char* key, std::string* value) const;
  void Set(const char* section, const char* key, const std::string& value);
  // False when the section holds no such key.
  bool Remove(const char* section, const char* key);

private:
  enum class Kind { Other, Section, Key };
  struct Line {
    std::string text; // without its line end; UTF-8 for a UTF-16 file
    std::string end;  // "\r\n", "\n", "\r" or "" (the last line)
    Kind kind = Kind::Other;
    std::string name; // section or key name in lower case
  };
  struct Section {
    size_t header = 0;
    size_t end = 0;                               // one past its last line
    std::unordered_map<std::string, size_t> keys; // first line of each key
  };

  static Line MakeLine(const std::string& text, const std::string& end);
  void Index();
  const Section* FindSection(const char* section) const;
  void InsertLine(size_t at, const std::string& text);

  TextEncoding encoding_ = TextEncoding::Bytes;
  std::string mark_; // the byte-order mark as in the file
  std::string tail_; // an odd last byte of a UTF-16 file
  std::string newline_ = "\r\n";
  std::vector<Line> lines_;
  std::unordered_map<std::string, Section> sections_; // first of each name
};

// A ProfileBackend on one file's text: loaded once at the first read or
// write of a pass, changed in memory, saved whole by Commit.
class ProfileLines : public ProfileBackend {
public:
  std::string Read(const std::string& path, const char* section, const char* key,
                   const char* fallback, size_t maxBytes) override;
  bool Write(const std::string& path, const char* section, const char* key,
             const std::string& value) override;
  bool Remove(const std::string& path, const char* section, const char* key) override;
  bool HasContent(const std::string& path) override;
  bool Commit(const std::string& path) override;
  void EndPass() override { loaded_ = false; }

  // Why a file that exists could not be read (a folder, no access, a lock,
  // larger than kProfileBound); empty when it was read or is missing.
  const std::string& ReadFailure() const { return readFailure_; }
  // How many times the file was loaded: once per pass.
  unsigned Loads() const { return loads_; }

protected:
  // The file's bytes, at most bound + 1 of them (so that a larger file is
  // told without reading it all); empty for a missing file. False with the
  // reason when the file exists but cannot be read.
  virtual bool Load(const std::string& path, size_t bound, std::string* bytes,
                    std::string* failure) = 0;
  // Replaces the file with bytes, whole or not at all.
  virtual bool Save(const std::string& path, const std::string& bytes) = 0;

private:
  // The document of path, loaded once; false when it could not be read.
  bool Open(const std::string& path);

  std::string path_;
  bool loaded_ = false;
  bool readable_ = false;
  bool changed_ = false;
  unsigned loads_ = 0;
  std::string readFailure_;
  ProfileDocument document_;
};

// A file through the C++ library, replaced through a temporary file beside
// it.
class ProfileFile : public ProfileLines {
protected:
  bool Load(const std::string& path, size_t bound, std::string* bytes,
            std::string* failure) override;
  bool Save(const std::string& path, const std::string& bytes) override;
};

// A profile's text read once (from a pipe, say) and kept in memory: reads
// ignore the path, writes change only the kept text.
class ProfileText : public ProfileLines {
public:
  explicit ProfileText(const std::string& text);
  const std::string& Text() const { return text_; }

protected:
  bool Load(const std::string& path, size_t bound, std::string* bytes,
            std::string* failure) override;
  bool Save(const std::string& path, const std::string& bytes) override;

private:
  std::string text_;
};

} // namespace tavo
