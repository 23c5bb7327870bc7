#include "kinematics/solve.h"

#include <cmath>
#include <cstdio>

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

// One slot's candidate: where the joint goes, the arm angle that reaches it
// and the arm tip at that angle.
struct SlotCandidate {
  Vec q;
  Vec t;
  double alpha;
};

} // namespace

bool SolvePose(Platform& p, KinematicsHost& host) {
  const PlatformSettings& s = p.settings;
  PlatformGeometry& g = p.geometry;
  const Rotation m = PoseRotation(p.pose);
  const Vec n = m.Normal();
  const Vec cog{s.centerOfGravity[0], s.centerOfGravity[1], s.centerOfGravity[2]};
  const Vec move{p.pose[kSway], p.pose[kSurge], p.pose[kHeave]};
  const Vec offsets{0.0, static_cast<double>(s.surgeOffset), static_cast<double>(s.heaveOffset)};
  const double a = s.Servo_Arm_length;
  const bool latched = p.flags.crossingLatched;
  p.solvedPose = p.pose;

  bool result = true;
  SlotCandidate c[6];
  for (int i = 0; i < kSlotCount; ++i) {
    const Vec b = V(g.baseAnchor[i]);
    const Vec joint = V(g.platformAnchor[i]);
    const double theta = s.servoOrientation[i];
    const double cT = std::cos(theta), sT = std::sin(theta);

    // Rest length: from the horizontal arm's tip to the unmoved joint.
    const double l0 = Length(joint - (b + Vec{a * cT, a * sT, 0.0}));
    p.solution.legLength[i] = l0;

    const Vec q = m.Apply(joint + move - cog) + cog + offsets;
    const Vec d = q - b;
    const double e = l0 * l0 - a * a - Dot(d, d);
    const double f = -2 * a * (d.x * cT + d.y * sT);
    const double gz = -2 * a * d.z;
    const double disc = gz * gz + f * f - e * e;
    const double alpha = -2 * std::atan((-gz - std::sqrt(disc)) / (f + e));
    const Vec t = b + Vec{a * std::cos(alpha) * cT, a * std::cos(alpha) * sT, a * std::sin(alpha)};
    c[i] = {q, t, alpha};

    const Vec r = t - q;
    const double knee = std::acos(-Dot(r, n) / Length(r)) * 180 / kPi;
    p.solution.kneeAngle[i] = knee;

    if (std::fabs(knee) > static_cast<double>(s.Knee_Cap_limit)) {
      Status(host, "Excessive KneeCapAngle Knee %d", i);
      result = false;
    }
    const double leg = Length(q - t);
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
    const double limit = static_cast<double>(s.Servo_Rotate_Limit) * kPi / 180;
    host.CheckServoLimitRadio(s.UseUpperServoLimit);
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

bool SegmentsCross(const Point3& a0, const Point3& a1, const Point3& b0, const Point3& b1,
                   double sensitivity, Point3& crossing) {
  const Vec d1 = V(a1) - V(a0);
  const Vec d2 = V(b1) - V(b0);
  // A parameter inside the first 95 % of its segment. Comparisons with an
  // infinite or not-a-number parameter are false, so a view whose
  // projections are parallel reports nothing.
  auto inside = [](double u) { return u > 0 && u < 0.95; };
  // The gap is compared squared; no distance is below a sensitivity of 0 or
  // less, so such a sensitivity never reports a crossing.
  auto close = [&](const Vec& pa, double s) {
    const Vec gap = V(b0) + s * d2 - pa;
    return sensitivity > 0 && Dot(gap, gap) < sensitivity * sensitivity;
  };

  // Where a view's projections meet at parameter t along a, the parameter
  // along b is read from one coordinate alone.
  auto crossesAt = [&](double t, double Vec::*coordinate) {
    if (!inside(t))
      return false;
    const Vec pa = V(a0) + t * d1;
    const double s = (pa.*coordinate - V(b0).*coordinate) / (d2.*coordinate);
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

bool CheckCrossing(Platform& p, KinematicsHost& host) {
  PlatformGeometry& g = p.geometry;
  const double sensitivity = p.settings.Crossing_Sensitivity;
  bool result = false;
  for (int i = 0; i < kSlotCount; ++i) {
    bool hit = false;
    Point3& mark = g.crossMark[i];
    for (int j = 0; j < kSlotCount; ++j) {
      if (j != i && SegmentsCross(g.armTip[i], g.anchorPos[i], g.armTip[j], g.anchorPos[j],
                                  sensitivity, mark)) {
        Status(host, "Crossing detected between arm %d & %d!", i, j);
        hit = result = true;
      }
    }
    for (int j = 0; j < kSlotCount; ++j) {
      // The two edges at leg i's own joint are tested too: the 0.95 bound on
      // the leg keeps that shared corner from counting.
      if (SegmentsCross(g.armTip[i], g.anchorPos[i], g.anchorPos[j],
                        g.anchorPos[(j + 1) % kSlotCount], sensitivity, mark)) {
        Status(host, "Crossing detected arm %d and the platform!", i);
        hit = result = true;
      }
    }
    if (!hit)
      mark.z = kNoCrossing;
  }
  return result;
}

} // namespace tavo
