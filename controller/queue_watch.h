// Whether the board takes what is written to it, told from the fill of the
// port's output queue. A write that the driver accepts has only reached the
// queue; a board that stops reading leaves the bytes there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavo {

// A queue that has held bytes without giving any of them up for this long
// belongs to a board that does not read: at the board's rates a frame
// leaves the queue within milliseconds.
constexpr uint32_t kQueueStallMs = 1000;

class QueueWatch {
public:
  // A port just opened: nothing written yet, the board given its time.
  void Restart(uint32_t nowMs);
  // The queue's fill before a frame is written: false once bytes have been
  // waiting for kQueueStallMs without the queue shrinking. An empty queue,
  // or one that holds less than was left in it, shows the board reading.
  bool BoardReads(size_t pendingBytes, uint32_t nowMs);
  // A frame of count bytes went into the queue.
  void Written(size_t count);
  // "420 bytes wait in the output queue" for the last fill seen.
  std::string StallText() const;

private:
  size_t expected_ = 0;      // the fill had the board read nothing since
  size_t pending_ = 0;       // the last fill seen
  uint32_t lastDrainMs_ = 0; // when the queue was last seen empty or shrinking
};

} // namespace tavo
