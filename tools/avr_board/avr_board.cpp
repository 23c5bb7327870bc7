// avr-board: the board's own firmware (dist/firmware/tavo-board.elf) on an
// emulated ATmega328P at 16 MHz, joined to a pseudo-terminal and run in
// real time. As a real board at 250,000 baud would, it hears and answers
// only while the line is set to 250,000 baud 8N1. It logs one JSON line
// per event: ready, line (the line settings changed), received (bytes put
// on the line), identity (an answer the firmware sent), period (the six servo pulse widths of one
// 20 ms period), unheard (bytes at other line settings), behind, exit. Linux only.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "tavo_version.h"
#include "tools/avr_board/emulated_board.h"
#include "tools/common/board_pty.h"
#include "tools/common/guarded_main.h"

namespace {

const char kUsage[] =
    "usage: avr-board [--link PATH] [--log FILE] [--firmware ELF] [--live]\n"
    "                 [--stop-file PATH] [--max-seconds N] [--quiet] [--version] [--help]\n"
    "Runs the controller board's firmware on an emulated ATmega328P at 16 MHz, in\n"
    "real time, with its UART on a pseudo-terminal: prints the terminal's path and\n"
    "logs every event as one JSON line: ready, line (the line settings changed),\n"
    "received (bytes put on the line), identity (the firmware's answer), period\n"
    "(the six servo pulse widths of each 20 ms period, in us, Servo1 first),\n"
    "unheard (bytes written while the line was not 250000 baud 8N1: a real board\n"
    "would not read them; 38400 on the terminal counts as 250000, which is how\n"
    "Wine sets it), behind (the emulation fell behind the clock), exit.\n"
    "  --link PATH      make PATH a symbolic link to the pseudo-terminal (for\n"
    "                   example $WINEPREFIX/dosdevices/com7). PATH must be absent\n"
    "                   or a symbolic link: anything else is refused. A link that\n"
    "                   pointed elsewhere is put back at exit; the link is removed\n"
    "                   at exit only while it is still this board's own.\n"
    "  --log FILE       append the JSON lines to FILE instead of standard output\n"
    "  --firmware ELF   the firmware to run (default " TAVO_FIRMWARE_ELF ")\n"
    "  --live           show the six pulse widths on one line of standard error\n"
    "  --stop-file PATH end as soon as PATH exists\n"
    "  --max-seconds N  end after N seconds (a number; 0, the default: no limit)\n"
    "  --quiet          with --log, do not print the terminal's path\n"
    "  --version        print the version and exit\n"
    "  --help           print this text and exit\n"
    "Ends on SIGINT or SIGTERM as well. Exit status 0, or 2 for bad arguments,\n"
    "1 when the firmware, the terminal, the link or the log cannot be used.\n";

const size_t kAnswerBytes = 17;

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) {
  gStop = 1;
}

struct Options {
  const char* link = nullptr;
  const char* log = nullptr;
  const char* stopFile = nullptr;
  std::string firmware = TAVO_FIRMWARE_ELF;
  double maxSeconds = 0;
  bool quiet = false;
  bool live = false;
};

// The raw monotonic clock, in seconds: the clock Wine's performance counter
// reads, so that times compare with a Windows program's.
double RawClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// The line a real board at 250,000 baud 8N1 understands. Wine sets a rate
// that has no Linux constant, such as 250000, as 38400 with a custom
// divisor, which a pseudo-terminal does not keep: there 38400 is how a
// Windows program's 250000 arrives (no program asks this board for a true
// 38400).
bool BoardHears(const tavo::LineSettings& s) {
  return (s.baud == 250000 || s.baud == 38400) && s.bits == 8 && !s.parity && !s.twoStop;
}

class Runner {
public:
  Runner(const Options& o, FILE* log, const tavo::BoardTerminal& terminal,
         tavo::EmulatedBoard& board)
      : o_(o), log_(log), terminal_(terminal), board_(board) {
    board_.onByte = [this](uint8_t b, uint64_t at) {
      if (answer_.empty())
        answerStart_ = at;
      answer_ += static_cast<char>(b);
      answerEnd_ = at;
      toHost_ += static_cast<char>(b);
    };
    board_.onPeriod = [this](const tavo::ServoPeriod& p) { Period(p); };
  }

