// The settings file's reading rules (settings/profile_file.h) as one table
// of cases: the native tests hold the plug-in's reader to it, the Wine tests
// compare the system's own profile functions with it.
#pragma once

#include <string>
#include <vector>

namespace tavo::testing {

// UTF-16 bytes, with byte-order mark, of ASCII text.
inline std::string Utf16(const std::string& ascii, bool bigEndian = false) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    out += bigEndian ? '\0' : c;
    out += bigEndian ? c : '\0';
  }
  return out;
}

struct ReadRule {
  const char* name;
  std::string file;
  const char* section;
  const char* key;
  const char* value; // "(absent)" when the key is not found
};

inline std::vector<ReadRule> ProfileReadRules() {
  return {
      {"CR LF line ends", "[S]\r\nA=1\r\nK=2\r\n", "S", "K", "2"},
      {"LF line ends", "[S]\nA=1\nK=2\n", "S", "K", "2"},
      {"CR line ends", "[S]\rA=1\rK=2\r", "S", "K", "2"},
      {"CR line ends: the first key too", "[S]\rA=1\rK=2\r", "S", "A", "1"},
      {"mixed line ends", "[T]\rX=0\n[S]\r\nA=1\rK=2\n", "S", "K", "2"},
      {"no line end after the last line", "[S]\r\nK=5", "S", "K", "5"},
      {"UTF-16 LE with its mark", Utf16("[S]\r\nA=1\r\nK=7\r\n"), "S", "K", "7"},
      {"UTF-16 BE with its mark", Utf16("[S]\r\nK=8\r\n", true), "S", "K", "8"},
      {"UTF-16 with CR line ends", Utf16("[S]\rK=9\r"), "S", "K", "9"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF[S]\nK=3\n", "S", "K", "3"},
      {"names without regard to case", "[tavo_DESIGN]\nBASE_ratio=1.5\n", "TAVO_design",
       "Base_Ratio", "1.5"},
      {"blanks around names and value", "  [ S ]  \n \t K \t=  4 2 \t\n", "S", "K", "4 2"},
      {"quotes around the value", "[S]\nK=\"1.5\"\n", "S", "K", "1.5"},
      {"an empty value", "[S]\nK=\n", "S", "K", ""},
      {"first section of a name wins", "[S]\nA=1\n[T]\nK=0\n[s]\nK=2\n", "S", "K", "(absent)"},
      {"first key within it wins", "[S]\nK=1\nk=2\n", "S", "K", "1"},
      {"a '[' line without ']' ends no section", "[S]\n[not a section\nK=3\n", "S", "K", "3"},
      {"a CR-only comment before a section", "; note\r[S]\nK=4\n", "S", "K", "4"},
      {"a key before any section belongs to none", "K=1\n[S]\nA=2\n", "S", "K", "(absent)"},
      {"a line without '=' is the key without a value", "[S]\nK\nK=6\n", "S", "K", "(absent)"},
      {"a line without '=' of another name", "[S]\nnote\nK=6\n", "S", "K", "6"},
      {"a line '=value' is no key", "[S]\n=1\nK=7\n", "S", "K", "7"},
      {"a section ends at the next header", "[S]\nA=1\n[T]\nK=2\n", "S", "K", "(absent)"},
      {"an empty file", "", "S", "K", "(absent)"},
  };
}

} // namespace tavo::testing
