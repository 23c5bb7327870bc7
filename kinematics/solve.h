// The inverse kinematics solve and the leg crossing test.
#pragma once

#include "kinematics/kinematics_host.h"
#include "kinematics/platform.h"

namespace tavo {

// Solves the current pose. Accepts it only when every slot passes the
// knee-cap, consistency, step, servo-limit and reach tests and no leg
// crosses; then stores the servo angles, joint positions and arm tips and,
// while the hardware runs, hands the angles to the host's frame step. A
// refused pose leaves them at the last accepted pose. legLength and
// kneeCosine are written either way.
bool SolvePose(Platform& p, KinematicsHost& host);

// The six arm angles (radians, slot order) that would reach a pose, with
// the solve's own arithmetic and no test, display or frame: false when an
// arm cannot reach it. Leaves the platform's pose and solution alone.
bool ArmAnglesForPose(Platform& p, const PlatformPose& pose, double (&alpha)[6]);

// The knee-cap test in cosines. The limit's cosines are taken once; the
// arc cosine only for a knee-cap angle within a millionth of a degree of the
// limit, or for a limit outside 0 to 180 degrees, where the angle in degrees
// decides as shown (an angle that is not a number passes). The verdict is
// that of |angle in degrees| > limit.
KneeLimit KneeLimitOf(int16_t degrees);
bool KneeBeyondLimit(double kneeCosine, const KneeLimit& limit);

// Tests the legs as they now stand (armTip to anchorPos) against each other
// and against the platform's outline; true when any pair came closer than
// Crossing_Sensitivity. Sets crossMark per leg.
bool CheckCrossing(Platform& p, KinematicsHost& host);

// Whether segment a0->a1 and segment b0->b1 come closer than sensitivity
// where their top views (x-y), or else their side views (y-z), intersect.
// On true, crossing is the point on segment a where they do; on false it is
// left alone.
bool SegmentsCross(const Point3& a0, const Point3& a1, const Point3& b0, const Point3& b1,
                   double sensitivity, Point3& crossing);

} // namespace tavo
