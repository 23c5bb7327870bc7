// board-sim: a simulated ZR6600CTRL controller board on a pseudo-terminal.
// It answers the identity request, decodes every servo frame and logs one
// JSON line per event. Linux only.
#include <asm/termbits.h>
#include <asm/ioctls.h>
#include <cerrno>
#include <cmath>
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
#include "tavo_version.h"
#include "tools/common/board_pty.h"
#include "tools/common/guarded_main.h"

namespace {

const char kUsage[] =
    "usage: board-sim [--link PATH] [--log FILE] [--live] [--invert]\n"
    "                 [--id TEXT] [--firmware TEXT] [--short] [--silent]\n"
    "                 [--only-baud N] [--zero-byte N] [--stop-file PATH]\n"
    "                 [--max-seconds N] [--stop-reading-after S]\n"
    "                 [--resume-reading-after S] [--quiet] [--version] [--help]\n"
    "Plays a ZR6600CTRL servo controller board on a pseudo-terminal: opens one,\n"
    "prints its path, answers the identity request \"RQM\" with 17 bytes (the\n"
    "identity, then the firmware text) and logs every event as one JSON line:\n"
    "ready, line (the line settings changed), identity, frame (bytes, wire values,\n"
    "commands, angles), garbage, exit.\n"
    "  --link PATH      make PATH a symbolic link to the pseudo-terminal (for\n"
    "                   example $WINEPREFIX/dosdevices/com7). PATH must be absent\n"
    "                   or a symbolic link: anything else is refused. A link that\n"
    "                   pointed elsewhere is put back at exit; the link is removed\n"
    "                   at exit only while it is still this board's own.\n"
    "  --log FILE       append the JSON lines to FILE instead of standard output\n"
    "  --live           show the six servo angles on one line of standard error\n"
    "  --invert         decode frames sent with inverted servo values\n"
    "  --id TEXT        identity text of the answer (default ZR6600CTRL)\n"
    "  --firmware TEXT  firmware text of the answer (default FW2.1.0)\n"
    "  --short          answer 16 bytes only (a broken answer)\n"
    "  --silent         never answer the identity request\n"
    "  --only-baud N    answer only while the line runs at N baud (whole number)\n"
    "  --zero-byte N    send byte N (0 to 16) of the answer as zero\n"
    "  --stop-file PATH end as soon as PATH exists\n"
    "  --max-seconds N  end after N seconds (a number; 0, the default: no limit)\n"
    "  --stop-reading-after S\n"
    "                   stop reading the port after S seconds, as a board that\n"
    "                   hangs does: what is written to it stays in the line\n"
    "  --resume-reading-after S\n"
    "                   read again after S seconds (with --stop-reading-after)\n"
    "  --quiet          with --log, do not print the terminal's path\n"
    "  --version        print the version and exit\n"
    "  --help           print this text and exit\n"
    "Ends on SIGINT or SIGTERM as well. Exit status 0, or 2 for bad arguments,\n"
    "1 when the terminal, the link or the log cannot be made.\n";

// The handler does nothing but set this flag, as a signal handler may do little else. Run tests it
// at the top of each pass, so the link and the log are still closed in order by Main.
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) {
  gStop = 1;
}

// The three path pointers refer to argv text and are not copied. "Not set" needs a value outside
// the valid range: zeroByte uses -1 because 0 is a real index, while onlyBaud can use 0 because
// the parser refuses it as a baud.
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
  double stopReadingAfter = -1;   // seconds; negative: never
  double resumeReadingAfter = -1; // seconds; negative: never
};

// One thread does everything: Run reads the port and the handlers write the events. The board
// borrows the options, the log and both descriptors, so they must outlive it; Main closes them
// after Run returns. Events are flushed one by one, so a program following the log sees each at
// once.
class Board {
public:
  Board(const Options& o, FILE* log, int master, int slave)
      : o_(o), log_(log), master_(master), slave_(slave) {}

