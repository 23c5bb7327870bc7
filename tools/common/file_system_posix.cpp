/*
 * Tells which file a path names and puts one file in place of another by rename. OutputTarget
 * exists because rename replaces a symbolic link itself, not the file behind it. FullOutputPath
 * builds on it and resolves only the folder, since realpath would fail on a file that does not
 * exist yet. Functions with an error argument fill it from errno on failure.
 */
#include "tools/common/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavo {

bool IdentifyFile(const std::string& path, FileIdentity& id) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    return false;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool ReplaceFileWith(const std::string& from, const std::string& to, std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0)
    return true;
  error = std::strerror(errno);
  return false;
}

std::string OutputTarget(const std::string& path) {
  std::string target = path;
  // A chain of links ends within this many steps, or loops.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return target;
    char named[PATH_MAX];
    const ssize_t n = readlink(target.c_str(), named, sizeof named - 1);
    if (n < 0)
      return target;
    named[n] = '\0';
    const std::string next = named;
    if (next.empty() || next[0] == '/') {
      target = next;
    } else {
      // A relative link counts from the folder that holds it: /a/b naming "c" leads to /a/c.
      const size_t slash = target.rfind('/');
      target = slash == std::string::npos ? next : target.substr(0, slash + 1) + next;
    }
  }
  return target;
}

std::string FullOutputPath(const std::string& path) {
  const std::string target = OutputTarget(path);
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  char full[PATH_MAX];
  if (!realpath(folder.c_str(), full))
    return target;
  return std::string(full) + "/" + name;
}

bool CreateNewFile(const std::string& path, bool& existed, std::string& error) {
  // O_EXCL makes the test and the creation one step, so no other program can create the file in
  // between.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  existed = fd < 0 && errno == EEXIST;
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

void CopyPermissions(const std::string& from, const std::string& to) {
  struct stat st {};
  // The mask drops the file type and keeps the permission, set-id and sticky bits.
  if (stat(from.c_str(), &st) == 0)
    chmod(to.c_str(), st.st_mode & 07777);
}

} // namespace tavo
