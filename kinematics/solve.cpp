#include "kinematics/solve.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tavo {
namespace {

struct Vec {
  double x, y, z;
};

Vec operator+(Vec a, Vec b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(double s, Vec a) {
  return {s * a.x, s * a.y, s * a.z};
}
double Dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
double Length(Vec a) {
  return std::sqrt(Dot(a, a));
}
Vec V(const Point3& p) {
  return {p.x, p.y, p.z};
}
Point3 P(Vec v) {
  return {v.x, v.y, v.z};
}

// Rotation of the pose: pitch about x, then roll about y, then yaw about z,
// each by the negative of its angle (degrees in, radians inside).
struct Rotation {
  double m[3][3];
  Vec Apply(Vec v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
  // The platform's normal, the third column.
  Vec Normal() const { return {m[0][2], m[1][2], m[2][2]}; }
};

Rotation PoseRotation(const PlatformPose& pose) {
  const double yaw = pose[kYaw] * kPi / 180;
  const double pitch = pose[kPitch] * kPi / 180;
  const double roll = pose[kRoll] * kPi / 180;
  const double sY = std::sin(yaw), cY = std::cos(yaw);
  const double sP = std::sin(pitch), cP = std::cos(pitch);
  const double sR = std::sin(roll), cR = std::cos(roll);
  return {{{cY * cR, sY * cP + cY * sP * sR, sY * sP - cY * cP * sR},
           {-sY * cR, cY * cP - sY * sP * sR, cY * sP + sY * cP * sR},
           {sR, -sP * cR, cP * cR}}};
}

void Status(KinematicsHost& host, const char* format, int a, int b = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  host.SetStatus(text);
}

bool SameBits(const void* a, const void* b, size_t count) {
  return std::memcmp(a, b, count) == 0;
}

// The arm directions and rest lengths of the current design: the cached
// ones while the design values behind them are bit for bit those they were
// computed from, else computed afresh.
const SolveCache& CurrentDesign(Platform& p) {
  SolveCache& c = p.solveCache;
  const PlatformSettings& s = p.settings;
  const PlatformGeometry& g = p.geometry;
  static_assert(sizeof(Point3) == 3 * sizeof(double), "points are compared as bytes");
  if (c.valid && SameBits(c.servoOrientation, s.servoOrientation, sizeof c.servoOrientation) &&
      SameBits(&c.armLength, &s.Servo_Arm_length, sizeof c.armLength) &&
      SameBits(c.baseAnchor, g.baseAnchor, sizeof c.baseAnchor) &&
      SameBits(c.platformAnchor, g.platformAnchor, sizeof c.platformAnchor))
    return c;
  std::memcpy(c.servoOrientation, s.servoOrientation, sizeof c.servoOrientation);
  c.armLength = s.Servo_Arm_length;
  std::memcpy(c.baseAnchor, g.baseAnchor, sizeof c.baseAnchor);
  std::memcpy(c.platformAnchor, g.platformAnchor, sizeof c.platformAnchor);
  const double a = c.armLength;
  for (int i = 0; i < kSlotCount; ++i) {
    const double theta = c.servoOrientation[i];
    const double cT = std::cos(theta), sT = std::sin(theta);
    c.armCos[i] = cT;
    c.armSin[i] = sT;
    // Rest length: from the horizontal arm's tip to the unmoved joint.
    c.restLength[i] =
        Length(V(c.platformAnchor[i]) - (V(c.baseAnchor[i]) + Vec{a * cT, a * sT, 0.0}));
  }
  c.valid = true;
  return c;
}

double KneeDegrees(double cosine) {
  return std::acos(cosine) * 180 / kPi;
}

// The knee-cap limit's cosines, kept while the limit stays.
const KneeLimit& CurrentKneeLimit(Platform& p) {
  SolveCache& c = p.solveCache;
  if (!c.kneeValid || c.kneeLimit.degrees != p.settings.Knee_Cap_limit) {
    c.kneeLimit = KneeLimitOf(p.settings.Knee_Cap_limit);
    c.kneeValid = true;
  }
  return c.kneeLimit;
}

// One slot's candidate: where the joint goes, the arm angle that reaches it
// and the arm tip at that angle; disc below 0 when the arm cannot reach.
struct SlotCandidate {
  Vec q;
  Vec t;
  double alpha;
  double disc;
};

// What every slot of one pose's solve shares.
struct PoseMove {
  Rotation m;
  Vec cog;
  Vec move;
  Vec offsets;
  double a; // arm length
};

PoseMove PoseMoveOf(const Platform& p, const PlatformPose& pose) {
  const PlatformSettings& s = p.settings;
  return {PoseRotation(pose),
          {s.centerOfGravity[0], s.centerOfGravity[1], s.centerOfGravity[2]},
          {pose[kSway], pose[kSurge], pose[kHeave]},
          {0.0, static_cast<double>(s.surgeOffset), static_cast<double>(s.heaveOffset)},
          s.Servo_Arm_length};
}

// The joint of slot i at the pose and the arm angle that reaches it.
SlotCandidate SolveSlot(const PoseMove& pm, const Platform& p, const SolveCache& design, int i) {
  const PlatformGeometry& g = p.geometry;
  const double a = pm.a;
  const Vec b = V(g.baseAnchor[i]);
  const Vec joint = V(g.platformAnchor[i]);
  const double cT = design.armCos[i], sT = design.armSin[i];
  const double l0 = design.restLength[i];
  const Vec q = pm.m.Apply(joint + pm.move - pm.cog) + pm.cog + pm.offsets;
  const Vec d = q - b;
  const double e = l0 * l0 - a * a - Dot(d, d);
  const double f = -2 * a * (d.x * cT + d.y * sT);
  const double gz = -2 * a * d.z;
  const double disc = gz * gz + f * f - e * e;
  const double alpha = -2 * std::atan((-gz - std::sqrt(disc)) / (f + e));
  const Vec t = b + Vec{a * std::cos(alpha) * cT, a * std::cos(alpha) * sT, a * std::sin(alpha)};
  return {q, t, alpha, disc};
}

} // namespace

bool ArmAnglesForPose(Platform& p, const PlatformPose& pose, double (&alpha)[6]) {
  const SolveCache& design = CurrentDesign(p);
  const PoseMove pm = PoseMoveOf(p, pose);
  bool reached = true;
  for (int i = 0; i < kSlotCount; ++i) {
    const SlotCandidate c = SolveSlot(pm, p, design, i);
    alpha[i] = c.alpha;
    reached = reached && c.disc >= 0 && std::isfinite(c.alpha);
  }
  return reached;
}

double KneeAngle(const ServoSolution& solution, int slot) {
  return KneeDegrees(solution.kneeCosine[slot]);
}

KneeLimit KneeLimitOf(int16_t degrees) {
  const double limit = static_cast<double>(degrees);
  const double margin = 1e-6; // degrees, far above the rounding of an angle
  if (!(limit > 0 && limit < 180))
    return {degrees, -HUGE_VAL, HUGE_VAL};
  return {degrees, std::cos((limit + margin) * kPi / 180), std::cos((limit - margin) * kPi / 180)};
}

bool KneeBeyondLimit(double kneeCosine, const KneeLimit& limit) {
  if (std::isnan(kneeCosine))
    return false; // an unreachable slot: its angle is not a number either
  if (kneeCosine < limit.refuseBelow)
    return true;
  if (kneeCosine > limit.passAbove)
    return false;
  return std::fabs(KneeDegrees(kneeCosine)) > static_cast<double>(limit.degrees);
}

bool SolvePose(Platform& p, KinematicsHost& host) {
  const PlatformSettings& s = p.settings;
  PlatformGeometry& g = p.geometry;
  const PoseMove pm = PoseMoveOf(p, p.pose);
  const Vec n = pm.m.Normal();
  const bool latched = p.flags.crossingLatched;
  p.solvedPose = p.pose;
  const SolveCache& design = CurrentDesign(p);
  const KneeLimit& kneeLimit = CurrentKneeLimit(p);
  // The radio pair shows the limit's side once a solve: each setting is a
  // window message in the panel.
  const double limit = static_cast<double>(s.Servo_Rotate_Limit) * kPi / 180;
  host.CheckServoLimitRadio(s.UseUpperServoLimit);

  bool result = true;
  SlotCandidate c[6];
  for (int i = 0; i < kSlotCount; ++i) {
    const double l0 = design.restLength[i];
    p.solution.legLength[i] = l0;
    c[i] = SolveSlot(pm, p, design, i);
    const Vec q = c[i].q, t = c[i].t;
    const double alpha = c[i].alpha, disc = c[i].disc;

    const Vec r = t - q;
    // The leg's length: q - t is exactly -(t - q), with the same square.
    const double leg = Length(r);
    const double kneeCosine = -Dot(r, n) / leg;
    p.solution.kneeCosine[i] = kneeCosine;

    if (KneeBeyondLimit(kneeCosine, kneeLimit)) {
      Status(host, "Excessive KneeCapAngle Knee %d", i);
      result = false;
    }
    if (leg > l0 + 2.0 || leg < l0 - 2.0) {
      host.SetStatus("Erreurs dans le calcul d'angle des Servomoteurs!!!");
      result = false;
    }
    const double step = Length(q - V(g.anchorPos[i]));
    const double stepLimit = latched ? s.Crossing_Sensitivity * 0.7 : s.Max_displacement;
    if (step > stepLimit && !p.flags.bypassStepCheck) {
      result = false;
      if (!latched)
        host.SetStatus("Too Far!");
    }
    if (s.UseUpperServoLimit ? alpha > limit : alpha < limit) {
      result = false;
      if (!latched)
        host.SetStatus("Excessive Servo Angle !");
    }
    // An angle that is not a number (a zero denominator f + e) is refused
    // as unreachable too: it would reach the servo as full negative travel.
    if (disc < 0 || !std::isfinite(alpha)) {
      result = false;
      if (!latched)
        host.SetStatus("Out of Reach !");
    }
  }

  if (result) {
    double oldAngle[6];
    Point3 oldPos[6];
    Point3 oldTip[6];
    for (int i = 0; i < kSlotCount; ++i) {
      oldAngle[i] = p.solution.servoAngle[i];
      oldPos[i] = g.anchorPos[i];
      oldTip[i] = g.armTip[i];
      p.solution.servoAngle[i] = c[i].alpha;
      g.anchorPos[i] = P(c[i].q);
      g.armTip[i] = P(c[i].t);
    }
    if (CheckCrossing(p, host)) {
      for (int i = 0; i < kSlotCount; ++i) {
        p.solution.servoAngle[i] = oldAngle[i];
        g.anchorPos[i] = oldPos[i];
        g.armTip[i] = oldTip[i];
      }
      result = false;
      p.flags.crossingLatched = true;
    } else {
      host.SetStatus("Processing");
      p.flags.crossingLatched = false;
      p.acceptedPose = p.pose;
      if (p.flags.hardwareRunning)
        host.SendServoFrame(p.solution.servoAngle, p.settings);
    }
  }

  host.ShowScene();
  host.UpdateServoDisplay();
  if (!p.flags.optimiseActive)
    host.UpdatePositionDisplay();
  return result;
}

namespace {

// A segment as its start and its direction (end minus start).
struct Segment {
  Vec from;
  Vec along;
};

Segment SegmentOf(const Point3& start, const Point3& end) {
  return {V(start), V(end) - V(start)};
}

// SegmentsCross on prepared segments. On true, 'crossing' is the point on
// segment a where they cross.
bool Crosses(const Segment& a, const Segment& b, double sensitivity, Point3& crossing) {
  const Vec& a0 = a.from;
  const Vec& d1 = a.along;
  const Vec& b0 = b.from;
  const Vec& d2 = b.along;
  // A parameter inside the first 95 % of its segment. Comparisons with an
  // infinite or not-a-number parameter are false, so a view whose
  // projections are parallel reports nothing.
  auto inside = [](double u) { return u > 0 && u < 0.95; };
  // The gap is compared squared; no distance is below a sensitivity of 0 or
  // less, so such a sensitivity never reports a crossing.
  auto close = [&](const Vec& pa, double s) {
    const Vec gap = b0 + s * d2 - pa;
    return sensitivity > 0 && Dot(gap, gap) < sensitivity * sensitivity;
  };
  // Where a view's projections meet at parameter t along a, the parameter
  // along b is read from one coordinate alone.
  auto crossesAt = [&](double t, double Vec::*coordinate) {
    if (!inside(t))
      return false;
    const Vec pa = a0 + t * d1;
    const double s = (pa.*coordinate - b0.*coordinate) / (d2.*coordinate);
    if (!inside(s) || !close(pa, s))
      return false;
    crossing = P(pa);
    return true;
  };
  // Top view (x-y): the gap there is vertical. Side view (y-z): the gap
  // there runs along x.
  const double tTop = ((a0.y - b0.y) * d2.x + (b0.x - a0.x) * d2.y) / (d1.x * d2.y - d1.y * d2.x);
  const double tSide = ((a0.z - b0.z) * d2.y + (b0.y - a0.y) * d2.z) / (d1.y * d2.z - d1.z * d2.y);
  return crossesAt(tTop, &Vec::x) || crossesAt(tSide, &Vec::y);
}

// The top view's box around a segment. Legs run steeply from below the
// platform up to it and edges lie along it, so their heights overlap on
// every pair that matters; x and y tell pairs apart.
struct Box {
  double loX, loY, hiX, hiY;
};

double Lesser(double a, double b) {
  return b < a ? b : a;
}
double Greater(double a, double b) {
  return b > a ? b : a;
}

Box BoxOf(const Point3& a, const Point3& b) {
  return {Lesser(a.x, b.x), Lesser(a.y, b.y), Greater(a.x, b.x), Greater(a.y, b.y)};
}

// True when the boxes are more than 'reach' apart in x or in y: then no
// point of one segment comes that close to a point of the other. Free of
// branches: which axis tells a pair apart follows no pattern from one pose
// to the next.
bool Apart(const Box& a, const Box& b, double reach) {
  const double x = Greater(a.loX - b.hiX, b.loX - a.hiX);
  const double y = Greater(a.loY - b.hiY, b.loY - a.hiY);
  return Greater(x, y) > reach;
}

// The lowest slot of a set of slots (bit k for slot k), which is not empty.
int LowestSlot(unsigned slots) {
  return __builtin_ctz(slots);
}

// The larger of |x| and |y|.
double Magnitude(const Point3& p) {
  return Greater(std::fabs(p.x), std::fabs(p.y));
}

} // namespace

bool SegmentsCross(const Point3& a0, const Point3& a1, const Point3& b0, const Point3& b1,
                   double sensitivity, Point3& crossing) {
  return Crosses(SegmentOf(a0, a1), SegmentOf(b0, b1), sensitivity, crossing);
}

bool CheckCrossing(Platform& p, KinematicsHost& host) {
  PlatformGeometry& g = p.geometry;
  const double sensitivity = p.settings.Crossing_Sensitivity;
  // Leg i runs from armTip[i] to anchorPos[i]; edge j from anchorPos[j] to
  // the next joint.
  Segment leg[6], edge[6];
  Box legBox[6], edgeBox[6];
  double largest = 0.0;
  for (int i = 0; i < kSlotCount; ++i) {
    const Point3& next = g.anchorPos[i + 1 < kSlotCount ? i + 1 : 0];
    leg[i] = SegmentOf(g.armTip[i], g.anchorPos[i]);
    edge[i] = SegmentOf(g.anchorPos[i], next);
    legBox[i] = BoxOf(g.armTip[i], g.anchorPos[i]);
    edgeBox[i] = BoxOf(g.anchorPos[i], next);
    largest = Greater(largest, Greater(Magnitude(g.armTip[i]), Magnitude(g.anchorPos[i])));
  }
  // Pairs whose top-view boxes lie farther apart than the sensitivity
  // cannot cross and are not tested: both points the test compares lie in
  // their segment's box. The margin, far above the rounding of those points'
  // x and y and of the squared gap, makes a skipped pair one the test would
  // not have reported. A pair with a coordinate that is not finite never reports (its
  // gap is not a number or infinite), whatever its box says.
  const double reach = sensitivity + (largest + std::fabs(sensitivity)) * 1e-12;
  unsigned nearLegs[6] = {0, 0, 0, 0, 0, 0};
  unsigned nearEdges[6];
  for (int i = 0; i < kSlotCount; ++i) {
    for (int j = i + 1; j < kSlotCount; ++j) {
      const unsigned pair = Apart(legBox[i], legBox[j], reach) ? 0u : 1u;
      nearLegs[i] |= pair << j;
      nearLegs[j] |= pair << i;
    }
    // The two edges at leg i's own joint count too, save for the last
    // twentieth of the leg next to that shared corner. The edge that ends at
    // the joint always meets the leg's box and is tested. For the edge that
    // starts at it, the numerator and the denominator of each view's
    // parameter along the leg are the same sum of the same products, so the
    // parameter is exactly 1 or not a number: that pair never counts.
    unsigned near = 0;
    for (int j = 0; j < kSlotCount; ++j)
      near |= (Apart(legBox[i], edgeBox[j], reach) ? 0u : 1u) << j;
    const int ending = i > 0 ? i - 1 : kSlotCount - 1;
    nearEdges[i] = (near & ~(1u << i)) | 1u << ending;
  }

  bool result = false;
  for (int i = 0; i < kSlotCount; ++i) {
    bool hit = false;
    for (unsigned near = nearLegs[i]; near; near &= near - 1) {
      const int j = LowestSlot(near);
      if (Crosses(leg[i], leg[j], sensitivity, g.crossMark[i])) {
        Status(host, "Crossing detected between arm %d & %d!", i, j);
        hit = result = true;
      }
    }
    for (unsigned near = nearEdges[i]; near; near &= near - 1) {
      const int j = LowestSlot(near);
      if (Crosses(leg[i], edge[j], sensitivity, g.crossMark[i])) {
        Status(host, "Crossing detected arm %d and the platform!", i);
        hit = result = true;
      }
    }
    if (!hit)
      g.crossMark[i].z = kNoCrossing;
  }
  return result;
}

} // namespace tavo
