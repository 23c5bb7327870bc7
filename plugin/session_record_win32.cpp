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

// What one record's writer works on: the buffer the ticks fill, the file
// and the event that wakes the writer. Each record has its own, owned by
// the control thread and the writer thread together: whichever lets go
// last closes the file and the event, so a writer still busy when a stop
// stops waiting for it keeps its handles until it ends.
struct RecordWriter {
  RecordWriter() { InitializeCriticalSection(&lock); }
  ~RecordWriter() {
    if (file != INVALID_HANDLE_VALUE)
      CloseHandle(file);
    if (wake)
      CloseHandle(wake);
    DeleteCriticalSection(&lock);
  }
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;
  CRITICAL_SECTION lock;
  SessionBuffer buffer; // under lock
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE wake = nullptr;
  // The writer thread's reference to this library, taken before the thread
  // exists and given back as it ends.
  HMODULE library = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false}; // set by the writer thread
  std::atomic<int> owners{1};
  // Where and when: set before the writer starts.
  std::string folderPath; // the sessions folder, no final separator
  SYSTEMTIME started{};
  // Set by the writer thread, under lock: the record's file once created
  // (the folder before), and why the record ended when it failed.
  std::string path;
  std::string failure;
};

constexpr const char* kCannotWrite = "Session record stopped: cannot write ";

// The record is over: why, for the status line, then the sign the control
// thread looks for.
void Fail(RecordWriter& w, const std::string& failure) {
  EnterCriticalSection(&w.lock);
  w.failure = failure;
  LeaveCriticalSection(&w.lock);
  w.failed.store(true);
}

void LetGo(RecordWriter* w) {
  if (w->owners.fetch_sub(1) == 1)
    delete w;
}

