/*
 * Judges the board from successive queue fills: BoardReads compares each fill with what the last
 * one and the writes since then add up to.
 */
#include "controller/queue_watch.h"

namespace tavo {

void QueueWatch::Restart(uint32_t nowMs) {
  expected_ = 0;
  pending_ = 0;
  lastDrainMs_ = nowMs;
}

bool QueueWatch::BoardReads(size_t pendingBytes, uint32_t nowMs) {
  if (pendingBytes == 0 || pendingBytes < expected_)
    lastDrainMs_ = nowMs;
  expected_ = pendingBytes;
  pending_ = pendingBytes;
  // Unsigned difference: right across the tick counter's wrap.
  return pendingBytes == 0 || nowMs - lastDrainMs_ < kQueueStallMs;
}

void QueueWatch::Written(size_t count) {
  // With 420 bytes left and 14 written, 434 are expected; finding 430 restarts the stall clock.
  expected_ += count;
}

std::string QueueWatch::StallText() const {
  return std::to_string(pending_) + " bytes wait in the output queue";
}

} // namespace tavo
