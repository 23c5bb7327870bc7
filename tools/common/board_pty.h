// A simulated controller board's end of the serial line on Linux: a
// pseudo-terminal whose other end a program (Wine's COM port) opens, the
// line settings that program set on it, and the symbolic link (--link)
// that names it, for example $WINEPREFIX/dosdevices/com7. Shared by
// board-sim and avr-board.
#pragma once

#include <string>

namespace tavo {

// The line settings a program set on the terminal's other end.
struct LineSettings {
  unsigned baud = 0;
  unsigned bits = 0;
  bool parity = false;
  bool twoStop = false;
  bool crtscts = false;
  bool ixon = false;
  bool ixoff = false;
  bool operator!=(const LineSettings& o) const {
    return baud != o.baud || bits != o.bits || parity != o.parity || twoStop != o.twoStop ||
           crtscts != o.crtscts || ixon != o.ixon || ixoff != o.ixoff;
  }
  // The fields of the "line" log event: "baud":...,"ixoff":false.
  std::string JsonFields() const;
};

LineSettings ReadLineSettings(int slave);

// A raw pseudo-terminal: master non-blocking, slave held open (so that
// reads do not fail while no program has the port open, and the line
// settings can be read) as this process's controlling terminal.
struct BoardTerminal {
  int master = -1;
  int slave = -1;
  std::string path;
};
// Opens one; 'program' names the caller in messages. False (with a
// message on standard error) when it cannot.
bool OpenBoardTerminal(const char* program, BoardTerminal* terminal);

// The --link path: placed only where nothing is or a symbolic link is, and
// at exit removed (or put back to what it pointed to) only while it is
// still this board's own.
class BoardLink {
public:
  explicit BoardLink(const char* program) : program_(program) {}
  bool Place(const char* path, const std::string& pty);
  void Remove();

private:
  const char* program_;
  const char* path_ = nullptr;
  std::string pty_;
  std::string previous_;
  bool placed_ = false;
};

} // namespace tavo
