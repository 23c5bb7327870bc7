// Numbers and texts for tavo-solve's text and JSON output.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "tools/common/utf8_text.h"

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

// A JSON string of any text: valid UTF-8 (bytes that are not, such as a
// path in the ANSI code page, become U+FFFD), control characters escaped.
inline std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : ValidUtf8(text)) {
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
