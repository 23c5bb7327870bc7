// board-sim: a simulated ZR6600CTRL controller board on a pseudo-terminal.
// It answers the identity request, decodes every servo frame and logs one
// JSON line per event. Linux only.
#include <asm/termbits.h>
#include <asm/ioctls.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "controller/board_protocol.h"
#include "controller/detection.h"

namespace {

const char kUsage[] = "usage: board-sim [--link PATH] [--log FILE] [--live] [--invert]\n"
                      "                 [--id TEXT] [--firmware TEXT] [--short] [--silent]\n"
                      "                 [--only-baud N] [--zero-byte N] [--stop-file PATH]\n"
                      "                 [--max-seconds N] [--quiet]\n"
                      "Opens a pseudo-terminal, prints its path (and links PATH to it), answers\n"
                      "the identity request \"RQM\" with 17 bytes (identity, then firmware) and\n"
                      "logs every decoded frame as a JSON line (to FILE or standard output).\n"
                      "  --short        answer 16 bytes only     --silent  never answer\n"
                      "  --only-baud N  answer only while the line runs at N baud\n"
                      "  --zero-byte N  send byte N of the answer as zero\n"
                      "  --invert       decode frames sent with inverted servo values\n";

// The handler does nothing but set this flag, because little else is allowed inside a signal
// handler. Run tests it at the top of each round, so the link is still removed and the exit event
// still written after SIGTERM or SIGINT.
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) {
  gStop = 1;
}

// The pointers refer to argv strings, which last as long as main. Null, 0 and -1 mean the option
// was not given: onlyBaud 0 answers at any rate, maxSeconds 0 sets no limit.
struct Options {
  const char* link = nullptr;
  const char* log = nullptr;
  const char* stopFile = nullptr;
  std::string id = tavo::kControllerIdentity;
  std::string firmware = "FW2.1.0";
  bool live = false;
  bool quiet = false;
  bool invert = false;
  bool shortAnswer = false;
  bool silent = false;
  unsigned onlyBaud = 0;
  int zeroByte = -1; // index of the answer byte to send as zero
  double maxSeconds = 0;
};

// The all-zero default doubles as the result of a failed read. A successful read has at least 5
// bits, so it always differs from the default and the first one gets logged.
struct LineSettings {
  unsigned baud = 0;
  unsigned bits = 0;
  bool parity = false;
  bool twoStop = false;
  bool crtscts = false;
  bool ixon = false;
  bool ixoff = false;
  // A field added to the struct must be compared here too, or its changes go unlogged.
  bool operator!=(const LineSettings& o) const {
    return baud != o.baud || bits != o.bits || parity != o.parity || twoStop != o.twoStop ||
           crtscts != o.crtscts || ixon != o.ixon || ixoff != o.ixoff;
  }
};

// The termios2 call gives the speed as a plain number, so rates without a Bxxx constant, such as
// 250000, can be read.
LineSettings ReadLine(int slave) {
  LineSettings s;
  struct termios2 t {};
  if (ioctl(slave, TCGETS2, &t) != 0)
    return s;
  s.baud = t.c_ospeed;
  const unsigned size = t.c_cflag & CSIZE;
  // CSIZE covers several bits, so the masked value is compared whole. CS5 is zero on Linux and is
  // what remains when the others do not match.
  s.bits = size == CS8 ? 8 : size == CS7 ? 7 : size == CS6 ? 6 : 5;
  s.parity = (t.c_cflag & PARENB) != 0;
  s.twoStop = (t.c_cflag & CSTOPB) != 0;
  s.crtscts = (t.c_cflag & CRTSCTS) != 0;
  s.ixon = (t.c_iflag & IXON) != 0;
  s.ixoff = (t.c_iflag & IXOFF) != 0;
  return s;
}

// Run is the single loop: it reads the master end and feeds the bytes to stream_, whose handlers
// log what was found and send the answer. The options, log and descriptors are borrowed; main
// closes them after Run returns.
class Board {
public:
  Board(const Options& o, FILE* log, int master, int slave)
      : o_(o), log_(log), master_(master), slave_(slave) {}

