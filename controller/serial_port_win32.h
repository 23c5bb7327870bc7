// The serial link to the controller board over the Win32 communications API.
#pragma once

#include <cstdint>
#include <string>
#include <windows.h>

namespace tavo {

// The system call that failed last (the plug-in's one failure record), with
// its error code.
struct SerialFailure {
  const char* call = "";
  DWORD error = 0;
};
SerialFailure LastSerialFailure();

// Opens a port for the controller's binary link: 8 data bits, no parity,
// 1 stop bit, no flow control, DTR and RTS off, 300 ms read and 100 ms write
// time-outs, the caller's baud rate, its buffers emptied. Up to 20 attempts
// 30 ms apart (or as many as asked for). INVALID_HANDLE_VALUE when the port
// cannot be opened or configured.
HANDLE OpenComPort(std::string name, uint32_t baudRate, int attempts = 20);

// Drops what waits in the port's output and input queues, a write in
// progress included (on a pseudo-terminal under Wine: what the other end has
// not read yet). False when it failed (recorded).
bool PurgePort(HANDLE port);

// Drops what waits in the port's input queue only. False when it failed
// (recorded).
bool PurgePortInput(HANDLE port);

// Sends the identity request and reads the 17-byte answer; empty when the
// exchange failed.
std::string QueryControllerId(HANDLE port);
// Reads the 17-byte answer to an identity request already sent; empty when
// none came whole.
std::string ReadControllerId(HANDLE port);

// One synchronous write; false when it failed or wrote less (recorded).
bool WritePortBytes(HANDLE port, const uint8_t* bytes, size_t count);
// The same, with what it wrote: false only when the call failed; a short
// write is recorded, with its byte count, and returns true.
bool WritePortBytesCounted(HANDLE port, const uint8_t* bytes, size_t count, size_t& written);

} // namespace tavo
