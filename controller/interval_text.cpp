#include "controller/interval_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tavo {
namespace {

constexpr char kPrefix[] = "Writing usb port every= ";
constexpr char kSuffix[] = "mS ";

// |value| * 10 rounded to a whole number as printf rounds the last decimal:
// to nearest on the exact binary value, ties to even. For |value| < 2^53,
// given its bits: the mantissa times ten stays below 2^57.
uint64_t RoundedTenths(uint64_t bits) {
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int exponent = -1074; // subnormal
  if (biased) {
    mantissa |= uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  const uint64_t tenths = mantissa * 10;
  if (exponent >= 0)
    return tenths << exponent;
  const int shift = -exponent;
  if (shift > 57)
    return 0; // below a twentieth
  const uint64_t rest = tenths & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  const uint64_t whole = tenths >> shift;
  return whole + ((rest > half || (rest == half && (whole & 1))) ? 1 : 0);
}

} // namespace

void FormatIntervalText(double interval, char (&text)[kIntervalTextSize]) {
  // Huge values, infinities and not-a-number are left to printf itself.
  if (!(std::fabs(interval) < 0x1p53)) {
    std::snprintf(text, sizeof text, "Writing usb port every= %.1lfmS ", interval);
    return;
  }
  uint64_t bits;
  std::memcpy(&bits, &interval, sizeof bits);
  uint64_t tenths = RoundedTenths(bits);
  char reversed[24]; // the number's characters, last first
  size_t n = 0;
  reversed[n++] = static_cast<char>('0' + tenths % 10);
  reversed[n++] = '.';
  tenths /= 10;
  do {
    reversed[n++] = static_cast<char>('0' + tenths % 10);
    tenths /= 10;
  } while (tenths);
  char* out = text;
  std::memcpy(out, kPrefix, sizeof kPrefix - 1);
  out += sizeof kPrefix - 1;
  if (bits >> 63)
    *out++ = '-';
  while (n)
    *out++ = reversed[--n];
  std::memcpy(out, kSuffix, sizeof kSuffix);
}

} // namespace tavo
