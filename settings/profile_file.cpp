#include "settings/profile_file.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <vector>

namespace tavo {
namespace {

std::string Trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
    --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

// The lines of a text, each with its own line break ("\r\n", "\n", or none
// for a last line without one), so that a line the writer does not change
// goes back byte for byte, NUL bytes and all.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

// A line's line break: what follows its text.
std::string LineBreak(const std::string& line) {
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
    return "\r\n";
  if (!line.empty() && line.back() == '\n')
    return "\n";
  return "";
}

// The name of a "[section]" line, or false.
bool SectionName(const std::string& line, std::string* name) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] != '[')
    return false;
  const size_t close = t.find(']');
  *name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// The key and value of a "key=value" line, or false.
bool KeyValue(const std::string& line, std::string* key, std::string* value) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos)
    return false;
  *key = Trim(line.substr(0, eq));
  std::string v = Trim(line.substr(eq + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  *value = v;
  return true;
}

// The index of the first line of key in a section of that name, or npos.
size_t KeyLine(const std::vector<std::string>& lines, const char* section, const char* key) {
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (SectionName(lines[i], &name)) {
      inSection = SameName(name, section);
      continue;
    }
    std::string k, v;
    if (inSection && KeyValue(lines[i], &k, &v) && SameName(k, key))
      return i;
  }
  return std::string::npos;
}

std::string FindValue(const std::vector<std::string>& lines, const char* section, const char* key,
                      const char* fallback, size_t maxBytes) {
  const size_t at = KeyLine(lines, section, key);
  std::string k, v;
  if (at != std::string::npos && KeyValue(lines[at], &k, &v))
    return v.substr(0, maxBytes);
  return std::string(fallback ? fallback : "").substr(0, maxBytes);
}

// Removes key's line; false when there is none.
bool RemoveValue(std::vector<std::string>& lines, const char* section, const char* key) {
  const size_t at = KeyLine(lines, section, key);
  if (at == std::string::npos)
    return false;
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line;
  return text;
}

// Inserts a new line before index at, giving the line before it a line
// break where it had none (the file's last line).
void InsertLine(std::vector<std::string>& lines, size_t at, const std::string& text) {
  if (at > 0 && LineBreak(lines[at - 1]).empty())
    lines[at - 1] += "\r\n";
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), text + "\r\n");
}

// Replaces key's line in section, or adds it after the section's last
// non-blank line, or adds the section at the end.
void SetValue(std::vector<std::string>& lines, const char* section, const char* key,
              const std::string& value) {
  const std::string entry = std::string(key) + "=" + value;
  bool inSection = false;
  bool sectionFound = false;
  size_t insertAt = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (SectionName(lines[i], &name)) {
      if (inSection)
        break; // the next section begins
      inSection = SameName(name, section);
      if (inSection) {
        sectionFound = true;
        insertAt = i + 1;
      }
      continue;
    }
    if (!inSection)
      continue;
    std::string k, v;
    if (KeyValue(lines[i], &k, &v) && SameName(k, key)) {
      lines[i] = k + "=" + value + LineBreak(lines[i]);
      return;
    }
    if (!Trim(lines[i]).empty())
      insertAt = i + 1;
  }
  if (sectionFound) {
    InsertLine(lines, insertAt, entry);
  } else {
    InsertLine(lines, lines.size(), std::string("[") + section + "]");
    InsertLine(lines, lines.size(), entry);
  }
}

} // namespace

// A text's UTF-8 byte-order mark, set apart from its first line.
static std::string ByteOrderMark(std::string* text) {
  const char kMark[] = "\xEF\xBB\xBF";
  if (text->compare(0, 3, kMark) != 0)
    return "";
  text->erase(0, 3);
  return kMark;
}

std::string ProfileLines::Read(const std::string& path, const char* section, const char* key,
                               const char* fallback, size_t maxBytes) {
  std::string text;
  Load(path, &text);
  ByteOrderMark(&text);
  return FindValue(SplitLines(text), section, key, fallback, maxBytes);
}

bool ProfileLines::Write(const std::string& path, const char* section, const char* key,
                         const std::string& value) {
  std::string text;
  if (!Load(path, &text))
    return false;
  const std::string mark = ByteOrderMark(&text);
  std::vector<std::string> lines = SplitLines(text);
  SetValue(lines, section, key, value);
  return Save(path, mark + JoinLines(lines));
}

bool ProfileLines::Remove(const std::string& path, const char* section, const char* key) {
  std::string text;
  if (!Load(path, &text))
    return false;
  const std::string mark = ByteOrderMark(&text);
  std::vector<std::string> lines = SplitLines(text);
  return !RemoveValue(lines, section, key) || Save(path, mark + JoinLines(lines));
}

bool ProfileFile::Load(const std::string& path, std::string* text) {
  text->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return true; // a missing file reads as an empty one
  std::ostringstream whole;
  whole << in.rdbuf();
  *text = whole.str();
  return !in.bad();
}

bool ProfileFile::Save(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out)
    return false;
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

ProfileText::ProfileText(const std::string& text) : text_(text) {}

bool ProfileText::Load(const std::string&, std::string* text) {
  *text = text_;
  return true;
}

bool ProfileText::Save(const std::string&, const std::string& text) {
  text_ = text;
  return true;
}

} // namespace tavo
