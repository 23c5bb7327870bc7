// What the tools need of the file system beyond the C++ library: a file's
// identity (two names of one file compare equal) and replacing a file by
// another in one step. file_system_posix.cpp and file_system_win32.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace tavo {

struct FileIdentity {
  uint64_t device = 0; // the volume
  uint64_t index = 0;  // the file on it
};

// False when the path names nothing that can be opened.
bool IdentifyFile(const std::string& path, FileIdentity& id);

// Moves from over to, replacing a file at to; false with the system's
// reason.
bool ReplaceFileWith(const std::string& from, const std::string& to, std::string& error);

} // namespace tavo
