// Reading one field out of a flat JSON line, as board-sim writes them.
#pragma once

#include <string>

namespace tavo {

// The value of "key": as text (a string without its quotes, an array with
// its brackets, or a number); empty when the key is absent.
inline std::string JsonField(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  const size_t at = line.find(tag);
  if (at == std::string::npos)
    return "";
  const size_t begin = at + tag.size();
  if (begin < line.size() && line[begin] == '"') {
    const size_t end = line.find('"', begin + 1);
    return line.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
  }
  if (begin < line.size() && line[begin] == '[') {
    const size_t end = line.find(']', begin);
    return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin + 1);
  }
  size_t end = begin;
  while (end < line.size() && line[end] != ',' && line[end] != '}')
    ++end;
  return line.substr(begin, end - begin);
}

} // namespace tavo