  void Run() {
    const auto start = std::chrono::steady_clock::now();
    rawStart_ = RawClock();
    uint8_t buffer[4096];
    while (!gStop) {
      CheckLine();
      if (o_.stopFile && access(o_.stopFile, F_OK) == 0)
        break;
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (o_.maxSeconds > 0 && wall > o_.maxSeconds)
        break;
      // Bytes from the port go onto the emulated line at the emulated time
      // they are read.
      pollfd p{terminal_.master, POLLIN, 0};
      if (poll(&p, 1, 1) > 0) {
        const ssize_t n = read(terminal_.master, buffer, sizeof buffer);
        if (n > 0)
          Heard(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
          break;
      }
      const double now =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const uint64_t target = static_cast<uint64_t>(now * tavo::EmulatedBoard::kHz);
      if (target > board_.cycle() + tavo::EmulatedBoard::kHz / 10)
        Behind(target);
      board_.RunUntil(target);
      if (board_.stopped()) {
        std::fprintf(stderr, "avr-board: the emulated chip stopped\n");
        break;
      }
      Answer();
    }
    if (o_.live)
      std::fputc('\n', stderr);
  }

private:
  double Seconds(uint64_t cycle) const { return tavo::EmulatedBoard::Seconds(cycle); }

  void CheckLine() {
    const tavo::LineSettings now = tavo::ReadLineSettings(terminal_.slave);
    if (now != line_ || first_) {
      first_ = false;
      line_ = now;
      std::fprintf(log_, "{\"event\":\"line\",\"t\":%.6f,%s,\"heard\":%s}\n",
                   Seconds(board_.cycle()), now.JsonFields().c_str(),
                   BoardHears(now) ? "true" : "false");
      std::fflush(log_);
    }
  }

  void Heard(const uint8_t* data, size_t count) {
    // A program sets the line and writes at once: the settings are read
    // again now, after the bytes, so that they are the ones they came with.
    CheckLine();
    if (BoardHears(line_)) {
      // When the bytes start on the line: each ends 40 us after the one
      // before it.
      const uint64_t start =
          board_.cycle() + board_.waiting() * tavo::EmulatedBoard::kCyclesPerByte;
      std::fprintf(log_, "{\"event\":\"received\",\"t\":%.6f,\"raw\":%.6f,\"bytes\":%zu}\n",
                   Seconds(start), rawStart_ + Seconds(start), count);
      std::fflush(log_);
      board_.Send(data, count);
      return;
    }
    std::fprintf(log_, "{\"event\":\"unheard\",\"t\":%.6f,\"baud\":%u,\"bytes\":%zu}\n",
                 Seconds(board_.cycle()), line_.baud, count);
    std::fflush(log_);
  }

  // What the firmware sent goes to the port; an answer is logged when it
  // is whole (17 bytes), or once no byte has followed it for a millisecond.
  void Answer() {
    if (!toHost_.empty()) {
      if (BoardHears(line_) && write(terminal_.master, toHost_.data(), toHost_.size()) < 0)
        std::perror("avr-board: write");
      toHost_.clear();
    }
    if (answer_.size() < kAnswerBytes &&
        (answer_.empty() || board_.cycle() - answerEnd_ < tavo::EmulatedBoard::kHz / 1000))
      return;
    std::string text;
    for (char c : answer_)
      text += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? c : '?';
    std::fprintf(log_,
                 "{\"event\":\"identity\",\"t\":%.6f,\"raw\":%.6f,\"baud\":%u,\"bytes\":%zu,"
                 "\"answer\":\"%s\"}\n",
                 Seconds(answerStart_), rawStart_ + Seconds(answerStart_), line_.baud,
                 answer_.size(), text.c_str());
    std::fflush(log_);
    answer_.clear();
  }

  void Period(const tavo::ServoPeriod& p) {
    std::string widths, pulses;
    char item[32];
    for (int k = 0; k < tavo::EmulatedBoard::kServos; ++k) {
      std::snprintf(item, sizeof item, "%s%.3f", k ? "," : "", p.widthUs(k));
      widths += item;
      std::snprintf(item, sizeof item, "%s%d", k ? "," : "", p.pulses[k]);
      pulses += item;
    }
    ++periods_;
    std::fprintf(log_,
                 "{\"event\":\"period\",\"t\":%.6f,\"raw\":%.6f,\"seq\":%lu,\"widths\":[%s],"
                 "\"pulses\":[%s]}\n",
                 Seconds(p.start), rawStart_ + Seconds(p.start), periods_, widths.c_str(),
                 pulses.c_str());
    std::fflush(log_);
    // The live view at most ten times a second.
    if (o_.live && Seconds(p.start) - lastLive_ >= 0.1) {
      lastLive_ = Seconds(p.start);
      std::fprintf(stderr, "\rperiods %6lu |", periods_);
      for (int k = 0; k < tavo::EmulatedBoard::kServos; ++k)
        std::fprintf(stderr, " S%d %7.1f us", k + 1, p.widthUs(k));
      std::fflush(stderr);
    }
  }

  void Behind(uint64_t target) {
    std::fprintf(log_, "{\"event\":\"behind\",\"t\":%.6f,\"seconds\":%.3f}\n",
                 Seconds(board_.cycle()), Seconds(target - board_.cycle()));
    std::fflush(log_);
  }

  const Options& o_;
  FILE* log_;
  const tavo::BoardTerminal& terminal_;
  tavo::EmulatedBoard& board_;
  tavo::LineSettings line_;
  bool first_ = true;
  double rawStart_ = 0;
  std::string answer_;
  std::string toHost_;
  uint64_t answerStart_ = 0;
  uint64_t answerEnd_ = 0;
  unsigned long periods_ = 0;
  double lastLive_ = -1.0;
};

bool ParseNonNegative(const char* text, double* value) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v) || v < 0)
    return false;
  *value = v;
  return true;
}

