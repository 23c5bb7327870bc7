// Benchmarks of the solve and the position tools. The counter "allocs"
// is the number of heap allocations per iteration, counted by a global
// operator new of this program.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "controller/frame_step.h"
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

// Shows and writes nothing; an accepted pose's frame is built by a real
// frame step, so the cost measured is the kinematics' own and the frame's.
class NullHost : public tavo::SilentHost, public tavo::FrameSink {
public:
  void SendServoFrame(const double (&servoAngle)[6], const tavo::PlatformSettings& s) override {
    step_.Send(servoAngle, s, *this);
  }
  void WriteFrame(const uint8_t*, size_t) override {}
  void PublishFeedback(const int32_t (&)[6]) override {}
  void ShowFrameStatus(const char*) override {}
  long Clock() override { return 0; }

private:
  tavo::FrameStep step_;
};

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
