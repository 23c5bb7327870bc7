// tavo-link-bench: measures the controller link on this machine: how long
// detection takes, and what one 14-byte frame write costs.
//
//   tavo-link-bench detect [RUNS]        detection over the present ports
//   tavo-link-bench write COMn [FRAMES]  frame writes to an open port
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <windows.h>

#include "controller/controller_link_win32.h"
#include "controller/serial_port_win32.h"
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
  std::fprintf(stderr, "usage: tavo-link-bench detect [RUNS] | write COMn [FRAMES]\n");
  return 2;
}

int main(int argc, char** argv) {
  return tavo::RunGuarded("tavo-link-bench", Main, argc, argv);
}
