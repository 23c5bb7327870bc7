/*
 * Searches the varied design values for the highest reach score, and reads, sets, parses and
 * scores those values. SearchDesign runs Evolve over the whole ranges and then Refine around the
 * best point, both through one Evaluator that counts candidates, watches the limit and keeps the
 * best. A candidate goes from unit coordinates to design values, to a copy of the settings, to a
 * started platform whose axis walks give the score. That score is the smallest ratio of reach to
 * goal. Evolve must run first, because Refine starts from the best point left in the Evaluator.
 */
#include "tools/solve/design_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "kinematics/geometry.h"
#include "settings/numeric.h"
#include "tools/solve/workspace.h"

namespace tavo {
namespace {

// Accepts text that is one finite number from start to end, so "12cm", "inf" and "nan" are
// refused. Empty text needs its own test, because strtod would stop at its terminator and it would
// pass as 0.
bool ParseNumber(const std::string& text, double* value) {
  if (text.empty())
    return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(*value);
}

// The three pairs of anchors, by table slot: each pair straddles one of the
// three centre lines of the design.
constexpr int kPairs[3][2] = {{0, 1}, {2, 3}, {4, 5}};

// Any key other than BaseGap gets the platform table, so callers pass only the two gap keys.
Point3* TableOf(PlatformSettings& s, DesignKey key) {
  return key == DesignKey::BaseGap ? s.baseTable : s.platformTable;
}

// Gives the mean angle in degrees between the two anchors of a pair, seen from the origin in the
// x-y plane.
double GapOf(const Point3* table) {
  double sum = 0.0;
  for (const auto& pair : kPairs) {
    const Point3& a = table[pair[0]];
    const Point3& b = table[pair[1]];
    // Cross and dot product carry the same factor, the product of the radii, so atan2 needs no
    // unit vectors. For (1,0) and (0,1) they are 1 and 0, which gives 90 degrees.
    const double cross = a.x * b.y - a.y * b.x;
    const double dot = a.x * b.x + a.y * b.y;
    sum += std::fabs(std::atan2(cross, dot));
  }
  return sum / 3 * 180 / kPi;
}

// Turns each pair about its own centre line until the anchors stand gapDegrees apart. Both end on
// the mean of their radii, so 10 and 12 become 11. Neither anchor may lie at the origin, since its
// radius is a divisor.
void SetGap(Point3* table, double gapDegrees) {
  // Half the gap in radians: 30 degrees gives 15 degrees, about 0.262.
  const double half = gapDegrees * kPi / 360;
  for (const auto& pair : kPairs) {
    Point3& a = table[pair[0]];
    Point3& b = table[pair[1]];
    const double ra = std::hypot(a.x, a.y);
    const double rb = std::hypot(b.x, b.y);
    const double radius = (ra + rb) / 2;
    // The centre line halves the angle between the two anchors.
    const double ux = a.x / ra + b.x / rb;
    const double uy = a.y / ra + b.y / rb;
    const double centre = std::atan2(uy, ux);
    // The anchor that lay on the counter-clockwise side stays there.
    const double side = a.x * b.y - a.y * b.x >= 0 ? 1.0 : -1.0;
    // The radius, centre and side are all taken from the old coordinates before this first write.
    // With the centre at 90 degrees, a gap of 30 and side 1, a goes to 75 and b to 105.
    a.x = radius * std::cos(centre - side * half);
    a.y = radius * std::sin(centre - side * half);
    b.x = radius * std::cos(centre + side * half);
    b.y = radius * std::sin(centre + side * half);
  }
}

struct KeyInfo {
  // The table below is indexed by the key's number, so its rows must stay in the order of the
  // DesignKey values.
  DesignKey key;
  const char* name;
  // Both limits are exclusive: ParseVary refuses a range that touches either.
  double lowest;
  double highest;
};
// Lengths and ratios above zero; a gap below the 120 degrees at which a
// pair's anchor would meet its neighbour pair's.
const KeyInfo kKeyInfo[kDesignKeyCount] = {
    {DesignKey::ArmLength, "Servo_Arm_length", 0.0, 1000.0},
    {DesignKey::Height, "Platform_Height", 0.0, 1000.0},
    {DesignKey::BaseRatio, "Base_Ratio", 0.0, 100.0},
    {DesignKey::PlatformRatio, "Platform_Ratio", 0.0, 100.0},
    {DesignKey::BaseGap, "base-gap", 0.0, 120.0},
    {DesignKey::PlatformGap, "platform-gap", 0.0, 120.0},
};

using SteadyClock = std::chrono::steady_clock;

// Values in the unit cube, one coordinate per varied key, and back.
struct Scaling {
  // A reference, so the ranges must outlive the object. Coordinate i belongs to vary[i]: 0.25 in
  // the range 4 to 8 gives 5.
  const std::vector<DesignRange>& vary;
  std::vector<double> Values(const std::vector<double>& unit) const {
    std::vector<double> v(unit.size());
    for (size_t i = 0; i < unit.size(); ++i)
      v[i] = vary[i].min + unit[i] * (vary[i].max - vary[i].min);
    return v;
  }
};

// The candidates counted, the clock, the best so far and the progress calls.
class Evaluator {
public:
  // Keeps references to the start and the options, which must outlive it, and starts the clock at
  // once.
  Evaluator(const PlatformSettings& start, const SearchOptions& o)
      : start_(start), options_(o), scaling_{o.vary}, began_(SteadyClock::now()) {}

