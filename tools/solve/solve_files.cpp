// The settings file of a tavo-solve run: read once, written back with the
// plug-in's writer through a temporary file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "tools/common/output_file.h"
#include "tools/solve/solve_tool.h"

namespace tavo::solve {

namespace {

// A settings file is a few kilobytes; the plug-in refuses one this large.
constexpr size_t kMaxSettingsBytes = tavo::kProfileBound;

bool StatPath(const char* path, struct stat* st, std::string* error) {
  if (stat(path, st) == 0)
    return true;
  *error = std::strerror(errno);
  return false;
}

bool IsPipe(const struct stat& st) {
#ifdef S_ISFIFO
  // Where the platform's headers lack this macro, no input counts as a pipe and ReadSettingsText
  // takes regular files only.
  return S_ISFIFO(st.st_mode);
#else
  (void)st;
  return false;
#endif
}

} // namespace

// The text is appended to what the caller passes, and the size and empty checks look at the whole
// string, so it should arrive empty. After a failure it may hold part of the file.
bool ReadSettingsText(const char* path, std::string* text, std::string* error) {
  struct stat st {};
  if (!StatPath(path, &st, error))
    return false;
  if (!S_ISREG(st.st_mode) && !IsPipe(st)) {
    *error = "not a regular file or a pipe";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot be opened";
    return false;
  }
  char buffer[65536];
  // The last block is usually short: read then fails, but gcount still tells how many bytes came.
  // A file of 70000 bytes gives 65536, then 4464, and the next pass gets none and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text->append(buffer, static_cast<size_t>(in.gcount()));
    // Checked after each block, since a pipe does not tell its size beforehand; reading stops at
    // most one block past the bound.
    if (text->size() > kMaxSettingsBytes) {
      *error = "larger than 1 MB, not a settings file";
      return false;
    }
  }
  if (text->empty()) {
    *error = "empty";
    return false;
  }
  return true;
}

bool CheckWriteTarget(const char* path, std::string* error) {
  struct stat st {};
  if (stat(path, &st) != 0) {
    if (errno == ENOENT)
      return true;
    *error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    return false;
  }
  // Only the owner's write bit is looked at, not whether the user of this run may write.
  if ((st.st_mode & S_IWUSR) == 0) {
    *error = "read-only";
    return false;
  }
  return true;
}

bool CheckedProfileFile::Write(const std::string& path, const char* section, const char* key,
                               const std::string& value) {
  // The qualified name calls the base class; a plain Write would call itself without end. Once
  // set, failed stays set, so a later success does not hide an earlier failure. Remove and Commit
  // work alike.
  const bool ok = tavo::ProfileFile::Write(path, section, key, value);
  failed = failed || !ok;
  return ok;
}

bool CheckedProfileFile::Remove(const std::string& path, const char* section, const char* key) {
  const bool ok = tavo::ProfileFile::Remove(path, section, key);
  failed = failed || !ok;
  return ok;
}

bool CheckedProfileFile::Commit(const std::string& path) {
  const bool ok = tavo::ProfileFile::Commit(path);
  failed = failed || !ok;
  return ok;
}

bool WriteSettingsFile(const Options& o, const tavo::PlatformSettings& s, std::string* error) {
  if (!CheckWriteTarget(o.writePath, error))
    return false;
  return tavo::WriteThroughTemporary(
      o.writePath, {o.posesPath ? o.posesPath : ""}, true,
      [&](const std::string& temporary, std::string& why) {
        // WriteSettings makes many single writes through this backend, and the outcome is read
        // from its flag afterwards: one failed write is enough to fail the whole file.
        CheckedProfileFile backend;
        tavo::CIni ini(backend);
        ini.SetPathName(temporary.c_str());
        tavo::WriteSettings(ini, s);
        if (backend.failed)
          why = "cannot be written";
        return !backend.failed;
      },
      *error);
}

void WarnUnreadableSettings(tavo::CIni& ini, const char* path) {
  for (const std::string& value : tavo::UnreadableSettings(ini))
    std::fprintf(stderr,
                 "tavo-solve: %s: %s is not a number; read as the plug-in reads it (the built-in "
                 "value, or the number the text starts with)\n",
                 path, value.c_str());
}

std::vector<std::string> InputsOf(const Options& o) {
  std::vector<std::string> inputs;
  // Paths not given are null and are skipped, as is "-", which names no file that an output could
  // replace. writePath and plotPath are outputs and so are not listed.
  for (const char* path : {o.settingsPath, o.posesPath, o.reportPath})
    if (path && std::string(path) != "-")
      inputs.push_back(path);
  return inputs;
}

} // namespace tavo::solve
