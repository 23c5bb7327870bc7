// The reach score and the design search of tavo-solve --design: the score's
// arithmetic, the derived gap keys, the search against a dense grid, its
// repeatability, and the command line's written file and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "kinematics/platform.h"
#include "kinematics/solve.h"
#include "settings/platform_settings.h"
#include "tools/common/json_fields.h"
#include "tools/solve/design_search.h"
#include "tools/solve/workspace.h"

namespace tavo {
namespace {

// Walks whose farthest accepted values are given, both sides, pose slot order.
void SetReach(AxisWalk (&walks)[6], const double (&reach)[6][2]) {
  for (int k = 0; k < 6; ++k)
    for (int side = 0; side < 2; ++side) {
      // Side 0 is the reach below zero and side 1 the reach above it. Both fields get the same
      // value, which is what a walk without halving yields, so ScoreOfWalks gives the same result
      // whichever of the two it reads.
      walks[k].reach[side] = reach[k][side];
      walks[k].lastAccepted[side] = reach[k][side];
    }
}

TEST(ReachScore, IsTheSmallestRatioOfReachToGoalOverTwelveDirections) {
  AxisWalk walks[6];
  // Slot order is yaw, pitch, roll, sway, surge, heave. Divided by the goals below, yaw gives
  // 60/30 = 2.0 on both sides, pitch 30/25 = 1.2 and 20/25 = 0.8, roll 1.0, sway and surge 1.2,
  // heave 9/15 = 0.6 and 30/15 = 2.0. The two smallest ratios, 0.6 and 0.8, lie on different axes
  // and sides, so a mix-up of either shows.
  const double reach[6][2] = {{-60, 60}, {-30, 20}, {-25, 25}, {-30, 30}, {-30, 30}, {-9, 30}};
  SetReach(walks, reach);
  ReachGoal goal;
  const double amounts[6] = {30, 25, 25, 25, 25, 15};
  for (int k = 0; k < 6; ++k)
    goal.amount[k] = amounts[k];
  const ReachScore r = ScoreOfWalks(walks, goal);
  EXPECT_FALSE(r.restRefused);
  EXPECT_DOUBLE_EQ(r.ratio[kYaw][1], 2.0);
  EXPECT_DOUBLE_EQ(r.ratio[kPitch][1], 0.8);
  EXPECT_DOUBLE_EQ(r.ratio[kHeave][0], 0.6);
  // Heave below zero, 9 of 15 cm, limits it.
  EXPECT_DOUBLE_EQ(r.score, 0.6);
  EXPECT_EQ(r.limitingAxis, kHeave);
  EXPECT_EQ(r.limitingSide, 0);

  // An axis without a goal does not count.
  goal.amount[kHeave] = 0;
  // With heave out, the next smallest of the remaining ratios decides: pitch above zero, 20/25 =
  // 0.8.
  const ReachScore withoutHeave = ScoreOfWalks(walks, goal);
  EXPECT_FALSE(withoutHeave.counted[kHeave]);
  EXPECT_DOUBLE_EQ(withoutHeave.score, 0.8);
  EXPECT_EQ(withoutHeave.limitingAxis, kPitch);
  EXPECT_EQ(withoutHeave.limitingSide, 1);
}

TEST(ReachScore, ARefusedRestPoseScoresZero) {
  PlatformSettings s;
  s.Servo_Arm_length = 60; // the arms cross at rest
  // The refusal is reported in its own flag as well as by the zero score, so a caller can tell a
  // design that cannot stand at rest from one that merely reaches little.
  const ReachScore r = ScoreSettings(s, GoalOfIntensities(s));
  EXPECT_TRUE(r.restRefused);
  EXPECT_EQ(r.score, 0.0);
  // The built-in design's rest pose is accepted and scores above zero.
  EXPECT_GT(ScoreSettings(PlatformSettings(), GoalOfIntensities(PlatformSettings())).score, 0.5);
}

TEST(ReachScore, GoalIsTheFullDeflectionAsTheMixingMapsIt) {
  PlatformSettings s;
  // The magnitudes all differ, so a limit that lands on the wrong axis fails a check. The last one
  // is negative because a goal is a magnitude: -12 must come out as a heave goal of 12.
  const int16_t limits[6] = {31, 22, 23, 7, 9, -12};
  for (int i = 0; i < 6; ++i)
    s.inputLimits[i] = limits[i];
  const ReachGoal goal = GoalOfIntensities(s);
  EXPECT_EQ(goal.amount[kYaw], 31);
  EXPECT_EQ(goal.amount[kPitch], 22);
  EXPECT_EQ(goal.amount[kRoll], 23);
  // The sway pose is scaled by the Surge_Limit, the surge pose by the Sway_Limit.
  EXPECT_EQ(goal.amount[kSway], 7);
  EXPECT_EQ(goal.amount[kSurge], 9);
  EXPECT_EQ(goal.amount[kHeave], 12);

  ReachGoal given = goal;
  std::string error;
  // ParseGoal changes only the axes the text names, so the caller decides what the others start
  // from. Here they start from the intensities, and pitch keeps its 22.
  ASSERT_TRUE(ParseGoal("heave=4.5,yaw=40", given, error)) << error;
  EXPECT_EQ(given.amount[kHeave], 4.5);
  EXPECT_EQ(given.amount[kYaw], 40);
  EXPECT_EQ(given.amount[kPitch], 22); // untouched
  // In turn: no text at all, no value, an unknown axis, a value that is no number, a negative
  // amount, a trailing comma and a wrong separator. Each must fail as a whole, with a message that
  // names the option.
  for (const char* bad : {"", "heave", "tilt=3", "yaw=abc", "yaw=-2", "yaw=3,", "yaw=3;pitch=2"}) {
    ReachGoal g;
    EXPECT_FALSE(ParseGoal(bad, g, error)) << bad;
    EXPECT_NE(error.find("--goal"), std::string::npos) << bad;
  }
}

TEST(ReachScore, HalvedWalkReachesBetweenTheLastAcceptedAndTheFirstRefusedStep) {
  const Platform rest = StartedPlatform(PlatformSettings());
  for (int axis : {kPitch, kHeave}) {
    const double step = axis == kPitch ? 2.0 : 1.0;
    const AxisWalk plain = WalkAxis(rest, axis, step, 200);
    // The last argument is the number of halvings between the last accepted and the first refused
    // step. Six of them narrow the gap to step/64, which is 2/64 = 0.03125 for pitch and 1/64 =
    // 0.015625 for heave.
    const AxisWalk halved = WalkAxis(rest, axis, step, 200, 6);
    for (int side = 0; side < 2; ++side) {
      // The bounds below need a real refusal on this side; without one there is no first refused
      // value to compare with.
      ASSERT_TRUE(plain.refused[side]);
      EXPECT_EQ(halved.lastAccepted[side], plain.lastAccepted[side]);
      EXPECT_EQ(plain.reach[side], plain.lastAccepted[side]);
      // Multiplying by the sign makes "farther out" mean "larger" on both sides, so one pair of
      // comparisons serves the negative and the positive direction.
      const double sign = side ? 1.0 : -1.0;
      EXPECT_GE(sign * halved.reach[side], sign * plain.lastAccepted[side]);
      // Strictly less, because the refused step itself is never taken as reached: six halvings end
      // at most 63/64 of a step beyond the last accepted one.
      EXPECT_LT(sign * halved.reach[side], sign * plain.firstRefused[side]);
      // To a 64th of the step: the next 64th out is not reached from there
      // (refused, or a servo held at its end).
      Platform p = rest;
      StatusHost host;
      p.pose = PlatformPose();
      // The pose goes from rest to the edge of the reach in a single jump. With the step check
      // bypassed, a refusal speaks about the pose itself and not about the size of the jump.
      p.flags.bypassStepCheck = true;
      // The factor 1.01 puts the probe slightly past the next 64th, so rounding cannot leave it
      // just inside the limit.
      p.pose[axis] = halved.reach[side] + sign * step / 64 * 1.01;
      EXPECT_FALSE(SolveReached(p, host)) << kPoseAxisNames[axis] << side;
    }
  }
}

// The direction that halves the angle between two anchors.
double Bisector(const Point3& a, const Point3& b) {
  // Each anchor is scaled to length one first, so the farther one does not pull the direction
  // towards itself. Adding vectors also avoids the jump of atan2 at 180 degrees: anchors at 170
  // and -170 degrees sum to a vector pointing at 180, while the mean of the two angles would be 0.
  // Neither anchor may lie at the origin, and the two may not be opposite each other.
  const double ra = std::hypot(a.x, a.y);
  const double rb = std::hypot(b.x, b.y);
  return std::atan2(a.y / ra + b.y / rb, a.x / ra + b.x / rb);
}

TEST(DesignKeys, GapRebuildsEachPairAboutItsCentreLine) {
  PlatformSettings s;
  // The gaps of the built-in tables are derived from stored coordinates, hence the wide
  // tolerances. A gap that has been set must read back to 1e-9.
  EXPECT_NEAR(DesignValue(s, DesignKey::BaseGap), 60.0, 0.01);
  EXPECT_NEAR(DesignValue(s, DesignKey::PlatformGap), 11.5, 0.05);
  const PlatformSettings before = s;
  SetDesignValue(s, DesignKey::PlatformGap, 30);
  EXPECT_NEAR(DesignValue(s, DesignKey::PlatformGap), 30.0, 1e-9);
  // Anchors 0 and 1, 2 and 3, 4 and 5 form the pairs. Setting a gap moves both anchors of a pair,
  // so all three pairs are checked against the copy taken before.
  for (int pair = 0; pair < 3; ++pair) {
    const Point3& a = s.platformTable[2 * pair];
    const Point3& b = s.platformTable[2 * pair + 1];
    const Point3& a0 = before.platformTable[2 * pair];
    const Point3& b0 = before.platformTable[2 * pair + 1];
    // Same radius, same centre line, same order about it.
    EXPECT_NEAR(std::hypot(a.x, a.y), (std::hypot(a0.x, a0.y) + std::hypot(b0.x, b0.y)) / 2, 1e-9);
    EXPECT_NEAR(std::hypot(a.x, a.y), std::hypot(b.x, b.y), 1e-9);
    EXPECT_NEAR(Bisector(a, b), Bisector(a0, b0), 1e-9);
    // Each bracket is the z component of a cross product, and its sign tells which anchor comes
    // first around the centre. A positive product means that the sign has not flipped, so the two
    // anchors have not swapped places.
    EXPECT_GT((a.x * b.y - a.y * b.x) * (a0.x * b0.y - a0.y * b0.x), 0);
  }
  // The base table is left alone.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(s.baseTable[i].x, before.baseTable[i].x);
}

TEST(DesignKeys, BadVaryIsRefusedWithAReason) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"Knee_Cap_limit=10:20", "cannot vary"},
      {"servo_arm_length=10:20", "cannot vary"},
      {"Servo_Arm_length", "needs MIN:MAX"},
      {"Servo_Arm_length=10", "needs MIN:MAX"},
      {"Servo_Arm_length=ten:20", "needs MIN:MAX"},
      {"Servo_Arm_length=10:", "needs MIN:MAX"},
      {"Servo_Arm_length=10:20x", "needs MIN:MAX"},
      {"Servo_Arm_length=10:nan", "needs MIN:MAX"},
      {"Servo_Arm_length=20:10", "is above MAX"},
      {"Servo_Arm_length=-1:10", "the settings take values"},
      {"Base_Ratio=0:1", "the settings take values"},
      {"base-gap=10:130", "the settings take values"},
  };
  // The text matched here shows at which stage a range fails: an unknown key, with case mattering,
  // then two complete finite numbers, then their order, then the limits of the settings. A range
  // such as 20:10 must name the order as its reason, even though both ends are numbers the key
  // could take.
  for (const Case& c : cases) {
    DesignRange range;
    std::string error;
    EXPECT_FALSE(ParseVary(c.text, range, error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
  }
  DesignRange range;
  std::string error;
  ASSERT_TRUE(ParseVary("platform-gap=5:40", range, error)) << error;
  EXPECT_EQ(range.key, DesignKey::PlatformGap);
  EXPECT_EQ(range.min, 5);
  EXPECT_EQ(range.max, 40);
}

// Two keys of the built-in design on a dense grid: the search, with a
// fifth of the grid's candidates, finds a design within a hair of its best.
TEST(DesignSearch, FindsTheBestOfADenseGridWithFewerCandidates) {
  const PlatformSettings start;
  const ReachGoal goal = GoalOfIntensities(start);
  const std::vector<DesignRange> vary = {{DesignKey::PlatformRatio, 0.6, 1.0},
                                         {DesignKey::Height, 35, 65}};
  const int n = 31;
  double gridBest = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // Both ends of each range are grid points: i = 0 gives 0.6 and i = 30 gives 1.0, in steps of
      // about 0.0133, while the height runs from 35 to 65 in steps of 1. That makes 31 * 31 = 961
      // designs to score.
      const std::vector<double> values = {0.6 + 0.4 * i / (n - 1), 35 + 30.0 * j / (n - 1)};
      gridBest = std::max(gridBest, ScoreSettings(WithValues(start, vary, values), goal).score);
    }
  SearchOptions o;
  o.vary = vary;
  o.goal = goal;
  // Integer division: 961 / 5 = 192 candidates.
  o.budget = n * n / 5;
  const SearchResult found = SearchDesign(start, o);
  EXPECT_LE(found.candidates, o.budget);
  // The search is not tied to the grid points, so it may beat the grid. Only falling more than
  // 0.005 below the grid's best is a failure.
  EXPECT_GE(found.bestScore, gridBest - 0.005) << "grid best " << gridBest;
  // The reported best is the score of the reported values.
  EXPECT_DOUBLE_EQ(ScoreSettings(WithValues(start, vary, found.best), goal).score, found.bestScore);
  // The best values must stay inside the ranges given, including when the optimum lies on a bound.
  for (size_t k = 0; k < vary.size(); ++k) {
    EXPECT_GE(found.best[k], vary[k].min);
    EXPECT_LE(found.best[k], vary[k].max);
  }
}