  bool Spent() const {
    // A budget above zero is the only limit, and the clock counts only without one.
    if (options_.budget > 0)
      return result.candidates >= options_.budget;
    return Elapsed() >= options_.seconds;
  }
  // The share of the budget or time used, 0..1.
  double Used() const {
    if (options_.budget > 0)
      return static_cast<double>(result.candidates) / options_.budget;
    return Elapsed() / options_.seconds;
  }
  double Score(const std::vector<double>& unit) {
    const std::vector<double> values = scaling_.Values(unit);
    const double score =
        ScoreSettings(WithValues(start_, options_.vary, values), options_.goal).score;
    ++result.candidates;
    const double seconds = Elapsed();
    // The first candidate is kept whatever its score, so best and bestUnit are filled after one
    // call. Later ones must score strictly higher, so a tie keeps the earlier design.
    if (result.candidates == 1 || score > result.bestScore) {
      result.bestScore = score;
      result.best = values;
      bestUnit = unit;
      result.improvements.push_back({result.candidates, seconds, score});
    }
    // A few progress calls a second.
    if (options_.progress && seconds >= lastProgress_ + 0.25) {
      lastProgress_ = seconds;
      // -1 tells the callback that no time limit applies.
      options_.progress(result.candidates, result.bestScore,
                        options_.budget > 0 ? -1.0 : std::max(0.0, options_.seconds - seconds));
    }
    return score;
  }
  // The last progress call, at the end of the search.
  void Finish() {
    result.seconds = Elapsed();
    if (options_.progress)
      options_.progress(result.candidates, result.bestScore,
                        options_.budget > 0 ? -1.0
                                            : std::max(0.0, options_.seconds - result.seconds));
  }
  double Elapsed() const {
    return std::chrono::duration<double>(SteadyClock::now() - began_).count();
  }

