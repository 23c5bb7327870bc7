// Text conversions of the settings file's values. Both profile back-ends
// (the operating system's and the portable one) go through these, so a file
// reads the same on Windows and in the native tools.
#pragma once

#include <cstdint>
#include <string>

namespace tavo {

// At most this many leading bytes of a value are judged.
constexpr size_t kValueJudgeBytes = 64;

// "true"/"yes" (any case) or a non-zero leading decimal integer.
bool ParseBoolText(const std::string& text);
// Leading decimal number (sign, digits, point, exponent); 0 when none.
double ParseDoubleText(const std::string& text);
// The leading decimal number, when there is one and it is finite.
bool TryParseDoubleText(const std::string& text, double* value);
// The leading number as ParseUnsignedText reads it, when there is one.
bool TryParseUnsignedText(const std::string& text, int radix, uint32_t* value);
// Leading number as a 32-bit unsigned value in radix 2, 8, 16 or 10 (any
// other radix); a leading minus negates modulo 2^32, overflow gives
// 0xFFFFFFFF.
uint32_t ParseUnsignedText(const std::string& text, int radix);

// "%f" for precision <= 0, else "%.<precision>f".
std::string FormatDoubleText(double value, int precision);
// Text that reads back as exactly this value within the judged bytes: "%f"
// where that does (every value with six decimals or fewer), else the
// shortest "%.<n>g" that does. Empty for a value that is not finite.
std::string RoundTripDoubleText(double value);
// The same for a single-precision value, which is read as a double and
// rounded to single precision.
std::string RoundTripFloatText(float value);
// Radix 2: binary digits, 8: "%o", 16: "%X", otherwise "%d".
std::string FormatIntText(int32_t value, int radix);

} // namespace tavo
