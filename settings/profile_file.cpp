/*
 * Settings text is turned into a list of lines with an index of sections and keys over it, so one
 * value can be looked up or changed while the other lines go back out as they came. ProfileLines
 * loads a document at the first call of a pass, answers reads and changes from memory, and saves
 * on Commit if something changed. Load and Save are the points where its subclasses differ: one
 * works on a file, one on a string in memory. UTF-16 text is held as UTF-8 in between, so parsing
 * has a single form to deal with. The index holds line numbers, so it must be rebuilt after lines
 * are inserted or erased.
 */
#include "settings/profile_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#ifndef O_BINARY
// Zero adds nothing to the open flags on platforms that make no difference between text and binary
// files.
#define O_BINARY 0
#endif

namespace tavo {
namespace {

bool IsBlank(char c) {
  // CR and LF need no test here, since the text is split at them before lines are trimmed.
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string Trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsBlank(s[b]))
    ++b;
  while (e > b && IsBlank(s[e - 1]))
    --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  // ASCII letters alone are folded, whatever the locale, so bytes of UTF-8 or of a code page pass
  // through unchanged and accented letters still differ by case.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// ---- UTF-16 text as UTF-8, and back. A lone surrogate is carried as the
// three bytes UTF-8 would give it, so that every file comes back exactly.

void AppendUtf8(uint32_t c, std::string* out) {
  // The value's size picks one to four bytes: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3
  // A9.
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf8FromUtf16(const std::string& bytes, size_t from, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() / 2);
  auto unit = [&](size_t i) -> uint32_t {
    const auto hi = static_cast<unsigned char>(bytes[i + (bigEndian ? 0 : 1)]);
    const auto lo = static_cast<unsigned char>(bytes[i + (bigEndian ? 1 : 0)]);
    return (static_cast<uint32_t>(hi) << 8) | lo;
  };
  // Needs both bytes of a unit, so an odd last byte is left out here; the constructor keeps it in
  // tail_.
  for (size_t i = from; i + 1 < bytes.size(); i += 2) {
    const uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t v = unit(i + 2);
      if (v >= 0xDC00 && v < 0xE000) {
        // Each half of a pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. The extra step of i skips the second half.
        AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00), &out);
        i += 2;
        continue;
      }
    }
    AppendUtf8(u, &out);
  }
  return out;
}

void AppendUnit(uint32_t u, bool bigEndian, std::string* out) {
  const char hi = static_cast<char>(u >> 8);
  const char lo = static_cast<char>(u & 0xFF);
  *out += bigEndian ? hi : lo;
  *out += bigEndian ? lo : hi;
}

std::string Utf16FromUtf8(const std::string& text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length of the sequence, and the mask below strips its length bits:
    // E2 82 AC becomes 2, then 0x82, then 0x20AC.
    const size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    uint32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    size_t k = 1;
    // Stops at the end of the text, so a sequence cut short there is not read past it. k is at
    // least 1, so the outer loop moves on.
    for (; k < length && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += k;
    if (c >= 0x10000) {
      // The reverse of the pairing in Utf8FromUtf16: 0x1F600 less 0x10000 is 0xF600, which splits
      // into 0x3D and 0x200, giving D83D DE00.
      AppendUnit(0xD800 + ((c - 0x10000) >> 10), bigEndian, &out);
      AppendUnit(0xDC00 + ((c - 0x10000) & 0x3FF), bigEndian, &out);
    } else {
      AppendUnit(c, bigEndian, &out);
    }
  }
  return out;
}

bool StartsWith(const std::string& s, const char* prefix, size_t n) {
  return s.size() >= n && s.compare(0, n, prefix, n) == 0;
}

} // namespace

// ---- ProfileDocument

ProfileDocument::ProfileDocument(const std::string& bytes) {
  std::string text;
  if (StartsWith(bytes, "\xFF\xFE", 2) || StartsWith(bytes, "\xFE\xFF", 2)) {
    encoding_ = bytes[0] == '\xFF' ? TextEncoding::Utf16Le : TextEncoding::Utf16Be;
    mark_ = bytes.substr(0, 2);
    text = Utf8FromUtf16(bytes, 2, encoding_ == TextEncoding::Utf16Be);
    if (bytes.size() % 2 != 0)
      tail_ = bytes.substr(bytes.size() - 1);
  } else if (StartsWith(bytes, "\xEF\xBB\xBF", 3)) {
    encoding_ = TextEncoding::Utf8;
    mark_ = bytes.substr(0, 3);
    text = bytes.substr(3);
  } else {
    text = bytes;
  }
  // newline_ takes the first line end met and keeps its CR LF default when there is none.
  bool newlineFound = false;
  size_t start = 0;
  while (start < text.size()) {
    const size_t brk = text.find_first_of("\r\n", start);
    if (brk == std::string::npos) {
      lines_.push_back(MakeLine(text.substr(start), ""));
      break;
    }
    // compare stops at the end of the text, so a CR as the very last byte counts as a one-byte
    // end.
    const size_t endLength = text.compare(brk, 2, "\r\n") == 0 ? 2 : 1;
    const std::string end = text.substr(brk, endLength);
    if (!newlineFound) {
      newline_ = end;
      newlineFound = true;
    }
    lines_.push_back(MakeLine(text.substr(start, brk - start), end));
    start = brk + endLength;
  }
  Index();
}

