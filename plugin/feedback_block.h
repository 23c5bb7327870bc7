// The 24-byte published block "Global\tavomathfeedback": the six servo
// commands of the last frame, minus 16383, in the order Servo1 to Servo6.
#pragma once

#include <cstdint>

namespace tavo {

constexpr const char* kFeedbackBlockName = "Global\\tavomathfeedback";

struct FeedbackBlock {
  int32_t servo[6];
};
static_assert(sizeof(FeedbackBlock) == 24, "FeedbackBlock is 24 bytes");

} // namespace tavo
