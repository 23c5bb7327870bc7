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

// The file an output path writes to: a symbolic link followed to the path
// it names (which may not exist yet), so that the file it points to is
// replaced and the link kept. Other paths come back unchanged.
std::string OutputTarget(const std::string& path);

// Creates path as a new empty file, only when nothing stands at that name
// (not even a dangling link); false with the system's reason, and existed
// set when something stood there.
bool CreateNewFile(const std::string& path, bool& existed, std::string& error);

// The output path's target (OutputTarget) with its folder spelled out in
// full, so that two names of one file that does not exist yet compare
// equal.
std::string FullOutputPath(const std::string& path);

// Gives to the permissions of from (an existing file); nothing where the
// system has no such bits.
void CopyPermissions(const std::string& from, const std::string& to);

} // namespace tavo
