// The servo pulses of one period after another: when each edge falls and
// which servo outputs are high after it. Plain code: the board's timer
// interrupt walks it edge by edge, the tests walk it alike.
//
// A period of kPeriodTicks begins with its start event, at which the newest
// offered widths are taken (the six widths of one period therefore always
// come from one frame, and a frame takes effect at the next period start);
// then servo k (0 = Servo1) rises kFirstSlotTicks + k x kSlotTicks after the
// start and falls its width later. Until widths have been offered once no
// output ever rises.
#pragma once

#include <stdint.h>

#include "firmware/config.h"
#include "firmware/frame_receiver.h"

namespace board {

class PulseTrain {
public:
  // The first period starts at 'start' (on the wrapping tick clock). A
  // width moves by at most maxStepTicks a period (0: no limit); the first
  // widths are taken as they are.
  explicit PulseTrain(uint16_t start, uint16_t maxStepTicks = kMaxStepUs * kTicksPerUs);

  // The event due next: its time, and the servo outputs that are high after
  // it (bit k: servo k).
  uint16_t at() const { return at_; }
  uint8_t levels() const { return levels_; }
  // Runs the event due (a period start takes the newest widths) and moves on
  // to the next one.
  void Advance();

  // The newest frame's widths in ticks, Servo1 first. On the board it is
  // called with interrupts off, so that no period start sees half of them.
  void Offer(const uint16_t widths[kServos]);

  // Widths have been taken: the servos are driven.
  bool driving() const { return driving_; }
  // This period's widths (those of the pulses being sent).
  const uint16_t* widths() const { return active_; }
  // Period starts so far (wrapping).
  uint8_t periods() const { return periods_; }

private:
  void Schedule();

  uint16_t maxStep_;
  uint16_t periodStart_;
  uint16_t at_;
  uint8_t levels_ = 0;
  uint8_t step_ = 0; // 0: the period start; 1 + 2k: servo k rises; 2 + 2k: it falls
  uint8_t periods_ = 0;
  bool offered_ = false;
  bool driving_ = false;
  uint16_t target_[kServos] = {};
  uint16_t active_[kServos] = {};
};

} // namespace board
