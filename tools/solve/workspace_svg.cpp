/*
 * Draws a finished workspace scan as one SVG page, solving nothing itself: colours come from the
 * verdicts stored in the picture, and the top view comes from the rest platform's geometry.
 * WorkspaceSvg passes one Svg body through the drawing functions, and each appends its shapes to
 * it. SVG paints in document order, so later shapes cover earlier ones and the order of the calls
 * matters. Header, map and top view have fixed places, while the legend and the strips return how
 * far down they reached, which places what follows and sets the page height. The rest pointer must
 * be set, and the map and strips need a non-zero bound and sample count, because both are
 * divisors.
 */
#include "tools/solve/workspace_svg.h"

#include "tools/solve/svg_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

namespace tavo {
namespace {

// Servo names of the slots 0 to 5.
const char* const kServoName[6] = {"Servo5", "Servo6", "Servo1", "Servo2", "Servo3", "Servo4"};

// Same-coloured neighbours of one row become one rectangle; rows are drawn
// with crisp edges, so that no seam shows between them.
template <typename CellAt>
void Runs(Svg& svg, int count, double x0, double cellWidth, double y, double height,
          CellAt cellAt) {
  svg.out += "<g shape-rendering=\"crispEdges\">\n";
  int start = 0;
  // i goes one past the last cell so that the final run is drawn too; the i < count test comes
  // first, so cellAt is not asked for that extra index. Cells A A B with count 3 give a rectangle
  // two cells wide at i = 2 and one cell wide at i = 3. The half unit added to a run is covered by
  // the next run, and after the last run by the frame that the callers draw.
  for (int i = 1; i <= count; ++i) {
    if (i < count && cellAt(i) == cellAt(start))
      continue;
    // A hair wider than the run, so that no seam shows between runs.
    svg.Rect(x0 + start * cellWidth, y, (i - start) * cellWidth + 0.5, height,
             RefusalColour(cellAt(start)));
    start = i;
  }
  svg.out += "</g>\n";
}

std::string WalkSummary(const AxisWalk& w, int axis) {
  const char* unit = kPoseAxisUnits[axis];
  // A walk steps away from zero, so a first refusal at exactly 0 means that the rest pose failed
  // before any step. There are no accepted values to report then, and side 0's reason is enough.
  if (w.refused[0] && w.firstRefused[0] == 0.0)
    return Format("the rest pose itself is refused (%s)", w.reason[0].c_str());
  std::string text =
      Format("walk from rest in %s %s steps: last accepted %s and %s", Label(w.step).c_str(), unit,
             Label(w.lastAccepted[0]).c_str(), Label(w.lastAccepted[1]).c_str());
  // Side 0 is below zero and side 1 above. The loop opens the bracket on the first side and the
  // return closes it, giving text of the form "(stops at A: reason; at B: not refused)".
  for (int side = 0; side < 2; ++side) {
    text += side == 0 ? " (stops at " : "; at ";
    text += w.refused[side]
                ? Format("%s: %s", Label(w.firstRefused[side]).c_str(), w.reason[side].c_str())
                : Format("%s: not refused", Label(w.firstRefused[side]).c_str());
  }
  return text + ")";
}

void DrawHeader(Svg& svg, const WorkspacePicture& pic) {
  const PlatformSettings& s = pic.rest->settings;
  svg.Text(40, 36, pic.title, " font-size=\"22\" font-weight=\"bold\"");
  // The casts give %.1f the double it expects, whatever numeric type the setting has.
  svg.Text(40, 60,
           Format("Design: base %.2f m, platform %.2f m, height %.1f cm, arm %.1f cm; offsets: "
                  "heave %.1f cm, surge %.1f cm; centre of gravity (%.1f, %.1f, %.1f) cm",
                  s.Base_Ratio, s.Platform_Ratio, static_cast<double>(s.Platform_Height),
                  s.Servo_Arm_length, static_cast<double>(s.heaveOffset),
                  static_cast<double>(s.surgeOffset), s.centerOfGravity[0], s.centerOfGravity[1],
                  s.centerOfGravity[2]));
  svg.Text(40, 80,
           Format("Limiters: knee cap %d deg, servo angle %s %d deg, crossing %.1f cm, step %.1f "
                  "cm. tavo-solve %s",
                  s.Knee_Cap_limit, s.UseUpperServoLimit ? "at most" : "at least",
                  s.Servo_Rotate_Limit, s.Crossing_Sensitivity, s.Max_displacement,
                  pic.version.c_str()),
           " fill=\"#424242\"");
}

void DrawPitchRoll(Svg& svg, const WorkspacePicture& pic) {
  const PitchRollMap& map = pic.pitchRoll;
  const double x0 = 90, y0 = 130, size = 480;
  // Each sample fills a square of size / samples, while its value is spaced by samples - 1. The
  // first sample stands for one end of the axis and the last for the other, and the judged point
  // still lies within its own square, borders included.
  const double cell = size / map.samples;
  const double bound = map.bound;
  // xOf and yOf turn degrees into page units. Page y grows downwards, so yOf is flipped to put
  // positive pitch at the top, matching the map's rows. With a bound of 40, roll 0 falls at 90 +
  // 0.5 * 480 = 330 and pitch +40 at 130.
  auto xOf = [&](double roll) { return x0 + (roll + bound) / (2 * bound) * size; };
  auto yOf = [&](double pitch) { return y0 + (bound - pitch) / (2 * bound) * size; };
  svg.Text(x0, y0 - 14, "Pitch \xC3\x97 roll at rest (yaw, sway, surge, heave 0)",
           " font-size=\"15\" font-weight=\"bold\"");
  for (int row = 0; row < map.samples; ++row)
    Runs(svg, map.samples, x0, cell, y0 + row * cell, cell + 0.5,
         [&](int column) { return map.At(row, column); });
  svg.Rect(x0, y0, size, size, "none", " stroke=\"#212121\" stroke-width=\"1\"");
  const double step = TickStep(bound);
  // Starts at the lowest multiple of the step inside the bound, so the ticks fall on multiples of
  // the step rather than on the map's edge: a bound of 45 with a step of 10 runs from -40 to 40.
  // The 1e-9 keeps the last tick when repeated adding lands a hair above the bound.
  for (double v = -std::floor(bound / step) * step; v <= bound + 1e-9; v += step) {
    const char* grid = " stroke-opacity=\"0.35\"";
    svg.Line(xOf(v), y0, xOf(v), y0 + size, "#ffffff", v == 0 ? 1.5 : 0.6, grid);
    svg.Line(x0, yOf(v), x0 + size, yOf(v), "#ffffff", v == 0 ? 1.5 : 0.6, grid);
    svg.Line(xOf(v), y0 + size, xOf(v), y0 + size + 5, "#212121", 1);
    svg.Line(x0 - 5, yOf(v), x0, yOf(v), "#212121", 1);
    svg.Text(xOf(v), y0 + size + 19, Label(v), " text-anchor=\"middle\"");
    svg.Text(x0 - 8, yOf(v) + 4, Label(v), " text-anchor=\"end\"");
  }
  svg.Text(x0 + size / 2, y0 + size + 40, "roll (deg)", " text-anchor=\"middle\"");
  svg.Text(
      38, y0 + size / 2, "pitch (deg)",
      Format(" text-anchor=\"middle\" transform=\"rotate(-90 38 %.2f)\"", y0 + size / 2).c_str());
  // The marks: the host's full deflection (the pose the mixing makes of a
  // full axis), or the goal the run was given.
  const double roll = std::min(std::fabs(pic.marks[kRoll]), bound);
  const double pitch = std::min(std::fabs(pic.marks[kPitch]), bound);
  // The magnitudes taken above make the width and height non-negative whatever the sign of a mark,
  // and the cap at the bound keeps the dashed box inside the map.
  svg.Rect(xOf(-roll), yOf(pitch), xOf(roll) - xOf(-roll), yOf(-pitch) - yOf(pitch), "none",
           " stroke=\"#0d47a1\" stroke-width=\"2\" stroke-dasharray=\"8 5\"");
  svg.Text(xOf(-roll) + 4, yOf(pitch) + 14,
           Format("%s: pitch %s, roll %s deg", pic.marksName.c_str(), Label(pitch).c_str(),
                  Label(roll).c_str()),
           " font-size=\"11\" fill=\"#0d47a1\"");
}

void DrawTopView(Svg& svg, const WorkspacePicture& pic) {
  const Platform& p = *pic.rest;
  const PlatformGeometry& g = p.geometry;
  const double cx = 850, cy = 360, half = 215;
  double extent = 1.0;
  for (int i = 0; i < kSlotCount; ++i)
    for (const Point3& q :
         {g.baseAnchor[i], ArmTipLaidFlat(g.baseAnchor[i], g.armTip[i]), g.anchorPos[i]})
      extent = std::max({extent, std::fabs(q.x), std::fabs(q.y)});
  // The farthest coordinate lands 215 / 1.3, about 165 units, from the middle, which leaves room
  // for the servo names 34 units beyond the shafts. The extent starts at 1 so that the divisor
  // cannot be zero. An extent of 50 cm gives 215 / 65, about 3.3 units per cm.
  const double scale = half / (extent * 1.3);
  auto X = [&](double x) { return cx + x * scale; };
  auto Y = [&](double y) { return cy - y * scale; };
  svg.Text(cx - half, 116, "Top view at rest, seen from above",
           " font-size=\"15\" font-weight=\"bold\"");
  svg.Rect(cx - half, cy - half, 2 * half, 2 * half, "#fafafa",
           " stroke=\"#bdbdbd\" stroke-width=\"1\"");

  // The platform's outline through its joints, in order around its centre.
  std::vector<int> order = {0, 1, 2, 3, 4, 5};
  // Slot order need not follow the outline, and joining the joints out of turn would make the
  // polygon cross itself. They are sorted by their angle about the origin; which joint comes first
  // does not matter, since a polygon closes itself.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return std::atan2(g.anchorPos[a].y, g.anchorPos[a].x) <
           std::atan2(g.anchorPos[b].y, g.anchorPos[b].x);
  });
  std::string points;
  for (int i : order)
    points += Format("%.2f,%.2f ", X(g.anchorPos[i].x), Y(g.anchorPos[i].y));
  svg.out += "<polygon points=\"" + points +
             "\" fill=\"#fff3e0\" stroke=\"#ef6c00\" stroke-width=\"1.5\"/>\n";
  for (int i = 0; i < kSlotCount; ++i) {
    const Point3& b = g.baseAnchor[i];
    const Point3 t = ArmTipLaidFlat(b, g.armTip[i]);
    const Point3& j = g.anchorPos[i];
    // The leg goes down first, then the arm, then the shaft and joint marks, so that the thick arm
    // covers the leg's end and the marks stay visible on top of both.
    svg.Line(X(t.x), Y(t.y), X(j.x), Y(j.y), "#607d8b", 1.5);
    svg.Line(X(b.x), Y(b.y), X(t.x), Y(t.y), "#1565c0", 5, " stroke-linecap=\"round\"");
    svg.Rect(X(b.x) - 5, Y(b.y) - 5, 10, 10, "#263238");
    svg.out +=
        Format("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"3.5\" fill=\"#ef6c00\"/>\n", X(j.x), Y(j.y));
    // The name outside the shaft, away from the centre.
    const double r = std::hypot(b.x, b.y);
    // A unit vector from the origin through the shaft, with straight up as the fallback for a
    // shaft at the origin. A shaft at (30, 40) gives (0.6, 0.8), so its name moves 20.4 units
    // right and 27.2 up; the y part is subtracted because page y grows downwards.
    const double ux = r > 0 ? b.x / r : 0, uy = r > 0 ? b.y / r : 1;
    const double lx = X(b.x) + ux * 34, ly = Y(b.y) - uy * 34;
    svg.Text(lx, ly - 2, kServoName[i],
             " text-anchor=\"middle\" font-weight=\"bold\" font-size=\"13\"");
    svg.Text(lx, ly + 12, Format("slot %d", i),
             " text-anchor=\"middle\" font-size=\"11\" fill=\"#424242\"");
  }
  // The centre the pose's rotations turn about, as the rest pose places it.
  const double gx = X(p.settings.centerOfGravity[0]);
  const double gy = Y(p.settings.centerOfGravity[1] + static_cast<double>(p.settings.surgeOffset));
  svg.Line(gx - 6, gy - 6, gx + 6, gy + 6, "#c62828", 2);
  svg.Line(gx - 6, gy + 6, gx + 6, gy - 6, "#c62828", 2);
  svg.Text(gx + 8, gy + 14, "centre of gravity", " font-size=\"11\" fill=\"#c62828\"");
  // Axes and a scale bar in the lower left corner.
  const double ax = cx - half + 24, ay = cy + half - 24;
  svg.Line(ax, ay, ax + 40, ay, "#212121", 1.5);
  svg.Line(ax, ay, ax, ay - 40, "#212121", 1.5);
  svg.Text(ax + 44, ay + 4, "x (sway)", " font-size=\"11\"");
  svg.Text(ax - 4, ay - 46, "y (surge)", " font-size=\"11\"");
  // The length follows the drawing's scale, so the bar stays true for a design of any size. It
  // grows leftwards from a fixed right end.
  const double bar = 10 * scale;
  svg.Line(cx + half - 24 - bar, ay, cx + half - 24, ay, "#212121", 3);
  svg.Text(cx + half - 24 - bar / 2, ay - 8, "10 cm", " text-anchor=\"middle\" font-size=\"11\"");
  // What the marks are.
  const double ky = cy + half + 22;
  svg.Rect(cx - half, ky - 9, 10, 10, "#263238");
  svg.Text(cx - half + 14, ky, "servo shaft", " font-size=\"11\"");
  svg.Line(cx - half + 90, ky - 4, cx - half + 112, ky - 4, "#1565c0", 5);
  svg.Text(cx - half + 116, ky, "arm (horizontal at 0)", " font-size=\"11\"");
  svg.Line(cx - half + 240, ky - 4, cx - half + 262, ky - 4, "#607d8b", 1.5);
  svg.Text(cx - half + 266, ky, "leg", " font-size=\"11\"");
  svg.out += Format("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"3.5\" fill=\"#ef6c00\"/>\n",
                    cx - half + 300, ky - 4);
  svg.Text(cx - half + 308, ky, "platform joint", " font-size=\"11\"");
}

