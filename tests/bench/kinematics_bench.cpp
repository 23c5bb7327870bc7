// Benchmarks of the solve and the position tools. The counter "allocs"
// is the number of heap allocations per iteration, counted by a global
// operator new of this program.
//
// The varied-pose cases solve a seeded set of host poses (random axis values
// within the host's full deflection at the built-in intensities) one after
// another, as a host motion would, so no branch and no maths-library path is
// predicted from the last call. The floor case is a minimal closed-form
// inverse kinematics on the same poses: the six arm angles with the reach
// and servo-limit checks, nothing else. The program prints the ratio of the
// accepted solve to the floor from the medians of the same run; by default
// every case is repeated with the repetitions interleaved at random.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "controller/frame_step.h"
#include "kinematics/geometry.h"
#include "kinematics/position_tools.h"
#include "kinematics/solve.h"
#include "preview/scene_exchange.h"
#include "tests/common/varied_poses.h"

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
  bool WriteFrame(const uint8_t*, size_t) override { return true; }
  std::string WriteFailure() override { return ""; }
  void PublishFeedback(const int32_t (&)[6]) override {}
  void ShowFrameStatus(const char*) override {}
  long Clock() override { return 0; }

private:
  tavo::FrameStep step_;
};

// The same with a process clock that moves on by 20 to 35 ms a reading, so
// the frame interval text varies as it does behind a host.
class TickingHost : public NullHost {
public:
  long Clock() override {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    now_ += 20 + static_cast<long>(state_ % 16);
    return now_;
  }

private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
  long now_ = 0;
};

constexpr uint64_t kPoseSeed = 20261215;
constexpr size_t kPoseCount = 1000;

tavo::Platform BuiltIn() {
  tavo::Platform p;
  tavo::DeriveGeometry(p);
  tavo::ApplyDesignRatios(p);
  return p;
}

// The built-in design solved at the zero pose.
tavo::Platform AtRest() {
  tavo::Platform p = BuiltIn();
  NullHost host;
  p.flags.bypassStepCheck = true;
  tavo::SolvePose(p, host);
  p.flags.bypassStepCheck = false;
  return p;
}

const tavo::testing::VariedPoseSets& Poses() {
  static const tavo::testing::VariedPoseSets sets =
      tavo::testing::MakeVariedPoseSets(BuiltIn(), kPoseSeed, kPoseCount);
  return sets;
}

// The poses of a set in order, the first again after the last.
class PoseCycle {
public:
  explicit PoseCycle(const std::vector<tavo::PlatformPose>& poses) : poses_(poses) {}
  const tavo::PlatformPose& Next() {
    const tavo::PlatformPose& pose = poses_[k_];
    k_ = k_ + 1 == poses_.size() ? 0 : k_ + 1;
    return pose;
  }

private:
  const std::vector<tavo::PlatformPose>& poses_;
  size_t k_ = 0;
};

void CountAllocations(benchmark::State& state, long before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(gAllocations.load() - before),
                                                benchmark::Counter::kAvgIterations);
}

// The closed-form floor: what every rotary-arm solve must do at least.
struct FloorDesign {
  double base[6][3];
  double joint[6][3];
  double armCos[6];   // -2a cos(theta)
  double armSin[6];   // -2a sin(theta)
  double restTerm[6]; // L0^2 - a^2
  double minus2a;
  double cog[3];
  double surgeOffset, heaveOffset;
  double limit; // radians
  bool upper;
};

FloorDesign FloorOf(const tavo::Platform& p) {
  const tavo::PlatformSettings& s = p.settings;
  FloorDesign d{};
  const double a = s.Servo_Arm_length;
  for (int i = 0; i < 6; ++i) {
    const tavo::Point3& b = p.geometry.baseAnchor[i];
    const tavo::Point3& j = p.geometry.platformAnchor[i];
    const double c = std::cos(s.servoOrientation[i]), sn = std::sin(s.servoOrientation[i]);
    d.base[i][0] = b.x;
    d.base[i][1] = b.y;
    d.base[i][2] = b.z;
    d.joint[i][0] = j.x;
    d.joint[i][1] = j.y;
    d.joint[i][2] = j.z;
    d.armCos[i] = -2 * a * c;
    d.armSin[i] = -2 * a * sn;
    const double rx = j.x - (b.x + a * c), ry = j.y - (b.y + a * sn), rz = j.z - b.z;
    d.restTerm[i] = rx * rx + ry * ry + rz * rz - a * a;
  }
  d.minus2a = -2 * a;
  for (int k = 0; k < 3; ++k)
    d.cog[k] = s.centerOfGravity[k];
  d.surgeOffset = s.surgeOffset;
  d.heaveOffset = s.heaveOffset;
  d.limit = static_cast<double>(s.Servo_Rotate_Limit) * tavo::kPi / 180;
  d.upper = s.UseUpperServoLimit;
  return d;
}

