// Benchmarks of the solve and the position tools. The counter "allocs"
// is the number of heap allocations per iteration, counted by a global
// operator new of this program.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"

namespace {

std::atomic<long> gAllocations{0};

} // namespace

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

// Does nothing: the cost measured is the kinematics' own.
using NullHost = tavo::SilentHost;

tavo::Platform BuiltIn() {
  tavo::Platform p;
  tavo::DeriveGeometry(p);
  tavo::ApplyDesignRatios(p);
  return p;
}

void CountAllocations(benchmark::State& state, long before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(gAllocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}

// An accepted pose, with its crossing test and a frame while the hardware
// runs.
void BM_SolveAccepted(benchmark::State& state) {
  tavo::Platform p = BuiltIn();
  NullHost host;
  p.flags.hardwareRunning = true;
  p.pose[tavo::kPitch] = 5;
  p.pose[tavo::kHeave] = 3;
  tavo::SolvePose(p, host);
  const long before = gAllocations.load();
  bool accepted = true;
  for (auto _ : state) {
    accepted &= tavo::SolvePose(p, host);
    benchmark::DoNotOptimize(p.solution);
  }
  if (!accepted)
    state.SkipWithError("pose refused");
  CountAllocations(state, before);
}
BENCHMARK(BM_SolveAccepted);

void BM_SolveRefused(benchmark::State& state) {
  tavo::Platform p = BuiltIn();
  NullHost host;
  p.pose[tavo::kHeave] = 20; // out of reach
  const long before = gAllocations.load();
  bool accepted = false;
  for (auto _ : state) {
    accepted |= tavo::SolvePose(p, host);
    benchmark::DoNotOptimize(p.solution);
  }
  if (accepted)
    state.SkipWithError("pose accepted");
  CountAllocations(state, before);
}
BENCHMARK(BM_SolveRefused);

void BM_RangeScore(benchmark::State& state) {
  tavo::Platform p = BuiltIn();
  NullHost host;
  const long before = gAllocations.load();
  for (auto _ : state)
    benchmark::DoNotOptimize(tavo::RangeScore(p, host));
  CountAllocations(state, before);
}
BENCHMARK(BM_RangeScore);

void BM_Optimise(benchmark::State& state) {
  NullHost host;
  for (auto _ : state) {
    tavo::Platform p = BuiltIn();
    tavo::OnOptimise(p, host);
    benchmark::DoNotOptimize(p.settings.heaveOffset);
  }
}
BENCHMARK(BM_Optimise)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