// The legend's last line is returned.
double DrawLegend(Svg& svg, const WorkspacePicture& pic) {
  // Indexed by the enum's value, so kRefusalKinds must cover every enumerator. A new kind needs
  // that constant raised and an entry in kRefusalsByWeight; otherwise it would be drawn without a
  // legend line.
  long counts[kRefusalKinds] = {};
  for (Refusal r : pic.pitchRoll.cells)
    ++counts[static_cast<int>(r)];
  bool seen[kRefusalKinds] = {};
  for (const AxisStrip& strip : pic.strips)
    for (Refusal r : strip.cells)
      seen[static_cast<int>(r)] = true;
  const double x = 640;
  double y = 636;
  svg.Text(x, y, "Colours: the solve's verdict (share of the pitch \xC3\x97 roll map)",
           " font-weight=\"bold\"");
  svg.Text(x, y + 16, "a refused pose takes the first of these that any of its legs fails",
           " font-size=\"11\" fill=\"#424242\"");
  y += 18;
  const double total = static_cast<double>(pic.pitchRoll.cells.size());
  std::vector<Refusal> order = {Refusal::None};
  order.insert(order.end(), std::begin(kRefusalsByWeight), std::end(kRefusalsByWeight));
  for (Refusal r : order) {
    const int k = static_cast<int>(r);
    // A kind found only on a strip is still listed, with a share of 0.0 %, because its colour
    // appears on the page. Kinds found nowhere are left out.
    if (!counts[k] && !seen[k])
      continue;
    y += 20;
    svg.Rect(x, y - 11, 16, 14, RefusalColour(static_cast<Refusal>(k)),
             " stroke=\"#616161\" stroke-width=\"0.5\"");
    svg.Text(x + 24, y,
             Format("%s: %.1f %%", RefusalName(static_cast<Refusal>(k)),
                    total > 0 ? 100.0 * counts[k] / total : 0.0));
  }
  // The baseline of the last entry. Entries follow 654 in steps of 20, so three kinds end at 714.
  return y;
}