// Three sine-cosine pairs, then per leg one square root, one division and
// one arc tangent; false when a leg cannot reach or an arm passes its limit.
bool FloorSolve(const FloorDesign& d, const tavo::PlatformPose& pose, double (&alpha)[6]) {
  const double toRad = tavo::kPi / 180;
  const double sY = std::sin(pose[tavo::kYaw] * toRad), cY = std::cos(pose[tavo::kYaw] * toRad);
  const double sP = std::sin(pose[tavo::kPitch] * toRad), cP = std::cos(pose[tavo::kPitch] * toRad);
  const double sR = std::sin(pose[tavo::kRoll] * toRad), cR = std::cos(pose[tavo::kRoll] * toRad);
  const double m[3][3] = {{cY * cR, sY * cP + cY * sP * sR, sY * sP - cY * cP * sR},
                          {-sY * cR, cY * cP - sY * sP * sR, cY * sP + sY * cP * sR},
                          {sR, -sP * cR, cP * cR}};
  const double move[3] = {pose[tavo::kSway] - d.cog[0], pose[tavo::kSurge] - d.cog[1],
                          pose[tavo::kHeave] - d.cog[2]};
  const double shift[3] = {d.cog[0], d.cog[1] + d.surgeOffset, d.cog[2] + d.heaveOffset};
  bool ok = true;
  for (int i = 0; i < 6; ++i) {
    const double u[3] = {d.joint[i][0] + move[0], d.joint[i][1] + move[1], d.joint[i][2] + move[2]};
    double dv[3];
    for (int r = 0; r < 3; ++r)
      dv[r] = m[r][0] * u[0] + m[r][1] * u[1] + m[r][2] * u[2] + shift[r] - d.base[i][r];
    const double e = d.restTerm[i] - (dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
    const double f = dv[0] * d.armCos[i] + dv[1] * d.armSin[i];
    const double g = d.minus2a * dv[2];
    const double disc = g * g + f * f - e * e;
    ok &= disc >= 0;
    alpha[i] = -2 * std::atan((-g - std::sqrt(disc)) / (f + e));
    ok &= d.upper ? !(alpha[i] > d.limit) : !(alpha[i] < d.limit);
  }
  return ok;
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

// The accepted set in sequence, hardware running: every solve is accepted,
// crossing-tested and sent as a frame. One iteration is one solve.
void BM_SolveVaried(benchmark::State& state) {
  const std::vector<tavo::PlatformPose>& poses = Poses().accepted;
  tavo::Platform p = AtRest();
  TickingHost host;
  // Start where the cycle through the set closes.
  p.pose = poses.back();
  p.flags.bypassStepCheck = true;
  tavo::SolvePose(p, host);
  p.flags.bypassStepCheck = false;
  p.flags.hardwareRunning = true;
  PoseCycle cycle(poses);
  bool accepted = true;
  const long before = gAllocations.load();
  for (auto _ : state) {
    p.pose = cycle.Next();
    accepted &= tavo::SolvePose(p, host);
    benchmark::DoNotOptimize(p.solution);
  }
  if (!accepted)
    state.SkipWithError("a pose of the accepted set was refused");
  CountAllocations(state, before);
}

// The refused set, each pose solved from the rest pose with the crossing latch
// clear, so that every pose is refused by its own tests.
void BM_SolveVariedRefused(benchmark::State& state) {
  tavo::Platform p = AtRest();
  TickingHost host;
  p.flags.hardwareRunning = true;
  PoseCycle cycle(Poses().refused);
  bool accepted = false;
  const long before = gAllocations.load();
  for (auto _ : state) {
    p.pose = cycle.Next();
    p.flags.crossingLatched = false;
    accepted |= tavo::SolvePose(p, host);
    benchmark::DoNotOptimize(p.solution);
  }
  if (accepted)
    state.SkipWithError("a pose of the refused set was accepted");
  CountAllocations(state, before);
}

// The closed-form floor on the accepted set.
void BM_FloorVaried(benchmark::State& state) {
  const FloorDesign d = FloorOf(AtRest());
  PoseCycle cycle(Poses().accepted);
  double alpha[6];
  bool ok = true;
  const long before = gAllocations.load();
  for (auto _ : state) {
    ok &= FloorSolve(d, cycle.Next(), alpha);
    benchmark::DoNotOptimize(alpha);
  }
  if (!ok)
    state.SkipWithError("the floor refused a pose of the accepted set");
  CountAllocations(state, before);
}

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

void BM_Optimise(benchmark::State& state) {
  NullHost host;
  for (auto _ : state) {
    tavo::Platform p = BuiltIn();
    tavo::OnOptimise(p, host);
    benchmark::DoNotOptimize(p.settings.heaveOffset);
  }
}

// The floor must compute the same angles as the solve, or the ratio would
// compare different work.
bool FloorMatchesSolve() {
  const std::vector<tavo::PlatformPose>& poses = Poses().accepted;
  tavo::Platform p = AtRest();
  NullHost host;
  const FloorDesign d = FloorOf(p);
  for (const tavo::PlatformPose& pose : poses) {
    p.pose = pose;
    double alpha[6];
    if (!tavo::SolvePose(p, host) || !FloorSolve(d, pose, alpha))
      return false;
    for (int i = 0; i < 6; ++i)
      if (std::fabs(alpha[i] - p.solution.servoAngle[i]) > 1e-9)
        return false;
  }
  return true;
}

// The console table, and at the end the ratios of the varied-pose cases to
// the floor from the medians of the repetitions (the single run's time when
// there is only one).
class RatioReporter : public benchmark::ConsoleReporter {
public:
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if ((median || single) && !run.error_occurred)
        times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto floor = times_.find("BM_FloorVaried");
    if (floor == times_.end())
      return;
    std::printf("\nVaried poses (%zu accepted, %zu refused), medians, ratio to the floor:\n",
                Poses().accepted.size(), Poses().refused.size());
    std::printf("  %-24s %10s %10s %8s %8s\n", "case", "real ns", "cpu ns", "real x", "cpu x");
    for (const char* name : {"BM_FloorVaried", "BM_SolveVaried", "BM_SolveVariedRefused"}) {
      const auto it = times_.find(name);
      if (it == times_.end())
        continue;
      std::printf("  %-24s %10.1f %10.1f %8.2f %8.2f\n", name, it->second.real, it->second.cpu,
                  it->second.real / floor->second.real, it->second.cpu / floor->second.cpu);
    }
  }

private:
  struct Times {
    double real, cpu;
  };
  std::map<std::string, Times> times_;
};

// Every case, registered by main: with --fixed_iterations=N each runs once
// for exactly N iterations, so that instruction counts (callgrind) divide by
// a known number of solves.
struct Case {
  const char* name;
  void (*function)(benchmark::State&);
  benchmark::TimeUnit unit;
};
const Case kCases[] = {
    {"BM_SolveAccepted", BM_SolveAccepted, benchmark::kNanosecond},
    {"BM_SolveRefused", BM_SolveRefused, benchmark::kNanosecond},
    {"BM_SolveVaried", BM_SolveVaried, benchmark::kNanosecond},
    {"BM_SolveVariedRefused", BM_SolveVariedRefused, benchmark::kNanosecond},
    {"BM_FloorVaried", BM_FloorVaried, benchmark::kNanosecond},
    {"BM_RangeScore", BM_RangeScore, benchmark::kNanosecond},
    {"BM_Optimise", BM_Optimise, benchmark::kMillisecond},
};

} // namespace

