// The picture of a drive: the six pose axes against time with the refused
// stretches shaded by reason and the motion-limited ones hatched, the six servo angles the frames
// carried with the stretches that held a servo at an end of its range marked, and a bar per refusal
// reason.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>

#include "controller/servo_frame.h"
#include "tools/solve/session_report.h"
#include "tools/solve/svg_draw.h"

namespace tavo {
namespace {

constexpr double kLeft = 150, kWidth = 880;
const char* const kServoColour[6] = {"#1565c0", "#2e7d32", "#ef6c00",
                                     "#6a1b9a", "#c62828", "#00838f"};

// Seconds map linearly onto the plot's width: with end = 440, second 110 falls at 150 + 110 / 440
// * 880 = 370. The curves, shaded columns and tick marks take their x from here, which keeps them
// aligned. end must stay above zero, as X divides by it.
struct TimeAxis {
  double end = 1.0; // seconds
  double X(double seconds) const { return kLeft + seconds / end * kWidth; }
};

// At most two points a pixel column: the least and the greatest value of
// the samples that fall into it, in time order.
std::string Polyline(const std::vector<std::pair<double, double>>& samples, const TimeAxis& t,
                     double y0, double height, double bound) {
  // SVG's y grows downwards, so a positive value is subtracted from the middle line. Values beyond
  // the bound are clamped and run along the edge: with y0 = 100, height = 64 and bound = 10, a 5
  // lands at 116 and a 25 at 100, the top edge.
  auto yOf = [&](double v) {
    return y0 + height / 2 - std::max(-bound, std::min(bound, v)) / bound * height / 2;
  };
  std::string points;
  size_t i = 0;
  while (i < samples.size()) {
    // A column is the pixel position cut to a whole number. Only neighbouring samples are grouped,
    // so the samples must come in time order.
    const int column = static_cast<int>(t.X(samples[i].first));
    size_t lo = i, hi = i, j = i;
    for (; j < samples.size() && static_cast<int>(t.X(samples[j].first)) == column; ++j) {
      if (samples[j].second < samples[lo].second)
        lo = j;
      if (samples[j].second > samples[hi].second)
        hi = j;
    }
    // The two extremes are written by index, not by size, so the line does not run back in time. A
    // column with a single sample has lo equal to hi and writes that point twice, which leaves the
    // line's shape as it is.
    for (size_t k : {std::min(lo, hi), std::max(lo, hi)})
      points += Format("%.1f,%.1f ", t.X(samples[k].first), yOf(samples[k].second));
    i = j;
  }
  return points;
}

void TimeTicks(Svg& svg, const TimeAxis& t, double y) {
  // The first guess suits short drives, and the loop doubles it for long ones. For 7200 seconds,
  // 300 would give 24 intervals, so the step becomes 600 and gives 12.
  double step = t.end <= 12 ? 1 : t.end <= 30 ? 2 : t.end <= 120 ? 10 : t.end <= 600 ? 60 : 300;
  // A long drive: at most about twenty ticks, however long.
  while (t.end / step > 20)
    step *= 2;
  for (double s = 0; s <= t.end + 1e-9; s += step) {
    svg.Line(t.X(s), y, t.X(s), y + 5, "#212121", 1);
    svg.Text(t.X(s), y + 18, Label(s), " text-anchor=\"middle\" font-size=\"11\"");
  }
  svg.Text(kLeft + kWidth / 2, y + 34, "time into the session (s)", " text-anchor=\"middle\"");
}

// The refused stretches as shaded columns from y0 down height.
void ShadeRefusals(Svg& svg, const SessionReport& r, const TimeAxis& t, double y0, double height) {
  // The states are indexed by tick, so r.states needs an entry for each tick of the record.
  // Neighbouring refused ticks with the same reason join into one column; a change of reason
  // starts a new column in its own colour.
  const std::vector<SessionTick>& ticks = r.record.ticks;
  size_t k = 0;
  while (k < ticks.size()) {
    if (!r.states[k].refused) {
      ++k;
      continue;
    }
    const std::string& reason = r.states[k].reason;
    size_t end = k;
    while (end + 1 < ticks.size() && r.states[end + 1].refused &&
           r.states[end + 1].reason == reason)
      ++end;
    // A refusal stands until the next tick, so the column ends at that tick's time and not at the
    // last refused one's. At the end of the record there is no next tick; a single refused tick
    // there would have no width, hence the minimum of one pixel.
    const double from = t.X(ticks[k].seconds);
    const double to =
        end + 1 < ticks.size() ? t.X(ticks[end + 1].seconds) : t.X(ticks[end].seconds);
    svg.Rect(from, y0, std::max(1.0, to - from), height, RefusalColour(RefusalOfStatus(reason)),
             " fill-opacity=\"0.45\"");
    k = end + 1;
  }
}

// A motion-limited stretch is no refusal: the platform followed, late. It
// is hatched in a colour no refusal reason has, and has its own legend.
const char kLimitedFill[] = "url(#limited)";
const char kLimitedColour[] = "#00897b";

// The hatching's pattern, defined once in the document.
std::string LimitedPatternDefinition() {
  // The id has to match the url in kLimitedFill, or the hatched columns lose their fill. The
  // colour is passed twice, for the pale ground and for the stripe.
  return Format("<defs><pattern id=\"limited\" width=\"6\" height=\"6\" "
                "patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\">"
                "<rect width=\"6\" height=\"6\" fill=\"%s\" fill-opacity=\"0.10\"/>"
                "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"%s\" stroke-width=\"2\" "
                "stroke-opacity=\"0.55\"/></pattern></defs>\n",
                kLimitedColour, kLimitedColour);
}

// "300 deg/s" or "off".
std::string LimitText(double limit, const char* unit) {
  // Zero and negative limits both read as off. The number is rounded to a whole one, so 299.6 is
  // shown as 300.
  return limit > 0 ? Format("%.0f %s", limit, unit) : std::string("off");
}

// Counts by the same test ShadeLimited uses, so the legend that depends on this count appears
// exactly when there is something hatched.
size_t LimitedTicks(const SessionReport& r) {
  size_t n = 0;
  for (const SessionTick& tick : r.record.ticks)
    n += IsLimitedVerdict(tick.verdict) ? 1 : 0;
  return n;
}

// The stretches a motion limit held the platform back, hatched from y0
// down height.
void ShadeLimited(Svg& svg, const SessionReport& r, const TimeAxis& t, double y0, double height) {
  // This goes by each tick's own verdict, whereas ShadeRefusals goes by the state carried over
  // from the last solve. A tick without a limited verdict therefore ends the stretch.
  const std::vector<SessionTick>& ticks = r.record.ticks;
  for (size_t k = 0; k < ticks.size();) {
    if (!IsLimitedVerdict(ticks[k].verdict)) {
      ++k;
      continue;
    }
    size_t end = k;
    while (end + 1 < ticks.size() && IsLimitedVerdict(ticks[end + 1].verdict))
      ++end;
    const double from = t.X(ticks[k].seconds);
    const double to =
        end + 1 < ticks.size() ? t.X(ticks[end + 1].seconds) : t.X(ticks[end].seconds);
    svg.Rect(from, y0, std::max(1.0, to - from), height, kLimitedFill, " class=\"limited\"");
    k = end + 1;
  }
}

// Draws six strips, each with its own vertical scale, over one shared time axis, and returns the y
// at which the next section starts. The 40 added at the end makes room for the tick labels and the
// axis caption.
double DrawPoses(Svg& svg, const SessionReport& r, const TimeAxis& t, double top) {
  const Record& rec = r.record;
  svg.Text(40, top, "Pose axes the host asked for, with the stretches the platform stood refused",
           " font-size=\"15\" font-weight=\"bold\"");
  double y = top + 16;
  const double height = 64;
  for (int axis = 0; axis < 6; ++axis) {
    // The scale is symmetric and covers both the intensity and the largest pose, so neither the
    // dashed lines nor the curve leave the strip. It is rounded up to a multiple of 5: an
    // intensity of 12 with a peak of 17.3 gives 20. Starting from 1 keeps the divisions by bound
    // away from zero on an axis that never moved.
    double bound = std::max(1.0, std::fabs(static_cast<double>(rec.header.inputLimits[axis])));
    for (const SessionTick& tick : rec.ticks)
      bound = std::max(bound, std::fabs(tick.pose[axis]));
    bound = std::ceil(bound / 5) * 5;
    svg.Rect(kLeft, y, kWidth, height, "#fafafa");
    // SVG paints in document order: the shading goes over the background but under the guide lines
    // and the curve, and the outline comes last.
    ShadeLimited(svg, r, t, y, height);
    ShadeRefusals(svg, r, t, y, height);
    svg.Line(kLeft, y + height / 2, kLeft + kWidth, y + height / 2, "#9e9e9e", 0.6);
    const double limit = std::abs(rec.header.inputLimits[axis]);
    for (double v : {-limit, limit}) {
      const double ly = y + height / 2 - v / bound * height / 2;
      svg.Line(kLeft, ly, kLeft + kWidth, ly, "#0d47a1", 1, " stroke-dasharray=\"5 3\"");
    }
    std::vector<std::pair<double, double>> samples;
    for (const SessionTick& tick : rec.ticks)
      samples.emplace_back(tick.seconds, tick.pose[axis]);
    svg.out += "<polyline fill=\"none\" stroke=\"#212121\" stroke-width=\"1.2\" points=\"" +
               Polyline(samples, t, y, height, bound) + "\"/>\n";
    svg.Rect(kLeft, y, kWidth, height, "none", " stroke=\"#212121\" stroke-width=\"1\"");
    svg.Text(40, y + height / 2 - 2, Format("%s (%s)", kPoseAxisNames[axis], kPoseAxisUnits[axis]),
             " font-weight=\"bold\"");
    svg.Text(40, y + height / 2 + 14,
             Format("%s %d", kIntensityKeyOfSlot[axis], rec.header.inputLimits[axis]),
             " font-size=\"11\" fill=\"#0d47a1\"");
    svg.Text(kLeft - 6, y + 10, "+" + Label(bound), " text-anchor=\"end\" font-size=\"10\"");
    svg.Text(kLeft - 6, y + height, "-" + Label(bound), " text-anchor=\"end\" font-size=\"10\"");
    y += height + 6;
  }
  TimeTicks(svg, t, y - 6);
  return y + 40;
}

// The stretches in which the frames held a servo at an end of its range
// (35 or 32730), as hatched columns from y0 down height: a stretch runs
// from its first such frame to the next frame that holds none.
void MarkAtEnd(Svg& svg, const SessionReport& r, const TimeAxis& t, double y0, double height) {
  const std::vector<SessionTick>& ticks = r.record.ticks;
  // A negative time means that no stretch is open. This works because ReadRecord takes no tick
  // time below zero.
  double from = -1.0;
  auto close = [&](double seconds) {
    if (from < 0)
      return;
    svg.Rect(t.X(from), y0, std::max(1.0, t.X(seconds) - t.X(from)), height, "#d50000",
             " fill-opacity=\"0.22\"");
    from = -1.0;
  };
  for (const SessionTick& tick : ticks) {
    // A tick that sent no frame neither opens nor closes a stretch. With a servo at its end in the
    // frames at 2.0 and 2.2 s, no frame at 2.1 s, and a frame free of it at 2.3 s, one column runs
    // from 2.0 to 2.3.
    if (!tick.frameSent)
      continue;
    const std::array<bool, 6> atEnd = ServosAtRangeEnd(tick.commands);
    const bool any = std::find(atEnd.begin(), atEnd.end(), true) != atEnd.end();
    if (any && from < 0)
      from = tick.seconds;
    else if (!any)
      close(tick.seconds);
  }
  // A stretch still open when the record ends has no later frame to close it, so the last tick's
  // time does.
  if (!ticks.empty())
    close(ticks.back().seconds);
}

double DrawServos(Svg& svg, const SessionReport& r, const PlatformSettings& s, const TimeAxis& t,
                  double top) {
  svg.Text(40, top, "Servo angles the frames carried (from their commands)",
           " font-size=\"15\" font-weight=\"bold\"");
  // The scale is fixed at 90 degrees either way, unlike that of the pose strips. Polyline clamps a
  // larger angle to the edge.
  const double y = top + 16, height = 180, bound = 90;
  svg.Rect(kLeft, y, kWidth, height, "#fafafa");
  MarkAtEnd(svg, r, t, y, height);
  for (double v = -90; v <= 90; v += 30) {
    const double ly = y + height / 2 - v / bound * height / 2;
    svg.Line(kLeft, ly, kLeft + kWidth, ly, "#bdbdbd", v == 0 ? 1 : 0.5);
    svg.Text(kLeft - 6, ly + 4, Label(v), " text-anchor=\"end\" font-size=\"10\"");
  }
  for (int k = 0; k < 6; ++k) {
    std::vector<std::pair<double, double>> samples;
    // Ticks without a frame give no sample, so the line runs straight across them. k counts the
    // commands in frame order, Servo1 first, and kFrameSlot turns it into the slot AngleOfCommand
    // takes.
    for (const SessionTick& tick : r.record.ticks)
      if (tick.frameSent)
        samples.emplace_back(tick.seconds, AngleOfCommand(tick.commands[k], s, kFrameSlot[k]));
    svg.out += Format("<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.2\" points=\"",
                      kServoColour[k]) +
               Polyline(samples, t, y, height, bound) + "\"/>\n";
    svg.Rect(40, y + 20 + 22 * k, 16, 4, kServoColour[k]);
    svg.Text(62, y + 26 + 22 * k, Format("Servo%d", k + 1), " font-size=\"12\"");
  }
  svg.Rect(kLeft, y, kWidth, height, "none", " stroke=\"#212121\" stroke-width=\"1\"");
  svg.Text(40, y + height - 4, "degrees", " font-size=\"11\" fill=\"#424242\"");
  svg.Text(kLeft, y + height + 46,
           Format("Red columns: frames with a servo at an end of its range (35 or 32730), %.1f %% "
                  "of the frames; its arm no longer follows the pose there",
                  100 * r.atEnd.Share()),
           " font-size=\"11\" fill=\"#b71c1c\"");
  TimeTicks(svg, t, y + height);
  return y + height + 64;
}

double DrawReasons(Svg& svg, const SessionReport& r, double top) {
  svg.Text(40, top, "Refusals by reason: ticks the platform stood refused (solves refused)",
           " font-size=\"15\" font-weight=\"bold\"");
  // Ticks and solves are counted apart because a refusal lasts until a later solve is accepted:
  // one refused solve followed by 40 ticks without a solve counts as 41 ticks and 1 solve.
  std::map<std::string, size_t> heldTicks;
  for (const TickState& state : r.states)
    if (state.refused)
      ++heldTicks[state.reason];
  double y = top + 14;
  if (r.refused.empty()) {
    svg.Text(40, y + 16, "none: every pose the host asked for was accepted");
    return y + 40;
  }
  // Starting at 1 keeps the bar width from dividing by zero when no tick is counted as held.
  size_t most = 1;
  for (const auto& reason : heldTicks)
    most = std::max(most, reason.second);
  const size_t ticks = std::max<size_t>(1, r.record.ticks.size());
  for (const auto& reason : r.refused) {
    const size_t held = heldTicks[reason.first];
    // The reason with the most ticks gets 520 pixels and the others their proportion: 50 ticks
    // against 200 give 130. A reason without held ticks still gets a bar one pixel wide.
    const double w = 520.0 * held / most;
    svg.Rect(40, y, std::max(1.0, w), 18, RefusalColour(RefusalOfStatus(reason.first)),
             " stroke=\"#616161\" stroke-width=\"0.5\"");
    svg.Text(48 + w, y + 14,
             Format("%s: %zu ticks, %.1f %% of the drive (%zu solves)", reason.first.c_str(), held,
                    100.0 * held / ticks, reason.second));
    y += 26;
  }
  return y + 16;
}

} // namespace

std::string DriveSvg(const SessionReport& r, const PlatformSettings& settings,
                     const std::string& version) {
  const Record& rec = r.record;
  TimeAxis t;
  // The axis ends on the whole second at or after the last tick, 84 for a drive of 83.2 s, and is
  // at least one second long. An empty record keeps the default of 1.
  if (!rec.ticks.empty())
    t.end = std::max(1.0, std::ceil(rec.ticks.back().seconds));
  Svg body;
  body.Text(40, 36, "A drive from the session record", " font-size=\"22\" font-weight=\"bold\"");
  body.Text(40, 60, Format("%s, started %s", r.recordPath.c_str(), rec.header.started.c_str()));
  body.Text(40, 80,
            Format("%zu ticks, %zu accepted solves, %zu frames; the platform stood refused %.1f %% "
                   "of the drive",
                   rec.ticks.size(), r.accepted, r.frames, 100 * r.refusedShare));
  body.Text(40, 100,
            "Shaded: the platform held its last accepted pose while the host asked for a "
            "refused one, coloured by the reason. Dashed blue: the intensities. tavo-solve " +
                version,
            " fill=\"#424242\" font-size=\"11\"");
  double top = 136;
  const size_t limited = LimitedTicks(r);
  if (limited) {
    body.out += LimitedPatternDefinition();
    body.Rect(40, 108, 22, 12, kLimitedFill, " stroke=\"#00695c\" stroke-width=\"0.5\"");
    body.Text(68, 118,
              Format("Hatched: a motion limit held the platform back (speed limit %s, "
                     "acceleration limit %s): accepted, the platform followed late; %zu ticks, "
                     "%.1f %% of the drive. No refusal.",
                     LimitText(r.motion.speedLimit, "deg/s").c_str(),
                     LimitText(r.motion.accelLimit, "deg/s2").c_str(), limited,
                     100.0 * limited / std::max<size_t>(1, rec.ticks.size())),
              " fill=\"#00695c\" font-size=\"11\"");
    top += 10;
  }
  // Each section returns where the next one begins, so the order of these calls is the order on
  // the page, and the last y sets the height of the document.
  double y = DrawPoses(body, r, t, top);
  y = DrawServos(body, r, settings, t, y);
  y = DrawReasons(body, r, y);
  return SvgDocument(1100, static_cast<int>(y + 10), body);
}

} // namespace tavo
