// Every compile-time setting of the board's firmware, in one place: a
// builder changes the board's behaviour here and nowhere else. The pins
// are in pin_map.h.
#pragma once

#include <stdint.h>

namespace board {

// The 17-byte identity answer: the controller's identity, then seven
// characters that name this firmware and its version (the panel shows both).
#define BOARD_IDENTITY "ZR6600CTRL"
#define BOARD_FIRMWARE "TB1.0.0"

// The CPU clock and the line: 250,000 baud is exact at 16 MHz (UBRR 3).
const uint32_t kCpuHz = 16000000UL;
const uint32_t kBaud = 250000UL;

// Timer1 runs at the CPU clock / 8: one tick is 0.5 us, the resolution of
// every pulse width and of the receiver's clock.
const uint16_t kTicksPerUs = 2;

// One servo period: every servo gets one pulse each 20 ms.
const uint16_t kPeriodTicks = 20000 * kTicksPerUs;
// Each servo has a slot of 3 ms in the period and its pulse starts at the
// slot's start, so no two edges of the six pulses ever fall close together
// (at least 500 us apart). The first slot starts 100 us after the period
// start, where the newest frame is taken.
const uint16_t kSlotTicks = 3000 * kTicksPerUs;
const uint16_t kFirstSlotTicks = 100 * kTicksPerUs;

// The width mapping: command 16383 is 1500 us, and 16354 counts either side
// of it are 889 us (the plug-in's +-80 degrees on a 500-2500 us servo of
// 180 degrees). Widths are limited to 500..2500 us.
const int32_t kCentreCommand = 16383;
const int32_t kSpanCommands = 16354;
const int32_t kCentreUs = 1500;
const int32_t kSpanUs = 889;
const int32_t kMinUs = 500;
const int32_t kMaxUs = 2500;

// The most a pulse width may move in one period, in us; 0: no limit (each
// period takes the newest frame's widths as they are). A limit slows every
// movement to at most this many us per 20 ms, for servos or a mechanism
// that must not be jerked (see the guide).
const uint16_t kMaxStepUs = 0;

// A frame is taken only when its 14 bytes arrive within 5 ms of its first.
const uint16_t kFrameWindowTicks = 5000 * kTicksPerUs;
// A pause of the line: no byte for 500 us (12 byte times). A sender writes
// each frame and request in one piece, so a pause ends whatever came
// before it. After anything the receiver cannot read it waits for a pause
// before it takes the next "AB" or "RQM" as a start.
const uint16_t kQuietTicks = 500 * kTicksPerUs;

// The received bytes waiting for the main loop (a power of two).
const uint8_t kReceiveBufferBytes = 64;

} // namespace board
