#include "settings/ini.h"

#include "settings/ini_values.h"

namespace tavo {

void CIni::SetPathName(const char* path) {
  path_ = path ? path : "";
}

std::string CIni::GetString(const char* section, const char* key, const char* fallback) {
  if (!section || !key)
    return fallback ? fallback : "";
  return backend_.Read(path_, section, key, fallback ? fallback : "");
}

std::string CIni::JudgedText(const char* section, const char* key) {
  std::string text = GetString(section, key, nullptr);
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
  if (text.empty())
    return fallback;
  return ParseBoolText(text) ? 1 : 0;
}

double CIni::GetDouble(const char* section, const char* key, double fallback) {
  const std::string text = JudgedText(section, key);
  if (text.empty())
    return fallback;
  return ParseDoubleText(text);
}

uint32_t CIni::GetInt(const char* section, const char* key, int fallback, int radix) {
  const std::string text = JudgedText(section, key);
  if (text.empty())
    return static_cast<uint32_t>(fallback);
  return ParseUnsignedText(text, radix);
}

int CIni::WriteText(const char* section, const char* key, const std::string& text) {
  if (!section || !key)
    return 0;
  return backend_.Write(path_, section, key, text) ? 1 : 0;
}

int CIni::WriteBool(const char* section, const char* key, int value) {
  return WriteText(section, key, FormatIntText(value != 0 ? 1 : 0, 10));
}

int CIni::WriteDouble(const char* section, const char* key, double value, int precision) {
  return WriteText(section, key, FormatDoubleText(value, precision));
}

int CIni::WriteInt(const char* section, const char* key, int value, int radix) {
  return WriteText(section, key, FormatIntText(value, radix));
}

} // namespace tavo
