// Paths of the plug-in's files as UTF-8 text, whatever the system's ANSI
// code page, and their wide form for the wide file functions.
#pragma once

#include <string>

namespace tavo {

// The wide form of UTF-8 text.
std::wstring WideFromUtf8(const std::string& utf8);
// The wide form of a UTF-8 path; an absolute path of MAX_PATH characters or
// more gets the "\\?\" prefix that lifts the length limit.
std::wstring WidePath(const std::string& utf8);
std::string Utf8FromWide(const std::wstring& wide);
// The system's text for an error code, without its line break.
std::string SystemErrorText(unsigned long error);

} // namespace tavo
