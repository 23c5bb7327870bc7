/*
 * Reads a text file line by line into sets of six numbers and stops at the first line that holds a
 * bad one.
 */
#include "tools/motion_file.h"

#include <cstdio>
#include <cstdlib>

namespace tavo {

bool ReadMotionFile(const std::string& path, std::vector<MotionLine>& lines, std::string& error) {
  lines.clear();
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) {
    error = "cannot open motion file " + path;
    return false;
  }
  char text[512];
  bool ok = true;
  for (int number = 1; ok && std::fgets(text, sizeof text, f); ++number) {
    const char* p = text;
    while (*p == ' ' || *p == '\t')
      ++p;
    if (*p == '#' || *p == '\n' || *p == '\r' || *p == '\0')
      continue;
    MotionLine line{};
    for (double& v : line) {
      char* end = nullptr;
      v = std::strtod(p, &end);
      // strtod leaves end at p when it finds no number. The negated range test also refuses NaN,
      // which fails both comparisons.
      if (end == p || !(v >= -1.0 && v <= 1.0)) {
        error = path + " line " + std::to_string(number) + ": expected six numbers from -1 to 1";
        ok = false;
        break;
      }
      p = end;
    }
    if (ok)
      lines.push_back(line);
  }
  std::fclose(f);
  return ok;
}

} // namespace tavo
