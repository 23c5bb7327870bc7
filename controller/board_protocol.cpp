/*
 * Received bytes collect in pending_, and Feed keeps classifying the front of that buffer until it
 * is empty or holds only an unfinished message. A complete message is removed before its handler
 * runs; bytes that can begin neither kind are dropped and counted as a run. AngleForCommand stands
 * apart from the stream and keeps no state.
 */
#include "controller/board_protocol.h"

#include "controller/detection.h"

namespace tavo {
namespace {

// How the pending bytes begin: a whole message, the start of one, or
// neither.
enum class Head { Frame, Request, Partial, Garbage };

// Reads b[0] unchecked, so b must not be empty; Feed's loop condition sees to that.
Head Classify(const std::vector<uint8_t>& b) {
  const size_t n = b.size();
  if (b[0] == 0x41) {
    if (n == 1)
      return Head::Partial;
    if (b[1] != 0x42)
      return Head::Garbage;
    return n >= kFrameBytes ? Head::Frame : Head::Partial;
  }
  if (b[0] == kIdentityRequest[0]) {
    for (size_t i = 1; i < 3; ++i) {
      if (i == n)
        return Head::Partial;
      if (b[i] != kIdentityRequest[i])
        return Head::Garbage;
    }
    return Head::Request;
  }
  return Head::Garbage;
}

} // namespace

void BoardStream::Feed(const uint8_t* data, size_t count, const Handlers& handlers) {
  pending_.insert(pending_.end(), data, data + count);
  size_t skipped = 0;
  while (!pending_.empty()) {
    const Head head = Classify(pending_);
    if (head == Head::Partial)
      break;
    if (head == Head::Garbage) {
      // Only one byte goes, because the next may begin a real header: 41 41 42 loses its first 41
      // and then lines up on 41 42.
      pending_.erase(pending_.begin());
      ++skipped;
      continue;
    }
    // The run is reported before the message that ended it, so the handlers hear of things in
    // stream order.
    if (skipped && handlers.skipped)
      handlers.skipped(skipped);
    skipped = 0;
    if (head == Head::Request) {
      pending_.erase(pending_.begin(), pending_.begin() + 3);
      if (handlers.identityRequest)
        handlers.identityRequest();
    } else {
      ServoFrame frame;
      std::copy(pending_.begin(), pending_.begin() + kFrameBytes, frame.begin());
      pending_.erase(pending_.begin(), pending_.begin() + kFrameBytes);
      if (handlers.frame)
        handlers.frame(frame);
    }
  }
  if (skipped && handlers.skipped)
    handlers.skipped(skipped);
}

double AngleForCommand(int32_t command, int16_t centre, int16_t positiveEnd, int16_t negativeEnd) {
  // Each side has its own scale. With centre 100, positiveEnd 300 and negativeEnd 50, command 200
  // gives 80 * 100 / 200 = 40 and command 75 gives 80 * -25 / 50 = -40. An end equal to the centre
  // would divide by zero, so that side yields 0.
  if (command > centre && positiveEnd != centre)
    return 80.0 * (command - centre) / (positiveEnd - centre);
  if (command < centre && negativeEnd != centre)
    return 80.0 * (command - centre) / (centre - negativeEnd);
  return 0.0;
}

} // namespace tavo
