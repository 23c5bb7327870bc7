#include "firmware/servo_width.h"

namespace board {

uint16_t WidthTicks(uint16_t command, const WidthMap& map) {
  // |offset x 2 x spanUs| stays far inside 32 bits for every 16-bit command.
  const int32_t scaled =
      (static_cast<int32_t>(command) - map.centreCommand) * map.spanUs * kTicksPerUs;
  const int32_t half = map.spanCommands / 2;
  const int32_t offset =
      scaled >= 0 ? (scaled + half) / map.spanCommands : -((-scaled + half) / map.spanCommands);
  int32_t ticks = map.centreUs * kTicksPerUs + offset;
  if (ticks < map.minUs * kTicksPerUs)
    ticks = map.minUs * kTicksPerUs;
  if (ticks > map.maxUs * kTicksPerUs)
    ticks = map.maxUs * kTicksPerUs;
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
