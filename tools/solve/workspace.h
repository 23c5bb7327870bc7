// The reachable workspace of a design, as tavo-solve reports and draws it:
// the plug-in's start-up state, the walks from the rest pose along each
// axis that the range report gives, and scans that judge many poses on
// their own to map what the solve accepts and why it refuses the rest.
#pragma once

#include <string>
#include <vector>

#include "kinematics/kinematics_host.h"
#include "kinematics/platform.h"

namespace tavo {

// Keeps the solve's last status text; shows nothing and sends nothing. Its
// sleeps return at once: they pace real servos, and the tool drives none.
// Why a pose is not reached, read from the status texts: the solve's
// refusals, and ServoEnd for a pose the solve accepts with a servo's
// command held at an end of its working range (35 or 32730), where that
// arm stops short and the platform is not at the pose.
enum class Refusal {
  None,
  KneeCap,
  LegLength,
  Step,
  ServoLimit,
  OutOfReach,
  Crossing,
  ServoEnd,
  Other
};
constexpr int kRefusalKinds = 9;
Refusal RefusalOfStatus(const std::string& status);
// The refusals from the weightiest down: what the mechanism cannot do at all
// before what a limiter forbids.
extern const Refusal kRefusalsByWeight[kRefusalKinds - 1];

class StatusHost : public SilentHost {
public:
  void SetStatus(const char* text) override;
  long Clock() override;
  // The last text, as the panel's status line shows it.
  std::string status;
  // Every kind of refusal shown since the last ForgetRefusals, one bit each.
  unsigned refusalsSeen = 0;
  void ForgetRefusals() { refusalsSeen = 0; }
  // The weightiest of them: a refused pose fails tests on several legs, and
  // the status line keeps only the last leg's last one.
  Refusal WeightiestRefusal() const;
};
// A short name for a legend: "accepted", "knee-cap angle", ...
const char* RefusalName(Refusal r);

// The state the panel's start-up leaves: both tables scaled, the current
// pose solved once (with the step test), the axis link's walk to the centre,
// and the rest pose solved without the step test as "Run Hardware" does at
// start-up. The hardware flag stays clear: the tool sends no frames, and
// the position tools it runs need the hardware stopped.
void StartUpLikeThePanel(Platform& p, KinematicsHost& host);

// Whether an accepted state holds a servo's command at an end of its
// working range (35 or 32730).
bool HeldAtEnd(const Platform& p);
// The solve of the design tools: the plug-in's SolvePose, and a pose it
// accepts counts as reached only when no servo is held at an end; such a
// pose (left in p, as the plug-in leaves it) shows the servos at their
// ends as the status ("Servo3 at its end (32730)") and gives false.
bool SolveReached(Platform& p, StatusHost& host);

// A pose along one axis (the other five at 0) judged from the start-up
// state rest by SolveReached, the step test left out: true when reached,
// else false with the status that says why.
bool ReachedFromRest(const Platform& rest, int axis, double value, std::string* status);

// The servo angles (degrees) at which a slot's command reaches an end of
// its working range, below and above zero: about -80 and +80 with the
// calibrated ends at -80 and +80 degrees and the default calibration
// (whose ends lie just past the range: 25 and 32737), nearer zero for a
// servo whose calibrated end lies further out.
struct ServoEndAngles {
  double below = -80.0;
  double above = 80.0;
};
ServoEndAngles EndAnglesOfSlot(const PlatformSettings& s, int slot);

// Pose slot names and units, slot order.
extern const char* const kPoseAxisNames[6];
extern const char* const kPoseAxisUnits[6];

// A walk from the rest pose along one axis, each side in turn: the rest
// pose solved without the step test, then steps solved as the plug-in
// solves a host pose until one is not reached (SolveReached: refused, or a
// servo held at an end) or cap steps are taken.
struct AxisWalk {
  double step = 0.0;
  double lastAccepted[2] = {0, 0}; // below, above zero
  double firstRefused[2] = {0, 0};
  bool refused[2] = {false, false};
  std::string reason[2]; // status text of the refusal
  // The farthest accepted value on each side, found by halving the last
  // step (from the last accepted pose) as many times as asked: the reach
  // to a fraction of a step. lastAccepted when not halved.
  double reach[2] = {0, 0};
};
AxisWalk WalkAxis(const Platform& rest, int axis, double step, int cap, int halvings = 0);
// The walks of the range report, pose slot order: 2-degree steps for the
// angles (those of the range score), 1 cm for the translations; at most a
// full turn or 2 m.
void WalkAllAxes(const Platform& rest, AxisWalk (&walks)[6], int halvings = 0);

// Poses judged one by one from the same state by SolveReached, the step
// test left out (it limits a jump between two poses, not where the
// platform can be).
struct PitchRollMap {
  double bound = 0.0;         // degrees: the map spans -bound..+bound on both axes
  int samples = 0;            // per axis
  std::vector<Refusal> cells; // row r (pitch, from +bound down), column c (roll)
  Refusal At(int row, int column) const {
    return cells[static_cast<size_t>(row) * samples + column];
  }
  double Pitch(int row) const { return bound - 2 * bound * row / (samples - 1); }
  double Roll(int column) const { return -bound + 2 * bound * column / (samples - 1); }
};
struct AxisStrip {
  int axis = 0;
  double bound = 0.0;
  int samples = 0;
  std::vector<Refusal> cells;
  double Value(int i) const { return -bound + 2 * bound * i / (samples - 1); }
};

struct ScanCost {
  long poses = 0;
  double seconds = 0.0;
  int threads = 1;
};

// The pitch x roll map at rest (yaw, sway, surge and heave 0) on up to
// threads threads, and a strip along one axis with the others at 0.
PitchRollMap ScanPitchRoll(const Platform& rest, double bound, int samples, int threads,
                           ScanCost& cost);
AxisStrip ScanAxis(const Platform& rest, int axis, double bound, int samples, ScanCost& cost);

// Where the top view draws an arm's tip: the arm laid horizontal in the
// direction it points, at its real length (the distance from its shaft to
// its tip), not its shorter shadow from above when it is tilted. An arm
// that points straight up or down keeps its tip.
Point3 ArmTipLaidFlat(const Point3& shaft, const Point3& tip);

} // namespace tavo