enum class Parsed { Run, Help, Version, Bad };

Parsed ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h")
      return Parsed::Help;
    if (a == "--version")
      return Parsed::Version;
    if (a == "--link" && (v = value()))
      o.link = v;
    else if (a == "--log" && (v = value()))
      o.log = v;
    else if (a == "--firmware" && (v = value()))
      o.firmware = v;
    else if (a == "--stop-file" && (v = value()))
      o.stopFile = v;
    else if (a == "--max-seconds" && (v = value())) {
      if (!ParseNonNegative(v, &o.maxSeconds)) {
        std::fprintf(stderr, "avr-board: --max-seconds needs a number of seconds, not \"%s\"\n", v);
        return Parsed::Bad;
      }
    } else if (a == "--quiet")
      o.quiet = true;
    else if (a == "--live")
      o.live = true;
    else {
      std::fprintf(stderr, "avr-board: unknown or incomplete argument %s\n", a.c_str());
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
    std::fputs("avr-board: see avr-board --help\n", stderr);
    return 2;
  case Parsed::Help:
    std::fputs(kUsage, stdout);
    return 0;
  case Parsed::Version:
    std::printf("avr-board %s\n", TAVO_VERSION);
    return 0;
  case Parsed::Run:
    break;
  }
  // simavr prints some of its notes on standard output: the log written
  // there goes through a descriptor of its own, the notes to standard error.
  const int out = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  FILE* console = fdopen(out, "w");
  tavo::EmulatedBoard board;
  std::string error;
  if (!board.Load(o.firmware, &error)) {
    std::fprintf(stderr, "avr-board: %s\n", error.c_str());
    return 1;
  }
  tavo::BoardTerminal terminal;
  if (!tavo::OpenBoardTerminal("avr-board", &terminal))
    return 1;
  tavo::BoardLink link("avr-board");
  if (o.link && !link.Place(o.link, terminal.path))
    return 1;
  FILE* log = console;
  if (o.log && !(log = std::fopen(o.log, "a"))) {
    std::fprintf(stderr, "avr-board: cannot open log %s: %s\n", o.log, std::strerror(errno));
    link.Remove();
    return 1;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  // Closing the terminal at the end hangs up this program's own session.
  std::signal(SIGHUP, SIG_IGN);
  std::fprintf(log, "{\"event\":\"ready\",\"pty\":\"%s\",\"firmware\":\"%s\"}\n",
               terminal.path.c_str(), o.firmware.c_str());
  std::fflush(log);
  if (log != console && !o.quiet) {
    std::fprintf(console, "avr-board: %s\n", terminal.path.c_str());
    std::fflush(console);
  }

  Runner(o, log, terminal, board).Run();

  link.Remove();
  std::fprintf(log, "{\"event\":\"exit\"}\n");
  if (log != console)
    std::fclose(log);
  std::fclose(console);
  close(terminal.slave);
  close(terminal.master);
  return 0;
}

int main(int argc, char** argv) {
  return tavo::RunGuarded("avr-board", Main, argc, argv);
}
