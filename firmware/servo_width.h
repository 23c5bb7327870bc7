// From a servo command to the width of its pulse, in timer ticks (0.5 us).
// Plain code, shared by the board and its tests.
#pragma once

#include <stdint.h>

#include "firmware/config.h"

namespace board {

// A linear mapping with its ends. The slope is held as ticks per command
// in 16.16 fixed point, so that a width costs the board one 16 x 16-bit
// multiplication (a division would cost it a frame's time on the line
// when frames come back to back): its error is below 0.03 ticks over a
// frame's commands.
struct WidthMap {
  uint16_t centreCommand; // the command of the centre width
  uint16_t centreTicks;   // the centre width
  uint16_t slopeQ16;      // ticks per command x 65536
  uint16_t minTicks;      // the narrowest and widest pulse
  uint16_t maxTicks;
};

// The map in the units a builder thinks in: command 'centreCommand' is
// 'centreUs' wide, and 'spanCommands' commands either side of it change
// the width by 'spanUs'; widths stay within minUs..maxUs.
constexpr WidthMap MakeWidthMap(int32_t centreCommand, int32_t spanCommands, int32_t centreUs,
                                int32_t spanUs, int32_t minUs, int32_t maxUs) {
  return WidthMap{
      static_cast<uint16_t>(centreCommand), static_cast<uint16_t>(centreUs * kTicksPerUs),
      static_cast<uint16_t>(
          (static_cast<int64_t>(spanUs) * kTicksPerUs * 65536 + spanCommands / 2) / spanCommands),
      static_cast<uint16_t>(minUs * kTicksPerUs), static_cast<uint16_t>(maxUs * kTicksPerUs)};
}

// The board's own mapping (config.h): 1500 us + (command - 16383) x 889 /
// 16354 us, limited to 500..2500 us.
constexpr WidthMap kBoardWidthMap =
    MakeWidthMap(kCentreCommand, kSpanCommands, kCentreUs, kSpanUs, kMinUs, kMaxUs);

// The width for a command, rounded to the nearest tick (the same either
// side of the centre) and limited to the map's ends.
uint16_t WidthTicks(uint16_t command, const WidthMap& map = kBoardWidthMap);

// The width one period after 'from' on the way to 'to' when a width may
// move by at most maxStep ticks a period (0: no limit, 'to' at once).
uint16_t StepToward(uint16_t from, uint16_t to, uint16_t maxStep);

} // namespace board
