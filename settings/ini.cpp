/*
 * Turns typed reads and writes into text that goes through the back-end. The typed reads share one
 * path: JudgedText cuts the value to its leading bytes, a parser judges it, and the fallback
 * stands in when there is nothing usable. The typed writes format first and then meet in
 * WriteText, which counts the failures that AllWritten reports. SetPathName comes before both,
 * since the path starts out empty.
 */
#include "settings/ini.h"

#include <cmath>
#include <cstdio>

#include "settings/ini_values.h"
#include "settings/settings_file.h"

namespace tavo {

bool ProfileBackend::HasContent(const std::string& path) {
  return SettingsFileHasContent(path);
}

// The base form has nothing left to do: it is for back-ends whose Write and Remove change the file
// at once.
bool ProfileBackend::Commit(const std::string&) {
  return true;
}

// Commit comes before EndPass, which may drop text still waiting to be written. The result can
// reach nobody from here, so a caller who needs it calls Commit first.
CIni::~CIni() {
  backend_.Commit(path_);
  backend_.EndPass();
}

bool CIni::Commit() {
  if (backend_.Commit(path_))
    return true;
  ++failedWrites_;
  return false;
}

void CIni::SetPathName(const char* path) {
  // Ends the pass on the old path, so that text kept from that file cannot answer reads meant for
  // the new one.
  backend_.EndPass();
  path_ = path ? path : "";
}

std::string CIni::GetString(const char* section, const char* key, const char* fallback) {
  if (!section || !key)
    return fallback ? fallback : "";
  return backend_.Read(path_, section, key, fallback ? fallback : "", kWholeValue);
}

std::string CIni::GetLeadingString(const char* section, const char* key, const char* fallback,
                                   size_t maxBytes) {
  if (!section || !key)
    return fallback ? fallback : "";
  std::string text = backend_.Read(path_, section, key, fallback ? fallback : "", maxBytes);
  if (text.size() > maxBytes)
    text.resize(maxBytes);
  return text;
}

std::string CIni::JudgedText(const char* section, const char* key) {
  if (!section || !key)
    return "";
  // Only the judged bytes are asked for: a value of megabytes costs no more
  // than a short one.
  std::string text = backend_.Read(path_, section, key, "", kValueJudgeBytes);
  if (text.size() > kValueJudgeBytes)
    text.resize(kValueJudgeBytes);
  // A NUL inside the value ends it, as it ends a C string.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos)
    text.resize(nul);
  return text;
}

int CIni::GetBool(const char* section, const char* key, int fallback) {
  const std::string text = JudgedText(section, key);
  // Only a missing or empty value gives the fallback; "maybe" holds no non-zero number and reads
  // as 0.
  if (text.empty())
    return fallback;
  return ParseBoolText(text) ? 1 : 0;
}

double CIni::GetDouble(const char* section, const char* key, double fallback) {
  double value = 0.0;
  if (!TryParseDoubleText(JudgedText(section, key), &value))
    return fallback;
  return value;
}

uint32_t CIni::GetInt(const char* section, const char* key, int fallback, int radix) {
  uint32_t value = 0;
  // The fallback is returned as its 32-bit pattern: -1 comes back as 0xFFFFFFFF.
  if (!TryParseUnsignedText(JudgedText(section, key), radix, &value))
    return static_cast<uint32_t>(fallback);
  return value;
}

int CIni::WriteText(const char* section, const char* key, const std::string& text) {
  if (!section || !key)
    return 0;
  if (backend_.Write(path_, section, key, text))
    return 1;
  // A null section or key has returned above uncounted, so the count holds only what the back-end
  // could not write.
  ++failedWrites_;
  return 0;
}

int CIni::WriteBool(const char* section, const char* key, int value) {
  return WriteText(section, key, FormatIntText(value != 0 ? 1 : 0, 10));
}

int CIni::WriteDouble(const char* section, const char* key, double value, int precision) {
  if (!std::isfinite(value))
    return 0;
  return WriteText(section, key,
                   precision <= 0 ? RoundTripDoubleText(value)
                                  : FormatDoubleText(value, precision));
}

int CIni::WriteFloat(const char* section, const char* key, float value) {
  if (!std::isfinite(value))
    return 0;
  return WriteText(section, key, RoundTripFloatText(value));
}

int CIni::WriteInt(const char* section, const char* key, int value, int radix) {
  return WriteText(section, key, FormatIntText(value, radix));
}

// Reads before it removes, because Remove also succeeds for a key that is not there and its result
// could not tell the two apart.
int CIni::RemoveKey(const char* section, const char* key) {
  if (!section || !key)
    return 0;
  // A value never holds a line break, so this fallback tells a missing key
  // from an empty one.
  const char* kAbsent = "\n";
  if (backend_.Read(path_, section, key, kAbsent, kWholeValue) == kAbsent)
    return 0;
  if (backend_.Remove(path_, section, key))
    return 1;
  ++failedWrites_;
  return 0;
}

} // namespace tavo
