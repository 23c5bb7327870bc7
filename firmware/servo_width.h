// From a servo command to the width of its pulse, in timer ticks (0.5 us).
// Plain code, shared by the board and its tests.
#pragma once

#include <stdint.h>

#include "firmware/config.h"

namespace board {

struct WidthMap {
  int32_t centreCommand; // command of the centre width
  int32_t spanCommands;  // commands from the centre to the span's end
  int32_t centreUs;      // width of the centre command
  int32_t spanUs;        // width change over spanCommands
  int32_t minUs;         // the narrowest and widest pulse
  int32_t maxUs;
};

// The board's own mapping (config.h): 1500 us + (command - 16383) x 889 /
// 16354 us, limited to 500..2500 us.
const WidthMap kBoardWidthMap = {kCentreCommand, kSpanCommands, kCentreUs, kSpanUs, kMinUs, kMaxUs};

// The width for a command, rounded to the nearest tick (halves away from
// the centre) and limited to the map's ends.
uint16_t WidthTicks(uint16_t command, const WidthMap& map = kBoardWidthMap);

// The width one period after 'from' on the way to 'to' when a width may
// move by at most maxStep ticks a period (0: no limit, 'to' at once).
uint16_t StepToward(uint16_t from, uint16_t to, uint16_t maxStep);

} // namespace board