  SearchResult result;
  std::vector<double> bestUnit;

private:
  const PlatformSettings& start_;
  const SearchOptions& options_;
  Scaling scaling_;
  SteadyClock::time_point began_;
  double lastProgress_ = 0.0;
};

double Clamp01(double v) {
  return std::min(1.0, std::max(0.0, v));
}

// The share of the budget the global phase takes; the compass search
// refines the best of it in the rest.
constexpr double kGlobalShare = 0.8;

// DE/rand/1/bin: each member tries a mix of three others and keeps it when
// it scores at least as well.
void Evolve(Evaluator& e, const PlatformSettings& start, const SearchOptions& o,
            std::mt19937& random) {
  const size_t d = o.vary.size();
  // Eight members per key, but at least twelve: one key gives 12, two give 16 and six give 48.
  const size_t size = std::max<size_t>(12, 8 * d);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<std::vector<double>> members(size, std::vector<double>(d));
  std::vector<double> scores(size, 0.0);
  // The first generation: the starting design, then a Latin hypercube.
  for (size_t k = 0; k < d; ++k) {
    // One stratum for each member but the first, shuffled anew for each key, so every slice of a
    // range is used once. With 12 members, stratum 3 and a draw of 0.5 give 3.5 / 11, about 0.318.
    std::vector<size_t> strata(size - 1);
    for (size_t i = 0; i < strata.size(); ++i)
      strata[i] = i;
    std::shuffle(strata.begin(), strata.end(), random);
    const double value = DesignValue(start, o.vary[k].key);
    const double width = o.vary[k].max - o.vary[k].min;
    // A starting value outside the range moves to its nearer edge. A range of zero width takes 0,
    // which avoids a division by zero.
    members[0][k] = width > 0 ? Clamp01((value - o.vary[k].min) / width) : 0.0;
    for (size_t i = 1; i < size; ++i)
      members[i][k] = (strata[i - 1] + uniform(random)) / (size - 1);
  }
  for (size_t i = 0; i < size && !e.Spent(); ++i)
    scores[i] = e.Score(members[i]);
  std::uniform_int_distribution<size_t> pick(0, size - 1);
  std::uniform_int_distribution<size_t> pickKey(0, d - 1);
  // The share is tested only between generations, so one that has begun may run past it. With one
  // key and a budget of 100, the generation begun at 72 candidates ends at 84 and leaves 16 to
  // Refine.
  while (!e.Spent() && e.Used() < kGlobalShare) {
    for (size_t i = 0; i < size && !e.Spent(); ++i) {
      // The three picks differ from each other and from i. With at least twelve members these
      // loops can always find one.
      size_t a, b, c;
      do
        a = pick(random);
      while (a == i);
      do
        b = pick(random);
      while (b == i || b == a);
      do
        c = pick(random);
      while (c == i || c == a || c == b);
      const double weight = 0.5 + 0.3 * uniform(random);
      // One key takes the mix in any case; otherwise every draw could fail and the trial would
      // only score member i again.
      const size_t forced = pickKey(random);
      std::vector<double> trial = members[i];
      for (size_t k = 0; k < d; ++k)
        if (k == forced || uniform(random) < 0.9)
          trial[k] = Clamp01(members[a][k] + weight * (members[b][k] - members[c][k]));
      const double score = e.Score(trial);
      // An equal score also replaces the member, which lets the population drift across flat
      // stretches. The change is seen by later members of the same generation.
      if (score >= scores[i]) {
        members[i] = trial;
        scores[i] = score;
      }
    }
  }
}

// A compass search from the best: a step along each key either way, kept
// when it scores higher; the step halves when none does.
void Refine(Evaluator& e, size_t d) {
  // The step is a share of each key's range: 0.05 of a range from 4 to 8 is 0.2. Nine halvings
  // without a gain bring it below 1e-4.
  double step = 0.05;
  std::vector<double> centre = e.bestUnit;
  double centreScore = e.result.bestScore;
  while (!e.Spent() && step > 1e-4) {
    bool moved = false;
    for (size_t k = 0; k < d && !e.Spent(); ++k) {
      for (double direction : {1.0, -1.0}) {
        std::vector<double> trial = centre;
        trial[k] = Clamp01(trial[k] + direction * step);
        // At the edge of a range the clamp gives back the centre itself, and scoring that again
        // would waste a candidate.
        if (trial[k] == centre[k] || e.Spent())
          continue;
        const double score = e.Score(trial);
        if (score > centreScore) {
          centre = trial;
          centreScore = score;
          moved = true;
          // After a gain the opposite direction is left out, and the next key is tried from the
          // new centre.
          break;
        }
      }
    }
    if (!moved)
      step /= 2;
  }
  e.result.converged = step <= 1e-4;
}

} // namespace

// The sign of a limit is dropped because a goal is a size. A limit of 0 leaves its axis out of the
// score.
ReachGoal GoalOfIntensities(const PlatformSettings& s) {
  ReachGoal goal;
  // The mixing's pose slot i takes inputLimits[i]: a full deflection either
  // way moves it by that much.
  for (int i = 0; i < 6; ++i)
    goal.amount[i] = std::fabs(static_cast<double>(s.inputLimits[i]));
  return goal;
}

// Changes only the axes named in text and leaves the other amounts as they were. On a refusal,
// pairs before the bad one are already stored.
bool ParseGoal(const std::string& text, ReachGoal& goal, std::string& error) {
  size_t at = 0;
  // The test includes the end of the text, so empty text or a trailing comma gives an empty part,
  // which is refused. In "yaw=15,heave=8" the parts start at 0 and 7, and at then becomes 15, past
  // the length of 14.
  while (at <= text.size()) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string part = text.substr(at, comma - at);
    const size_t equals = part.find('=');
    const std::string name = part.substr(0, equals);
    int axis = -1;
    for (int k = 0; k < 6; ++k)
      if (name == kPoseAxisNames[k])
        axis = k;
    double value = 0.0;
    if (equals == std::string::npos || axis < 0) {
      error = "--goal takes AXIS=VALUE pairs (yaw, pitch, roll in degrees; sway, surge, heave "
              "in cm) separated by commas, not \"" +
              part + "\"";
      return false;
    }
    if (!ParseNumber(part.substr(equals + 1), &value) || value < 0) {
      error = "--goal: " + name + " needs a number not below zero, not \"" +
              part.substr(equals + 1) + "\"";
      return false;
    }
    goal.amount[axis] = value;
    at = comma + 1;
  }
  return true;
}