// From top down; the bottom of the last strip is returned.
double DrawStrips(Svg& svg, const WorkspacePicture& pic, double top) {
  const double x0 = 150, width = 870;
  double y = top + 28;
  svg.Text(40, y - 28, "Single axes at rest (the other five at 0)",
           " font-size=\"15\" font-weight=\"bold\"");
  for (const AxisStrip& strip : pic.strips) {
    // The strips leave out pitch and roll, so their place in the array is not the pose slot.
    // Names, walks and marks are looked up by strip.axis instead.
    const int axis = strip.axis;
    const double bound = strip.bound;
    auto xOf = [&](double v) { return x0 + (v + bound) / (2 * bound) * width; };
    svg.Text(40, y + 16, Format("%s (%s)", kPoseAxisNames[axis], kPoseAxisUnits[axis]),
             " font-weight=\"bold\"");
    svg.Text(x0, y - 6, WalkSummary(pic.walks[axis], axis), " font-size=\"11\" fill=\"#424242\"");
    Runs(svg, strip.samples, x0, width / strip.samples, y, 22,
         [&](int i) { return strip.cells[static_cast<size_t>(i)]; });
    svg.Rect(x0, y, width, 22, "none", " stroke=\"#212121\" stroke-width=\"1\"");
    const double step = TickStep(bound);
    for (double v = -std::floor(bound / step) * step; v <= bound + 1e-9; v += step) {
      svg.Line(xOf(v), y + 22, xOf(v), y + 27, "#212121", 1);
      svg.Text(xOf(v), y + 39, Label(v), " text-anchor=\"middle\" font-size=\"11\"");
    }
    // The mark of this pose slot: the host's full deflection or the goal.
    const double limit = std::min(std::fabs(pic.marks[axis]), bound);
    for (double v : {-limit, limit})
      svg.Line(xOf(v), y - 3, xOf(v), y + 25, "#0d47a1", 2, " stroke-dasharray=\"5 3\"");
    y += 66;
  }
  // y has already moved on, so the result lies 66 below the last strip's top. That clears its tick
  // labels, which sit 39 below the top, and leaves a gap before the closing notes.
  return y - 66 + 66;
}

} // namespace

