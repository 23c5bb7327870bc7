// Numbers and texts for tavo-solve's text and JSON output.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace tavo {

// Text mode: "-" where there is no number (an unreachable slot's knee cap).
inline std::string TextNumber(double v, int decimals) {
  if (!std::isfinite(v))
    return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// JSON has no infinity or not-a-number: those are null.
inline std::string JsonNumber(double v, int decimals) {
  return std::isfinite(v) ? TextNumber(v, decimals) : "null";
}

inline std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

} // namespace tavo