int main(int argc, char** argv) {
  // Defaults that the command line can override (later flags win): many
  // short repetitions in random order, so that every case sees the same
  // mix of load on a shared machine.
  std::vector<char*> args{argv[0]};
  static char repetitions[] = "--benchmark_repetitions=40";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  static char minTime[] = "--benchmark_min_time=0.03";
  static char aggregates[] = "--benchmark_display_aggregates_only=true";
  args.insert(args.end(), {repetitions, interleaving, minTime, aggregates});
  long fixedIterations = 0;
  const std::string fixedFlag = "--fixed_iterations=";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).compare(0, fixedFlag.size(), fixedFlag) == 0)
      fixedIterations = std::atol(argv[i] + fixedFlag.size());
    else
      args.push_back(argv[i]);
  }
  for (const Case& c : kCases) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(c.name, c.function);
    b->Unit(c.unit);
    if (fixedIterations > 0)
      b->Iterations(fixedIterations)->Repetitions(1);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data()))
    return 1;
  const tavo::testing::VariedPoseSets& poses = Poses();
  if (poses.accepted.size() != kPoseCount || poses.refused.size() != kPoseCount) {
    std::fprintf(stderr, "could not draw %zu accepted and %zu refused poses\n", kPoseCount,
                 kPoseCount);
    return 1;
  }
  if (!FloorMatchesSolve()) {
    std::fprintf(stderr, "the floor's angles differ from the solve's\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