std::string WorkspaceSvg(const WorkspacePicture& pic) {
  Svg body;
  DrawHeader(body, pic);
  DrawPitchRoll(body, pic);
  DrawTopView(body, pic);
  const double legendEnd = DrawLegend(body, pic);
  // The strips start at least 30 below the legend, so a longer legend pushes them down. A legend
  // ending at 714 gives a top of 744; the first strip then sits at 772, and four strips end at 772
  // + 4 * 66 = 1036.
  const double stripsEnd = DrawStrips(body, pic, std::max(700.0, legendEnd + 30));
  body.Text(
      40, stripsEnd,
      "Each cell and strip sample is one pose solved on its own from the rest pose (the step "
      "test, which limits a jump between two poses, left out), coloured by the solve's verdict.",
      " font-size=\"11\" fill=\"#424242\"");
  body.Text(40, stripsEnd + 16,
            "Dashed blue: the " + pic.marksName + " (" + pic.marksSource +
                "). The walks above the strips step from rest with the step test, as tavo-solve "
                "--range does.",
            " font-size=\"11\" fill=\"#424242\"");
  const int width = 1100;
  // Known only after everything is placed, which is why the body is built before the document
  // around it. The 34 units hold the second note, 16 below the first, and a margin of 18.
  const int height = static_cast<int>(stripsEnd + 34);
  return SvgDocument(width, height, body);
}

} // namespace tavo
