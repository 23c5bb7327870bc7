/*
 * Opens and configures a serial port, then exchanges blocking reads and writes with the controller
 * board over it. OpenComPort returns a handle that the caller owns from then on, and
 * QueryControllerId sends its request and reads the answer through that handle. Failed system
 * calls and short transfers are recorded as they happen, and LastSerialFailure hands out the
 * latest record.
 */
#include "controller/serial_port_win32.h"

#include "controller/detection.h"
#include "controller/port_names.h"
#include "settings/os_failure_win32.h"

namespace tavo {
namespace {

constexpr DWORD kAttemptPauseMs = 30;

void Fail(const char* call) {
  RecordOsFailure(call);
}

HANDLE OpenExisting(const std::string& name) {
  // Share mode 0 opens the port exclusively: while another handle holds it the open fails, which
  // is one case the repeated attempts can outlast.
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    Fail("CreateFileA");
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

bool Configure(HANDLE h, uint32_t baudRate) {
  COMMTIMEOUTS timeouts{};
  if (!GetCommTimeouts(h, &timeouts)) {
    Fail("GetCommTimeouts");
    return false;
  }
  // A read ends after 300 ms in total whatever its length, as the multiplier is 0, or earlier when
  // the gap between two bytes exceeds 300 ms.
  timeouts.ReadIntervalTimeout = 300;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 300;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 100;
  if (!SetCommTimeouts(h, &timeouts)) {
    Fail("SetCommTimeouts");
    return false;
  }

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // The current state is read first so that the DCB fields not set below keep the driver's values.
  if (!GetCommState(h, &dcb)) {
    Fail("GetCommState");
    return false;
  }
  dcb.BaudRate = baudRate;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  // If this were TRUE, a line error would stop all reads and writes until ClearCommError is
  // called.
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(h, &dcb)) {
    Fail("SetCommState");
    return false;
  }
  // Purging comes last, so bytes that arrived before the new line settings took effect are not
  // taken for an answer.
  return PurgePort(h);
}

} // namespace

bool PurgePort(HANDLE port) {
  if (PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_RXCLEAR))
    return true;
  Fail("PurgeComm");
  return false;
}

bool PurgePortInput(HANDLE port) {
  if (PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR))
    return true;
  Fail("PurgeComm");
  return false;
}

SerialFailure LastSerialFailure() {
  const OsFailure last = LastOsFailure();
  return {last.call, static_cast<DWORD>(last.error)};
}

HANDLE OpenComPort(std::string name, uint32_t baudRate, int attempts) {
  const PortNameCandidates names = ComPortCandidates(name);
  HANDLE h = INVALID_HANDLE_VALUE;
  // Each attempt tries both names. With 20 attempts there are 19 pauses, 570 ms in all, as none
  // follows the last; with 0 attempts nothing is opened.
  for (int attempt = 0; attempt < attempts && h == INVALID_HANDLE_VALUE; ++attempt) {
    h = OpenExisting(names.first);
    if (h == INVALID_HANDLE_VALUE)
      h = OpenExisting(names.second);
    if (h == INVALID_HANDLE_VALUE && attempt + 1 < attempts)
      Sleep(kAttemptPauseMs);
  }
  if (h == INVALID_HANDLE_VALUE)
    return INVALID_HANDLE_VALUE;
  if (!Configure(h, baudRate)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  // A failure here is recorded but does not cost the caller the open port.
  if (!SetCommMask(h, EV_RXCHAR))
    Fail("SetCommMask");
  return h;
}

std::string QueryControllerId(HANDLE port) {
  if (!WritePortBytes(port, kIdentityRequest, sizeof kIdentityRequest))
    return "";
  return ReadControllerId(port);
}

std::string ReadControllerId(HANDLE port) {
  // The extra zero byte keeps the answer terminated even when all the others are filled.
  uint8_t answer[kIdentityAnswerBytes + 1] = {};
  DWORD got = 0;
  if (!ReadFile(port, answer, kIdentityAnswerBytes, &got, nullptr)) {
    Fail("ReadFile");
    return "";
  }
  // A read that times out still succeeds, only with fewer bytes, so the count has to be checked
  // separately.
  if (got != kIdentityAnswerBytes) {
    RecordShortAnswer("ReadFile", static_cast<long>(got), static_cast<long>(kIdentityAnswerBytes));
    return "";
  }
  return AnswerText(answer, kIdentityAnswerBytes);
}

bool WritePortBytesCounted(HANDLE port, const uint8_t* bytes, size_t count, size_t& written) {
  DWORD done = 0;
  const BOOL called = WriteFile(port, bytes, static_cast<DWORD>(count), &done, nullptr);
  // Set before the result is tested, so the caller gets the count even when the call failed.
  written = done;
  if (!called) {
    Fail("WriteFile");
    return false;
  }
  if (done != count)
    RecordShortAnswer("WriteFile", static_cast<long>(done), static_cast<long>(count));
  return true;
}

bool WritePortBytes(HANDLE port, const uint8_t* bytes, size_t count) {
  size_t written = 0;
  // Here a short write, which the counted form reports as true, becomes false.
  return WritePortBytesCounted(port, bytes, count, written) && written == count;
}

} // namespace tavo
