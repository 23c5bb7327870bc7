// tavo-solve --range and --plot: the walks from the rest pose along each
// axis, the range score, the reach score against the goal, what the host's
// full deflection cannot reach, and the workspace picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "controller/servo_frame.h"
#include "kinematics/position_tools.h"
#include "tavo_version.h"
#include "tools/common/output_file.h"
#include "tools/solve/session_report.h"
#include "tools/solve/solve_tool.h"

namespace tavo::solve {

namespace {

// One term of the range score: the width of an angle's range less its
// asymmetry about zero, from the first refused angles of 2-degree steps.
double ScoreTerm(const tavo::AxisRange& r) {
  return (r.hi - r.lo) * 0.5 - std::fabs(r.hi + r.lo);
}

void ReportRangeJson(const tavo::AxisWalk (&walks)[6], const tavo::RangeReport& score,
                     const std::string& reach, const std::string& servoLimit) {
  std::string axes;
  for (int k = 0; k < 6; ++k) {
    const tavo::AxisWalk& w = walks[k];
    const bool restRefused = w.refused[0] && w.firstRefused[0] == 0.0;
    auto side = [&](int s) { return restRefused ? "null" : JsonNumber(w.lastAccepted[s], 3); };
    auto reason = [&](int s) { return w.refused[s] ? JsonText(w.reason[s]) : "null"; };
    axes += std::string(k ? "," : "") + "{\"axis\":\"" + tavo::kPoseAxisNames[k] +
            "\",\"unit\":\"" + tavo::kPoseAxisUnits[k] + "\",\"step\":" + JsonNumber(w.step, 3) +
            ",\"lastAccepted\":[" + side(0) + "," + side(1) + "],\"firstRefused\":[" +
            (w.refused[0] ? JsonNumber(w.firstRefused[0], 3) : "null") + "," +
            (w.refused[1] ? JsonNumber(w.firstRefused[1], 3) : "null") + "],\"refusal\":[" +
            reason(0) + "," + reason(1) + "]}";
  }
  std::string terms;
  for (int k = 0; k < 3; ++k)
    terms += std::string(k ? "," : "") + "{\"axis\":\"" + tavo::kPoseAxisNames[k] +
             "\",\"lo\":" + JsonNumber(score.axis[k].lo, 3) +
             ",\"hi\":" + JsonNumber(score.axis[k].hi, 3) +
             ",\"term\":" + JsonNumber(ScoreTerm(score.axis[k]), 3) + "}";
  std::printf("{\"range\":{\"axes\":[%s],\"score\":%s,\"scoreTerms\":[%s],\"scoreRule\":%s,"
              "\"reach\":%s,\"servoLimit\":%s}}\n",
              axes.c_str(), JsonNumber(score.score, 3).c_str(), terms.c_str(),
              JsonText("sum over yaw, pitch and roll of (hi - lo) / 2 - |hi + lo|, hi and lo the "
                       "first refused angles of 2-degree steps from rest")
                  .c_str(),
              reach.c_str(), servoLimit.c_str());
}

// The verb for why a walk stopped: the solve refused the step, or accepted
// it with a servo held at an end.
const char* StopVerb(const std::string& reason) {
  return tavo::RefusalOfStatus(reason) == tavo::Refusal::ServoEnd ? "not reached" : "refused";
}

void ReportRangeText(const tavo::AxisWalk (&walks)[6], const tavo::RangeReport& score) {
  std::printf("reach from the rest pose (steps solved as the plug-in solves host poses, the "
              "step test included; a pose that holds a servo at an end of its range, 35 or "
              "32730, is not reached):\n");
  for (int k = 0; k < 6; ++k) {
    const tavo::AxisWalk& w = walks[k];
    std::printf("  %-6s ", tavo::kPoseAxisNames[k]);
    if (w.refused[0] && w.firstRefused[0] == 0.0) {
      std::printf("the rest pose itself is refused: %s\n", w.reason[0].c_str());
      continue;
    }
    std::printf("%+g .. %+g %s  (steps of %g %s;", w.lastAccepted[0], w.lastAccepted[1],
                tavo::kPoseAxisUnits[k], w.step, tavo::kPoseAxisUnits[k]);
    for (int s = 0; s < 2; ++s) {
      if (w.refused[s])
        std::printf("%s %s at %+g: %s", s ? "," : "", StopVerb(w.reason[s]), w.firstRefused[s],
                    w.reason[s].c_str());
      else
        std::printf("%s no refusal up to %+g", s ? "," : "", w.firstRefused[s]);
    }
    std::printf(")\n");
  }
  std::printf("score: %g = the sum over yaw, pitch and roll of (hi - lo)/2 - |hi + lo|,\n",
              score.score);
  std::printf("  hi and lo the first refused angles of 2-degree steps from rest:\n");
  for (int k = 0; k < 3; ++k)
    std::printf("  %-6s (%g - %g)/2 - |%g + %g| = %g\n", tavo::kPoseAxisNames[k], score.axis[k].hi,
                score.axis[k].lo, score.axis[k].hi, score.axis[k].lo, ScoreTerm(score.axis[k]));
  std::printf("  Wide ranges raise it, ranges lopsided about zero lower it; Optimise keeps the\n"
              "  heave and surge offsets that score highest.\n");
}

// The reason when the rest pose itself is refused (every walk starts
// there), else empty.
std::string RestRefusal(const tavo::AxisWalk (&walks)[6]) {
  for (const tavo::AxisWalk& w : walks)
    if (w.refused[0] && w.firstRefused[0] == 0.0)
      return w.reason[0];
  return "";
}

// The range of a design whose rest pose is refused: that, and no score.
void ReportRestRefused(const std::string& reason, bool json) {
  if (json)
    std::printf("{\"range\":{\"restRefused\":%s}}\n", JsonText(reason).c_str());
  else
    std::printf("the rest pose itself is refused (%s): this design has no reach to measure\n",
                reason.c_str());
}

// The host's full deflection asks for each axis up to its intensity either
// way (pose slot i takes intensity i: sway the Surge_Limit, surge the
// Sway_Limit); names each axis and direction that is not reached: where the
// walk from rest stops short of it, or where the pose itself, solved on its
// own, is refused or holds a servo at an end.
void ReportFullDeflection(const tavo::Platform& rest, const tavo::AxisWalk (&walks)[6]) {
  const int16_t(&inputLimits)[6] = rest.settings.inputLimits;
  std::printf("the host's full deflection at this file's intensities:\n");
  int short_ = 0;
  for (int k = 0; k < 6; ++k) {
    const double full = std::abs(inputLimits[k]);
    for (int side = 0; side < 2; ++side) {
      const tavo::AxisWalk& w = walks[k];
      const double target = side ? full : -full;
      std::string status;
      const bool poseReached = tavo::ReachedFromRest(rest, k, target, &status);
      const bool walkReached = !w.refused[side] || (std::fabs(w.firstRefused[side]) > full &&
                                                    std::fabs(w.reach[side]) >= full);
      if (full == 0.0 || (poseReached && walkReached))
        continue;
      ++short_;
      // The first step not reached, when it lies within the deflection;
      // else the pose itself.
      const bool stepWithin = w.refused[side] && std::fabs(w.firstRefused[side]) <= full;
      const double at = stepWithin ? w.firstRefused[side] : target;
      const std::string why =
          stepWithin
              ? w.reason[side]
              : (poseReached ? "the walk from rest stops at " + tavo::TextNumber(w.reach[side], 2)
                             : status);
      std::printf("  %-6s %s%g %s (%s %d) is out of reach: %s at %+g %s (%s)\n",
                  tavo::kPoseAxisNames[k], side ? "+" : "-", full, tavo::kPoseAxisUnits[k],
                  tavo::kIntensityKeyOfSlot[k], inputLimits[k],
                  !stepWithin && poseReached ? "not reached" : StopVerb(why), at,
                  tavo::kPoseAxisUnits[k], why.c_str());
    }
  }
  if (!short_)
    std::printf("  every axis reaches it both ways\n");
}

// Where Servo_Rotate_Limit stands against the angles at which the servos'
// commands reach the ends of their range: past them, an arm stops at its
// end while the solve still accepts the pose.
struct RotateLimitCheck {
  int limit = 0;      // degrees
  bool upper = true;  // UseUpperServoLimit: the limit bounds the angles from above
  double end = 0.0;   // the first servo's end angle on the limit's side
  int servo = 1;      // that servo, Servo1..Servo6
  bool within = true; // the limit does not pass it
  int advised = 0;    // the farthest whole-degree limit within the ends
};

// The default calibration's ends (25 and 32737) put the ends of the
// working range a few hundredths of a degree inside +-80: a limit of 80
// counts as within them.
constexpr double kEndAngleTolerance = 0.1;

RotateLimitCheck CheckRotateLimit(const tavo::PlatformSettings& s) {
  RotateLimitCheck c;
  c.limit = s.Servo_Rotate_Limit;
  c.upper = s.UseUpperServoLimit != 0;
  c.end = c.upper ? HUGE_VAL : -HUGE_VAL;
  for (int k = 0; k < 6; ++k) {
    const tavo::ServoEndAngles ends = tavo::EndAnglesOfSlot(s, tavo::kServoSlot[k]);
    const double end = c.upper ? ends.above : ends.below;
    if (c.upper ? end < c.end : end > c.end) {
      c.end = end;
      c.servo = k + 1;
    }
  }
  c.within =
      c.upper ? c.limit <= c.end + kEndAngleTolerance : c.limit >= c.end - kEndAngleTolerance;
  c.advised = static_cast<int>(c.upper ? std::floor(c.end + kEndAngleTolerance)
                                       : std::ceil(c.end - kEndAngleTolerance));
  return c;
}

std::string RotateLimitJson(const RotateLimitCheck& c) {
  return "{\"key\":\"Servo_Rotate_Limit\",\"value\":" + std::to_string(c.limit) +
         ",\"upper\":" + (c.upper ? "true" : "false") + ",\"endAngle\":" + JsonNumber(c.end, 3) +
         ",\"endServo\":\"Servo" + std::to_string(c.servo) +
         "\",\"withinEnds\":" + (c.within ? "true" : "false") +
         ",\"advised\":" + std::to_string(c.advised) + "}";
}

void ReportRotateLimitText(const RotateLimitCheck& c) {
  const char* bound = c.upper ? "an upper bound" : "a lower bound";
  if (c.within) {
    std::printf("Servo_Rotate_Limit %d (%s) is within the calibrated ends: the first servo "
                "reaches its end at %+.2f deg (Servo%d)\n",
                c.limit, bound, c.end, c.servo);
    return;
  }
  std::printf("Servo_Rotate_Limit %d (%s) lies beyond the calibrated ends: Servo%d's command "
              "reaches its end (%d) at %+.2f deg, where its arm stops while the solve still "
              "accepts the pose; such poses count as not reached here. Keep Servo_Rotate_Limit "
              "at %d or %s.\n",
              c.limit, bound, c.servo, c.upper ? tavo::kCommandCap : tavo::kCommandFloor, c.end,
              c.advised, c.upper ? "less" : "more");
}

// A span for a picture of an axis: past both first refusals and the mark
// (the host's full deflection or the goal), in whole multiples of 5.
double PictureBound(const tavo::AxisWalk& w, double mark, double smallest, double largest) {
  double reach = std::fabs(mark);
  for (int s = 0; s < 2; ++s)
    reach = std::max(reach, std::fabs(w.firstRefused[s]));
  const double bound = std::ceil(reach * 1.3 / 5) * 5;
  return std::min(largest, std::max(smallest, bound));
}

int Plot(const tavo::Platform& rest, const tavo::AxisWalk (&walks)[6], const Options& o) {
  std::string error;
  if (!CheckWriteTarget(o.plotPath, &error)) {
    std::fprintf(stderr, "tavo-solve: will not write the plot to %s: %s\n", o.plotPath,
                 error.c_str());
    return 2;
  }
  tavo::ScanCost mapCost;
  tavo::ScanCost stripCost;
  const tavo::WorkspacePicture picture = Picture(rest, walks, o, mapCost, stripCost);
  if (!tavo::WriteOutputFile(o.plotPath, tavo::WorkspaceSvg(picture), InputsOf(o), error)) {
    std::fprintf(stderr, "tavo-solve: will not write the plot to %s: %s\n", o.plotPath,
                 error.c_str());
    return 2;
  }
  const double rate = mapCost.seconds > 0 ? mapCost.poses / mapCost.seconds : 0.0;
  if (o.json)
    std::printf("{\"plot\":{\"file\":%s,\"gridPoses\":%ld,\"gridSeconds\":%s,"
                "\"posesPerSecond\":%s,\"threads\":%d,\"stripPoses\":%ld}}\n",
                JsonText(o.plotPath).c_str(), mapCost.poses, JsonNumber(mapCost.seconds, 4).c_str(),
                JsonNumber(rate, 0).c_str(), mapCost.threads, stripCost.poses);
  else
    std::printf("plot: %s (pitch x roll grid of %ld poses in %.3f s: %.0f poses a second on %d "
                "thread%s; %ld more for the strips)\n",
                o.plotPath, mapCost.poses, mapCost.seconds, rate, mapCost.threads,
                mapCost.threads == 1 ? "" : "s", stripCost.poses);
  return 0;
}

} // namespace

tavo::WorkspacePicture Picture(const tavo::Platform& rest, const tavo::AxisWalk (&walks)[6],
                               const Options& o, tavo::ScanCost& mapCost,
                               tavo::ScanCost& stripCost) {
  tavo::WorkspacePicture picture;
  picture.rest = &rest;
  picture.version = TAVO_VERSION;
  for (int k = 0; k < 6; ++k)
    picture.walks[k] = walks[k];
  // The dashed marks show the goal the reach score was measured against.
  const tavo::ReachGoal goal = GoalOf(rest.settings, o);
  std::copy(std::begin(goal.amount), std::end(goal.amount), std::begin(picture.marks));
  if (o.goalGiven) {
    picture.marksName = "goal";
    picture.marksSource = "--goal";
  }
  const double mapBound =
      std::max(PictureBound(walks[tavo::kPitch], goal.amount[tavo::kPitch], 10, 90),
               PictureBound(walks[tavo::kRoll], goal.amount[tavo::kRoll], 10, 90));
  const int threads = o.threads > 0
                          ? o.threads
                          : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  picture.pitchRoll = tavo::ScanPitchRoll(rest, mapBound, 161, threads, mapCost);
  const int stripAxes[4] = {tavo::kYaw, tavo::kSway, tavo::kSurge, tavo::kHeave};
  for (int i = 0; i < 4; ++i) {
    const int axis = stripAxes[i];
    const double bound = axis == tavo::kYaw ? PictureBound(walks[axis], goal.amount[axis], 10, 180)
                                            : PictureBound(walks[axis], goal.amount[axis], 5, 100);
    picture.strips[i] = tavo::ScanAxis(rest, axis, bound, 401, stripCost);
  }
  return picture;
}

std::string ReachJson(const tavo::ReachScore& r, const tavo::ReachGoal& goal) {
  std::string axes;
  for (int k = 0; k < 6; ++k)
    axes += std::string(k ? "," : "") + "{\"axis\":\"" + tavo::kPoseAxisNames[k] +
            "\",\"goal\":" + JsonNumber(goal.amount[k], 3) + ",\"reach\":[" +
            JsonNumber(r.reach[k][0], 3) + "," + JsonNumber(r.reach[k][1], 3) + "],\"ratio\":" +
            (r.counted[k]
                 ? "[" + JsonNumber(r.ratio[k][0], 4) + "," + JsonNumber(r.ratio[k][1], 4) + "]"
                 : std::string("null")) +
            "}";
  const std::string limiting = r.limitingAxis < 0
                                   ? "null"
                                   : JsonText(std::string(tavo::kPoseAxisNames[r.limitingAxis]) +
                                              (r.limitingSide ? " above zero" : " below zero"));
  return "{\"score\":" + JsonNumber(r.score, 4) +
         ",\"restRefused\":" + (r.restRefused ? "true" : "false") + ",\"limitedBy\":" + limiting +
         ",\"axes\":[" + axes + "]}";
}

void ReportReachText(const tavo::ReachScore& r, const tavo::ReachGoal& goal, const char* title) {
  std::printf("%s: %.3f", title, r.score);
  if (r.restRefused)
    std::printf(" (the rest pose is refused)\n");
  else if (r.limitingAxis >= 0)
    std::printf(" (limited by %s %s zero)\n", tavo::kPoseAxisNames[r.limitingAxis],
                r.limitingSide ? "above" : "below");
  else
    std::printf(" (no axis has a goal)\n");
  for (int k = 0; k < 6; ++k) {
    std::printf("  %-6s goal +-%-5g %-3s reach %+8.2f .. %+8.2f", tavo::kPoseAxisNames[k],
                goal.amount[k], tavo::kPoseAxisUnits[k], r.reach[k][0], r.reach[k][1]);
    if (r.counted[k])
      std::printf("  ratio %.3f / %.3f\n", r.ratio[k][0], r.ratio[k][1]);
    else
      std::printf("  (no goal)\n");
  }
}

const char kReachRule[] =
    "the smallest over the six axes and both directions of the reach from rest divided by the "
    "goal; 1 or more reaches every full single-axis deflection. A pose counts as reached when "
    "the solve accepts it and holds no servo at an end of its range (35 or 32730)";

tavo::ReachGoal GoalOf(const tavo::PlatformSettings& s, const Options& o) {
  return o.goalGiven ? o.goal : tavo::GoalOfIntensities(s);
}

int RunRange(const tavo::Platform& p, tavo::StatusHost& host, const Options& o, bool& restRefused) {
  // The walks of the reach score, each last step halved: the text, the
  // score and the pictures read the same walks.
  tavo::AxisWalk walks[6];
  tavo::WalkAllAxes(p, walks, tavo::kReachHalvings);
  restRefused = o.range && !RestRefusal(walks).empty();
  if (restRefused)
    ReportRestRefused(RestRefusal(walks), o.json);
  if (o.range && !restRefused) {
    tavo::Platform scored = p;
    const tavo::RangeReport score = tavo::MeasureRange(scored, host);
    const tavo::ReachGoal goal = GoalOf(p.settings, o);
    const tavo::ReachScore reach = tavo::ScoreOfWalks(walks, goal);
    const RotateLimitCheck limit = CheckRotateLimit(p.settings);
    if (o.json)
      ReportRangeJson(walks, score, ReachJson(reach, goal), RotateLimitJson(limit));
    else {
      ReportRangeText(walks, score);
      ReportReachText(reach, goal, "reach score");
      std::printf("  The reach score is %s.\n", kReachRule);
      ReportFullDeflection(p, walks);
      ReportRotateLimitText(limit);
    }
  }
  if (o.plotPath)
    return Plot(p, walks, o);
  return 0;
}

} // namespace tavo::solve
