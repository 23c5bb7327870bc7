#include "plugin/axis_mixing.h"

#include <cmath>
#include <cstring>

#include "kinematics/solve.h"
#include "plugin/motion_limits.h"

namespace tavo {

PlatformPose PoseForAxes(const int16_t (&inputLimits)[6], const int32_t (&axisInputs)[6],
                         double fullScale) {
  PlatformPose pose;
  for (int i = 0; i < 6; ++i)
    pose[i] =
        -((static_cast<double>(axisInputs[i]) * static_cast<double>(inputLimits[i])) / fullScale);
  return pose;
}

bool PoseMoved(const PlatformPose& a, const PlatformPose& b) {
  for (int i = 0; i < 6; ++i)
    if (std::fabs(a[i] - b[i]) > 0.01)
      return true;
  return false;
}

namespace {

// The surroundings of one solve with the tick's notes taken on the way:
// every call goes on to the real surroundings unchanged.
class NotingHost : public KinematicsHost {
public:
  NotingHost(KinematicsHost& inner, MixTick& tick) : inner_(inner), tick_(tick) {}
  void SetStatus(const char* text) override {
    std::strncpy(tick_.status, text, sizeof tick_.status - 1);
    inner_.SetStatus(text);
  }
  void UpdateServoDisplay() override { inner_.UpdateServoDisplay(); }
  void UpdatePositionDisplay() override { inner_.UpdatePositionDisplay(); }
  void ShowScene() override { inner_.ShowScene(); }
  void CheckServoLimitRadio(bool upper) override { inner_.CheckServoLimitRadio(upper); }
  void SetRunCaption(const char* caption) override { inner_.SetRunCaption(caption); }
  void ShowMessage(const char* text, const char* caption) override {
    inner_.ShowMessage(text, caption);
  }
  long Clock() override { return inner_.Clock(); }
  long long TickClockMicroseconds() override { return inner_.TickClockMicroseconds(); }
  void Sleep(unsigned milliseconds) override { inner_.Sleep(milliseconds); }
  bool StopRequested() override { return inner_.StopRequested(); }
  void SendServoFrame(const double (&servoAngle)[6], const PlatformSettings& settings) override {
    tick_.frameSent = true;
    std::memcpy(tick_.servoAngle, servoAngle, sizeof tick_.servoAngle);
    inner_.SendServoFrame(servoAngle, settings);
  }
  void ResetPreviewView() override { inner_.ResetPreviewView(); }

private:
  KinematicsHost& inner_;
  MixTick& tick_;
};

// A tick that solves nothing sends the accepted pose's frame again while
// the board lacks it: a frame lost on the way is made up with the pose
// the platform holds, never left stale until the host moves.
void SendOwedFrame(const Platform& p, KinematicsHost& host, MixTick* tick) {
  if (!p.flags.frameOwed || !p.flags.hardwareRunning)
    return;
  if (!tick) {
    host.SendServoFrame(p.solution.servoAngle, p.settings);
    return;
  }
  NotingHost noting(host, *tick);
  noting.SendServoFrame(p.solution.servoAngle, p.settings);
}

// One tick with the motion limits on; true when it solved a pose.
bool MixLimited(Platform& p, const PlatformPose& target, KinematicsHost& host, long long nowUs,
                MixTick* tick) {
  if (!tick)
    return MoveTowardTarget(p, target, host, nowUs).solved;
  NotingHost noting(host, *tick);
  const LimitedMove move = MoveTowardTarget(p, target, noting, nowUs);
  tick->solved = move.solved;
  tick->accepted = move.accepted;
  tick->limited = move.accepted && move.limited;
  tick->fraction = move.fraction;
  tick->angleSolves = move.angleSolves;
  return move.solved;
}

// One tick without them; true when it solved a pose.
bool MixWhole(Platform& p, const PlatformPose& target, KinematicsHost& host, MixTick* tick) {
  // The limits start from the board's last frame, at rest, when they come on.
  p.motion.valid = false;
  p.motion.haveClock = p.motion.haveTick = false;
  p.motion.restFirst = p.motion.viaRest = false;
  p.pose = target;
  if (!PoseMoved(p.pose, p.solvedPose))
    return false;
  if (!tick) {
    SolvePose(p, host);
    return true;
  }
  // The status text of a refusal is what the line shows: the text a tick
  // starts with stays when the solve sets none.
  NotingHost noting(host, *tick);
  tick->solved = true;
  tick->accepted = SolvePose(p, noting);
  return true;
}

} // namespace

// Each value is compared on its own, and against the pose last solved rather
// than the previous tick's: axes that move while their sum stays, and a slow
// motion of less than 0.01 a tick, still reach the platform.
void MixAxes(Platform& p, const int32_t (&axisInputs)[6], KinematicsHost& host, MixTick* tick) {
  if (!p.flags.linked)
    return;
  const long long nowUs = host.TickClockMicroseconds();
  if (tick)
    tick->clockUs = nowUs;
  const PlatformPose target = PoseForAxes(p.settings.inputLimits, axisInputs, p.axisFullScale);
  const bool solved = MotionLimitsOn(p.settings) ? MixLimited(p, target, host, nowUs, tick)
                                                 : MixWhole(p, target, host, tick);
  if (!solved)
    SendOwedFrame(p, host, tick);
}

} // namespace tavo
