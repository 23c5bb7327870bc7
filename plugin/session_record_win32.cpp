#include "plugin/session_record_win32.h"

#include <windows.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "controller/servo_frame.h"
#include "kinematics/platform.h"
#include "plugin/axis_mixing.h"
#include "plugin/session_record.h"
#include "plugin/status_hold_win32.h"
#include "settings/os_failure_win32.h"
#include "settings/wide_path_win32.h"
#include "tavo_version.h"

namespace tavo {
namespace {

constexpr DWORD kWritePeriodMs = 250;
// How long the stop waits for the last write.
constexpr DWORD kStopWaitMs = 10000;
// How long the message of a record that stopped stays on the status line
// unless the user acts.
constexpr DWORD kFailureHeldMs = 10000;

enum class RecordState { Idle, Recording, Over };

// Owned by the control thread except where marked: the buffer under lock
// is shared with the writer thread, and failed is set by it.
struct Recorder {
  Recorder() { InitializeCriticalSection(&lock); }
  RecordState state = RecordState::Idle;
  CRITICAL_SECTION lock;
  SessionBuffer buffer; // under lock
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE thread = nullptr;
  HANDLE wake = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false}; // set by the writer thread
  std::string path;
  LARGE_INTEGER start{};
  LARGE_INTEGER frequency{};
  LARGE_INTEGER lastFrame{};
  bool haveFrame = false;
  // The status text of the last refusal: a refused solve that sets none
  // leaves it on the status line.
  char lastRefusal[sizeof(MixTick::status)] = {};
  int16_t inputLimits[6] = {}; // the intensities the last line was mixed with
  std::string line;            // reused for every tick
};

Recorder& TheRecorder() {
  static Recorder* recorder = new Recorder; // lives as long as the process
  return *recorder;
}

// Writes everything pending; false on the first failed write.
bool WritePending(Recorder& r, std::string& chunk) {
  EnterCriticalSection(&r.lock);
  r.buffer.Take(chunk);
  LeaveCriticalSection(&r.lock);
  size_t done = 0;
  while (done < chunk.size()) {
    DWORD written = 0;
    const DWORD count = static_cast<DWORD>(chunk.size() - done);
    if (!WriteFile(r.file, chunk.data() + done, count, &written, nullptr) || written == 0) {
      RecordOsFailure("WriteFile");
      return false;
    }
    done += written;
  }
  return true;
}

// Hands what has gathered to the system every kWritePeriodMs: once
// written, a line survives the end of the process. The flush to the disk
// (FlushFileBuffers, which waits for the disk) comes once, at the stop.
DWORD WINAPI WriterThreadProc(LPVOID) {
  Recorder& r = TheRecorder();
  std::string chunk;
  while (true) {
    const bool stopping = r.stop.load();
    if (!stopping)
      WaitForSingleObject(r.wake, kWritePeriodMs);
    if (!WritePending(r, chunk)) {
      r.failed.store(true);
      return 0;
    }
    if (stopping) {
      if (!FlushFileBuffers(r.file)) {
        RecordOsFailure("FlushFileBuffers");
        r.failed.store(true);
      }
      return 0;
    }
  }
}

std::string LocalTimeText(const SYSTEMTIME& t, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

// Opens a new file named by the time; a second record in the same second
// gets a number.
HANDLE CreateRecordFile(const std::string& folder, const SYSTEMTIME& now, std::string& path) {
  const std::string stem = folder + LocalTimeText(now, "%04u-%02u-%02u_%02u%02u%02u");
  for (int n = 1; n < 100; ++n) {
    path = n == 1 ? stem + ".csv" : stem + "_" + std::to_string(n) + ".csv";
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
      return file;
  }
  return INVALID_HANDLE_VALUE;
}

// Shown after the tick's own texts and held on the status line, so that
// the next solves do not replace it before it can be read.
void ShowFailure(Recorder& r, KinematicsHost& host) {
  HoldStatus(host, ("Session record stopped: cannot write " + r.path).c_str(), kFailureHeldMs);
}

// Opens the file and starts the writer; false (the record over) when either
// fails.
bool Open(Recorder& r, const Platform& p, const std::string& hostDirectory) {
  const std::string folder = hostDirectory + "Interfaceplugins\\" + kSessionFolder + "\\";
  SYSTEMTIME now;
  GetLocalTime(&now);
  r.path = folder;
  if (!CreateDirectoryW(WidePath(folder).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    RecordOsFailure("CreateDirectoryW");
    r.state = RecordState::Over;
    return false;
  }
  r.file = CreateRecordFile(folder, now, r.path);
  if (r.file == INVALID_HANDLE_VALUE) {
    RecordOsFailure("CreateFileW");
    r.state = RecordState::Over;
    return false;
  }
  RecordHeader header;
  header.started = LocalTimeText(now, "%04u-%02u-%02u %02u:%02u:%02u");
  header.fingerprint = SettingsFingerprint(p.settings);
  header.settingsValues = FingerprintValues(p.settings);
  for (int i = 0; i < 6; ++i)
    header.inputLimits[i] = r.inputLimits[i] = p.settings.inputLimits[i];
  header.version = TAVO_VERSION;
  r.buffer = SessionBuffer();
  r.buffer.Append(FormatRecordHeader(header));
  r.stop.store(false);
  r.failed.store(false);
  r.haveFrame = false;
  r.lastRefusal[0] = '\0';
  r.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  r.thread = r.wake ? CreateThread(nullptr, 0, WriterThreadProc, nullptr, 0, nullptr) : nullptr;
  if (!r.thread) {
    RecordOsFailure(r.wake ? "CreateThread" : "CreateEventA");
    if (r.wake)
      CloseHandle(r.wake);
    r.wake = nullptr;
    CloseHandle(r.file);
    r.file = INVALID_HANDLE_VALUE;
    r.state = RecordState::Over;
    return false;
  }
  QueryPerformanceFrequency(&r.frequency);
  QueryPerformanceCounter(&r.start);
  r.state = RecordState::Recording;
  return true;
}

double MillisecondsBetween(const Recorder& r, const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(r.frequency.QuadPart);
}

static_assert(kRecordFullDeflection == kAxisFullScale,
              "the record's fractions are of the mixing's full scale");

// The intensity line when the sliders moved since the last line: the
// header is written once, and a report replays each tick with the
// intensities it was mixed with.
std::string IntensityChange(Recorder& r, const Platform& p) {
  if (std::equal(std::begin(r.inputLimits), std::end(r.inputLimits),
                 std::begin(p.settings.inputLimits)))
    return "";
  std::copy(std::begin(p.settings.inputLimits), std::end(p.settings.inputLimits),
            std::begin(r.inputLimits));
  return FormatIntensityLine(r.inputLimits);
}

// noFrame: why the frame the tick's solve handed on did not go out whole;
// empty when it did or none was handed on.
void AddTick(Recorder& r, const Platform& p, const int32_t (&axisInputs)[6], const MixTick& tick,
             const std::string& noFrame) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  SessionTick line;
  line.seconds = MillisecondsBetween(r, r.start, now) / 1000.0;
  for (int i = 0; i < 6; ++i) {
    line.axes[i] = axisInputs[i];
    line.pose[i] = p.pose[i];
  }
  if (!tick.solved)
    line.verdict = kVerdictUnchanged;
  else if (tick.accepted && !noFrame.empty())
    line.verdict = AcceptedWithoutFrame(noFrame);
  else if (tick.limited)
    line.verdict = LimitedVerdict(tick.fraction);
  else if (tick.accepted)
    line.verdict = kVerdictAccepted;
  else
    line.verdict = tick.status;
  line.frameSent = tick.frameSent && noFrame.empty();
  if (line.frameSent) {
    const FrameValues frame = BuildFrame(tick.servoAngle, p.settings);
    for (int i = 0; i < 6; ++i)
      line.commands[i] = frame.commands[i];
    line.intervalMs = r.haveFrame ? MillisecondsBetween(r, r.lastFrame, now) : -1.0;
    r.lastFrame = now;
    r.haveFrame = true;
  }
  r.line = IntensityChange(r, p) + FormatTick(line);
  EnterCriticalSection(&r.lock);
  r.buffer.Append(r.line);
  LeaveCriticalSection(&r.lock);
}

void Stop(Recorder& r) {
  EnterCriticalSection(&r.lock);
  r.buffer.Close(kRecordEndLine);
  LeaveCriticalSection(&r.lock);
  r.stop.store(true);
  SetEvent(r.wake);
  if (WaitForSingleObject(r.thread, kStopWaitMs) != WAIT_OBJECT_0)
    RecordOsFailure("WaitForSingleObject");
  CloseHandle(r.thread);
  CloseHandle(r.wake);
  CloseHandle(r.file);
  r.thread = nullptr;
  r.wake = nullptr;
  r.file = INVALID_HANDLE_VALUE;
}

} // namespace

void MixAxesAndRecord(Platform& p, const int32_t (&axisInputs)[6], KinematicsHost& host,
                      const std::string& hostDirectory, const FrameStep& frames) {
  Recorder& r = TheRecorder();
  if (r.state == RecordState::Recording && p.settings.Session_Log == 0)
    EndSessionRecord(); // switched off by "Read INI"
  if (r.state == RecordState::Idle && p.settings.Session_Log != 0 && p.flags.linked &&
      !Open(r, p, hostDirectory)) {
    MixAxes(p, axisInputs, host);
    ShowFailure(r, host);
    return;
  }
  // Past the size bound the buffer is closed and the session goes on
  // unrecorded; only this thread closes it.
  if (r.state != RecordState::Recording || !p.flags.linked || r.buffer.closed()) {
    MixAxes(p, axisInputs, host);
    return;
  }
  MixTick tick;
  std::memcpy(tick.status, r.lastRefusal, sizeof tick.status);
  const unsigned long steps = frames.LastFrame().steps;
  MixAxes(p, axisInputs, host, &tick);
  // A frame counts as sent only when the frame step wrote it whole.
  const FrameReport& frame = frames.LastFrame();
  const std::string noFrame =
      tick.frameSent && frame.steps != steps && !frame.written ? frame.why : std::string();
  if (tick.solved && !tick.accepted)
    std::memcpy(r.lastRefusal, tick.status, sizeof r.lastRefusal);
  if (r.failed.load()) {
    Stop(r);
    r.state = RecordState::Over;
    ShowFailure(r, host);
    return;
  }
  AddTick(r, p, axisInputs, tick, noFrame);
}

void EndSessionRecord() {
  Recorder& r = TheRecorder();
  if (r.state == RecordState::Recording)
    Stop(r);
  r.state = RecordState::Idle;
}

std::string SessionRecordPath() {
  return TheRecorder().path;
}

} // namespace tavo
