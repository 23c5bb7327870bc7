// The workspace scan of tavo-solve --plot: poses judged a second on one
// thread and on two, for two designs whose maps refuse for different
// reasons. Run by hand: build/native/workspace_bench
#include <benchmark/benchmark.h>

#include "kinematics/geometry.h"
#include "tools/solve/workspace.h"

namespace {

tavo::Platform RestOf(const tavo::PlatformSettings& s) {
  tavo::Platform p;
  p.settings = s;
  tavo::DeriveGeometry(p);
  tavo::StatusHost host;
  tavo::StartUpLikeThePanel(p, host);
  return p;
}

// The built-in design (range 0), and one with the "0 Deg." arms, a tight
// knee-cap limit and a wide crossing distance (range 1).
tavo::PlatformSettings Design(int which) {
  tavo::PlatformSettings s;
  if (which == 1) {
    tavo::Platform p;
    tavo::ApplyOrientation0Deg(p);
    for (int i = 0; i < 6; ++i)
      s.servoOrientation[i] = p.settings.servoOrientation[i];
    s.Knee_Cap_limit = 45;
    s.Crossing_Sensitivity = 25;
  }
  return s;
}

void BM_PitchRollScan(benchmark::State& state) {
  const tavo::Platform rest = RestOf(Design(static_cast<int>(state.range(0))));
  const int threads = static_cast<int>(state.range(1));
  long poses = 0;
  for (auto _ : state) {
    tavo::ScanCost cost;
    const tavo::PitchRollMap map = tavo::ScanPitchRoll(rest, 40, 161, threads, cost);
    benchmark::DoNotOptimize(map.cells.data());
    poses += cost.poses;
  }
  state.SetItemsProcessed(poses);
}
BENCHMARK(BM_PitchRollScan)
    ->ArgNames({"design", "threads"})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
