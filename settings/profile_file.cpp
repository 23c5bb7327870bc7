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

std::vector<std::string> SplitLines(std::istream& in) {
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> LoadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return SplitLines(in);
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

bool SaveLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ostringstream text;
  for (const std::string& line : lines)
    text << line << "\r\n";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out)
    return false;
  out << text.str();
  return static_cast<bool>(out);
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
      lines[i] = k + "=" + value;
      return;
    }
    if (!Trim(lines[i]).empty())
      insertAt = i + 1;
  }
  if (sectionFound) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
  } else {
    lines.push_back(std::string("[") + section + "]");
    lines.push_back(entry);
  }
}

} // namespace

std::string ProfileFile::Read(const std::string& path, const char* section, const char* key,
                              const char* fallback, size_t maxBytes) {
  return FindValue(LoadLines(path), section, key, fallback, maxBytes);
}

bool ProfileFile::Write(const std::string& path, const char* section, const char* key,
                        const std::string& value) {
  std::vector<std::string> lines = LoadLines(path);
  SetValue(lines, section, key, value);
  return SaveLines(path, lines);
}

bool ProfileFile::Remove(const std::string& path, const char* section, const char* key) {
  std::vector<std::string> lines = LoadLines(path);
  return !RemoveValue(lines, section, key) || SaveLines(path, lines);
}

ProfileText::ProfileText(const std::string& text) {
  std::istringstream in(text);
  lines_ = SplitLines(in);
}

std::string ProfileText::Read(const std::string&, const char* section, const char* key,
                              const char* fallback, size_t maxBytes) {
  return FindValue(lines_, section, key, fallback, maxBytes);
}

bool ProfileText::Write(const std::string&, const char* section, const char* key,
                        const std::string& value) {
  SetValue(lines_, section, key, value);
  return true;
}

bool ProfileText::Remove(const std::string&, const char* section, const char* key) {
  RemoveValue(lines_, section, key);
  return true;
}

} // namespace tavo
