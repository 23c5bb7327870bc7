// Where the board's signals are: Servo1..Servo6 on PD2..PD7 (Arduino Uno
// and Nano pins D2..D7), the line on the UART (D0 RX, D1 TX). The six
// servo outputs must share one port, so that one write sets an edge.
#pragma once

#include <avr/io.h>

namespace board {

#define SERVO_PORT PORTD
#define SERVO_DDR DDRD
// Servo k (0 = Servo1) is bit k + kServoShift of the port.
const uint8_t kServoShift = 2;
const uint8_t kServoPortMask = 0x3F << kServoShift;

} // namespace board
