#include "tools/avr_board/emulated_board.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

extern "C" {
#include <simavr/avr_ioport.h>
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_cycle_timers.h>
#include <simavr/sim_elf.h>
#include <simavr/sim_interrupts.h>
#include <simavr/sim_irq.h>
}

namespace tavo {

namespace {

const uint8_t kServoShift = 2; // Servo1..Servo6 on PD2..PD7
const uint16_t kUdr0 = 0xC6;   // data-space address of the UART's data register
const uint16_t kReti = 0x9518;
const uint16_t kSleep = 0x9588;
// The interrupt vectors of the ATmega328P: 26 of 4 bytes from address 0.
const uint32_t kVectorTableEnd = 26 * 4;

// simavr's messages: only errors reach standard error.
void QuietLogger(avr_t*, const int level, const char* format, va_list ap) {
  if (level <= LOG_ERROR)
    std::vfprintf(stderr, format, ap);
}

avr_uart_t* Uart(avr_t* avr) {
  return static_cast<avr_uart_t*>(avr->io[AVR_DATA_TO_IO(kUdr0)].r.param);
}

} // namespace

EmulatedBoard::EmulatedBoard() = default;

EmulatedBoard::~EmulatedBoard() {
  if (avr_)
    avr_terminate(avr_);
}

bool EmulatedBoard::Load(const std::string& elfPath, std::string* error) {
  avr_global_logger_set(QuietLogger);
  elf_firmware_t firmware{};
  if (elf_read_firmware(elfPath.c_str(), &firmware) != 0) {
    *error = "cannot read the firmware " + elfPath;
    return false;
  }
  avr_ = avr_make_mcu_by_name("atmega328p");
  if (!avr_) {
    *error = "simavr has no atmega328p";
    return false;
  }
  avr_init(avr_);
  avr_->log = LOG_ERROR;
  avr_load_firmware(avr_, &firmware);
  avr_->frequency = kHz;
  QuietExternalInterrupts();
  // A sleeping chip skips to its next event at once: simavr's own sleep
  // would pace it against the wall clock.
  avr_->sleep = [](avr_t*, avr_cycle_count_t) {};
  uint32_t flags = 0; // no console echo, no sleeping while the firmware polls
  avr_ioctl(avr_, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
  uartIn_ = avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                          OnUartOut, this);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ('D'), IOPORT_IRQ_PIN_ALL),
                          OnPins, this);
  return true;
}

uint64_t EmulatedBoard::cycle() const {
  return avr_ ? avr_->cycle : 0;
}

bool EmulatedBoard::stopped() const {
  return !avr_ || avr_->state == cpu_Done || avr_->state == cpu_Crashed;
}

// The firmware uses no external interrupt, and the chip starts with INT0
// and INT1 (on PD2 and PD3, Servo1 and Servo2) set to the low level, which
// simavr watches on every cycle while the pin is low: most of the time.
// Edge mode (an emulator's setting of a unit the firmware leaves off)
// lets a sleeping chip skip to its next event.
void EmulatedBoard::QuietExternalInterrupts() {
  const uint16_t kEicra = 0x69;
  avr_->data[kEicra] = 0x0F;
}

void EmulatedBoard::Send(const uint8_t* data, size_t count) {
  line_.insert(line_.end(), data, data + count);
  if (!lineRunning_ && !line_.empty()) {
    lineRunning_ = true;
    avr_cycle_timer_register(avr_, kCyclesPerByte, OnLineTick, this);
  }
}

// A byte's stop bit has ended: it goes into the emulated UART. simavr
// paces what it hands the firmware by its own byte time, and once behind
// (an interrupt that held the firmware for a byte time) it would never
// catch up, as a real UART's two bytes of buffer let a firmware do: the
// line here does the pacing, so its byte time is one cycle. (The answer
// bytes then leave as fast as the firmware writes them.)
void EmulatedBoard::PushByte() {
  avr_uart_t* uart = Uart(avr_);
  uart->cycles_per_byte = 1;
  // A real UART holds two received bytes: with both places taken, this
  // byte is lost.
  const unsigned unread = (uart->input.write - uart->input.read) & (uart_fifo_fifo_size - 1);
  if (unread >= 2)
    ++overruns_;
  avr_raise_irq(uartIn_, line_.front());
  line_.pop_front();
}

