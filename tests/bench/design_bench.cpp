// The design search of tavo-solve --design against a grid of as many
// candidates, on the built-in design with Servo_Arm_length,
// Platform_Height, Base_Ratio and Platform_Ratio free within 20 % of their
// values: the best score of each, the ratio of the two, and the seconds
// the search took to come within 1 % of its best. Three seeds, and two
// goals: the built-in intensities, and the same with twice the heave. A
// second set of keys (keys:1), the two ratios and the two anchor gaps
// within 20 %, has its best inside the bounds rather than on them.
// Run by hand: build/native/design_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "tools/solve/design_search.h"

namespace {

// 7 values a key, 4 keys: the grid's 2401 candidates are the search's budget.
constexpr int kGridSide = 7;
constexpr long kCandidates = kGridSide * kGridSide * kGridSide * kGridSide;

std::vector<tavo::DesignRange> WithinTwentyPercent(const tavo::PlatformSettings& s, int keys) {
  const tavo::DesignKey dimensions[4] = {tavo::DesignKey::ArmLength, tavo::DesignKey::Height,
                                         tavo::DesignKey::BaseRatio,
                                         tavo::DesignKey::PlatformRatio};
  const tavo::DesignKey shape[4] = {tavo::DesignKey::BaseRatio, tavo::DesignKey::PlatformRatio,
                                    tavo::DesignKey::BaseGap, tavo::DesignKey::PlatformGap};
  std::vector<tavo::DesignRange> vary;
  for (tavo::DesignKey key : keys == 0 ? dimensions : shape) {
    const double value = tavo::DesignValue(s, key);
    vary.push_back({key, value * 0.8, value * 1.2});
  }
  return vary;
}

tavo::ReachGoal Goal(const tavo::PlatformSettings& s, int which) {
  tavo::ReachGoal goal = tavo::GoalOfIntensities(s);
  if (which == 1)
    goal.amount[tavo::kHeave] *= 2;
  return goal;
}

double GridBest(const tavo::PlatformSettings& s, const std::vector<tavo::DesignRange>& vary,
                const tavo::ReachGoal& goal) {
  double best = 0.0;
  std::vector<double> values(4);
  for (long n = 0; n < kCandidates; ++n) {
    long rest = n;
    for (size_t k = 0; k < 4; ++k) {
      const int i = static_cast<int>(rest % kGridSide);
      rest /= kGridSide;
      values[k] = vary[k].min + (vary[k].max - vary[k].min) * i / (kGridSide - 1);
    }
    best = std::max(best, tavo::ScoreSettings(tavo::WithValues(s, vary, values), goal).score);
  }
  return best;
}

void BM_DesignSearchAgainstGrid(benchmark::State& state) {
  const tavo::PlatformSettings start;
  const tavo::ReachGoal goal = Goal(start, static_cast<int>(state.range(1)));
  tavo::SearchOptions o;
  o.vary = WithinTwentyPercent(start, static_cast<int>(state.range(0)));
  o.goal = goal;
  o.budget = kCandidates;
  o.seed = static_cast<unsigned>(state.range(2));
  tavo::SearchResult found;
  double gridBest = 0.0, gridSeconds = 0.0;
  for (auto _ : state) {
    found = tavo::SearchDesign(start, o);
    const auto began = std::chrono::steady_clock::now();
    gridBest = GridBest(start, o.vary, goal);
    gridSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  }
  double secondsTo99 = found.seconds;
  long candidatesTo99 = found.candidates;
  for (const tavo::SearchResult::Step& step : found.improvements)
    if (step.score >= 0.99 * found.bestScore) {
      secondsTo99 = step.seconds;
      candidatesTo99 = step.candidate;
      break;
    }
  state.counters["start_score"] = tavo::ScoreSettings(start, goal).score;
  state.counters["search_best"] = found.bestScore;
  state.counters["grid_best"] = gridBest;
  state.counters["search_over_grid"] = gridBest > 0 ? found.bestScore / gridBest : 0.0;
  state.counters["candidates"] = static_cast<double>(found.candidates);
  state.counters["search_s"] = found.seconds;
  state.counters["grid_s"] = gridSeconds;
  state.counters["s_to_99pc"] = secondsTo99;
  state.counters["cand_to_99pc"] = static_cast<double>(candidatesTo99);
}
BENCHMARK(BM_DesignSearchAgainstGrid)
    ->ArgNames({"keys", "goal", "seed"})
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 2, 3}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
