// The design search of tavo-solve --design: the reach score of a design
// (how much of the host's full single-axis deflections it reaches from
// rest) and a seeded search of the design dimensions within a builder's
// bounds for the design that scores highest.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kinematics/platform.h"
#include "settings/platform_settings.h"
#include "tools/solve/workspace.h"

namespace tavo {

// ---- the score

// The deflection each pose axis should reach from rest, both ways: degrees
// for yaw, pitch and roll, cm for sway, surge and heave; pose slot order.
struct ReachGoal {
  double amount[6] = {0, 0, 0, 0, 0, 0};
};

// The host's full deflection at the settings' intensities, as the mixing
// maps it: pose slot i swings by inputLimits[i] either way (so sway by the
// Surge_Limit and surge by the Sway_Limit).
ReachGoal GoalOfIntensities(const PlatformSettings& s);
// "yaw=DEG,pitch=DEG,roll=DEG,sway=CM,surge=CM,heave=CM" (any of them, any
// order) over goal; false with a message for anything else.
bool ParseGoal(const std::string& text, ReachGoal& goal, std::string& error);

struct ReachScore {
  bool restRefused = false;
  double reach[6][2] = {}; // farthest accepted value below and above zero
  double ratio[6][2] = {}; // |reach| / goal; 0 when the rest pose is refused
  bool counted[6] = {};    // axes with a goal above zero
  double score = 0.0;      // the smallest ratio of the counted axes
  int limitingAxis = -1;   // the axis of that ratio
  int limitingSide = 0;    // 0 below zero, 1 above
};

// The walks of the range report (each last step halved to a 64th) from the
// start-up state rest, divided by the goal. The score is the smallest of
// the twelve ratios: 1 or more means every full single-axis deflection is
// reached; 0 when the rest pose is refused.
constexpr int kReachHalvings = 6;
ReachScore ScoreReach(const Platform& rest, const ReachGoal& goal);
ReachScore ScoreOfWalks(const AxisWalk (&walks)[6], const ReachGoal& goal);

// ---- the dimensions searched

enum class DesignKey { ArmLength, Height, BaseRatio, PlatformRatio, BaseGap, PlatformGap };
constexpr int kDesignKeyCount = 6;
const char* DesignKeyName(DesignKey key);
// The values a settings file may hold for the key: bounds outside them are
// refused.
void DesignKeyLimits(DesignKey key, double* lowest, double* highest);

struct DesignRange {
  DesignKey key;
  double min = 0.0;
  double max = 0.0;
};
// "KEY=MIN:MAX" into range; false with a message (unknown key, a bound not
// a number, MIN above MAX, a bound the settings do not accept).
bool ParseVary(const std::string& text, DesignRange& range, std::string& error);

// The value of a key in settings; the gaps are the angle between the two
// anchors of a pair (degrees), averaged over the three pairs.
double DesignValue(const PlatformSettings& s, DesignKey key);
// Sets a key; a gap rebuilds that table's six anchors: each pair about its
// own centre line and at its own mean radius, the two anchors gap apart.
void SetDesignValue(PlatformSettings& s, DesignKey key, double value);

// The platform in the state the panel's start-up leaves with settings s.
Platform StartedPlatform(const PlatformSettings& s);
// The start-up state of the settings, scored.
ReachScore ScoreSettings(const PlatformSettings& s, const ReachGoal& goal);

// ---- the search

struct SearchOptions {
  std::vector<DesignRange> vary;
  ReachGoal goal;
  unsigned seed = 1;
  long budget = 0;       // candidates; 0: stop on time alone
  double seconds = 60.0; // ignored when budget is set
  // Called now and then with candidates tried, best score and seconds left
  // (negative with a budget).
  std::function<void(long, double, double)> progress;
};

struct SearchResult {
  std::vector<double> best; // values of the varied keys, in the order given
  double bestScore = 0.0;
  long candidates = 0;
  double seconds = 0.0;
  // The compass search's step had shrunk to nothing before the budget or
  // the time was spent.
  bool converged = false;
  // Every improvement: candidate number, seconds since the start, score.
  struct Step {
    long candidate;
    double seconds;
    double score;
  };
  std::vector<Step> improvements;
};

// A seeded differential evolution over the bounds (the starting design, its
// values clamped to them, among the first generation), then a compass
// search from the best for the last part of the budget. The same seed and
// budget give the same result.
SearchResult SearchDesign(const PlatformSettings& start, const SearchOptions& options);
// settings with the varied keys at values.
PlatformSettings WithValues(const PlatformSettings& start, const std::vector<DesignRange>& vary,
                            const std::vector<double>& values);

// The settings keys ("Servo_Arm_length", "Base_1x", ...) a varied key is
// stored in.
std::vector<std::string> StoredKeysOf(DesignKey key);

} // namespace tavo