ReachScore ScoreOfWalks(const AxisWalk (&walks)[6], const ReachGoal& goal) {
  ReachScore r;
  // A refusal at distance 0 means the rest pose itself cannot be held. Every reach then counts as
  // 0, and so does the score.
  r.restRefused = walks[0].refused[0] && walks[0].firstRefused[0] == 0.0;
  r.score = 1e9;
  for (int k = 0; k < 6; ++k) {
    r.counted[k] = goal.amount[k] > 0;
    for (int side = 0; side < 2; ++side) {
      r.reach[k][side] = r.restRefused ? 0.0 : walks[k].reach[side];
      r.ratio[k][side] = r.counted[k] ? std::fabs(r.reach[k][side]) / goal.amount[k] : 0.0;
      // The strict comparison keeps the first axis and side on a tie. A yaw goal of 10 with
      // reaches of -8 and 12 gives ratios 0.8 and 1.2, so the side below zero sets the score.
      if (r.counted[k] && r.ratio[k][side] < r.score) {
        r.score = r.ratio[k][side];
        r.limitingAxis = k;
        r.limitingSide = side;
      }
    }
  }
  // With no axis counted the loop leaves the score at 1e9, which would beat every real design, so
  // it becomes 0.
  if (r.limitingAxis < 0 || r.restRefused)
    r.score = 0.0;
  return r;
}

ReachScore ScoreReach(const Platform& rest, const ReachGoal& goal) {
  AxisWalk walks[6];
  WalkAllAxes(rest, walks, kReachHalvings);
  return ScoreOfWalks(walks, goal);
}

Platform StartedPlatform(const PlatformSettings& s) {
  // As tavo-solve and the plug-in start: the working geometry derived from
  // the built-in design, then the settings read, then the panel's start-up.
  Platform p;
  StatusHost host;
  DeriveGeometry(p);
  p.settings = s;
  StartUpLikeThePanel(p, host);
  return p;
}

ReachScore ScoreSettings(const PlatformSettings& s, const ReachGoal& goal) {
  return ScoreReach(StartedPlatform(s), goal);
}

const char* DesignKeyName(DesignKey key) {
  return kKeyInfo[static_cast<int>(key)].name;
}

void DesignKeyLimits(DesignKey key, double* lowest, double* highest) {
  *lowest = kKeyInfo[static_cast<int>(key)].lowest;
  *highest = kKeyInfo[static_cast<int>(key)].highest;
}

