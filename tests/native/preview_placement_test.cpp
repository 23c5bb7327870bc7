// Where the preview window opens: beside the panel where the screen has
// room, never over the status line and the run button, and where it was
// last placed in the session.
#include <gtest/gtest.h>

#include <cstdlib>

#include "preview/preview_placement.h"

namespace tavo {
namespace {

const ScreenRect kScreen = {0, 0, 1600, 1000};
const ScreenRect kSmallScreen = {0, 0, 1024, 768};

// A panel whose status line runs along its bottom and whose run button sits
// just above it, on the right.
PanelOutline PanelAt(const ScreenRect& w) {
  return {w,
          {w.left + 10, w.bottom - 50, w.right - 10, w.bottom - 30},
          {w.right - 200, w.bottom - 90, w.right - 100, w.bottom - 65}};
}

struct Case {
  const char* what;
  ScreenRect area;
  PanelOutline panel;
  int width, height;
  std::optional<ScreenRect> last;
  ScreenRect expected;
};

TEST(PreviewPlacement, BesideThePanelElseClearOfItsControlsElseWhereLastPlaced) {
  const PanelOutline tall = {{100, 50, 900, 700}, {110, 650, 890, 670}, {700, 600, 800, 630}};
  const Case cases[] = {
      {"right of the panel, level with its top",
       kScreen,
       PanelAt({0, 40, 600, 640}),
       800,
       900,
       std::nullopt,
       {600, 40, 1400, 940}},
      {"right, moved up to stay on the screen",
       kScreen,
       PanelAt({0, 300, 600, 900}),
       800,
       900,
       std::nullopt,
       {600, 100, 1400, 1000}},
      {"no room on the right: left",
       kScreen,
       PanelAt({900, 100, 1500, 700}),
       800,
       900,
       std::nullopt,
       {100, 100, 900, 1000}},
      {"no room on either side: below",
       kScreen,
       PanelAt({500, 0, 1100, 300}),
       800,
       600,
       std::nullopt,
       {500, 300, 1300, 900}},
      {"below, moved left to stay on the screen",
       kScreen,
       PanelAt({700, 0, 1550, 300}),
       1000,
       600,
       std::nullopt,
       {600, 300, 1600, 900}},
      {"no room beside nor below: above",
       kScreen,
       PanelAt({500, 600, 1100, 1000}),
       800,
       500,
       std::nullopt,
       {500, 100, 1300, 600}},
      {"no room anywhere: over the panel, above its controls",
       kSmallScreen,
       tall,
       600,
       500,
       std::nullopt,
       {424, 50, 1024, 550}},
      {"no place on the screen clear of them: right of them, partly off",
       kSmallScreen,
       tall,
       816,
       939,
       std::nullopt,
       {890, 0, 1706, 939}},
      {"the last place, this size",
       kScreen,
       PanelAt({0, 0, 600, 600}),
       800,
       600,
       ScreenRect{700, 300, 1000, 500},
       {700, 300, 1500, 900}},
      {"the last place, moved back onto the screen",
       kScreen,
       PanelAt({0, 0, 600, 600}),
       800,
       600,
       ScreenRect{1500, 900, 2300, 1500},
       {800, 400, 1600, 1000}},
      {"the last place over the status line: the panel's side instead",
       kScreen,
       PanelAt({0, 0, 600, 600}),
       800,
       600,
       ScreenRect{0, 500, 800, 1100},
       {600, 0, 1400, 600}},
      {"the last place over the run button: the panel's side instead",
       kScreen,
       PanelAt({0, 0, 600, 600}),
       300,
       200,
       ScreenRect{350, 400, 650, 600},
       {600, 0, 900, 200}},
      {"the last place over the panel but clear of its controls is kept",
       kScreen,
       PanelAt({0, 0, 600, 600}),
       300,
       200,
       ScreenRect{100, 100, 400, 300},
       {100, 100, 400, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScreenRect r = PlacePreview(c.panel, c.width, c.height, c.area, c.last);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    EXPECT_EQ(r.Width(), c.width);
    EXPECT_EQ(r.Height(), c.height);
    EXPECT_FALSE(Overlaps(r, c.panel.statusLine));
    EXPECT_FALSE(Overlaps(r, c.panel.runButton));
  }
}

TEST(PreviewPlacement, OverlapsOnlyWhereAPixelIsShared) {
  const ScreenRect a = {0, 0, 100, 100};
  EXPECT_TRUE(Overlaps(a, {99, 99, 200, 200}));
  EXPECT_FALSE(Overlaps(a, {100, 0, 200, 100})) << "edge to edge";
  EXPECT_FALSE(Overlaps(a, {0, 100, 100, 200})) << "edge to edge";
  EXPECT_TRUE(Overlaps(a, {10, 10, 20, 20})) << "inside";
  EXPECT_FALSE(Overlaps(a, {50, 50, 50, 50})) << "empty, inside";
  EXPECT_FALSE(Overlaps({50, 50, 50, 50}, a)) << "empty, inside";
}

// The size the preview opens at: the asked 800 x 900 picture wherever its
// window has room beside the panel; otherwise the largest picture of that
// shape whose window fits beside it, and never narrower than 400 pixels.
// Whatever the size, the window placed at it covers neither the status line
// nor the run button, and a fitted window lies beside the panel.
TEST(PreviewPlacement, TheLargestPictureThatFitsBesideThePanel) {
  const PreviewSize asked = {800, 900, 16, 39};
  const struct {
    const char* what;
    ScreenRect area;
    PanelOutline panel;
    int width, height; // the picture expected
    bool beside;       // the window lies clear of the panel
  } cases[] = {
      {"1920 x 1080: room on the right",
       {0, 0, 1920, 1040},
       PanelAt({0, 0, 1010, 760}),
       800,
       900,
       true},
      {"1600 x 1000: the right's 590 pixels",
       {0, 0, 1600, 960},
       PanelAt({0, 0, 1010, 760}),
       574,
       645,
       true},
      {"the wider side wins: left",
       {0, 0, 1600, 960},
       PanelAt({700, 0, 1300, 600}),
       684,
       769,
       true},
      {"the work area's height bounds it",
       {0, 0, 2000, 700},
       PanelAt({0, 0, 1000, 600}),
       587,
       660,
       true},
      {"room below at the full size",
       {0, 0, 1200, 1800},
       PanelAt({0, 0, 1200, 700}),
       800,
       900,
       true},
      {"no side of 400: 400 wide, over the panel clear of its controls",
       {0, 0, 1280, 800},
       PanelAt({200, 0, 1100, 760}),
       400,
       450,
       false},
      {"a panel larger than the screen",
       {0, 0, 1024, 768},
       PanelAt({-10, -10, 1100, 900}),
       400,
       450,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PreviewSize size = FitPreview(c.panel, asked, c.area);
    EXPECT_EQ(size.clientWidth, c.width);
    EXPECT_EQ(size.clientHeight, c.height);
    EXPECT_EQ(size.frameWidth, asked.frameWidth);
    EXPECT_EQ(size.frameHeight, asked.frameHeight);
    // The shape: 8 wide to 9 high, within the rounding of one pixel.
    EXPECT_LE(std::abs(size.clientHeight * 8 - size.clientWidth * 9), 9);
    const ScreenRect r =
        PlacePreview(c.panel, size.OuterWidth(), size.OuterHeight(), c.area, std::nullopt);
    EXPECT_FALSE(Overlaps(r, c.panel.statusLine));
    EXPECT_FALSE(Overlaps(r, c.panel.runButton));
    EXPECT_EQ(!Overlaps(r, c.panel.window), c.beside);
    if (c.beside) {
      EXPECT_GE(r.left, c.area.left);
      EXPECT_GE(r.top, c.area.top);
      EXPECT_LE(r.right, c.area.right);
      EXPECT_LE(r.bottom, c.area.bottom);
    }
  }
}

} // namespace
} // namespace tavo
