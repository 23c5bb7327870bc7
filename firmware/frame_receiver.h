// The board's reader of the serial line: splits the received bytes into
// identity requests "RQM" and servo frames "AB" + six 16-bit wire values
// (high byte first). Plain code without the chip, so that it runs on the
// board and in the tests alike.
//
// Times are the board's 16-bit tick clock (0.5 us, wrapping every 32.8 ms):
// each byte carries the time it arrived, and Poll(now) is called at least
// every few milliseconds with the present time, so that no interval it
// measures ever exceeds half the clock's wrap.
//
// Rules:
// - A frame is taken when its 14 bytes arrive within kFrameWindowTicks of
//   its first byte, without a pause of kQuietTicks between two of them, and
//   every wire value is even and within 70..65466; the command is the wire
//   value divided by 2. (A sender writes a frame in one piece; a pause
//   inside one means it was cut short, and the bytes after the pause belong
//   to the next frame: joined to the first part they could read as a frame
//   that nobody sent.)
// - A start ("A" of a frame, "R" of a request) is looked for only while the
//   receiver is in step with the line: right after a whole frame or
//   request, or after kQuietTicks without a byte. Anything else (garbage, a
//   broken or late frame, a start in the middle of a stream) puts it out of
//   step until the line is quiet. So bytes in the middle of a frame that
//   happen to read "AB" are never taken for a frame, and a board that
//   starts in the middle of a stream waits for its first pause.
#pragma once

#include <stdint.h>

#include "firmware/config.h"

namespace board {

const uint8_t kFrameBytes = 14;
const uint8_t kServos = 6;
const uint16_t kMinWire = 70;
const uint16_t kMaxWire = 65466;

class FrameReceiver {
public:
  enum Event : uint8_t { kNone, kIdentity, kFrame };

  // Starts out of step, the line's quiet time counted from 'now': a board
  // powered up in the middle of a stream must not take its first bytes for
  // a start.
  explicit FrameReceiver(uint16_t now = 0);

  // One received byte and its arrival time. kFrame: commands() holds the
  // frame's six commands, Servo1 first, until the next call.
  Event Feed(uint8_t byte, uint16_t at);
  // The present time, later than every byte fed so far (or up to a few
  // ms earlier than the last, for a byte that arrived after 'now' was read).
  void Poll(uint16_t now);

  // Bytes were lost here (the UART or the buffer overran, a byte was
  // broken): whatever was begun is dropped, and the receiver is out of step.
  void Lost() { Drop(count_); }

  const uint16_t* commands() const { return commands_; }
  // Bytes that belonged to no frame or request taken, since the start.
  uint16_t dropped() const { return dropped_; }

private:
  Event Take(uint8_t byte, uint16_t at);
  void Drop(uint8_t count);

  uint8_t bytes_[kFrameBytes];
  uint16_t commands_[kServos];
  uint8_t count_ = 0;   // bytes of the frame or request begun
  bool inStep_ = false; // the next byte may start a frame or request
  bool quiet_ = false;  // Poll saw the line quiet since the last byte
  uint16_t first_ = 0;  // arrival of the first byte begun
  uint16_t last_ = 0;   // arrival of the last byte
  uint16_t dropped_ = 0;
};

} // namespace board