// Owned by the control thread.
struct Recorder {
  RecordState state = RecordState::Idle;
  RecordWriter* writer = nullptr; // of the open record
  HANDLE thread = nullptr;        // its writer thread
  std::string path;
  // The status-line text of a record that could not start or stopped.
  std::string failure;
  LARGE_INTEGER start{};
  long long startUs = 0; // the ticks' clock (microseconds) as the record started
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

// A test's stand-in for a stalled disk or share: while this process has a
// manual-reset event of the name kWriterHoldPrefix + its process id that
// is not set, the record's creation and every write wait for it.
void WaitWhileHeld() {
  const std::string name = kWriterHoldPrefix + std::to_string(GetCurrentProcessId());
  HANDLE held = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  if (!held)
    return;
  WaitForSingleObject(held, INFINITE);
  CloseHandle(held);
}

// Writes everything pending; false on the first failed write.
bool WritePending(RecordWriter& w, std::string& chunk) {
  EnterCriticalSection(&w.lock);
  w.buffer.Take(chunk);
  LeaveCriticalSection(&w.lock);
  if (!chunk.empty())
    WaitWhileHeld();
  size_t done = 0;
  while (done < chunk.size()) {
    DWORD written = 0;
    const DWORD count = static_cast<DWORD>(chunk.size() - done);
    if (!WriteFile(w.file, chunk.data() + done, count, &written, nullptr) || written == 0) {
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
void WriteUntilStopped(RecordWriter& w) {
  std::string chunk;
  while (true) {
    const bool stopping = w.stop.load();
    if (!stopping)
      WaitForSingleObject(w.wake, kWritePeriodMs);
    if (!WritePending(w, chunk)) {
      Fail(w, kCannotWrite + w.path);
      return;
    }
    if (stopping) {
      if (!FlushFileBuffers(w.file)) {
        RecordOsFailure("FlushFileBuffers");
        Fail(w, kCannotWrite + w.path);
      }
      return;
    }
  }
}

// Creates the sessions folder and the record's file, on the writer thread,
// so that a slow disk or share never holds back a frame; false, with why,
// when the record cannot start. A folder that is a junction or a link is
// refused: it would send the record somewhere else.
bool OpenRecordFile(RecordWriter& w) {
  const std::string folder = w.folderPath + "\\";
  WaitWhileHeld();
  if (!CreateDirectoryW(WidePath(folder).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    RecordOsFailure("CreateDirectoryW");
    Fail(w, kCannotWrite + folder);
    return false;
  }
  // Asked without the final separator, so that a link is examined itself,
  // not what it leads to.
  const DWORD attributes = GetFileAttributesW(WidePath(w.folderPath).c_str());
  const std::string refusal = SessionFolderRefusal(attributes);
  if (!refusal.empty()) {
    if (attributes == INVALID_FILE_ATTRIBUTES)
      RecordOsFailure("GetFileAttributesW");
    Fail(w, "Session record off: " + w.folderPath + " " + refusal);
    return false;
  }
  std::string path;
  w.file = CreateRecordFile(folder, w.started, path);
  EnterCriticalSection(&w.lock);
  w.path = path;
  LeaveCriticalSection(&w.lock);
  if (w.file == INVALID_HANDLE_VALUE) {
    RecordOsFailure("CreateFileW");
    Fail(w, kCannotWrite + path);
    return false;
  }
  return true;
}

// The writer thread: it lets go of its record (the last owner closes the
// file) and gives back its reference to this library as it ends, so that a
// host unloading the library while a write is stalled does not pull the
// code from under it.
DWORD WINAPI WriterThreadProc(LPVOID parameter) {
  auto* w = static_cast<RecordWriter*>(parameter);
  const HMODULE library = w->library;
  if (OpenRecordFile(*w))
    WriteUntilStopped(*w);
  LetGo(w);
  FreeLibraryAndExitThread(library, 0);
  return 0;
}

// Starts the writer thread of w with its own share of w and its own
// reference to this library; false when either could not be had.
bool StartWriter(Recorder& r, RecordWriter* w) {
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&WriterThreadProc), &w->library)) {
    RecordOsFailure("GetModuleHandleExW");
    return false;
  }
  w->owners.fetch_add(1);
  r.thread = CreateThread(nullptr, 0, WriterThreadProc, w, 0, nullptr);
  if (!r.thread) {
    RecordOsFailure("CreateThread");
    w->owners.fetch_sub(1);
    FreeLibrary(w->library);
    return false;
  }
  return true;
}

// Shown after the tick's own texts and held on the status line, so that
// the next solves do not replace it before it can be read.
void ShowFailure(Recorder& r, KinematicsHost& host) {
  HoldStatus(host, r.failure.c_str(), kFailureHeldMs);
}

// The record is over before it began: why, for the status line.
bool Refuse(Recorder& r, const std::string& failure) {
  r.failure = failure;
  r.state = RecordState::Over;
  return false;
}

// Starts the writer, which creates the folder and the file; false (the
// record over) when it cannot be started.
bool Open(Recorder& r, const Platform& p, const std::string& hostDirectory, long long startUs) {
  auto* w = new RecordWriter;
  w->folderPath = hostDirectory + "Interfaceplugins\\" + kSessionFolder;
  w->path = w->folderPath + "\\";
  r.path = w->path;
  GetLocalTime(&w->started);
  RecordHeader header;
  header.started = LocalTimeText(w->started, "%04u-%02u-%02u %02u:%02u:%02u");
  header.fingerprint = SettingsFingerprint(p.settings);
  header.settingsValues = FingerprintValues(p.settings);
  for (int i = 0; i < 6; ++i)
    header.inputLimits[i] = r.inputLimits[i] = p.settings.inputLimits[i];
  header.version = TAVO_VERSION;
  w->buffer.Append(FormatRecordHeader(header));
  r.haveFrame = false;
  r.lastRefusal[0] = '\0';
  w->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!w->wake)
    RecordOsFailure("CreateEventA");
  if (!w->wake || !StartWriter(r, w)) {
    LetGo(w);
    return Refuse(r, kCannotWrite + r.path);
  }
  r.writer = w;
  QueryPerformanceFrequency(&r.frequency);
  QueryPerformanceCounter(&r.start);
  r.startUs = startUs;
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
// empty when it did or none was handed on. The tick's time is the one the
// motion limits timed it with, to the microsecond: a replay gives it back.
void AddTick(Recorder& r, const Platform& p, const int32_t (&axisInputs)[6], const MixTick& tick,
             const std::string& noFrame) {
  SessionTick line;
  line.seconds = static_cast<double>(tick.clockUs - r.startUs) / 1e6;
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
    // The interval between frames as they went out, after their solves.
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    line.intervalMs = r.haveFrame ? MillisecondsBetween(r, r.lastFrame, now) : -1.0;
    r.lastFrame = now;
    r.haveFrame = true;
  }
  r.line = IntensityChange(r, p) + FormatTick(line);
  RecordWriter& w = *r.writer;
  EnterCriticalSection(&w.lock);
  w.buffer.Append(r.line);
  LeaveCriticalSection(&w.lock);
}

// Closes the record and waits for its writer. A writer still busy after
// kStopWaitMs (a stalled disk or share) is left to finish on its own: it
// keeps the file and the event, closes them as it ends, and holds this
// library until then.
void Stop(Recorder& r) {
  RecordWriter* w = r.writer;
  EnterCriticalSection(&w->lock);
  w->buffer.Close(kRecordEndLine);
  LeaveCriticalSection(&w->lock);
  w->stop.store(true);
  SetEvent(w->wake);
  if (WaitForSingleObject(r.thread, kStopWaitMs) != WAIT_OBJECT_0)
    RecordOsFailure("WaitForSingleObject");
  CloseHandle(r.thread);
  EnterCriticalSection(&w->lock);
  r.path = w->path;
  r.failure = w->failure;
  LeaveCriticalSection(&w->lock);
  r.thread = nullptr;
  r.writer = nullptr;
  LetGo(w);
}

} // namespace

void MixAxesAndRecord(Platform& p, const int32_t (&axisInputs)[6], KinematicsHost& host,
                      const std::string& hostDirectory, const FrameStep& frames) {
  Recorder& r = TheRecorder();
  if (r.state == RecordState::Recording && p.settings.Session_Log == 0)
    EndSessionRecord(); // switched off by "Read INI"
  if (r.state == RecordState::Idle && p.settings.Session_Log != 0 && p.flags.linked &&
      !Open(r, p, hostDirectory, host.TickClockMicroseconds())) {
    MixAxes(p, axisInputs, host);
    ShowFailure(r, host);
    return;
  }
  // Past the size bound the buffer is closed and the session goes on
  // unrecorded; only this thread closes it.
  if (r.state != RecordState::Recording || !p.flags.linked || r.writer->buffer.closed()) {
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
  if (r.writer->failed.load()) {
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
  const Recorder& r = TheRecorder();
  if (!r.writer)
    return r.path;
  EnterCriticalSection(&r.writer->lock);
  const std::string path = r.writer->path;
  LeaveCriticalSection(&r.writer->lock);
  return path;
}

} // namespace tavo