uint64_t EmulatedBoard::OnLineTick(avr_t*, uint64_t when, void* self) {
  auto* board = static_cast<EmulatedBoard*>(self);
  board->PushByte();
  if (!board->line_.empty())
    return when + kCyclesPerByte;
  board->lineRunning_ = false;
  return 0;
}

void EmulatedBoard::OnUartOut(avr_irq_t*, uint32_t value, void* self) {
  auto* board = static_cast<EmulatedBoard*>(self);
  if (board->onByte)
    board->onByte(static_cast<uint8_t>(value), board->avr_->cycle);
}

void EmulatedBoard::OnPins(avr_irq_t*, uint32_t value, void* self) {
  static_cast<EmulatedBoard*>(self)->Pins(static_cast<uint8_t>(value >> kServoShift) & 0x3F);
}

void EmulatedBoard::Pins(uint8_t levels) {
  const uint64_t now = avr_->cycle;
  for (int k = 0; k < kServos; ++k) {
    const bool was = levels_ & (1 << k);
    const bool is = levels & (1 << k);
    if (is && !was) {
      if (k == 0 && periodOpen_)
        EndPeriod();
      if (!periodOpen_) {
        periodOpen_ = true;
        period_ = ServoPeriod();
        period_.start = now;
      }
      period_.rise[k] = now;
    } else if (was && !is && periodOpen_) {
      ++period_.pulses[k];
      period_.widthCycles[k] = now - period_.rise[k];
      if (k == kServos - 1)
        EndPeriod();
    }
  }
  levels_ = levels;
}

void EmulatedBoard::EndPeriod() {
  periodOpen_ = false;
  if (onPeriod)
    onPeriod(period_);
}

uint64_t EmulatedBoard::OnSleepEntered(avr_t*, uint64_t, void*) {
  return 0;
}

// A sleeping chip: its due events run, and it wakes at once when one of
// them raised an interrupt (simavr's own step would sleep on to the event
// after it: a late wake-up that real chips do not have); otherwise it
// sleeps to its next event or to 'until'.
void EmulatedBoard::Sleep(uint64_t until) {
  const avr_cycle_count_t next = avr_cycle_timer_process(avr_);
  if (avr_has_pending_interrupts(avr_))
    avr_service_interrupts(avr_);
  if (avr_->state == cpu_Sleeping)
    avr_->cycle +=
        std::max<avr_cycle_count_t>(1, std::min<avr_cycle_count_t>(next, until - avr_->cycle));
}

void EmulatedBoard::RunUntil(uint64_t until) {
  while (avr_->cycle < until && !stopped()) {
    const avr_flashaddr_t pc = avr_->pc;
    const bool reti = inInterrupt_ && (avr_->flash[pc] | (avr_->flash[pc + 1] << 8)) == kReti;
    const uint64_t before = avr_->cycle;
    if (avr_->state == cpu_Sleeping) {
      Sleep(until);
    } else {
      // simavr's step of a sleep instruction also sleeps, up to the next
      // event: an event a few cycles on hands the sleep to Sleep().
      if ((avr_->flash[pc] | (avr_->flash[pc + 1] << 8)) == kSleep)
        avr_cycle_timer_register(avr_, 3, OnSleepEntered, this);
      avr_run(avr_);
    }
    if (inInterrupt_)
      interruptCycles_ += avr_->cycle - before;
    if (reti)
      inInterrupt_ = false;
    if (avr_->pc == 0) {
      // A reset: the outputs are inputs again (low), whatever was high.
      ++resets_;
      inInterrupt_ = false;
      QuietExternalInterrupts();
      Pins(0);
    } else if (!inInterrupt_ && avr_->pc < kVectorTableEnd) {
      inInterrupt_ = true;
    }
  }
}

} // namespace tavo
