#include "tools/common/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "tools/common/file_system.h"

namespace tavo {

namespace {

// The name of the temporary file beside an output.
std::string TemporaryName(const std::string& path) {
  return path + ".tavo-tmp";
}

// An output may be created, or replace a regular file that is not
// read-only.
bool CheckOutputTarget(const std::string& path, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT)
      return true;
    error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "a folder, not a file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return false;
  }
  if ((st.st_mode & S_IWUSR) == 0) {
    error = "read-only";
    return false;
  }
  return true;
}

// Removes a temporary file left by a failed write; never anything else
// that may stand at its name (a folder of the user's).
void RemoveTemporary(const std::string& temporary) {
  struct stat st {};
  if (stat(temporary.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    std::remove(temporary.c_str());
}

bool CopyFileText(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out)
    return false;
  out << in.rdbuf();
  out.close();
  return static_cast<bool>(out);
}

} // namespace

bool ReadBoundedFile(const std::string& path, size_t bound, std::string& text, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = std::string("cannot open it: ") + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "a folder, not a file";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file (a device or a pipe)";
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > bound) {
    error = "larger than " + std::to_string(bound) + " bytes";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open it";
    return false;
  }
  // The file may grow while it is read: never past the bound.
  text.clear();
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > bound) {
      error = "larger than " + std::to_string(bound) + " bytes";
      return false;
    }
  }
  return true;
}

bool IsOneOfInputs(const std::string& path, const std::vector<std::string>& inputs) {
  FileIdentity out;
  if (!IdentifyFile(path, out))
    return false; // a new file is none of them
  for (const std::string& input : inputs) {
    FileIdentity in;
    if (!input.empty() && IdentifyFile(input, in) && in.device == out.device &&
        in.index == out.index)
      return true;
  }
  return false;
}

bool SameOutput(const std::string& a, const std::string& b) {
  FileIdentity ia, ib;
  const bool hasA = IdentifyFile(a, ia);
  const bool hasB = IdentifyFile(b, ib);
  if (hasA && hasB)
    return ia.device == ib.device && ia.index == ib.index;
  return FullOutputPath(a) == FullOutputPath(b);
}

bool WriteThroughTemporary(const std::string& path, const std::vector<std::string>& inputs,
                           bool keepOld,
                           const std::function<bool(const std::string&, std::string&)>& fill,
                           std::string& error) {
  if (IsOneOfInputs(path, inputs)) {
    error = "it is one of the files read";
    return false;
  }
  if (!CheckOutputTarget(path, error))
    return false;
  // A link is followed: the file it names is replaced, the link stays. The
  // temporary file sits beside that file (a rename stays on one volume) and
  // is made new, never opened where something already stands: a link
  // planted at its name would send the write elsewhere.
  const std::string target = OutputTarget(path);
  const std::string temporary = TemporaryName(target);
  std::string why;
  bool existed = false;
  if (!CreateNewFile(temporary, existed, why)) {
    error = "cannot make the temporary file " + temporary + ": " +
            (existed ? "something already stands at its name (left by an earlier run? remove it)"
                     : why);
    return false;
  }
  struct stat st {};
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists)
    CopyPermissions(target, temporary);
  if (keepOld && exists && !CopyFileText(target, temporary)) {
    RemoveTemporary(temporary);
    error = "cannot write the temporary file " + temporary;
    return false;
  }
  if (!fill(temporary, error)) {
    RemoveTemporary(temporary);
    return false;
  }
  if (!ReplaceFileWith(temporary, target, why)) {
    RemoveTemporary(temporary);
    error = "cannot replace it: " + why;
    return false;
  }
  return true;
}

bool WriteOutputFile(const std::string& path, const std::string& text,
                     const std::vector<std::string>& inputs, std::string& error) {
  return WriteThroughTemporary(
      path, inputs, false,
      [&](const std::string& temporary, std::string& why) {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (out)
          return true;
        why = "cannot be written";
        return false;
      },
      error);
}

} // namespace tavo
