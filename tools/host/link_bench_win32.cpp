// tavo-link-bench: measures the controller link on this machine: how long
// detection takes, what one 14-byte frame write costs, and what the link
// does while a board stops reading and reads again.
//
//   tavo-link-bench detect [RUNS]        detection over the present ports
//   tavo-link-bench write COMn [FRAMES]  frame writes to an open port
//   tavo-link-bench stall LOG [SECONDS]  a frame every 25 ms through the
//                                        detected board's link for SECONDS
//                                        (default 30), one line per frame
//                                        in LOG (see Stall below)
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <string>
#include <vector>
#include <windows.h>

#include "controller/controller_link_win32.h"
#include "controller/serial_port_win32.h"
#include "controller/servo_frame.h"
#include "tavo_version.h"
#include "tools/common/guarded_main.h"

namespace {

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms)
    sum += v;
  std::printf("%s: runs %zu, median %.3f ms, mean %.3f ms, p99 %.3f ms, max %.3f ms\n", what,
              ms.size(), ms[ms.size() / 2], sum / ms.size(), ms[(ms.size() * 99) / 100], ms.back());
}

double Seconds(LARGE_INTEGER at) {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  return static_cast<double>(at.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A frame that tells itself apart from every other of a run: Servo1 counts
// the frames, the others follow it, all within the working range.
tavo::ServoFrame NumberedFrame(unsigned sequence) {
  tavo::ServoFrame frame{0x41, 0x42};
  for (int k = 0; k < 6; ++k) {
    const uint32_t command = 1000 + (sequence + 5000u * static_cast<uint32_t>(k)) % 30000u;
    frame[2 + 2 * k] = static_cast<uint8_t>((command * 2) >> 8);
    frame[3 + 2 * k] = static_cast<uint8_t>((command * 2) & 0xFF);
  }
  return frame;
}

// Frames through the link of the detected board, one every 25 ms as the
// control thread sends them, each logged with the performance counter's
// time (the raw monotonic clock under Wine, the clock board-sim logs as
// "raw"), whether the link took it whole, and its failure text if not:
//   {"seq":12,"raw":1234.567890,"written":true,"bytes":"41 42 ...","failure":""}
int Stall(const char* logPath, double seconds) {
  tavo::ControllerLink link;
  std::vector<unsigned> numbers;
  std::vector<std::string> descriptions;
  if (link.Detect(numbers, descriptions).controllers.empty()) {
    std::fprintf(stderr, "tavo-link-bench: no board found\n");
    return 1;
  }
  std::ofstream log(logPath);
  if (!log) {
    std::fprintf(stderr, "tavo-link-bench: cannot write %s\n", logPath);
    return 1;
  }
  LARGE_INTEGER start, now;
  QueryPerformanceCounter(&start);
  unsigned sequence = 0;
  size_t written = 0;
  for (now = start; Seconds(now) - Seconds(start) < seconds; QueryPerformanceCounter(&now)) {
    const tavo::ServoFrame frame = NumberedFrame(sequence);
    LARGE_INTEGER at;
    QueryPerformanceCounter(&at);
    const bool whole = link.WriteFrame(frame.data(), frame.size()) == tavo::FrameOutcome::Written;
    written += whole ? 1 : 0;
    std::string failure = whole ? "" : link.WriteFailure();
    std::replace(failure.begin(), failure.end(), '"', '\'');
    char line[256];
    std::snprintf(line, sizeof line, "{\"seq\":%u,\"raw\":%.6f,\"written\":%s,\"bytes\":\"%s\",",
                  sequence, Seconds(at), whole ? "true" : "false", tavo::FrameHex(frame).c_str());
    log << line << "\"failure\":\"" << failure << "\"}\n";
    ++sequence;
    const double next = Seconds(start) + 0.025 * sequence;
    QueryPerformanceCounter(&now);
    if (next > Seconds(now))
      Sleep(static_cast<DWORD>((next - Seconds(now)) * 1000.0));
  }
  std::printf("frames made %u, taken whole %zu\n", sequence, written);
  return 0;
}

} // namespace

static int Main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "--version") {
    std::printf("tavo-link-bench %s\n", TAVO_VERSION);
    return 0;
  }
  if (verb == "detect") {
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<double> times;
    std::string found = "none";
    for (int i = 0; i < runs; ++i) {
      std::vector<unsigned> numbers;
      std::vector<std::string> descriptions;
      LARGE_INTEGER a, b;
      QueryPerformanceCounter(&a);
      tavo::DetectionResult r = tavo::DetectOnThisMachine(numbers, descriptions);
      QueryPerformanceCounter(&b);
      times.push_back(Milliseconds(a, b));
      if (!r.controllers.empty())
        found = r.controllers[0].statusText;
      if (r.port)
        CloseHandle(static_cast<HANDLE>(r.port));
    }
    std::printf("found: %s\n", found.c_str());
    Report("detection", times);
    return 0;
  }
  if (verb == "write" && argc > 2) {
    const int frames = argc > 3 ? std::atoi(argv[3]) : 1000;
    HANDLE port = tavo::OpenComPort(argv[2], 250000);
    if (port == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "tavo-link-bench: cannot open %s (%s, error %lu)\n", argv[2],
                   tavo::LastSerialFailure().call, tavo::LastSerialFailure().error);
      return 1;
    }
    const uint8_t frame[14] = {0x41, 0x42, 0x7F, 0xFE, 0x7F, 0xFE, 0x7F,
                               0xFE, 0x7F, 0xFE, 0x7F, 0xFE, 0x7F, 0xFE};
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
      LARGE_INTEGER a, b;
      QueryPerformanceCounter(&a);
      tavo::WritePortBytes(port, frame, sizeof frame);
      QueryPerformanceCounter(&b);
      times.push_back(Milliseconds(a, b));
      Sleep(1);
    }
    CloseHandle(port);
    Report("frame write", times);
    return 0;
  }
  if (verb == "stall" && argc > 2)
    return Stall(argv[2], argc > 3 ? std::atof(argv[3]) : 30.0);
  std::fprintf(stderr, "usage: tavo-link-bench detect [RUNS] | write COMn [FRAMES] | stall LOG "
                       "[SECONDS]\n");
  return 2;
}

int main(int argc, char** argv) {
  return tavo::RunGuarded("tavo-link-bench", Main, argc, argv);
}