// A longer arm reaches farther at every angle until the servo limit: on the
// arm alone, with heave the only goal, the best lies at the upper bound.
TEST(DesignSearch, FindsTheBoundOfAMonotoneKey) {
  SearchOptions o;
  o.vary = {{DesignKey::ArmLength, 8, 18}};
  o.goal.amount[kHeave] = 15;
  o.budget = 60;
  const SearchResult found = SearchDesign(PlatformSettings(), o);
  // The search has to get within 0.05 of the bound, so a search that only samples the inside of
  // the range and never closes in on its end fails here.
  EXPECT_NEAR(found.best[0], 18.0, 0.05);
}

TEST(DesignSearch, SameSeedAndBudgetGiveTheSameDesign) {
  SearchOptions o;
  o.vary = {{DesignKey::ArmLength, 13, 19},
            {DesignKey::BaseRatio, 0.72, 1.08},
            {DesignKey::PlatformGap, 6, 30}};
  o.goal = GoalOfIntensities(PlatformSettings());
  // The run is bounded by a count of candidates, which does not depend on the speed of the
  // machine. The exact comparisons below rely on that.
  o.budget = 120;
  o.seed = 7;
  const SearchResult a = SearchDesign(PlatformSettings(), o);
  const SearchResult b = SearchDesign(PlatformSettings(), o);
  EXPECT_EQ(a.best, b.best);
  EXPECT_EQ(a.bestScore, b.bestScore);
  EXPECT_EQ(a.candidates, b.candidates);
  o.seed = 8;
  const SearchResult c = SearchDesign(PlatformSettings(), o);
  EXPECT_NE(a.best, c.best); // the seed does steer it
}