  // The line settings are checked before the read, so a change already made is logged ahead of the
  // frames taken in that pass. The stop conditions are tested on each pass, including while the
  // board plays a hung one.
  void Run() {
    const tavo::BoardStream::Handlers handlers{[this] { Answer(); },
                                               [this](const tavo::ServoFrame& f) { Frame(f); },
                                               [this](size_t n) { Garbage(n); }};
    uint8_t buffer[4096];
    while (!gStop) {
      CheckLine();
      // Only existence counts, and the board does not delete the file: one left from an earlier
      // run ends the loop on its first pass.
      if (o_.stopFile && access(o_.stopFile, F_OK) == 0)
        break;
      if (o_.maxSeconds > 0 && Seconds() > o_.maxSeconds)
        break;
      if (!Reading()) {
        // This sleep stands in for the wait in poll; without it the loop would spin while reading
        // is off.
        usleep(20000);
        continue;
      }
      // The 20 ms limit bounds how long a quiet line can delay the stop checks. A result of zero
      // (timeout) or below (a signal, for instance) goes back to the top, where gStop is tested.
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0)
        continue;
      // A read returns whatever has arrived, perhaps part of a frame or several, so the chunks go
      // in order to the one stream_. EAGAIN, EINTR and EIO are passing conditions here; any other
      // error ends the loop.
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
  // False while the board plays a hung one; each change is logged.
  bool Reading() {
    const double t = Seconds();
    // With stop 5 and resume 8 the board reads at t=4, is hung at t=6 and reads again at t=9. A
    // resume time at or before the stop time means it never hangs, and a resume time alone does
    // nothing.
    const bool stopped = o_.stopReadingAfter >= 0 && t >= o_.stopReadingAfter &&
                         !(o_.resumeReadingAfter >= 0 && t >= o_.resumeReadingAfter);
    // The last state is kept so that a change gives one event, not one for each pass of the loop.
    if (stopped != stoppedReading_) {
      stoppedReading_ = stopped;
      std::fprintf(log_, "{\"event\":\"%s\",\"t\":%.6f,\"raw\":%.6f}\n",
                   stopped ? "stopped-reading" : "resumed-reading", t, RawClock());
      std::fflush(log_);
    }
    return !stopped;
  }

  // Counted from the construction of the Board on a clock that setting the system time does not
  // move.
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

  // Settings are polled, so a change undone between two passes goes unseen. line_ starts with bits
  // at 0 and a successful read gives at least 5, so the first such read differs and the initial
  // settings are logged too.
  void CheckLine() {
    const tavo::LineSettings now = tavo::ReadLineSettings(slave_);
    if (now != line_) {
      line_ = now;
      std::fprintf(log_, "{\"event\":\"line\",\"t\":%.6f,%s}\n", Seconds(),
                   now.JsonFields().c_str());
      std::fflush(log_);
    }
  }

  void Answer() {
    // Read afresh, since the baud may have changed after this pass began and the decision below
    // depends on it.
    line_ = tavo::ReadLineSettings(slave_);
    const bool answer = !o_.silent && (o_.onlyBaud == 0 || line_.baud == o_.onlyBaud);
    // Logged whether or not an answer follows, so that a refused request can be told from one that
    // never arrived.
    std::fprintf(log_, "{\"event\":\"identity\",\"t\":%.6f,\"baud\":%u,\"answered\":%s}\n",
                 Seconds(), line_.baud, answer ? "true" : "false");
    std::fflush(log_);
    if (!answer)
      return;
    std::string text = o_.id + o_.firmware;
    // Pads with zero bytes or cuts to the fixed length. The default texts fill it exactly, 10 + 7
    // = 17; an identity of "ABC" gives 3 + 7 = 10 bytes and seven zeros, while a longer identity
    // pushes the end of the firmware text out.
    text.resize(tavo::kIdentityAnswerBytes, '\0');
    if (o_.zeroByte >= 0 && o_.zeroByte < static_cast<int>(text.size()))
      text[static_cast<size_t>(o_.zeroByte)] = '\0';
    // The last byte is dropped after the zeroing, so with --short a --zero-byte of 16 has no
    // effect on what is sent.
    const size_t count = o_.shortAnswer ? text.size() - 1 : text.size();
    if (write(master_, text.data(), count) < 0)
      std::perror("board-sim: write");
  }

  // Logs each servo three ways: the value as sent, the command decoded from it, and the angle for
  // that command. Only the last two depend on --invert.
  void Frame(const tavo::ServoFrame& f) {
    int32_t commands[6];
    tavo::DecodeFrame(f.data(), o_.invert, commands);
    ++frames_;
    std::string wire, cmds, angles;
    char item[32];
    for (int k = 0; k < 6; ++k) {
      const char* sep = k ? "," : "";
      // Servo k is at bytes 2+2k and 3+2k, high byte first, so the last one uses bytes 12 and 13.
      // Bytes 0x40 0x01 give 64 * 256 + 1 = 16385.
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
  tavo::LineSettings line_;
  unsigned long frames_ = 0;
  double lastLive_ = -1.0;
  bool stoppedReading_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A whole number from min to max, all of text.
bool ParseWhole(const char* text, long min, long max, long* value) {
  // strtol sets errno on overflow but does not clear it, so an old error would otherwise reject a
  // good number. The test of end refuses empty text and trailing characters such as "9600x"; on
  // failure *value is left alone.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < min || v > max)
    return false;
  *value = v;
  return true;
}

// A finite number of zero or more, all of text.
bool ParseNonNegative(const char* text, double* value) {
  errno = 0;
  char* end = nullptr;
  // strtod also reads "inf" and "nan", hence the isfinite test below.
  const double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v) || v < 0)
    return false;
  *value = v;
  return true;
}

enum class Parsed { Run, Help, Version, Bad };

// Arguments are taken from left to right: the first help, version or bad one decides, and later
// ones are not looked at. An option given twice keeps its last value.
Parsed ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances i past the value it returns. It runs only once the option name has matched; at the
    // end of the arguments it returns null, which drops the option through to the "incomplete"
    // message. The next argument is taken even when it starts with dashes.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    auto bad = [&](const char* what, const char* v) {
      std::fprintf(stderr, "board-sim: %s needs %s, not \"%s\"\n", a.c_str(), what, v);
      return Parsed::Bad;
    };
    const char* v = nullptr;
    long whole = 0;
    if (a == "--help" || a == "-h")
      return Parsed::Help;
    if (a == "--version")
      return Parsed::Version;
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
    else if (a == "--only-baud" && (v = value())) {
      // The lower limit keeps out 0, which means any baud, and the upper one makes the cast to
      // unsigned lossless.
      if (!ParseWhole(v, 1, 100000000, &whole))
        return bad("a whole number of baud", v);
      o.onlyBaud = static_cast<unsigned>(whole);
    } else if (a == "--zero-byte" && (v = value())) {
      if (!ParseWhole(v, 0, static_cast<long>(tavo::kIdentityAnswerBytes) - 1, &whole))
        return bad("a byte index from 0 to 16", v);
      o.zeroByte = static_cast<int>(whole);
    } else if ((a == "--stop-reading-after" || a == "--resume-reading-after") && (v = value())) {
      double* seconds = a == "--stop-reading-after" ? &o.stopReadingAfter : &o.resumeReadingAfter;
      if (!ParseNonNegative(v, seconds))
        return bad("a number of seconds (0 or more)", v);
    } else if (a == "--max-seconds" && (v = value())) {
      if (!ParseNonNegative(v, &o.maxSeconds))
        return bad("a number of seconds (0 or more)", v);
    } else if (a == "--quiet")
      o.quiet = true;
    else if (a == "--live")
      o.live = true;
    else if (a == "--invert")
      o.invert = true;
    else if (a == "--short")
      o.shortAnswer = true;
    else if (a == "--silent")
      o.silent = true;
    else {
      std::fprintf(stderr, "board-sim: unknown or incomplete argument %s\n", a.c_str());
      return Parsed::Bad;
    }
  }
  return Parsed::Run;
}

} // namespace

