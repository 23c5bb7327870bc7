#include "preview/preview_placement.h"

#include <algorithm>

namespace tavo {

namespace {

ScreenRect At(int left, int top, int width, int height) {
  return {left, top, left + width, top + height};
}

// low, or as close to it as keeps [v, v + size) inside [low, high); low
// when it cannot fit at all.
int Clamp(int v, int size, int low, int high) {
  return std::max(low, std::min(v, high - size));
}

// r moved (not resized) into the work area as far as that allows; a
// rectangle larger than the area keeps its top-left corner in it.
ScreenRect IntoArea(const ScreenRect& r, const ScreenRect& area) {
  return At(Clamp(r.left, r.Width(), area.left, area.right),
            Clamp(r.top, r.Height(), area.top, area.bottom), r.Width(), r.Height());
}

bool ClearOfControls(const ScreenRect& r, const PanelOutline& panel) {
  return !Overlaps(r, panel.statusLine) && !Overlaps(r, panel.runButton);
}

ScreenRect Union(const ScreenRect& a, const ScreenRect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

} // namespace

bool Overlaps(const ScreenRect& a, const ScreenRect& b) {
  // An empty rectangle (a control that is not there) has no pixel to share.
  if (a.Width() <= 0 || a.Height() <= 0 || b.Width() <= 0 || b.Height() <= 0)
    return false;
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

ScreenRect PlacePreview(const PanelOutline& panel, int width, int height,
                        const ScreenRect& workArea, const std::optional<ScreenRect>& lastPlaced) {
  const ScreenRect& area = workArea;
  const ScreenRect& p = panel.window;
  if (lastPlaced) {
    const ScreenRect kept = IntoArea(At(lastPlaced->left, lastPlaced->top, width, height), area);
    if (ClearOfControls(kept, panel))
      return kept;
  }
  const int beside = Clamp(p.top, height, area.top, area.bottom);
  const int under = Clamp(p.left, width, area.left, area.right);
  // Each side needs room across; along the panel the preview is kept in
  // the work area as far as its size allows.
  const ScreenRect sides[] = {At(p.right, beside, width, height),        // right
                              At(p.left - width, beside, width, height), // left
                              At(under, p.bottom, width, height),        // below
                              At(under, p.top - height, width, height)}; // above
  for (int side = 0; side < 4; ++side) {
    const ScreenRect& r = sides[side];
    const bool room = side < 2 ? r.left >= area.left && r.right <= area.right
                               : r.top >= area.top && r.bottom <= area.bottom;
    if (room)
      return r;
  }
  // No room beside the panel: over part of it, but clear of the two
  // controls, nearest to the panel's right first.
  const ScreenRect controls = Union(panel.statusLine, panel.runButton);
  const ScreenRect clearOfControls[] = {
      At(controls.right, beside, width, height), At(controls.left - width, beside, width, height),
      At(under, controls.bottom, width, height), At(under, controls.top - height, width, height)};
  for (const ScreenRect& r : clearOfControls) {
    const ScreenRect moved = IntoArea(r, area);
    if (ClearOfControls(moved, panel))
      return moved;
  }
  return clearOfControls[0];
}

PreviewSize FitPreview(const PanelOutline& panel, const PreviewSize& asked,
                       const ScreenRect& workArea) {
  const ScreenRect& a = workArea;
  const ScreenRect& p = panel.window;
  if (asked.clientWidth <= 0 || asked.clientHeight <= 0)
    return asked;
  // The room, across and along, on each side of the panel.
  const struct {
    int width, height;
  } rooms[] = {{a.right - p.right, a.Height()},
               {p.left - a.left, a.Height()},
               {a.Width(), a.bottom - p.bottom},
               {a.Width(), p.top - a.top}};
  // The widest picture of the asked shape whose window fits a room; long
  // arithmetic, so that no screen size overflows.
  long long widest = 0;
  for (const auto& room : rooms) {
    const long long byWidth = room.width - asked.frameWidth;
    const long long byHeight = (static_cast<long long>(room.height) - asked.frameHeight) *
                               asked.clientWidth / asked.clientHeight;
    widest = std::max(widest, std::min(byWidth, byHeight));
  }
  if (widest >= asked.clientWidth)
    return asked;
  PreviewSize fitted = asked;
  fitted.clientWidth = static_cast<int>(std::max<long long>(widest, kMinPreviewWidth));
  fitted.clientWidth = std::min(fitted.clientWidth, asked.clientWidth);
  // The height of the same shape, rounded down so that it still fits.
  fitted.clientHeight = static_cast<int>(static_cast<long long>(fitted.clientWidth) *
                                         asked.clientHeight / asked.clientWidth);
  return fitted;
}

} // namespace tavo
