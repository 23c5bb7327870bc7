// The firmware's figures, measured in emulated cycles on the emulated
// board (a measuring tool that prints, not a test): the width error over
// the commands, the frame -> pulse latency at the plug-in's frame rate and
// the share of the CPU its interrupts take.
//   firmware_figures [ELF]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/firmware/recorded_board.h"

namespace tavo {
namespace {

const double kMs = EmulatedBoard::kHz / 1000.0;

bool Load(RecordedBoard& b, const char* elf) {
  std::string error;
  if (!b.Load(elf, &error)) {
    std::fprintf(stderr, "firmware_figures: %s\n", error.c_str());
    return false;
  }
  return true;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

// Every 61st command from 35 to 32733, six to a frame, each frame held for
// two periods: the largest difference between a width and the mapping.
bool WidthErrors(const char* elf) {
  RecordedBoard b;
  if (!Load(b, elf))
    return false;
  std::vector<uint16_t> commands;
  for (uint32_t c = 35; c <= 32733; c += 61)
    commands.push_back(static_cast<uint16_t>(c));
  commands.push_back(32733);
  double worst = 0, sum = 0;
  int count = 0;
  for (size_t first = 0; first < commands.size(); first += 6) {
    Commands c;
    for (int k = 0; k < 6; ++k)
      c[k] = commands[std::min(commands.size() - 1, first + k)];
    b.board.RunFor(0.002);
    b.SendFrames({c});
    b.board.RunFor(0.040);
    const ServoPeriod& p = b.periods.back();
    for (int k = 0; k < 6; ++k) {
      const double error = std::fabs(p.widthUs(k) - MappedUs(c[k]));
      worst = std::max(worst, error);
      sum += error;
      ++count;
    }
  }
  std::printf("width error over %d commands (35..32733): mean %.3f us, max %.3f us\n", count,
              sum / count, worst);
  return true;
}

// Frames at intervals drawn from [minMs, maxMs] for 'seconds', an identity
// request after every 'requestEvery'-th (0: none): the latency from each
// frame's last byte to the rise of Servo1 in the first period that shows
// it, and the interrupts' share of the CPU.
bool Session(const char* elf, const char* name, double minMs, double maxMs, double seconds,
             int requestEvery) {
  RecordedBoard b;
  if (!Load(b, elf))
    return false;
  b.board.RunFor(0.005);
  const uint64_t start = b.board.cycle();
  const uint64_t startInterrupts = b.board.interruptCycles();
  uint32_t seed = 2024;
  int busy = 0;
  int n = 0;
  while (b.board.cycle() - start < seconds * EmulatedBoard::kHz) {
    Commands c;
    for (int k = 0; k < 6; ++k) {
      seed = seed * 1103515245u + 12345u;
      c[k] = static_cast<uint16_t>(35 + (seed >> 8) % 32696);
    }
    ++n;
    if (!b.SendFrames({c}, requestEvery && n % requestEvery == 0 ? "RQM" : ""))
      ++busy; // the line still carried the one before
    seed = seed * 1103515245u + 12345u;
    const double gap = minMs + (maxMs - minMs) * ((seed >> 8) % 1000) / 999.0;
    b.board.RunUntil(b.board.cycle() + static_cast<uint64_t>(gap * kMs));
  }
  b.board.RunFor(0.05);
  const double share = static_cast<double>(b.board.interruptCycles() - startInterrupts) /
                       static_cast<double>(b.board.cycle() - start);
  std::vector<double> latencies;
  size_t next = 0;
  for (const SentFrame& f : b.frames) {
    while (next < b.periods.size() && b.periods[next].rise[0] < f.end)
      ++next;
    for (size_t i = next; i < b.periods.size() && i < next + 3; ++i)
      if (WidthError(b.periods[i], f.commands) <= 0.5) {
        latencies.push_back((b.periods[i].rise[0] - f.end) / kMs);
        break;
      }
  }
  std::printf("%s: %zu frames, %zu shown (the others superseded within their period), "
              "frame -> pulse latency p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
              "interrupts %.2f%% of the CPU; line overruns %lu; frames not sent (line busy) %d\n",
              name, b.frames.size(), latencies.size(), Percentile(latencies, 0.5),
              Percentile(latencies, 0.99), Percentile(latencies, 1.0), 100 * share,
              static_cast<unsigned long>(b.board.overruns()), busy);
  return true;
}

} // namespace
} // namespace tavo

int main(int argc, char** argv) {
  const char* elf = argc > 1 ? argv[1] : TAVO_FIRMWARE_ELF;
  bool ok = tavo::WidthErrors(elf);
  ok = ok && tavo::Session(elf, "the plug-in's rate (a frame every 20-30 ms, 30 s)", 20, 30, 30, 0);
  ok = ok && tavo::Session(elf, "a frame every 5 ms with identity requests (10 s)", 5, 5, 10, 3);
  ok = ok && tavo::Session(elf, "frames back to back (5 s)", 0.57, 0.57, 5, 0);
  return ok ? 0 : 1;
}
