/*
 * Converts between the UTF-8 text used elsewhere and the UTF-16 that Windows takes, and words
 * system error codes.
 */
#include "settings/wide_path_win32.h"

#include <windows.h>

namespace tavo {

std::wstring WideFromUtf8(const std::string& utf8) {
  // A length of zero makes the Windows call fail, so empty text returns early.
  if (utf8.empty())
    return L"";
  // The first call only measures; with an explicit length no terminator is counted.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], size);
  return wide;
}

std::wstring WidePath(const std::string& utf8) {
  std::wstring wide = WideFromUtf8(utf8);
  const bool drivePath = wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\';
  // MAX_PATH (260) counts the terminator, so 260 characters are already too long. The prefix lifts
  // that limit but needs a full path with backslashes.
  if (wide.size() >= MAX_PATH && drivePath)
    wide.insert(0, L"\\\\?\\");
  return wide;
}

std::string Utf8FromWide(const std::wstring& wide) {
  if (wide.empty())
    return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], size,
                      nullptr, nullptr);
  return utf8;
}

std::string SystemErrorText(unsigned long error) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, sizeof text, nullptr);
  std::string reason(text, length);
  // System messages end in ".\r\n"; trimming lets the reason sit inside a sentence.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  // An unknown code gives length 0, so 99999 reads "error 99999".
  if (reason.empty())
    reason = "error " + std::to_string(error);
  return reason;
}

} // namespace tavo
