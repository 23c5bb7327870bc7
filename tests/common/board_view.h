// The board's view of a session for the motion limits' tests: a recording
// host whose frames that went out whole are noted for the limits (as the
// panel notes them) and kept as the angles the board's commands give, with
// the tick clock at which they went out; and the check of every such frame
// against the limits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/servo_frame.h"
#include "plugin/motion_limits.h"
#include "tests/common/recording_host.h"

namespace tavo::testing {

class BoardHost : public RecordingHost {
public:
  struct Frame {
    long long us;
    double degrees[6]; // slot order
    int32_t commands[6];
  };

  explicit BoardHost(Platform& p) : p_(p) {}

  // The process clock: in steps of coarseMs when set (a system timer of
  // 64 Hz), else the ticks' clock in whole milliseconds.
  long Clock() override {
    const double ms = static_cast<double>(us) / 1000.0;
    return static_cast<long>(coarseMs > 0 ? std::floor(ms / coarseMs) * coarseMs : ms);
  }
  long long TickClockMicroseconds() override { return us; }

  void SendServoFrame(const double (&servoAngle)[6], const PlatformSettings& s) override {
    RecordingHost::SendServoFrame(servoAngle, s);
    const bool written = frameStep.LastFrame().written;
    p_.flags.frameOwed = !written;
    if (!written)
      return;
    NoteFrameAtBoard(p_, servoAngle, s, us);
    Frame f;
    f.us = us;
    const FrameValues v = BuildFrame(servoAngle, s);
    for (int k = 0; k < 6; ++k) {
      const int slot = kFrameSlot[k];
      f.commands[slot] = v.commands[k];
      f.degrees[slot] = AngleOfCommand(v.commands[k], s, slot);
    }
    board.push_back(f);
  }

  long long us = 0;
  double coarseMs = 0.0;
  std::vector<Frame> board;

private:
  Platform& p_;
};

// The fastest turn and change of turn at the board, each as a share of its
// limit (1 is the limit), over frames first.. of board (the speed before
// frame 1 is the rest's, and from frame 2 on each frame's speed before is
// known; a record's first frame follows one of unknown speed: first 2). A servo that had no
// frame for longer than the longest tick stands; a frame's time is the
// time since the one before, held within 1 ms and the longest tick. One
// command count either way is the board's own rounding, not the plan's.
struct BoardPeaks {
  double speed = 0.0; // deg/s, the fastest
  double accel = 0.0; // deg/s^2
  double speedShare = 0.0;
  double accelShare = 0.0;
  size_t worstFrame = 0; // of the largest share of either
  int worstSlot = 0;
};

inline BoardPeaks PeaksAtBoard(const std::vector<BoardHost::Frame>& board, double speedLimit,
                               double accelLimit, size_t first = 1) {
  BoardPeaks peaks;
  const double count = 80.0 / 16354.0; // degrees of one command count
  double last[6] = {0, 0, 0, 0, 0, 0};
  double worst = 0.0;
  for (size_t k = 1; k < board.size(); ++k) {
    const double gap = static_cast<double>(board[k].us - board[k - 1].us) / 1e6;
    const bool moving = gap <= kLongestTickSeconds + 1e-9;
    const double dt = std::min(kLongestTickSeconds, std::max(0.001, gap));
    for (int i = 0; i < 6; ++i) {
      const double v = (board[k].degrees[i] - board[k - 1].degrees[i]) / dt;
      const double before = moving && k > 1 ? last[i] : 0.0;
      const double a = std::fabs(v - before) / dt;
      last[i] = v;
      if (k < first)
        continue;
      peaks.speed = std::max(peaks.speed, std::fabs(v));
      peaks.accel = std::max(peaks.accel, a);
      double share = 0.0;
      if (speedLimit > 0) {
        const double s = (std::fabs(v) - count / dt) / speedLimit;
        peaks.speedShare = std::max(peaks.speedShare, s);
        share = std::max(share, s);
      }
      if (accelLimit > 0) {
        const double s = (a - 2 * count / (dt * dt)) / accelLimit;
        peaks.accelShare = std::max(peaks.accelShare, s);
        share = std::max(share, s);
      }
      if (share > worst) {
        worst = share;
        peaks.worstFrame = k;
        peaks.worstSlot = i;
      }
    }
  }
  return peaks;
}

} // namespace tavo::testing