// Takes KEY=MIN:MAX and sets range.key only when everything has passed. On a refusal min and max
// may already have changed, so the caller must drop the range.
bool ParseVary(const std::string& text, DesignRange& range, std::string& error) {
  const size_t equals = text.find('=');
  const std::string name = text.substr(0, equals);
  const KeyInfo* info = nullptr;
  for (const KeyInfo& k : kKeyInfo)
    if (name == k.name)
      info = &k;
  if (!info) {
    error = "--vary: \"" + name +
            "\" cannot vary; the keys that can are Servo_Arm_length, Platform_Height, "
            "Base_Ratio, Platform_Ratio, base-gap and platform-gap";
    return false;
  }
  const std::string bounds = equals == std::string::npos ? "" : text.substr(equals + 1);
  const size_t colon = bounds.find(':');
  if (colon == std::string::npos || !ParseNumber(bounds.substr(0, colon), &range.min) ||
      !ParseNumber(bounds.substr(colon + 1), &range.max)) {
    error = "--vary " + name + " needs MIN:MAX, two numbers, not \"" + bounds + "\"";
    return false;
  }
  // Equal bounds are allowed and hold the key at that one value.
  if (range.min > range.max) {
    error = "--vary " + name + ": MIN " + bounds.substr(0, colon) + " is above MAX " +
            bounds.substr(colon + 1);
    return false;
  }
  // A bound on the limit is refused too, so base-gap=0:60 fails because 0 is not above 0.
  if (range.min <= info->lowest || range.max >= info->highest) {
    char limits[96];
    std::snprintf(limits, sizeof limits, "above %g and below %g", info->lowest, info->highest);
    error = "--vary " + name + ": the settings take values " + limits + ", not " + bounds;
    return false;
  }
  range.key = info->key;
  return true;
}

double DesignValue(const PlatformSettings& s, DesignKey key) {
  switch (key) {
  case DesignKey::ArmLength:
    return s.Servo_Arm_length;
  case DesignKey::Height:
    return static_cast<double>(s.Platform_Height);
  case DesignKey::BaseRatio:
    return s.Base_Ratio;
  case DesignKey::PlatformRatio:
    return s.Platform_Ratio;
  case DesignKey::BaseGap:
    return GapOf(s.baseTable);
  case DesignKey::PlatformGap:
    return GapOf(s.platformTable);
  }
  return 0.0;
}

void SetDesignValue(PlatformSettings& s, DesignKey key, double value) {
  switch (key) {
  case DesignKey::ArmLength:
    s.Servo_Arm_length = value;
    break;
  case DesignKey::Height:
    s.Platform_Height = static_cast<float>(value);
    break;
  case DesignKey::BaseRatio:
    s.Base_Ratio = value;
    break;
  case DesignKey::PlatformRatio:
    s.Platform_Ratio = value;
    break;
  case DesignKey::BaseGap:
  case DesignKey::PlatformGap:
    SetGap(TableOf(s, key), value);
    break;
  }
}

// Works on a copy, so start can serve every candidate. values must hold one entry for each range,
// in the same order.
PlatformSettings WithValues(const PlatformSettings& start, const std::vector<DesignRange>& vary,
                            const std::vector<double>& values) {
  PlatformSettings s = start;
  for (size_t i = 0; i < vary.size(); ++i)
    SetDesignValue(s, vary[i].key, values[i]);
  return s;
}

std::vector<std::string> StoredKeysOf(DesignKey key) {
  // The ratios, the arm length and the height are stored under their own names. A gap has no
  // stored key, only the coordinates it moves: Base_1y, Base_1x and so on to Base_6x.
  if (key != DesignKey::BaseGap && key != DesignKey::PlatformGap)
    return {DesignKeyName(key)};
  const std::string table = key == DesignKey::BaseGap ? "Base_" : "Platform_";
  std::vector<std::string> keys;
  for (int servo = 1; servo <= 6; ++servo)
    for (const char* axis : {"y", "x"})
      keys.push_back(table + std::to_string(servo) + axis);
  return keys;
}

// One generator seeded from the options feeds every random choice. With a budget the clock decides
// nothing, so the same build, seed and inputs try the same candidates; with a time limit the
// number tried depends on the speed of the machine.
SearchResult SearchDesign(const PlatformSettings& start, const SearchOptions& options) {
  Evaluator e(start, options);
  std::mt19937 random(options.seed);
  Evolve(e, start, options, random);
  Refine(e, options.vary.size());
  e.Finish();
  // The values as the settings hold them (the height in single precision,
  // a gap as its rebuilt table gives it back).
  const PlatformSettings best = WithValues(start, options.vary, e.result.best);
  for (size_t i = 0; i < options.vary.size(); ++i)
    e.result.best[i] = DesignValue(best, options.vary[i].key);
  return e.result;
}

} // namespace tavo
