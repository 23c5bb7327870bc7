// The mixing cycle's tick for the panel's window, held at its period
// whatever the system's timer resolution. The window gets WM_TIMER with the
// cycle's id as SetTimer would send it. In order of preference:
//   - a timing thread waits on a high-resolution waitable timer
//     (CreateWaitableTimerExW with CREATE_WAITABLE_TIMER_HIGH_RESOLUTION),
//     set on deadlines (tick_schedule.h), and posts each tick; a tick is
//     posted only once the window has taken the one before, so a busy
//     window gets no burst;
//   - SetTimer, with the system timer raised to 1 ms (timeBeginPeriod)
//     while the ticks run;
//   - SetTimer as it is.
#pragma once

#include <windows.h>

#include <atomic>

namespace tavo {

// The high-resolution clock the ticks are scheduled on (the performance
// counter), in microseconds: the motion limits and the session record time
// a tick with it.
long long TickClockMicroseconds();

class MixTickSource {
public:
  enum class Kind { Stopped, HighResolution, RaisedResolution, PlainTimer };

  MixTickSource() = default;
  ~MixTickSource() { Stop(); }
  MixTickSource(const MixTickSource&) = delete;
  MixTickSource& operator=(const MixTickSource&) = delete;

  // Starts the ticks (a running source is stopped first).
  void Start(HWND window, UINT_PTR id, UINT periodMs);
  // Ends them at once: the thread is ended, the timer killed, the system
  // timer's resolution given back.
  void Stop();
  // The window handled its tick: the next one may be posted.
  void Taken() { posted_.store(false); }
  Kind kind() const { return kind_; }

private:
  static DWORD WINAPI ThreadProc(LPVOID self);
  void Run();
  bool StartThread();

  Kind kind_ = Kind::Stopped;
  HWND window_ = nullptr;
  UINT_PTR id_ = 0;
  UINT periodMs_ = 25;
  HANDLE timer_ = nullptr;
  HANDLE stop_ = nullptr;
  HANDLE thread_ = nullptr;
  std::atomic<bool> posted_{false};
  UINT raisedPeriod_ = 0; // the period timeBeginPeriod was given; 0: none
};

} // namespace tavo
