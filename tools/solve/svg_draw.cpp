/*
 * Builds SVG pictures as text: a drawing call appends one finished element to the string held by
 * Svg, and the order of the calls is also the order of painting. Numbers go through Format and
 * captions through Escape, while colours and extra attributes go in as given, so callers must pass
 * valid markup for those. SvgDocument wraps the collected text in a page of fixed size. The other
 * helpers choose the colours, number labels and tick steps.
 */
#include "tools/solve/svg_draw.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "tools/common/utf8_text.h"

namespace tavo {

// A value with no case of its own gets the near-black after the switch, as Other does.
const char* RefusalColour(Refusal r) {
  switch (r) {
  case Refusal::None:
    return "#43a047";
  case Refusal::KneeCap:
    return "#fb8c00";
  case Refusal::LegLength:
    return "#6d4c41";
  case Refusal::Step:
    return "#fdd835";
  case Refusal::ServoLimit:
    return "#8e24aa";
  case Refusal::OutOfReach:
    return "#b0bec5";
  case Refusal::Crossing:
    return "#e53935";
  case Refusal::ServoEnd:
    return "#f48fb1";
  case Refusal::Other:
    break;
  }
  return "#212121";
}

// Markup of a text: valid UTF-8, only characters XML allows (no control
// characters but tab and line ends, which a label needs none of; no
// U+FFFE or U+FFFF), the special characters as entities. A control
// character becomes U+FFFD; the two noncharacters are dropped. (ValidUtf8
// has already replaced the surrogates, which XML does not allow either.)
std::string Escape(const std::string& text) {
  // Repaired first, so that the sequence lengths and the look at valid[at + 2] stay within whole
  // characters.
  const std::string valid = ValidUtf8(text);
  std::string out;
  for (size_t at = 0; at < valid.size();) {
    const size_t length = Utf8SequenceLength(valid, at);
    const char c = valid[at];
    const bool nonCharacter = length == 3 && valid.compare(at, 2, "\xEF\xBF") == 0 &&
                              (valid[at + 2] == '\xBE' || valid[at + 2] == '\xBF');
    if (nonCharacter)
      ; // U+FFFE or U+FFFF: dropped
    else if (length > 1)
      out.append(valid, at, length);
    else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      out += kReplacementCharacter;
    else if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
    at += length;
  }
  return out;
}

// The result is cut at 511 characters, so text of unknown length is joined on outside, as Text
// does.
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// 3.0000000001 gives "3", 2.5 gives "2.5" and 2.46 gives "2.5".
std::string Label(double v) {
  if (std::fabs(v - std::round(v)) < 1e-9)
    return Format("%.0f", v);
  return Format("%.1f", v);
}

// A bound of 12 gives steps of 2, 30 gives 10, and 61 gives 20.
double TickStep(double bound) {
  return bound <= 12 ? 2 : bound <= 25 ? 5 : bound <= 60 ? 10 : 20;
}

// extra follows the closing quote of fill directly, so it has to begin with a space.
void Svg::Rect(double x, double y, double w, double h, const char* fill, const char* extra) {
  out += Format("<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"%s/>\n", x,
                y, w, h, fill, extra);
}

void Svg::Line(double x1, double y1, double x2, double y2, const char* stroke, double width,
               const char* extra) {
  out += Format("<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\" stroke=\"%s\" "
                "stroke-width=\"%.2f\"%s/>\n",
                x1, y1, x2, y2, stroke, width, extra);
}

void Svg::Text(double x, double y, const std::string& text, const char* extra) {
  out += Format("<text x=\"%.2f\" y=\"%.2f\"%s>", x, y, extra) + Escape(text) + "</text>\n";
}

std::string SvgDocument(int width, int height, const Svg& body) {
  Svg svg;
  svg.out = Format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                   "viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, Arial, sans-serif\" "
                   "font-size=\"13\">\n",
                   width, height, width, height);
  // The page comes before the body, since later elements cover earlier ones.
  svg.Rect(0, 0, width, height, "#ffffff");
  svg.out += body.out;
  svg.out += "</svg>\n";
  return svg.out;
}

} // namespace tavo
