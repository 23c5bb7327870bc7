// What the emulator tests and the firmware's figures share: the firmware
// on an emulated board, frames put on its line with the cycle their last
// byte ends, and the periods and answer bytes it produced.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/avr_board/emulated_board.h"

extern "C" {
#include <simavr/sim_avr.h>
}

namespace tavo {

using Commands = std::array<uint16_t, 6>;

inline std::string FrameBytes(const Commands& commands) {
  std::string bytes = "AB";
  for (uint16_t c : commands) {
    const uint16_t wire = static_cast<uint16_t>(2 * c);
    bytes += static_cast<char>(wire >> 8);
    bytes += static_cast<char>(wire & 0xFF);
  }
  return bytes;
}

// The pulse width a command asks for, in us, before the timer's rounding.
inline double MappedUs(uint16_t command) {
  const double us = 1500.0 + (static_cast<double>(command) - 16383.0) * 889.0 / 16354.0;
  return us < 500 ? 500 : us > 2500 ? 2500 : us;
}

// The largest difference between a period's widths and a frame's mapping.
inline double WidthError(const ServoPeriod& period, const Commands& commands) {
  double worst = 0;
  for (int k = 0; k < 6; ++k)
    worst = std::fmax(worst, std::fabs(period.widthUs(k) - MappedUs(commands[k])));
  return worst;
}

struct SentFrame {
  Commands commands;
  uint64_t end; // cycle at which its last byte has ended on the line
};

// The firmware in the emulator with everything it did recorded.
class RecordedBoard {
public:
  bool Load(const std::string& elf, std::string* error) {
    board.onPeriod = [this](const ServoPeriod& p) { periods.push_back(p); };
    board.onByte = [this](uint8_t b, uint64_t at) {
      answer += static_cast<char>(b);
      answerCycles.push_back(at);
    };
    return board.Load(elf, error);
  }

  // Sends frames back to back onto an idle line (false when it is busy),
  // then the bytes of 'after'.
  bool SendFrames(const std::vector<Commands>& sent, const std::string& after = "") {
    if (!board.lineIdle())
      return false;
    const uint64_t start = board.cycle();
    std::string bytes;
    for (const Commands& commands : sent) {
      bytes += FrameBytes(commands);
      frames.push_back({commands, start + bytes.size() * EmulatedBoard::kCyclesPerByte});
    }
    board.Send(bytes + after);
    return true;
  }

  // The period start: 100 us before Servo1 rises.
  static uint64_t PeriodStart(const ServoPeriod& p) { return p.rise[0] - 100 * 16; }

  EmulatedBoard board;
  std::vector<ServoPeriod> periods;
  std::vector<SentFrame> frames;
  std::string answer;
  std::vector<uint64_t> answerCycles;
};

} // namespace tavo
