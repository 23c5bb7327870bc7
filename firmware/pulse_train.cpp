/*
 * Walks a period as 13 events, step_ 0 to 12: the start, then a rise and a fall per servo. Offer
 * only stores targets, Advance runs the event due, and Schedule works out the next one's time and
 * levels.
 */
#include "firmware/pulse_train.h"

#include "firmware/servo_width.h"

namespace board {

PulseTrain::PulseTrain(uint16_t start, uint16_t maxStepTicks)
    : maxStep_(maxStepTicks), periodStart_(start), at_(start) {}

void PulseTrain::Offer(const uint16_t widths[kServos]) {
  for (uint8_t k = 0; k < kServos; ++k)
    target_[k] = widths[k];
  offered_ = true;
}

void PulseTrain::Advance() {
  if (step_ == 0) {
    ++periods_;
    // offered_ stays set, so a limited width keeps stepping toward its target without a new frame.
    if (offered_) {
      // Before the first widths active_ is zero, and a limited step would ramp up from there.
      const uint16_t maxStep = driving_ ? maxStep_ : 0;
      for (uint8_t k = 0; k < kServos; ++k)
        active_[k] = StepToward(active_[k], target_[k], maxStep);
      driving_ = true;
    }
  }
  if (++step_ > 2 * kServos) {
    step_ = 0;
    periodStart_ = static_cast<uint16_t>(periodStart_ + kPeriodTicks);
  }
  Schedule();
}

void PulseTrain::Schedule() {
  if (step_ == 0) {
    at_ = periodStart_;
    levels_ = 0;
    return;
  }
  const uint8_t servo = static_cast<uint8_t>((step_ - 1) / 2);
  const uint16_t rise = static_cast<uint16_t>(periodStart_ + kFirstSlotTicks + servo * kSlotTicks);
  if (step_ & 1) {
    at_ = rise;
    levels_ = driving_ ? static_cast<uint8_t>(1 << servo) : 0;
  } else {
    at_ = static_cast<uint16_t>(rise + active_[servo]);
    levels_ = 0;
  }
}

} // namespace board
