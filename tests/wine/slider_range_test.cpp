// The dialog layer's slider range under Wine's real trackbar: after a range
// change the thumb stands where its position lies in the new range, also
// when the change leaves the position as it was (the panel's pose and
// centre-of-gravity sliders at 0). A thumb left at its old place is drawn
// there, and stays behind as a ghost once the position moves.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "panel/dialog_win32.h"

namespace {

struct RangeCase {
  int id;
  int minimum;
  int maximum;
  int position; // set after the range; INT_MIN: not set
};

struct ThumbPlace {
  double expected; // fraction of the channel's travel, 0 = left end
  double actual;
};

class RangeDialog : public tavo::Dialog {
public:
  explicit RangeDialog(std::vector<RangeCase> cases)
      : Dialog(GetModuleHandleA(nullptr), 200), cases_(std::move(cases)) {}
  std::vector<ThumbPlace> places;

protected:
  BOOL OnInitDialog() override {
    for (const RangeCase& c : cases_) {
      SetRange(c.id, c.minimum, c.maximum);
      if (c.position != INT_MIN)
        SetPos(c.id, c.position);
      places.push_back(Place(c));
    }
    EndDialog(IDOK);
    return TRUE;
  }

private:
  ThumbPlace Place(const RangeCase& c) {
    RECT channel{}, thumb{};
    Send(c.id, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    Send(c.id, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    const double width = thumb.right - thumb.left;
    const double travel = (channel.right - channel.left) - width;
    const int position = static_cast<int>(Send(c.id, TBM_GETPOS));
    return {static_cast<double>(position - c.minimum) / (c.maximum - c.minimum),
            (thumb.left - channel.left) / travel};
  }
  std::vector<RangeCase> cases_;
};

TEST(SliderRange, ThumbStandsAtItsPositionAfterARangeChange) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&controls));
  const std::vector<RangeCase> cases = {
      {301, -30, 30, INT_MIN}, // a pose slider at 0: the position stays
      {302, -1000, 1000, 0},   // a centre-of-gravity slider set to 0
      {303, 50, 200, 90},      // a design slider: the position moves
      {301, -10, 10, INT_MIN}, // the same slider narrowed again
  };
  RangeDialog dialog(cases);
  ASSERT_EQ(dialog.DoModal(), IDOK);
  ASSERT_EQ(dialog.places.size(), cases.size());
  // A thumb's place is a whole pixel: within two pixels of 60 to 100 px.
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_NEAR(dialog.places[i].actual, dialog.places[i].expected, 0.06)
        << "case " << i << " (slider " << cases[i].id << ")";
}

} // namespace
