// The board's firmware for an ATmega328P at 16 MHz (Arduino Uno, Nano):
// reads identity requests and servo frames from the UART and sends six
// servo pulses every 20 ms on PD2..PD7.
//
// Work is split as on most small controllers: the interrupts do the least
// they can (the UART's receive interrupt stores each byte with its arrival
// time, its transmit interrupt sends the answer, the timer's compare
// interrupt sets each pulse edge), the main loop does the rest (reads the
// bytes, answers, turns frames into widths, feeds the watchdog).
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <avr/wdt.h>
#include <util/atomic.h>

#include "firmware/config.h"
#include "firmware/frame_receiver.h"
#include "firmware/pin_map.h"
#include "firmware/pulse_train.h"
#include "firmware/servo_width.h"

namespace board {
namespace {

// The compare interrupt of an edge comes this early and waits for the exact
// tick on the second compare unit's flag, so that an interrupt that delays
// it (a received byte) never moves an edge.
const uint16_t kEarlyTicks = 24 * kTicksPerUs;

const uint8_t kAnswerBytes = 17;
const char kAnswer[] = BOARD_IDENTITY BOARD_FIRMWARE;
static_assert(sizeof kAnswer - 1 == kAnswerBytes, "the identity answer is 17 bytes");
static_assert((kReceiveBufferBytes & (kReceiveBufferBytes - 1)) == 0, "a power of two");
static_assert(kCpuHz / 16 / kBaud * 16 * kBaud == kCpuHz, "the baud rate is exact");

// Received bytes and their arrival times: the head is written only by the
// interrupt, the tail only by the main loop.
uint8_t rxBytes[kReceiveBufferBytes];
uint16_t rxTimes[kReceiveBufferBytes];
volatile uint8_t rxHead = 0;
volatile uint8_t rxTail = 0;
// Set by the interrupt when a byte was lost or broken; until the main loop
// has read every byte before the loss and cleared it, nothing is stored.
volatile bool rxLost = false;

// The answer being sent: the interrupt sends txNext up to kAnswerBytes.
volatile uint8_t txNext = kAnswerBytes;

PulseTrain train(0);

void StartLine() {
  const uint16_t ubrr = kCpuHz / 16 / kBaud - 1;
  UBRR0H = static_cast<uint8_t>(ubrr >> 8);
  UBRR0L = static_cast<uint8_t>(ubrr);
  UCSR0A = 0;
  UCSR0C = _BV(UCSZ01) | _BV(UCSZ00); // 8 data bits, no parity, 1 stop bit
  UCSR0B = _BV(RXEN0) | _BV(TXEN0) | _BV(RXCIE0);
}

void StartPulses() {
  SERVO_PORT &= static_cast<uint8_t>(~kServoPortMask);
  SERVO_DDR |= kServoPortMask;
  TCCR1A = 0;
  TCCR1B = _BV(CS11); // CPU clock / 8: 0.5 us a tick, free running
  const uint16_t now = TCNT1;
  // The first period starts at once: its events wake the main loop every
  // few ms from the start, as the receiver's clock needs.
  train = PulseTrain(static_cast<uint16_t>(now + kFirstSlotTicks));
  OCR1A = static_cast<uint16_t>(train.at() - kEarlyTicks);
  TIFR1 = _BV(OCF1A) | _BV(OCF1B);
  TIMSK1 = _BV(OCIE1A);
}

void Answer() {
  if (txNext < kAnswerBytes)
    return; // still sending the last one
  txNext = 0;
  UCSR0B |= _BV(UDRIE0);
}

} // namespace
} // namespace board

using namespace board;

// A watchdog reset leaves the watchdog running: it is stopped before
// anything else, or it would reset the board again during start-up.
extern "C" void StopWatchdog() __attribute__((naked, used, section(".init3")));
void StopWatchdog() {
  MCUSR = 0;
  wdt_disable();
}

ISR(USART_RX_vect) {
  const uint16_t at = TCNT1;
  const bool broken = UCSR0A & (_BV(FE0) | _BV(DOR0));
  const uint8_t byte = UDR0;
  const uint8_t head = rxHead;
  const uint8_t next = (head + 1) & (kReceiveBufferBytes - 1);
  if (broken || next == rxTail || rxLost) {
    rxLost = true;
    return;
  }
  rxBytes[head] = byte;
  rxTimes[head] = at;
  rxHead = next;
}

ISR(USART_UDRE_vect) {
  const uint8_t next = txNext;
  UDR0 = static_cast<uint8_t>(kAnswer[next]);
  txNext = next + 1;
  if (next + 1 >= kAnswerBytes)
    UCSR0B &= static_cast<uint8_t>(~_BV(UDRIE0));
}

ISR(TIMER1_COMPA_vect) {
  const uint16_t at = train.at();
  const uint8_t value =
      static_cast<uint8_t>((SERVO_PORT & ~kServoPortMask) | (train.levels() << kServoShift));
  OCR1B = at;
  TIFR1 = _BV(OCF1B);
  if (static_cast<int16_t>(at - TCNT1) > 0)
    loop_until_bit_is_set(TIFR1, OCF1B);
  SERVO_PORT = value;
  train.Advance();
  uint16_t wake = static_cast<uint16_t>(train.at() - kEarlyTicks);
  // Never set behind the counter: the compare would come a wrap later.
  if (static_cast<int16_t>(wake - TCNT1) < 2)
    wake = static_cast<uint16_t>(TCNT1 + 2);
  OCR1A = wake;
}

int main() {
  StartLine();
  StartPulses();
  FrameReceiver receiver(TCNT1);
  set_sleep_mode(SLEEP_MODE_IDLE);
  wdt_enable(WDTO_250MS);
  sei();
  uint8_t fedAt = train.periods();
  for (;;) {
    uint16_t now;
    uint8_t periods;
    ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
      now = TCNT1;
      periods = train.periods();
    }
    while (rxTail != rxHead) {
      const uint8_t tail = rxTail;
      const FrameReceiver::Event event = receiver.Feed(rxBytes[tail], rxTimes[tail]);
      rxTail = (tail + 1) & (kReceiveBufferBytes - 1);
      if (event == FrameReceiver::kIdentity) {
        Answer();
      } else if (event == FrameReceiver::kFrame) {
        uint16_t widths[kServos];
        for (uint8_t k = 0; k < kServos; ++k)
          widths[k] = WidthTicks(receiver.commands()[k]);
        ATOMIC_BLOCK(ATOMIC_RESTORESTATE) {
          train.Offer(widths);
        }
      }
    }
    if (rxLost && rxTail == rxHead) {
      receiver.Lost();
      rxLost = false;
    }
    receiver.Poll(now);
    // Fed only while the pulses run and the loop turns: a hang of either
    // resets the board.
    if (periods != fedAt) {
      fedAt = periods;
      wdt_reset();
    }
    // Idle until the next interrupt (a byte, an edge: at least one every
    // 3 ms) unless a byte came in meanwhile; sei lets sleep run first.
    cli();
    if (rxTail == rxHead) {
      sleep_enable();
      sei();
      sleep_cpu();
      sleep_disable();
    }
    sei();
  }
}
