/*
 * Turns commands into pulse widths and limits their change per period, in integer arithmetic.
 */
#include "firmware/servo_width.h"

namespace board {

uint16_t WidthTicks(uint16_t command, const WidthMap& map) {
  const bool above = command >= map.centreCommand;
  const uint16_t distance = above ? command - map.centreCommand : map.centreCommand - command;
  // Adding 0x8000, half of 65536, rounds to nearest: 16354 commands from the board's centre, at
  // slope 7125, give 1778 ticks.
  const uint32_t offset = (static_cast<uint32_t>(distance) * map.slopeQ16 + 0x8000u) >> 16;
  // Signed, so that an offset larger than the centre goes negative and ends at minTicks instead of
  // wrapping.
  int32_t ticks = above ? static_cast<int32_t>(map.centreTicks + offset)
                        : static_cast<int32_t>(map.centreTicks) - static_cast<int32_t>(offset);
  if (ticks < map.minTicks)
    ticks = map.minTicks;
  if (ticks > map.maxTicks)
    ticks = map.maxTicks;
  return static_cast<uint16_t>(ticks);
}

uint16_t StepToward(uint16_t from, uint16_t to, uint16_t maxStep) {
  if (maxStep == 0)
    return to;
  if (to > from)
    return to - from > maxStep ? static_cast<uint16_t>(from + maxStep) : to;
  return from - to > maxStep ? static_cast<uint16_t>(from - maxStep) : to;
}

} // namespace board
