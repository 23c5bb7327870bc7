// Files the tools read and write: a bounded read of a regular file, and
// outputs written whole or not at all (through a temporary file beside the
// target, renamed over it on success), never over one of the inputs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tavo {

// The whole text of a regular file of at most bound bytes. False with an
// error (without the path) for a file that cannot be opened, a folder, a
// device or a pipe, or a larger file.
bool ReadBoundedFile(const std::string& path, size_t bound, std::string& text, std::string& error);

// True when path names one of the inputs: the same file, under any name.
bool IsOneOfInputs(const std::string& path, const std::vector<std::string>& inputs);

// True when two output paths name one file: the same file under any name,
// or for a file not yet made, the same folder and name.
bool SameOutput(const std::string& a, const std::string& b);

// Writes path through a temporary file beside it: fill writes the
// temporary file's whole content (it starts as a copy of the old file when
// keepOld is set), then the temporary file replaces path. A path that is a
// symbolic link writes the file the link names, and the link stays. The
// temporary file (the target's name and ".tavo-tmp") is made new, never
// opened over something that stands at its name, and takes the old file's
// permissions. Refused before anything is written when path is one of the
// inputs, names something other than a regular file, or is read-only. On
// any failure the old file stays as it was and error holds the reason.
bool WriteThroughTemporary(const std::string& path, const std::vector<std::string>& inputs,
                           bool keepOld,
                           const std::function<bool(const std::string&, std::string&)>& fill,
                           std::string& error);

// The same for a text known in full.
bool WriteOutputFile(const std::string& path, const std::string& text,
                     const std::vector<std::string>& inputs, std::string& error);

} // namespace tavo
