// The drawing helpers of tavo-solve's pictures: one style for every SVG
// document the tool writes (fonts, colours of the solve's verdicts, labels).
#pragma once

#include <string>

#include "tools/solve/workspace.h"

namespace tavo {

// The colour of a verdict: green for accepted, one colour per refusal.
const char* RefusalColour(Refusal r);

std::string Escape(const std::string& text);
std::string Format(const char* format, ...);
// A number for a label: no more decimals than it needs.
std::string Label(double v);
// The step between the ticks of an axis that spans -bound..+bound.
double TickStep(double bound);

class Svg {
public:
  void Rect(double x, double y, double w, double h, const char* fill, const char* extra = "");
  void Line(double x1, double y1, double x2, double y2, const char* stroke, double width,
            const char* extra = "");
  void Text(double x, double y, const std::string& text, const char* extra = "");
  std::string out;
};

// The whole document: a white page of width x height around body.
std::string SvgDocument(int width, int height, const Svg& body);

} // namespace tavo
