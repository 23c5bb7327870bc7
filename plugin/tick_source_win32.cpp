#include "plugin/tick_source_win32.h"

#include "plugin/tick_schedule.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace tavo {
namespace {

using PeriodCall = UINT(WINAPI*)(UINT);

// timeBeginPeriod or timeEndPeriod of the system's multimedia timer
// library, looked up when first asked for: without it the plain timer runs.
PeriodCall PeriodFunction(const char* name) {
  static HMODULE winmm = LoadLibraryA("winmm.dll");
  return winmm ? reinterpret_cast<PeriodCall>(reinterpret_cast<void*>(GetProcAddress(winmm, name)))
               : nullptr;
}

const LARGE_INTEGER& CounterFrequency() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  return frequency;
}

double NowMs() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart) /
         static_cast<double>(CounterFrequency().QuadPart);
}

} // namespace

long long TickClockMicroseconds() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const long long f = CounterFrequency().QuadPart;
  // Whole seconds and the rest apart: the counter times a million would
  // overflow after a few days at a 10 MHz frequency.
  return now.QuadPart / f * 1000000LL + now.QuadPart % f * 1000000LL / f;
}

void MixTickSource::Start(HWND window, UINT_PTR id, UINT periodMs) {
  Stop();
  window_ = window;
  id_ = id;
  periodMs_ = periodMs;
  posted_.store(false);
  if (StartThread()) {
    kind_ = Kind::HighResolution;
    return;
  }
  const PeriodCall begin = PeriodFunction("timeBeginPeriod");
  if (begin && begin(1) == 0 /* TIMERR_NOERROR */) {
    raisedPeriod_ = 1;
    kind_ = Kind::RaisedResolution;
  } else {
    kind_ = Kind::PlainTimer;
  }
  SetTimer(window_, id_, periodMs_, nullptr);
}

bool MixTickSource::StartThread() {
  timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                  TIMER_ALL_ACCESS);
  if (!timer_)
    return false;
  stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = stop_ ? CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr) : nullptr;
  if (thread_)
    return true;
  if (stop_)
    CloseHandle(stop_);
  CloseHandle(timer_);
  stop_ = timer_ = nullptr;
  return false;
}

void MixTickSource::Stop() {
  switch (kind_) {
  case Kind::Stopped:
    return;
  case Kind::HighResolution:
    SetEvent(stop_);
    WaitForSingleObject(thread_, INFINITE); // it waits on the stop event too: at once
    CloseHandle(thread_);
    CloseHandle(stop_);
    CloseHandle(timer_);
    thread_ = stop_ = timer_ = nullptr;
    break;
  case Kind::RaisedResolution:
  case Kind::PlainTimer:
    KillTimer(window_, id_);
    if (raisedPeriod_) {
      if (const PeriodCall end = PeriodFunction("timeEndPeriod"))
        end(raisedPeriod_);
      raisedPeriod_ = 0;
    }
    break;
  }
  kind_ = Kind::Stopped;
}

DWORD WINAPI MixTickSource::ThreadProc(LPVOID self) {
  static_cast<MixTickSource*>(self)->Run();
  return 0;
}

void MixTickSource::Run() {
  TickSchedule schedule(periodMs_);
  schedule.Start(NowMs());
  const HANDLE handles[2] = {stop_, timer_};
  while (true) {
    const double now = NowMs();
    if (schedule.Due(now) && !posted_.exchange(true) && !PostMessageA(window_, WM_TIMER, id_, 0))
      posted_.store(false);
    // A relative due time, in 100 ns units, to the next deadline.
    LARGE_INTEGER due;
    const double wait = schedule.Deadline() - NowMs();
    due.QuadPart = -static_cast<LONGLONG>((wait > 0 ? wait : 0) * 10000.0);
    if (due.QuadPart == 0)
      due.QuadPart = -1;
    // Should the timer refuse, the stop event alone is waited on, for a period.
    const bool set = SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) != 0;
    if (WaitForMultipleObjects(set ? 2 : 1, handles, FALSE, set ? INFINITE : periodMs_) ==
        WAIT_OBJECT_0)
      return;
  }
}

} // namespace tavo
