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
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    Fail("CreateFileA");
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

bool Configure(HANDLE h, uint32_t baudRate, bool keepQueued) {
  COMMTIMEOUTS timeouts{};
  if (!GetCommTimeouts(h, &timeouts)) {
    Fail("GetCommTimeouts");
    return false;
  }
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
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(h, &dcb)) {
    Fail("SetCommState");
    return false;
  }
  const DWORD output = keepQueued ? 0 : PURGE_TXABORT | PURGE_TXCLEAR;
  if (!PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | output)) {
    Fail("PurgeComm");
    return false;
  }
  return true;
}

} // namespace

SerialFailure LastSerialFailure() {
  const OsFailure last = LastOsFailure();
  return {last.call, static_cast<DWORD>(last.error)};
}

HANDLE OpenComPort(std::string name, uint32_t baudRate, int attempts, bool keepQueued) {
  const PortNameCandidates names = ComPortCandidates(name);
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < attempts && h == INVALID_HANDLE_VALUE; ++attempt) {
    h = OpenExisting(names.first);
    if (h == INVALID_HANDLE_VALUE)
      h = OpenExisting(names.second);
    if (h == INVALID_HANDLE_VALUE && attempt + 1 < attempts)
      Sleep(kAttemptPauseMs);
  }
  if (h == INVALID_HANDLE_VALUE)
    return INVALID_HANDLE_VALUE;
  if (!Configure(h, baudRate, keepQueued)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  if (!SetCommMask(h, EV_RXCHAR))
    Fail("SetCommMask");
  return h;
}

std::string QueryControllerId(HANDLE port) {
  if (!WritePortBytes(port, kIdentityRequest, sizeof kIdentityRequest))
    return "";
  uint8_t answer[kIdentityAnswerBytes + 1] = {};
  DWORD got = 0;
  if (!ReadFile(port, answer, kIdentityAnswerBytes, &got, nullptr)) {
    Fail("ReadFile");
    return "";
  }
  if (got != kIdentityAnswerBytes) {
    RecordShortAnswer("ReadFile", static_cast<long>(got), static_cast<long>(kIdentityAnswerBytes));
    return "";
  }
  return AnswerText(answer, kIdentityAnswerBytes);
}

bool WritePortBytes(HANDLE port, const uint8_t* bytes, size_t count) {
  DWORD written = 0;
  if (!WriteFile(port, bytes, static_cast<DWORD>(count), &written, nullptr)) {
    Fail("WriteFile");
    return false;
  }
  if (written != count) {
    RecordShortAnswer("WriteFile", static_cast<long>(written), static_cast<long>(count));
    return false;
  }
  return true;
}

} // namespace tavo
