#include "tools/common/board_pty.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavo {

namespace {

bool IsPseudoTerminal(const std::string& target) {
  return target.rfind("/dev/pts/", 0) == 0;
}

// The target of the symbolic link at path, or empty.
std::string LinkTarget(const char* path) {
  char buffer[4096];
  const ssize_t n = readlink(path, buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Points the symbolic link path at target in one step (a new link renamed
// over the old one), so that no moment leaves path missing.
bool PointLink(const char* path, const std::string& target, const char* program) {
  const std::string temporary = std::string(path) + "." + program + "-" + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0)
    return false;
  if (rename(temporary.c_str(), path) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    errno = error;
    return false;
  }
  return true;
}

} // namespace

std::string LineSettings::JsonFields() const {
  char text[200];
  std::snprintf(text, sizeof text,
                "\"baud\":%u,\"bits\":%u,\"parity\":%s,\"stopBits\":%d,\"crtscts\":%s,"
                "\"ixon\":%s,\"ixoff\":%s",
                baud, bits, parity ? "true" : "false", twoStop ? 2 : 1, crtscts ? "true" : "false",
                ixon ? "true" : "false", ixoff ? "true" : "false");
  return text;
}

LineSettings ReadLineSettings(int slave) {
  LineSettings s;
  struct termios2 t {};
  if (ioctl(slave, TCGETS2, &t) != 0)
    return s;
  s.baud = t.c_ospeed;
  const unsigned size = t.c_cflag & CSIZE;
  s.bits = size == CS8 ? 8 : size == CS7 ? 7 : size == CS6 ? 6 : 5;
  s.parity = (t.c_cflag & PARENB) != 0;
  s.twoStop = (t.c_cflag & CSTOPB) != 0;
  s.crtscts = (t.c_cflag & CRTSCTS) != 0;
  s.ixon = (t.c_iflag & IXON) != 0;
  s.ixoff = (t.c_iflag & IXOFF) != 0;
  return s;
}

bool OpenBoardTerminal(const char* program, BoardTerminal* terminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::fprintf(stderr, "%s: posix_openpt: %s\n", program, std::strerror(errno));
    return false;
  }
  const char* path = ptsname(master);
  // The terminal is made this program's controlling terminal, so that a
  // program that opens the port as session leader (the Wine server does)
  // does not take it over and get hung up when the board goes away.
  setsid();
  const int slave = open(path, O_RDWR);
  if (slave < 0) {
    std::fprintf(stderr, "%s: open pty: %s\n", program, std::strerror(errno));
    return false;
  }
  ioctl(slave, TIOCSCTTY, 0);
  struct termios2 raw {};
  ioctl(slave, TCGETS2, &raw);
  raw.c_iflag = 0;
  raw.c_oflag = 0;
  raw.c_lflag = 0;
  ioctl(slave, TCSETS2, &raw);
  fcntl(master, F_SETFL, O_NONBLOCK);
  terminal->master = master;
  terminal->slave = slave;
  terminal->path = path;
  return true;
}

bool BoardLink::Place(const char* path, const std::string& pty) {
  path_ = path;
  pty_ = pty;
  struct stat st {};
  if (lstat(path, &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "%s: %s exists and is not a symbolic link; it is left as it is\n",
                   program_, path);
      return false;
    }
    previous_ = LinkTarget(path);
  } else if (errno != ENOENT) {
    std::fprintf(stderr, "%s: lstat %s: %s\n", program_, path, std::strerror(errno));
    return false;
  }
  if (!PointLink(path, pty, program_)) {
    std::fprintf(stderr, "%s: symlink %s: %s\n", program_, path, std::strerror(errno));
    return false;
  }
  placed_ = true;
  return true;
}

void BoardLink::Remove() {
  if (!placed_ || LinkTarget(path_) != pty_)
    return;
  // A link that a board left behind is not put back: its terminal is gone.
  if (!previous_.empty() && !IsPseudoTerminal(previous_))
    PointLink(path_, previous_, program_);
  else
    unlink(path_);
  placed_ = false;
}

} // namespace tavo
