/*
 * Converts between settings text and numbers with scanners of its own, so that what counts as a
 * number is decided here. The parsers read the leading part and ignore the rest: "12 mm" is 12 in
 * decimal. The Try forms tell a missing number from a real zero, which the plain forms cannot. The
 * round-trip writers test each candidate text by reading it back through TryParseDoubleText, so a
 * change to that parser also changes what they write.
 */
#include "settings/ini_values.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace tavo {
namespace {

size_t SkipBlanks(const std::string& t, size_t i) {
  // The cast keeps bytes above 127 from reaching isspace as negative values, which would be
  // undefined.
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i])))
    ++i;
  return i;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 10;
  // Larger than every radix in use, so the one test against the radix ends a number at a non-digit
  // too.
  return 99;
}

// Leading signed decimal integer as a C run-time atoi would read it, clamped
// to 32 bits; only its zero-ness matters to the callers.
bool LeadingIntegerIsNonZero(const std::string& t) {
  size_t i = SkipBlanks(t, 0);
  if (i < t.size() && (t[i] == '+' || t[i] == '-'))
    ++i;
  // Stops at the first digit other than 0 without building the number, so a long one cannot
  // overflow. "007" is true at the 7; "0.5" is false, since the point ends the scan.
  for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i)
    if (t[i] != '0')
      return true;
  return false;
}

} // namespace

bool ParseBoolText(const std::string& text) {
  // The words must match whole: "yes" with a trailing blank falls through to the number test and
  // reads as false.
  if (strcasecmp(text.c_str(), "true") == 0 || strcasecmp(text.c_str(), "yes") == 0)
    return true;
  return LeadingIntegerIsNonZero(text);
}

namespace {

// The leading decimal number's text (sign, digits, point, exponent). We cut
// it out ourselves, so that forms the C library would also accept
// (hexadecimal, "inf", "nan") count as no number on every platform.
bool LeadingDecimalNumber(const std::string& text, std::string* number) {
  size_t i = SkipBlanks(text, 0);
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    ++i;
    ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      ++digits;
    }
  }
  // ".5" and "5." both pass, while a lone "-" or "." does not.
  if (digits == 0)
    return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // j looks ahead, so an exponent is taken only when digits follow: "2e+" leaves i behind the 2
    // and the number is 2.
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-'))
      ++j;
    if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
        ++j;
      i = j;
    }
  }
  *number = text.substr(start, i - start);
  return true;
}

// The leading number in radix; *digits counts the digits that made it.
uint32_t LeadingUnsigned(const std::string& text, int radix, size_t* digits) {
  if (radix != 2 && radix != 8 && radix != 16)
    radix = 10;
  size_t i = SkipBlanks(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The prefix is skipped only when a hexadecimal digit follows. "0x1F" gives 31; "0xz" stops at
  // the x and reads as 0 with one digit counted.
  if (radix == 16 && i + 1 < text.size() && text[i] == '0' &&
      (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
      DigitValue(text[i + 2]) < 16)
    i += 2;
  uint64_t value = 0;
  bool overflow = false;
  *digits = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i]);
    if (d >= radix)
      break;
    ++*digits;
    // Value never enters this step above 0xFFFFFFFF, so times 16 plus 15 fits easily in 64 bits.
    // The clamp below keeps that true while the remaining digits are still counted.
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFull) {
      overflow = true;
      value = 0xFFFFFFFFull;
    }
  }
  // Overflow wins over the sign: "-4294967296" gives 0xFFFFFFFF without being negated.
  if (overflow)
    return 0xFFFFFFFFu;
  const uint32_t v = static_cast<uint32_t>(value);
  return negative ? static_cast<uint32_t>(0u - v) : v;
}

// Whether text reads back as value (held as T); texts longer than the
// judged bytes never do.
template <typename T> bool ReadsBackAs(const std::string& text, T value) {
  double read = 0.0;
  // The cast compares in the value's own precision; as doubles, "0.100000" would be refused for
  // 0.1f.
  return text.size() <= kValueJudgeBytes && TryParseDoubleText(text, &read) &&
         static_cast<T>(read) == value;
}

template <typename T> std::string RoundTripText(T value) {
  const double wide = static_cast<double>(value);
  if (!std::isfinite(wide))
    return "";
  // Precision -1 selects "%f". 0.5 is kept as "0.500000", but 1e-9 becomes "0.000000", reads back
  // as 0 and goes on to the loop, which ends at "1e-09".
  std::string text = FormatDoubleText(wide, -1);
  if (ReadsBackAs(text, value))
    return text;
  char buffer[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, wide);
    if (ReadsBackAs(std::string(buffer), value))
      return buffer;
  }
  return buffer; // 17 significant digits identify every double
}

} // namespace

double ParseDoubleText(const std::string& text) {
  std::string number;
  if (!LeadingDecimalNumber(text, &number))
    return 0.0;
  return std::strtod(number.c_str(), nullptr);
}

bool TryParseDoubleText(const std::string& text, double* value) {
  std::string number;
  if (!LeadingDecimalNumber(text, &number))
    return false;
  const double v = std::strtod(number.c_str(), nullptr);
  // An exponent too large makes strtod return infinity; the caller's *value is then left
  // untouched.
  if (!std::isfinite(v))
    return false;
  *value = v;
  return true;
}

uint32_t ParseUnsignedText(const std::string& text, int radix) {
  size_t digits = 0;
  return LeadingUnsigned(text, radix, &digits);
}

bool TryParseUnsignedText(const std::string& text, int radix, uint32_t* value) {
  size_t digits = 0;
  const uint32_t v = LeadingUnsigned(text, radix, &digits);
  // The digit count decides, not the value: "0" is a number, while a lone "-" is none.
  if (digits == 0)
    return false;
  *value = v;
  return true;
}

std::string FormatDoubleText(double value, int precision) {
  char format[16];
  if (precision <= 0)
    std::snprintf(format, sizeof format, "%%f");
  else
    std::snprintf(format, sizeof format, "%%.%df", precision);
  // Sized from the text itself: a very large value keeps all its digits.
  const int length = std::snprintf(nullptr, 0, format, value);
  std::string out(static_cast<size_t>(length > 0 ? length : 0), '\0');
  // The extra byte is for snprintf's closing NUL, which lands on the string's own terminator.
  if (length > 0)
    std::snprintf(&out[0], out.size() + 1, format, value);
  return out;
}

std::string RoundTripDoubleText(double value) {
  return RoundTripText(value);
}

std::string RoundTripFloatText(float value) {
  return RoundTripText(value);
}

std::string FormatIntText(int32_t value, int radix) {
  char buffer[40];
  switch (radix) {
  case 2: {
    // Unsigned, so that the shift brings in zeros and the loop ends for negative values: -1 gives
    // 32 ones. For 6 the digits 0, 1, 1 are each put in front, giving "110"; zero still yields one
    // digit.
    uint32_t v = static_cast<uint32_t>(value);
    std::string bits;
    do {
      bits.insert(bits.begin(), static_cast<char>('0' + (v & 1u)));
      v >>= 1;
    } while (v != 0);
    return bits;
  }
  case 8:
    std::snprintf(buffer, sizeof buffer, "%o", static_cast<unsigned>(value));
    return buffer;
  case 16:
    // Negative values are written as their bit pattern: -1 gives FFFFFFFF, which GetInt in radix
    // 16 reads back as the same 32 bits.
    std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(value));
    return buffer;
  default:
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
    return buffer;
  }
}

} // namespace tavo
