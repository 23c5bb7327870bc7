#include "firmware/frame_receiver.h"

namespace board {

namespace {

// The signed distance from a to b on the wrapping tick clock.
int16_t Since(uint16_t a, uint16_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(b - a));
}

bool WireValueTaken(uint16_t wire) {
  return (wire & 1) == 0 && wire >= kMinWire && wire <= kMaxWire;
}

} // namespace

FrameReceiver::FrameReceiver(uint16_t now) : last_(now) {}

void FrameReceiver::Drop(uint8_t count) {
  dropped_ = static_cast<uint16_t>(dropped_ + count);
  count_ = 0;
  inStep_ = false;
}

void FrameReceiver::Poll(uint16_t now) {
  if (count_ > 0 && Since(first_, now) > static_cast<int16_t>(kFrameWindowTicks))
    Drop(count_);
  if (Since(last_, now) >= static_cast<int16_t>(kQuietTicks))
    quiet_ = true;
}

FrameReceiver::Event FrameReceiver::Feed(uint8_t byte, uint16_t at) {
  const bool afterPause = quiet_ || Since(last_, at) >= static_cast<int16_t>(kQuietTicks);
  last_ = at;
  quiet_ = false;
  // A frame or request begun is dropped when this byte comes too late for
  // it or after a pause; a pause before the byte lets it start the next.
  if (count_ > 0 && (afterPause || Since(first_, at) > static_cast<int16_t>(kFrameWindowTicks)))
    Drop(count_);
  if (afterPause)
    inStep_ = true;
  return Take(byte, at);
}

FrameReceiver::Event FrameReceiver::Take(uint8_t byte, uint16_t at) {
  if (count_ == 0) {
    if (!inStep_ || (byte != 'A' && byte != 'R')) {
      Drop(1);
      return kNone;
    }
    first_ = at;
    bytes_[count_++] = byte;
    return kNone;
  }
  bytes_[count_++] = byte;
  if (bytes_[0] == 'R') {
    static const char kRequest[] = "RQM";
    if (byte != static_cast<uint8_t>(kRequest[count_ - 1])) {
      Drop(count_);
      return kNone;
    }
    if (count_ < 3)
      return kNone;
    count_ = 0;
    return kIdentity;
  }
  if (count_ == 2 && byte != 'B') {
    Drop(count_);
    return kNone;
  }
  if (count_ < kFrameBytes)
    return kNone;
  uint16_t commands[kServos];
  for (uint8_t k = 0; k < kServos; ++k) {
    const uint16_t wire = static_cast<uint16_t>((bytes_[2 + 2 * k] << 8) | bytes_[3 + 2 * k]);
    if (!WireValueTaken(wire)) {
      Drop(count_);
      return kNone;
    }
    commands[k] = wire / 2;
  }
  for (uint8_t k = 0; k < kServos; ++k)
    commands_[k] = commands[k];
  count_ = 0;
  return kFrame;
}

} // namespace board