  void Run() {
    const tavo::BoardStream::Handlers handlers{[this] { Answer(); },
                                               [this](const tavo::ServoFrame& f) { Frame(f); },
                                               [this](size_t n) { Garbage(n); }};
    uint8_t buffer[4096];
    while (!gStop) {
      // Checked before reading, so a changed setting is logged ahead of the bytes read in the same
      // round. A change undone between two rounds goes unseen.
      CheckLine();
      if (o_.stopFile && access(o_.stopFile, F_OK) == 0)
        break;
      if (o_.maxSeconds > 0 && Seconds() > o_.maxSeconds)
        break;
      // The 20 ms timeout keeps the stop flag, stop file and time limit checked while no bytes
      // arrive. A poll interrupted by a signal returns -1 and also goes back to those checks.
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0)
        continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0)
        stream_.Feed(buffer, static_cast<size_t>(n), handlers);
      else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
        break;
    }
    if (o_.live)
      std::fputc('\n', stderr);
  }

private:
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  // The raw monotonic clock, in seconds: the clock Wine's performance
  // counter reads, so that frame times compare with a Windows program's.
  static double RawClock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
  }

  void CheckLine() {
    const LineSettings now = ReadLine(slave_);
    if (now != line_) {
      line_ = now;
      std::fprintf(log_,
                   "{\"event\":\"line\",\"t\":%.6f,\"baud\":%u,\"bits\":%u,\"parity\":%s,"
                   "\"stopBits\":%d,\"crtscts\":%s,\"ixon\":%s,\"ixoff\":%s}\n",
                   Seconds(), now.baud, now.bits, now.parity ? "true" : "false",
                   now.twoStop ? 2 : 1, now.crtscts ? "true" : "false", now.ixon ? "true" : "false",
                   now.ixoff ? "true" : "false");
      std::fflush(log_);
    }
  }

  void Answer() {
    // Read afresh, since the host may have changed the speed since CheckLine ran. As line_ is
    // updated too, a change first seen here appears as this event's baud and not as a line event.
    line_ = ReadLine(slave_);
    const bool answer = !o_.silent && (o_.onlyBaud == 0 || line_.baud == o_.onlyBaud);
    std::fprintf(log_, "{\"event\":\"identity\",\"t\":%.6f,\"baud\":%u,\"answered\":%s}\n",
                 Seconds(), line_.baud, answer ? "true" : "false");
    std::fflush(log_);
    if (!answer)
      return;
    // The resize pads a short text with zeros and cuts a long one. Of 17 bytes, the default
    // 7-character firmware leaves 10 for the identity; a longer identity pushes the end of the
    // firmware out.
    std::string text = o_.id + o_.firmware;
    text.resize(tavo::kIdentityAnswerBytes, '\0');
    // Applied after the resize, so the index counts within the full answer: 0 to 16 for 17 bytes.
    // Anything outside, including the default -1, changes nothing.
    if (o_.zeroByte >= 0 && o_.zeroByte < static_cast<int>(text.size()))
      text[static_cast<size_t>(o_.zeroByte)] = '\0';
    const size_t count = o_.shortAnswer ? text.size() - 1 : text.size();
    if (write(master_, text.data(), count) < 0)
      std::perror("board-sim: write");
  }

  void Frame(const tavo::ServoFrame& f) {
    int32_t commands[6];
    tavo::DecodeFrame(f.data(), o_.invert, commands);
    // Counted before logging, so seq starts at 1.
    ++frames_;
    std::string wire, cmds, angles;
    char item[32];
    for (int k = 0; k < 6; ++k) {
      const char* sep = k ? "," : "";
      // Each servo takes two bytes, high byte first, from byte 2 on: servo 0 is bytes 2 and 3,
      // servo 5 is bytes 12 and 13. Bytes 0x40 0x01 give 16385. These are the values as received,
      // so the invert option does not alter them.
      std::snprintf(item, sizeof item, "%s%u", sep, (f[2 + 2 * k] << 8) | f[3 + 2 * k]);
      wire += item;
      std::snprintf(item, sizeof item, "%s%d", sep, commands[k]);
      cmds += item;
      std::snprintf(item, sizeof item, "%s%.2f", sep,
                    tavo::AngleForCommand(commands[k], 16383, 32737, 25));
      angles += item;
    }
    const std::string hex = tavo::FrameHex(f);
    std::fprintf(log_,
                 "{\"event\":\"frame\",\"t\":%.6f,\"raw\":%.6f,\"seq\":%lu,\"bytes\":\"%s\","
                 "\"wire\":[%s],\"commands\":[%s],\"angles\":[%s]}\n",
                 Seconds(), RawClock(), frames_, hex.c_str(), wire.c_str(), cmds.c_str(),
                 angles.c_str());
    std::fflush(log_);
    // The live view at most ten times a second.
    if (o_.live && Seconds() - lastLive_ >= 0.1) {
      lastLive_ = Seconds();
      // The carriage return redraws the same row, and standard error keeps it out of a log on
      // standard output.
      std::fprintf(stderr, "\rframes %6lu |", frames_);
      for (int k = 0; k < 6; ++k)
        std::fprintf(stderr, " S%d %+7.2f", k + 1,
                     tavo::AngleForCommand(commands[k], 16383, 32737, 25));
      std::fflush(stderr);
    }
  }

  void Garbage(size_t n) {
    std::fprintf(log_, "{\"event\":\"garbage\",\"t\":%.6f,\"bytes\":%zu}\n", Seconds(), n);
    std::fflush(log_);
  }

  const Options& o_;
  FILE* log_;
  int master_;
  int slave_;
  tavo::BoardStream stream_;
  LineSettings line_;
  unsigned long frames_ = 0;
  // Starts a second in the past so that the first frame is shown at once: 0.0 - (-1.0) is already
  // over 0.1.
  double lastLive_ = -1.0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Steps i onto the option's value, and runs only once the name has matched. With no argument
    // left it returns null, the chain falls through to the last else, and parsing fails.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--link" && (v = value()))
      o.link = v;
    else if (a == "--log" && (v = value()))
      o.log = v;
    else if (a == "--stop-file" && (v = value()))
      o.stopFile = v;
    else if (a == "--id" && (v = value()))
      o.id = v;
    else if (a == "--firmware" && (v = value()))
      o.firmware = v;
    else if (a == "--only-baud" && (v = value()))
      o.onlyBaud = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    else if (a == "--zero-byte" && (v = value()))
      o.zeroByte = std::atoi(v);
    else if (a == "--max-seconds" && (v = value()))
      o.maxSeconds = std::strtod(v, nullptr);
    else if (a == "--quiet")
      o.quiet = true;
    else if (a == "--live")
      o.live = true;
    else if (a == "--invert")
      o.invert = true;
    else if (a == "--short")
      o.shortAnswer = true;
    else if (a == "--silent")
      o.silent = true;
    else
      return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The slave end can be opened only after grantpt and unlockpt.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("board-sim: posix_openpt");
    return 1;
  }
  const char* path = ptsname(master);
  // Holding the terminal's other end open keeps reads from failing while no
  // program has the port open, and lets the line settings be read. It is
  // made this program's controlling terminal, so that a program that opens
  // the port as session leader (the Wine server does) does not take it over
  // and get hung up when the board goes away.
  setsid();
  // Must follow setsid: only a session leader without a terminal can acquire one.
  const int slave = open(path, O_RDWR);
  if (slave >= 0)
    ioctl(slave, TIOCSCTTY, 0);
  if (slave < 0) {
    std::perror("board-sim: open pty");
    return 1;
  }
  struct termios2 raw {};
  // Reading first keeps the speed and character size. Clearing the rest turns off echo, which
  // would send the board's own answer back to it, and line buffering and character translation,
  // which would hold back or alter binary bytes.
  ioctl(slave, TCGETS2, &raw);
  raw.c_iflag = 0;
  raw.c_oflag = 0;
  raw.c_lflag = 0;
  ioctl(slave, TCSETS2, &raw);
  fcntl(master, F_SETFL, O_NONBLOCK);

  if (o.link) {
    // symlink fails if the path exists, as after a run that was killed.
    unlink(o.link);
    if (symlink(path, o.link) != 0) {
      std::fprintf(stderr, "board-sim: symlink %s: %s\n", o.link, std::strerror(errno));
      return 1;
    }
  }
  FILE* log = stdout;
  if (o.log && !(log = std::fopen(o.log, "a"))) {
    std::fprintf(stderr, "board-sim: cannot open log %s: %s\n", o.log, std::strerror(errno));
    return 1;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  // Closing the terminal at the end hangs up this program's own session.
  std::signal(SIGHUP, SIG_IGN);
  // Written once the link, log and signal handlers are in place, so a script can wait for this
  // line before opening the port or stopping the program.
  std::fprintf(log, "{\"event\":\"ready\",\"pty\":\"%s\"}\n", path);
  std::fflush(log);
  // With the log on standard output, the ready event already gives the path, and a plain line
  // would break the one-JSON-object-per-line format.
  if (log != stdout && !o.quiet) {
    std::printf("board-sim: %s\n", path);
    std::fflush(stdout);
  }

  Board(o, log, master, slave).Run();

  if (o.link)
    unlink(o.link);
  std::fprintf(log, "{\"event\":\"exit\"}\n");
  if (log != stdout)
    std::fclose(log);
  close(slave);
  close(master);
  return 0;
}