// ---- the command line

struct ToolRun {
  int status;
  std::string out;
  std::string errors;
};

// Gives each test its own temporary directory and runs the tool inside it, so plain names such as
// in.ini or both.svg refer to files there and Contents(dir_ + ...) reads them back. Standard
// output and standard error are kept apart, because the tests treat the first as the result and
// the second as progress and refusals.
class DesignTool : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/tavo-design-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  ToolRun Tool(const std::string& args) {
    const std::string errPath = dir_ + "/err.txt";
    // args goes to the shell unquoted and is split there, which lets a test pass several options
    // in one string. A run that takes longer than 60 seconds is ended by timeout with a status of
    // its own, 124, so a hanging tool fails the status checks instead of blocking the tests.
    const std::string command = "cd \"" + dir_ + "\" && timeout 60 " + TAVO_SOLVE_PATH + " " +
                                args + " 2>\"" + errPath + "\"";
    ToolRun run;
    FILE* out = popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    // fgets hands over at most 4095 characters at a time, so a long JSON line arrives in pieces
    // and is put together again by appending.
    while (fgets(buffer.data(), buffer.size(), out))
      run.out += buffer.data();
    // pclose waits for the command to end. It has to come before err.txt is read, or the messages
    // could still be incomplete.
    run.status = WEXITSTATUS(pclose(out));
    run.errors = Contents(errPath);
    return run;
  }
  std::string Contents(const std::string& path) {
    // Binary mode keeps carriage returns, which the comparison of settings files depends on. A
    // file that cannot be opened yields an empty string, so the checks on its contents fail.
    std::stringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(DesignTool, BadInputIsRefusedWithStatusTwo) {
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"--design", "needs at least one --vary"},
      {"--design --vary Max_displacement=10:20", "cannot vary"},
      {"--design --vary Base_Ratio=1.1:0.9", "is above MAX"},
      {"--design --vary Base_Ratio=a:1", "needs MIN:MAX"},
      {"--design --vary Platform_Height=0:60", "the settings take values"},
      {"--design --vary Base_Ratio=0.8:1 --goal roll", "--goal"},
      {"--design --vary Base_Ratio=0.8:1 --budget 0", "--budget needs a number"},
      {"--design --vary Base_Ratio=0.8:1 --seconds x", "--seconds needs a number"},
  };
  for (const Case& c : cases) {
    const ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.errors.find(c.says), std::string::npos) << c.args << ": " << r.errors;
    // A refused command line prints nothing on standard output, so whatever reads the result never
    // sees half of one.
    EXPECT_EQ(r.out, "") << c.args;
  }
}

