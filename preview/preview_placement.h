// Where the preview window opens: beside the panel where the screen has
// room, never over the panel's status line and run button, and where the
// person last put it in this session. Portable: screen rectangles in pixels.
#pragma once

#include <optional>

namespace tavo {

// A screen rectangle; right and bottom are one past the last pixel.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const ScreenRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

bool Overlaps(const ScreenRect& a, const ScreenRect& b);

// The panel as the preview sees it when it opens.
struct PanelOutline {
  ScreenRect window;     // the whole panel window
  ScreenRect statusLine; // the status line (edit 1012)
  ScreenRect runButton;  // "Run Hardware" (1068)
};

// The preview's window rectangle, width x height (outer size), for a panel
// shown on a screen whose work area is given; lastPlaced is where the
// preview was last (moved or closed) in this session, if anywhere.
// - The last place is kept (its position, this size) while it covers
//   neither the status line nor the run button; moved into the work area
//   as far as that allows.
// - Otherwise right of the panel where the work area has room, else left,
//   else below, else above; aligned with the panel's top (or left) edge and
//   kept in the work area.
// - Otherwise a place in the work area clear of the status line and the run
//   button; failing that, right of them, partly off the work area.
ScreenRect PlacePreview(const PanelOutline& panel, int width, int height,
                        const ScreenRect& workArea, const std::optional<ScreenRect>& lastPlaced);

// The narrowest the preview's picture is made to fit beside the panel.
constexpr int kMinPreviewWidth = 400;

// A window's size: its picture (client area) and what its frame adds.
struct PreviewSize {
  int clientWidth = 0;
  int clientHeight = 0;
  int frameWidth = 0;  // outer width minus client width
  int frameHeight = 0; // outer height minus client height
  int OuterWidth() const { return clientWidth + frameWidth; }
  int OuterHeight() const { return clientHeight + frameHeight; }
};

// The size the preview opens at: as asked wherever the whole window has
// room right of, left of, below or above the panel in the work area;
// otherwise the largest picture of the same shape whose window fits on one
// of those sides, but never narrower than kMinPreviewWidth (then it is
// placed over the panel, clear of its controls, by PlacePreview).
PreviewSize FitPreview(const PanelOutline& panel, const PreviewSize& asked,
                       const ScreenRect& workArea);

} // namespace tavo
