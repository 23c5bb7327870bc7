// The board's firmware running on an emulated ATmega328P at 16 MHz
// (simavr): bytes go onto its UART at the line's pace (250,000 baud 8N1,
// 640 CPU cycles a byte), what it sends back is collected, and its six
// servo outputs are watched and turned into pulses and periods. Time is
// the emulated CPU's cycle count; nothing here looks at the wall clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct avr_t;
struct avr_irq_t;

namespace tavo {

// One period of the six servo outputs: what each servo did from one rise
// of Servo1 to the next.
struct ServoPeriod {
  uint64_t start = 0;    // cycle of the first rise in it
  int pulses[6] = {};    // whole pulses of each servo (one, when all is well)
  uint64_t rise[6] = {}; // cycle of each servo's (last) rise
  uint64_t widthCycles[6] = {};
  double widthUs(int servo) const { return widthCycles[servo] / 16.0; }
};

class EmulatedBoard {
public:
  static const uint32_t kHz = 16000000;
  static const uint64_t kCyclesPerByte = 640; // 10 bits at 250,000 baud
  static const int kServos = 6;

  EmulatedBoard();
  ~EmulatedBoard();
  EmulatedBoard(const EmulatedBoard&) = delete;
  EmulatedBoard& operator=(const EmulatedBoard&) = delete;

  // Loads the firmware's ELF file and starts the chip at its reset.
  bool Load(const std::string& elfPath, std::string* error);

  // Puts bytes on the line after those still waiting; one byte ends every
  // kCyclesPerByte cycles while any waits.
  void Send(const uint8_t* data, size_t count);
  void Send(const std::string& bytes) {
    Send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // Bytes still waiting for the line.
  size_t waiting() const { return line_.size(); }
  // Nothing on the line: bytes sent now start at once.
  bool lineIdle() const { return !lineRunning_; }

  // Runs the chip until the cycle count reaches 'cycle' (or it stops).
  void RunUntil(uint64_t cycle);
  void RunFor(double seconds) { RunUntil(cycle() + static_cast<uint64_t>(seconds * kHz)); }
  uint64_t cycle() const;
  static double Seconds(uint64_t cycles) { return static_cast<double>(cycles) / kHz; }

  // Called for every byte the board sends, with the cycle it was written.
  std::function<void(uint8_t, uint64_t)> onByte;
  // Called when a period ends (Servo6 fell, or the next period began).
  std::function<void(const ServoPeriod&)> onPeriod;

  // Cycles spent in interrupt handlers (from the vector to reti) since
  // the start; cycle() counts them all.
  uint64_t interruptCycles() const { return interruptCycles_; }
  // Bytes that ended while the two before them were still unread: a real
  // UART (two bytes of buffer) would have lost them.
  uint64_t overruns() const { return overruns_; }
  // Resets of the chip after the start (the watchdog's).
  int resets() const { return resets_; }
  // Whether the chip stopped (a crash of the emulated core).
  bool stopped() const;

  avr_t* avr() { return avr_; }

private:
  static void OnPins(avr_irq_t* irq, uint32_t value, void* self);
  static void OnUartOut(avr_irq_t* irq, uint32_t value, void* self);
  static uint64_t OnLineTick(avr_t* avr, uint64_t when, void* self);
  static uint64_t OnSleepEntered(avr_t* avr, uint64_t when, void* self);

  void Pins(uint8_t levels);
  void EndPeriod();
  void PushByte();
  void QuietExternalInterrupts();
  void Sleep(uint64_t until);

  avr_t* avr_ = nullptr;
  avr_irq_t* uartIn_ = nullptr;
  std::deque<uint8_t> line_;
  bool lineRunning_ = false;
  uint8_t levels_ = 0;
  bool periodOpen_ = false;
  ServoPeriod period_;
  bool inInterrupt_ = false;
  uint64_t interruptCycles_ = 0;
  uint64_t overruns_ = 0;
  int resets_ = 0;
};

} // namespace tavo
