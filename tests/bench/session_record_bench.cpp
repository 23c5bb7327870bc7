// What the session record adds to one mixing tick: the tick as the plug-in
// runs it without a record, beside the same tick with its line formatted
// into the record's buffer (the file is written by a thread of its own).
// Both move the host's axes every tick, so every tick solves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "controller/servo_frame.h"
#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"
#include "plugin/axis_mixing.h"
#include "plugin/session_record.h"

namespace {

// The plug-in's state after the panel's start-up, linked, frames on.
tavo::Platform Linked() {
  tavo::Platform p;
  tavo::DeriveGeometry(p);
  tavo::SilentHost host;
  tavo::ApplyDesignRatios(p);
  tavo::SolvePose(p, host);
  p.flags.linked = true;
  p.flags.hardwareRunning = true;
  return p;
}

// A slow pitch and roll swing, a new pose every tick.
void Axes(long tick, int32_t (&axes)[6]) {
  const double t = static_cast<double>(tick % 2000) / 40.0;
  for (int i = 0; i < 6; ++i)
    axes[i] = 0;
  axes[tavo::kPitch] = static_cast<int32_t>(6e8 * std::sin(t));
  axes[tavo::kRoll] = static_cast<int32_t>(6e8 * std::cos(t));
}

void BM_MixTick(benchmark::State& state) {
  tavo::Platform p = Linked();
  tavo::SilentHost host;
  int32_t axes[6];
  long tick = 0;
  for (auto _ : state) {
    Axes(tick++, axes);
    tavo::MixAxes(p, axes, host);
    benchmark::DoNotOptimize(p.solution.servoAngle[0]);
  }
}

void BM_MixTickRecorded(benchmark::State& state) {
  tavo::Platform p = Linked();
  tavo::SilentHost host;
  tavo::SessionBuffer buffer;
  std::string taken;
  int32_t axes[6];
  long tick = 0;
  for (auto _ : state) {
    Axes(tick, axes);
    tavo::MixTick mixed;
    tavo::MixAxes(p, axes, host, &mixed);
    tavo::SessionTick line;
    line.seconds = 0.025 * static_cast<double>(tick);
    for (int i = 0; i < 6; ++i) {
      line.axes[i] = axes[i];
      line.pose[i] = p.pose[i];
    }
    line.verdict = mixed.accepted ? tavo::kVerdictAccepted : mixed.status;
    line.frameSent = mixed.frameSent;
    if (mixed.frameSent) {
      const tavo::FrameValues frame = tavo::BuildFrame(mixed.servoAngle, p.settings);
      for (int i = 0; i < 6; ++i)
        line.commands[i] = frame.commands[i];
      line.intervalMs = 25.0;
    }
    buffer.Append(tavo::FormatTick(line));
    if (++tick % 10 == 0) // the writer takes the lines four times a second
      buffer.Take(taken);
  }
}

BENCHMARK(BM_MixTick)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MixTickRecorded)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
