// What the motion limits cost and change: a motion file played through the
// mixing step at its 25 ms cycle (the host's lines at their own rate, each
// tick taking the newest), once without limits and once with them, in the
// same run, and once more with them while the controller stops answering
// for a second in the middle (the stall and resume). Prints per motion the
// peak servo speed and acceleration at the board (from the commands of the
// frames that went out), the share of ticks limited, the lag behind the
// host's pose (p50, p99), the arm-angle evaluations and full solves per
// tick and the time per tick.
//   build/native/motion_limits_bench [speed accel] [motion files...]
// Defaults: 300 deg/s, 3000 deg/s^2, tools/motions/example.txt and
// tools/motions/jumps.txt.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "controller/servo_frame.h"
#include "kinematics/solve.h"
#include "plugin/axis_mixing.h"
#include "plugin/motion_limits.h"
#include "plugin/host_records.h"
#include "tools/solve/motion_figures.h"
#include "tools/host/motion_file.h"

namespace tavo {
namespace {

constexpr long kTickMs = 25;

// Frames go out except while the controller does not answer (from
// stallFromMs for stallMs); the ones that do are noted for the limits and
// kept for the figures.
class BenchHost : public SilentHost {
public:
  explicit BenchHost(Platform& p) : p_(p) {}
  long Clock() override { return now; }
  void SendServoFrame(const double (&angles)[6], const PlatformSettings& s) override {
    const bool out = !(now >= stallFromMs && now < stallFromMs + stallMs);
    p_.flags.frameOwed = !out;
    sent = out;
    if (!out)
      return;
    NoteFrameAtBoard(p_, angles, s, 1000LL * now);
    commands = BuildFrame(angles, s);
  }
  long now = 0;
  long stallFromMs = -1, stallMs = 0;
  bool sent = false;
  FrameValues commands{};

private:
  Platform& p_;
};

struct Run {
  MotionFigures figures;
  double angleSolvesPerTick = 0.0;
  double solvesPerTick = 0.0;
  double microsecondsPerTick = 0.0;
  size_t refused = 0;
};

// The platform as the panel's start-up leaves it, at rest and linked.
Platform StartState() {
  Platform p;
  DeriveGeometry(p);
  SilentHost host;
  ApplyDesignRatios(p);
  SolvePose(p, host);
  UnstuckPlatform(p, host);
  p.flags.linked = true;
  return p;
}

Run Play(const std::vector<MotionLine>& lines, double speed, double accel, int repeats,
         bool stall = false) {
  Run run;
  const Platform start = StartState();
  std::vector<SessionTick> ticks;
  size_t angleSolves = 0, solves = 0;
  double seconds = 0.0;
  const long lastMs = static_cast<long>(lines.size() * 1000 / 60);
  for (int r = 0; r < repeats; ++r) {
    Platform p = start;
    p.settings.Servo_Speed_Limit = speed;
    p.settings.Servo_Accel_Limit = accel;
    p.flags.hardwareRunning = true;
    BenchHost host(p);
    if (stall) {
      host.stallFromMs = lastMs / 2;
      host.stallMs = 1000;
    }
    ticks.clear();
    angleSolves = solves = 0;
    run.refused = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (long t = 0; t <= lastMs + 2000; t += kTickMs) {
      const size_t n = std::min(lines.size() - 1, static_cast<size_t>(t * 60 / 1000));
      int32_t axes[6];
      for (int i = 0; i < 6; ++i)
        axes[i] = EncodeAxisValue(HostAxisValue(lines[n][i]));
      host.now = t;
      host.sent = false;
      MixTick tick;
      MixAxes(p, axes, host, &tick);
      angleSolves += tick.angleSolves;
      solves += tick.solved ? 1 : 0;
      SessionTick s;
      s.seconds = t / 1000.0;
      std::copy(std::begin(axes), std::end(axes), std::begin(s.axes));
      for (int i = 0; i < 6; ++i)
        s.pose[i] = p.pose[i];
      s.verdict = !tick.solved    ? kVerdictUnchanged
                  : tick.limited  ? LimitedVerdict(tick.fraction)
                  : tick.accepted ? kVerdictAccepted
                                  : std::string(tick.status);
      if (tick.solved && !tick.accepted)
        ++run.refused;
      s.frameSent = host.sent;
      if (host.sent)
        std::copy(std::begin(host.commands.commands), std::end(host.commands.commands),
                  std::begin(s.commands));
      ticks.push_back(s);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  Platform withLimits = start;
  withLimits.settings.Servo_Speed_Limit = speed;
  withLimits.settings.Servo_Accel_Limit = accel;
  run.figures = MotionFiguresOf(withLimits, start.settings.inputLimits, ticks);
  run.angleSolvesPerTick = static_cast<double>(angleSolves) / ticks.size();
  run.solvesPerTick = static_cast<double>(solves) / ticks.size();
  run.microsecondsPerTick = 1e6 * seconds / (repeats * ticks.size());
  return run;
}

double Largest(const double (&v)[6]) {
  return *std::max_element(std::begin(v), std::end(v));
}

void Print(const char* what, const Run& r) {
  std::printf("  %-22s peak speed %6.0f deg/s  peak accel %7.0f deg/s2  limited %5.1f %%  lag p50 "
              "%4.0f ms p99 %4.0f ms  refused %zu  per tick: %.2f solves + %.2f arm-angle "
              "evaluations, %.2f us\n",
              what, Largest(r.figures.peakSpeed), Largest(r.figures.peakAccel),
              100 * r.figures.limitedShare, r.figures.lagP50Ms, r.figures.lagP99Ms, r.refused,
              r.solvesPerTick, r.angleSolvesPerTick, r.microsecondsPerTick);
}

} // namespace
} // namespace tavo

int main(int argc, char** argv) {
  double speed = 300, accel = 3000;
  int first = 1;
  if (argc >= 3 && std::atof(argv[1]) > 0) {
    speed = std::atof(argv[1]);
    accel = std::atof(argv[2]);
    first = 3;
  }
  std::vector<std::string> files;
  for (int i = first; i < argc; ++i)
    files.push_back(argv[i]);
  if (files.empty())
    files = {TAVO_SOURCE_DIR "/tools/motions/example.txt",
             TAVO_SOURCE_DIR "/tools/motions/jumps.txt"};
  for (const std::string& file : files) {
    std::vector<tavo::MotionLine> lines;
    std::string error;
    if (!tavo::ReadMotionFile(file, lines, error)) {
      std::fprintf(stderr, "motion_limits_bench: %s\n", error.c_str());
      return 2;
    }
    std::printf("%s (%zu lines at 60 Hz), limits %.0f deg/s and %.0f deg/s2:\n", file.c_str(),
                lines.size(), speed, accel);
    const tavo::Run off = tavo::Play(lines, 0, 0, 20);
    const tavo::Run on = tavo::Play(lines, speed, accel, 20);
    tavo::Print("without limits", off);
    tavo::Print("with limits", on);
    tavo::Print("with limits, 1 s stall", tavo::Play(lines, speed, accel, 1, true));
    std::printf("  time per tick with limits / without: %.2f\n",
                on.microsecondsPerTick / off.microsecondsPerTick);
  }
  return 0;
}