TEST_F(DesignTool, HelpExplainsTheSearchAndTheScore) {
  const ToolRun r = Tool("--help");
  EXPECT_EQ(r.status, 0);
  // The line break and two blanks in front match the option's own entry in the list and not a
  // mention in running text. The blank behind keeps a longer option with the same beginning from
  // matching.
  for (const char* option : {"--design", "--vary", "--goal", "--seconds", "--budget", "--seed"})
    EXPECT_NE(r.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  for (const char* word : {"base-gap", "platform-gap", "reach score", "twelve"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST_F(DesignTool, WrittenFileChangesOnlyTheVariedKeys) {
  // A file as a user keeps it: comments, odd spacing, a section of the
  // user's own, a blank line.
  const std::string input = "; my platform\r\n"
                            "[TAVO_design]\r\n"
                            "Base_Ratio = 0.9\r\n"
                            "Platform_Ratio=0.78\r\n"
                            "Servo_Arm_length=16\r\n"
                            "\r\n"
                            "[Mine]\r\n"
                            "note=keep me\r\n"
                            "[TAVO_limiters]\r\n"
                            "Knee_Cap_limit=80\r\n";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the tool starts.
  std::ofstream(dir_ + "/in.ini", std::ios::binary) << input;
  const ToolRun r = Tool("--settings in.ini --design --vary Servo_Arm_length=14:18 --vary "
                         "Base_Ratio=0.8:1.0 --budget 40 --write-settings out.ini --json");
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.errors.find("design search: "), std::string::npos) << "a progress line";
  const std::string design = r.out.substr(0, r.out.find('\n'));
  const std::string arm = JsonField(design, "best");
  const std::string written = Contents(dir_ + "/out.ini");
  EXPECT_EQ(Contents(dir_ + "/in.ini"), input) << "the input stays";
  // Line by line: only the two varied keys differ.
  std::istringstream a(input), b(written);
  std::string la, lb;
  int changed = 0;
  // getline splits at the line feed only, so the carriage return stays part of each line. A line
  // whose ending was changed therefore counts as changed.
  while (std::getline(a, la)) {
    ASSERT_TRUE(std::getline(b, lb)) << "line lost after: " << la;
    if (la == lb)
      continue;
    ++changed;
    EXPECT_TRUE(la.rfind("Base_Ratio", 0) == 0 || la.rfind("Servo_Arm_length", 0) == 0) << la;
  }
  // The loop ends with the last input line, so anything still left in the written file would be an
  // added line.
  EXPECT_FALSE(std::getline(b, lb)) << "line added: " << lb;
  // Exactly two also requires that the search moved both keys away from 0.9 and 16; a key left at
  // its old value would make the count too small.
  EXPECT_EQ(changed, 2) << written;
  const size_t armLine = written.find("\nServo_Arm_length=");
  ASSERT_NE(armLine, std::string::npos) << written;
  // 18 is the length of the text searched for above: the line break, the 16 letters and
  // underscores of the key and the equals sign. stod stops at the carriage return, and the
  // tolerance allows for the digits rounded away in writing.
  EXPECT_NEAR(std::stod(written.substr(armLine + 18)), std::stod(arm), 1e-5) << design;
  EXPECT_FALSE(std::ifstream(dir_ + "/out.ini.tavo-tmp")) << "the temporary file is gone";
}

// The reach of each axis and side in a summary block ("starting design",
// "best design"): {below, above} and the ratios, pose slot order.
struct ReachTable {
  double reach[6][2] = {};
  double ratio[6][2] = {};
  bool counted[6] = {};
};
// Reads the figures back from the printed text, so the test judges the summary by the numbers a
// user sees. The title line is skipped, and the six lines after it are taken as the axes in slot
// order.
ReachTable ReachBlock(const std::string& out, const std::string& title) {
  ReachTable t;
  std::istringstream lines(out.substr(out.find("\n" + title + ": ") + 1));
  std::string line;
  std::getline(lines, line);
  for (int k = 0; k < 6 && std::getline(lines, line); ++k) {
    const size_t at = line.find(" reach ");
    std::sscanf(line.c_str() + at, " reach %lf .. %lf", &t.reach[k][0], &t.reach[k][1]);
    const size_t ratio = line.find(" ratio ");
    // An axis without a goal prints no ratio. Its ratio then stays 0, so callers must look at
    // counted before they use it.
    t.counted[k] = ratio != std::string::npos;
    if (t.counted[k])
      std::sscanf(line.c_str() + ratio, " ratio %lf / %lf", &t.ratio[k][0], &t.ratio[k][1]);
  }
  return t;
}

// The summary names every axis and side on which the best design reaches
// less than its goal or less than the starting design, and no other: a
// search for the highest smallest ratio may give up reach elsewhere.
TEST_F(DesignTool, SummaryNamesEveryAxisBelowItsGoalOrTheStart) {
  const char* names[6] = {"yaw", "pitch", "roll", "sway", "surge", "heave"};
  struct Case {
    const char* vary;
    const char* goal;
  } cases[] = {
      {"Base_Ratio=0.6:1.2", "heave=30"},
      {"Platform_Height=35:65", "heave=30"},
      {"Servo_Arm_length=10:20", "yaw=30,pitch=25,roll=25,sway=25,surge=25,heave=15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vary);
    const std::string args =
        std::string("--design --vary ") + c.vary + " --goal " + c.goal + " --budget 120";
    const ToolRun text = Tool(args);
    ASSERT_EQ(text.status, 0) << text.errors;
    const ReachTable before = ReachBlock(text.out, "starting design");
    const ReachTable after = ReachBlock(text.out, "best design");
    std::string expected;
    int belowStart = 0;
    for (int k = 0; k < 6; ++k)
      for (int side = 0; side < 2; ++side) {
        // Without the test of counted, the 0 left in the table for an axis without a goal would
        // pass for a missed goal.
        const bool belowGoal = after.counted[k] && after.ratio[k][side] < 1.0;
        // Reaches below zero are negative, so sizes are compared: going from -10 to -8 is a loss,
        // although -8 is the larger number.
        const bool lost = std::fabs(after.reach[k][side]) < std::fabs(before.reach[k][side]);
        belowStart += lost;
        // A side that misses its goal and also loses reach is still listed once. The name is
        // padded to seven columns, so "yaw" gets four blanks and "heave" two, to match the columns
        // of the printed list.
        if (belowGoal || lost)
          expected += std::string("  ") + names[k] + std::string(7 - std::strlen(names[k]), ' ') +
                      (side ? "above zero" : "below zero") + "\n";
      }
    std::string named;
    const size_t list = text.out.find("\nwhere the best design reaches less than its goal or "
                                      "the starting design:\n");
    if (list != std::string::npos) {
      // Starting one character later skips the line break at the front of the match, so the first
      // getline takes the heading.
      std::istringstream lines(text.out.substr(list + 1));
      std::string line;
      std::getline(lines, line);
      // The list ends at the first line that is not indented by two blanks. Only the first 2 + 7 +
      // 10 = 19 columns are kept, the indent, the padded name and "above zero" or "below zero";
      // the rest of the line is not compared.
      while (std::getline(lines, line) && line.rfind("  ", 0) == 0)
        named += line.substr(0, 2 + 7 + 10) + "\n";
    } else {
      // With no list there must be the sentence that says so. named stays empty, so the comparison
      // below also demands that no side fell short.
      EXPECT_NE(text.out.find("\nevery axis of the best design reaches its goal"),
                std::string::npos)
          << text.out;
    }
    EXPECT_EQ(named, expected) << text.out;
    // The first two cases vary a single key for heave alone and have to cost reach somewhere. If
    // they did not, the comparison with the starting design would go untested.
    if (std::string(c.vary) != "Servo_Arm_length=10:20") {
      EXPECT_GT(belowStart, 0) << "this case must give up some reach";
    }
    // The same arguments repeat the same search, so the JSON can be held against what was worked
    // out from the text. Each shortfall carries one "belowStart" key, and expected has one line
    // for each.
    const ToolRun json = Tool(args + " --json");
    ASSERT_EQ(json.status, 0) << json.errors;
    size_t entries = 0;
    for (size_t at = json.out.find("\"belowStart\":"); at != std::string::npos;
         at = json.out.find("\"belowStart\":", at + 1))
      ++entries;
    EXPECT_EQ(entries, static_cast<size_t>(std::count(expected.begin(), expected.end(), '\n')))
        << json.out;
    // The list has to be present even when it is empty.
    EXPECT_NE(json.out.find("\"shortfalls\":["), std::string::npos);
  }
}

// The design plot's halves say which design each is, and their dashed
// marks are the goal the search used; without --goal they are the host's
// full deflection at the file's intensities.
TEST_F(DesignTool, PlotHalvesAreNamedAndMarkTheGoal) {
  // Pitch is not named in the goal, and the legend below has to show it as 0. A --goal on the
  // command line thus replaces the file's intensities altogether and does not just override single
  // axes.
  const ToolRun design = Tool("--design --vary Base_Ratio=0.85:0.95 --goal roll=12,heave=10 "
                              "--budget 3 --plot both.svg");
  ASSERT_EQ(design.status, 0) << design.errors;
  const std::string svg = Contents(dir_ + "/both.svg");
  for (const char* title : {">Reachable workspace of the starting design<",
                            ">Reachable workspace of the best design<"}) {
    // The angle brackets make the title match as the whole text of an element. The second search,
    // from one character further on, makes sure that it occurs only once.
    const size_t at = svg.find(title);
    EXPECT_NE(at, std::string::npos) << title;
    EXPECT_EQ(svg.find(title, at + 1), std::string::npos) << title;
  }
  EXPECT_NE(svg.find(">goal: pitch 0, roll 12 deg<"), std::string::npos);
  EXPECT_NE(svg.find("Dashed blue: the goal (--goal)."), std::string::npos);
  EXPECT_EQ(svg.find("full deflection"), std::string::npos);

  // The counterpart without --goal: the marks come from the intensities, pitch 25 and roll 25 in
  // the built-in settings, and the legend names the host as their source.
  const ToolRun range = Tool("--plot one.svg");
  ASSERT_EQ(range.status, 0) << range.errors;
  const std::string one = Contents(dir_ + "/one.svg");
  EXPECT_NE(one.find(">Reachable workspace of the platform<"), std::string::npos);
  EXPECT_NE(one.find(">host's full deflection: pitch 25, roll 25 deg<"), std::string::npos);
}

TEST_F(DesignTool, RangeJsonCarriesTheReachScoreTheSearchStartsFrom) {
  const ToolRun range = Tool("--range --json --goal heave=10");
  ASSERT_EQ(range.status, 0) << range.errors;
  const std::string reach = JsonField(range.out, "reach");
  const double score = std::stod(JsonField(reach, "score"));
  EXPECT_GT(score, 1.0); // the built-in design heaves more than 10 cm either way
  // A range whose ends are equal is accepted, as only a MIN above MAX is refused. The ratio cannot
  // move, so this run is about the reported starting score and the plot, not about finding
  // anything better.
  const ToolRun design = Tool("--design --vary Base_Ratio=0.9:0.9 --goal heave=10 --budget 3 "
                              "--json --plot both.svg");
  ASSERT_EQ(design.status, 0) << design.errors;
  EXPECT_EQ(JsonField(design.out, "stopped"), "budget");
  const std::string before = JsonField(design.out, "before");
  // Both commands score the same starting design against the same goal, so the printed numbers
  // must agree exactly, not just closely.
  EXPECT_EQ(std::stod(JsonField(before, "score")), score);
  const std::string svg = Contents(dir_ + "/both.svg");
  // Two pictures in one document, the second moved to the right.
  EXPECT_EQ(svg.rfind("<svg xmlns", 0), 0u);
  size_t pictures = 0;
  for (size_t at = svg.find("Reachable workspace"); at != std::string::npos;
       at = svg.find("Reachable workspace", at + 1))
    ++pictures;
  EXPECT_EQ(pictures, 2u);
  EXPECT_NE(svg.find("<svg x=\""), std::string::npos);
}

} // namespace
} // namespace tavo