static int Main(int argc, char** argv) {
  Options o;
  switch (ParseOptions(argc, argv, o)) {
  case Parsed::Bad:
    std::fputs("board-sim: see board-sim --help\n", stderr);
    return 2;
  case Parsed::Help:
    std::fputs(kUsage, stdout);
    return 0;
  case Parsed::Version:
    std::printf("board-sim %s\n", TAVO_VERSION);
    return 0;
  case Parsed::Run:
    break;
  }
  tavo::BoardTerminal terminal;
  if (!tavo::OpenBoardTerminal("board-sim", &terminal))
    return 1;
  const int master = terminal.master;
  const int slave = terminal.slave;
  const char* path = terminal.path.c_str();

  tavo::BoardLink link("board-sim");
  if (o.link && !link.Place(o.link, path))
    return 1;
  FILE* log = stdout;
  // The link is already in place at this point, so a failure here has to remove it before
  // returning.
  if (o.log && !(log = std::fopen(o.log, "a"))) {
    std::fprintf(stderr, "board-sim: cannot open log %s: %s\n", o.log, std::strerror(errno));
    link.Remove();
    return 1;
  }
  // From here on these signals end the run through Run's loop, so the cleanup below still happens.
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  // Closing the terminal at the end hangs up this program's own session.
  std::signal(SIGHUP, SIG_IGN);
  // Written once the terminal is open and the link placed, so a program waiting for this line can
  // open the port straight away.
  std::fprintf(log, "{\"event\":\"ready\",\"pty\":\"%s\"}\n", path);
  std::fflush(log);
  // Only when the log goes to a file: on standard output this plain line would break up the JSON
  // lines.
  if (log != stdout && !o.quiet) {
    std::printf("board-sim: %s\n", path);
    std::fflush(stdout);
  }

  Board(o, log, master, slave).Run();

  // Done while the terminal is still open, so that the link does not name a closed one in between.
  link.Remove();
  std::fprintf(log, "{\"event\":\"exit\"}\n");
  if (log != stdout)
    std::fclose(log);
  close(slave);
  close(master);
  return 0;
}

int main(int argc, char** argv) {
  return tavo::RunGuarded("board-sim", Main, argc, argv);
}
