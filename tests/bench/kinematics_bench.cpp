// Benchmarks of the solve and the position tools. The counter "allocs"
// is the number of heap allocations per iteration, counted by a global
// operator new of this program.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "controller/frame_step.h"
#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"
#include "preview/scene_exchange.h"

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

// Publishes the 3D preview's scene after each solve, as the panel does.
class PublishingHost : public tavo::SilentHost {
public:
  explicit PublishingHost(const tavo::Platform& p) : p_(p) {}
  void ShowScene() override { tavo::PublishScene(p_); }

private:
  const tavo::Platform& p_;
};

// A varied motion, mostly accepted, solved pose by pose as the mixing cycle
// does; the baseline host shows nothing, the other publishes the scene.
template <typename Host> void BM_SolveMotion(benchmark::State& state) {
  tavo::Platform p = BuiltIn();
  Host host(p);
  p.flags.hardwareRunning = true;
  constexpr int kPoses = 256;
  const long before = gAllocations.load();
  int k = 0;
  for (auto _ : state) {
    const double t = 0.05 * (k++ % kPoses);
    p.pose[tavo::kYaw] = 10 * std::sin(t);
    p.pose[tavo::kPitch] = 8 * std::sin(1.3 * t);
    p.pose[tavo::kRoll] = 8 * std::cos(0.7 * t);
    p.pose[tavo::kHeave] = 5 * std::sin(2.1 * t);
    benchmark::DoNotOptimize(tavo::SolvePose(p, host));
  }
  CountAllocations(state, before);
}
struct BaselineHost : NullHost {
  explicit BaselineHost(const tavo::Platform&) {}
};
BENCHMARK_TEMPLATE(BM_SolveMotion, BaselineHost);
BENCHMARK_TEMPLATE(BM_SolveMotion, PublishingHost);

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