ProfileDocument::Line ProfileDocument::MakeLine(const std::string& text, const std::string& end) {
  Line line;
  line.text = text;
  line.end = end;
  const std::string t = Trim(text);
  // The first "]" closes the name and what follows it is ignored: "[ Main ] x" is section "main".
  // Without a "]" the line falls through and may become a key.
  if (!t.empty() && t[0] == '[') {
    const size_t close = t.find(']');
    if (close != std::string::npos) {
      line.kind = Kind::Section;
      line.name = Lower(Trim(t.substr(1, close - 1)));
      return line;
    }
  }
  // A line without "=" is its own key without a value: it reads as missing
  // and hides a later line of that key, as the system's functions read it.
  const size_t eq = text.find('=');
  const std::string name = Trim(eq == std::string::npos ? text : text.substr(0, eq));
  if (!name.empty()) {
    line.kind = Kind::Key;
    line.name = Lower(name);
  }
  return line;
}

void ProfileDocument::Index() {
  // Drops every Section, so a pointer from FindSection is not valid after this call.
  sections_.clear();
  Section* current = nullptr;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind == Kind::Section) {
      if (current)
        current->end = i;
      // emplace refuses a name already present. current is then null, so the keys under a repeated
      // header are not indexed. The pointer survives later inserts, as an unordered_map does not
      // move its elements.
      const auto inserted = sections_.emplace(line.name, Section());
      current = inserted.second ? &inserted.first->second : nullptr;
      if (current)
        current->header = i;
    } else if (line.kind == Kind::Key && current) {
      // Keeps the line number of the first occurrence, since emplace does not overwrite.
      current->keys.emplace(line.name, i);
    }
  }
  if (current)
    current->end = lines_.size();
}

const ProfileDocument::Section* ProfileDocument::FindSection(const char* section) const {
  // Folds the name just as MakeLine does, or the lookup would miss. section must not be null, as a
  // string is built from it.
  const auto found = sections_.find(Lower(Trim(section)));
  return found == sections_.end() ? nullptr : &found->second;
}

bool ProfileDocument::Find(const char* section, const char* key, std::string* value) const {
  const Section* s = FindSection(section);
  if (!s)
    return false;
  const auto found = s->keys.find(Lower(Trim(key)));
  if (found == s->keys.end())
    return false;
  const std::string& text = lines_[found->second].text;
  const size_t eq = text.find('=');
  if (eq == std::string::npos)
    return false;
  std::string v = Trim(text.substr(eq + 1));
  // The length test keeps a lone quote from being taken as both the opening and the closing one.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  *value = v;
  return true;
}

void ProfileDocument::InsertLine(size_t at, const std::string& text) {
  // Without this the new line would run on from the old last one. The caller must run Index
  // afterwards, as later line numbers shift.
  if (at > 0 && lines_[at - 1].end.empty())
    lines_[at - 1].end = newline_; // the file's last line had no end
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), MakeLine(text, newline_));
}

void ProfileDocument::Set(const char* section, const char* key, const std::string& value) {
  const Section* s = FindSection(section);
  if (s) {
    const auto found = s->keys.find(Lower(Trim(key)));
    if (found != s->keys.end()) {
      Line& line = lines_[found->second];
      // Blanks around the key and the value go: "Size = 4" set to 5 becomes "Size=5". A line
      // without "=" gains one and so starts to have a value.
      line.text = Trim(line.text.substr(0, line.text.find('='))) + "=" + value;
      return; // same key, same line: the index holds
    }
    size_t at = s->end;
    while (at > s->header + 1 && Trim(lines_[at - 1].text).empty())
      --at;
    InsertLine(at, std::string(key) + "=" + value);
  } else {
    InsertLine(lines_.size(), std::string("[") + section + "]");
    InsertLine(lines_.size(), std::string(key) + "=" + value);
  }
  Index();
}

bool ProfileDocument::Remove(const char* section, const char* key) {
  const Section* s = FindSection(section);
  if (!s)
    return false;
  const std::string name = Lower(Trim(key));
  if (s->keys.find(name) == s->keys.end())
    return false;
  // Runs backwards, so an erase shifts only lines already looked at. s stays valid because the
  // index is not rebuilt until the loop is done.
  for (size_t i = s->end; i > s->header + 1; --i) {
    const Line& line = lines_[i - 1];
    if (line.kind == Kind::Key && line.name == name)
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i - 1));
  }
  Index();
  return true;
}

std::string ProfileDocument::Bytes() const {
  std::string text;
  for (const Line& line : lines_) {
    text += line.text;
    text += line.end;
  }
  if (encoding_ == TextEncoding::Utf16Le || encoding_ == TextEncoding::Utf16Be)
    text = Utf16FromUtf8(text, encoding_ == TextEncoding::Utf16Be);
  return mark_ + text + tail_;
}

// ---- ProfileLines

bool ProfileLines::Open(const std::string& path) {
  // A failed load is remembered too, so later calls of the pass fail without trying again until
  // EndPass or another path.
  if (loaded_ && path == path_)
    return readable_;
  path_ = path;
  loaded_ = true;
  // Changes to a previous path that were not committed are dropped here.
  changed_ = false;
  readFailure_.clear();
  ++loads_;
  std::string bytes;
  readable_ = Load(path, kProfileBound, &bytes, &readFailure_);
  // Load may hand back more than the bound as a sign of a larger file; such a part must not be
  // parsed, or a later Commit would cut the file.
  if (readable_ && bytes.size() > kProfileBound) {
    readable_ = false;
    readFailure_ =
        "larger than " + std::to_string(kProfileBound / (1 << 20)) + " MB, not a settings file";
  }
  document_ = readable_ ? ProfileDocument(bytes) : ProfileDocument();
  return readable_;
}

std::string ProfileLines::Read(const std::string& path, const char* section, const char* key,
                               const char* fallback, size_t maxBytes) {
  std::string value;
  // A key with an empty value counts as found and gives "", not the fallback.
  if (!Open(path) || !document_.Find(section, key, &value))
    value = fallback ? fallback : "";
  return value.size() > maxBytes ? value.substr(0, maxBytes) : value;
}

bool ProfileLines::Write(const std::string& path, const char* section, const char* key,
                         const std::string& value) {
  if (!Open(path))
    return false;
  std::string old;
  // Compares with the value as Find gives it, so a quoted value that already matches keeps its
  // quotes and causes no save.
  if (document_.Find(section, key, &old) && old == value)
    return true;
  document_.Set(section, key, value);
  changed_ = true;
  return true;
}

bool ProfileLines::Remove(const std::string& path, const char* section, const char* key) {
  if (!Open(path))
    return false;
  // A key that is not there is still a success, but leaves nothing to save.
  if (document_.Remove(section, key))
    changed_ = true;
  return true;
}

bool ProfileLines::HasContent(const std::string& path) {
  return Open(path) && !document_.Empty();
}

bool ProfileLines::Commit(const std::string& path) {
  if (!Open(path))
    return false;
  if (!changed_)
    return true;
  // One attempt per pass: a pass that failed is not written again when it
  // ends.
  changed_ = false;
  return Save(path, document_.Bytes());
}

// ---- ProfileFile

bool ProfileFile::Load(const std::string& path, size_t bound, std::string* bytes,
                       std::string* failure) {
  bytes->clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (errno == ENOENT)
      return true; // a missing file reads as an empty one
    *failure = std::strerror(errno);
    return false;
  }
  char chunk[65536];
  size_t got = 0;
  // A file of exactly 1 MB fills sixteen chunks and is not yet over the bound, so one more read
  // tells whether anything follows.
  while (bytes->size() <= bound && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes->append(chunk, got);
  const bool error = std::ferror(f) != 0;
  // Taken before fclose, which may change errno.
  const int code = errno;
  std::fclose(f);
  if (error) {
    *failure = std::strerror(code);
    return false;
  }
  return true;
}

bool ProfileFile::Save(const std::string& path, const std::string& bytes) {
  // The new text goes to a file of its own beside the old one, created
  // here and now (never something already at that name, such as a link
  // to another file) with the old file's permissions, and then takes the
  // old one's place in one step.
  const std::string temporary = path + ".tmp";
  struct stat old {};
  // A new file asks for 0666, which the process's umask then narrows.
  const int mode = stat(path.c_str(), &old) == 0 ? static_cast<int>(old.st_mode & 0777) : 0666;
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, mode);
  if (fd < 0)
    return false;
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    // A failed fdopen leaves the descriptor with this function; after a success fclose closes it.
    close(fd);
    std::remove(temporary.c_str());
    return false;
  }
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
  // fclose comes first so that the stream is closed even after a failed write, and its own failure
  // counts, too. The rename is reached only when all bytes went out.
  if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// ---- ProfileText

ProfileText::ProfileText(const std::string& text) : text_(text) {}

bool ProfileText::Load(const std::string&, size_t bound, std::string* bytes, std::string*) {
  *bytes = text_.substr(0, bound + 1);
  return true;
}

bool ProfileText::Save(const std::string&, const std::string& bytes) {
  // The next pass loads this text, so committed changes are seen again.
  text_ = bytes;
  return true;
}

} // namespace tavo
