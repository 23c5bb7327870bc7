// The panel's slider table: conversions between thumb positions and
// settings, the edit texts, and the small rules of the panel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "kinematics/geometry.h"
#include "kinematics/solve.h"
#include "plugin/axis_mixing.h"
#include "settings/profile_file.h"
#include "settings/settings_file.h"
#include "panel/panel_model.h"
#include "resources/resource_ids.h"
#include "tests/common/recording_host.h"
#include "tests/common/settings_cases.h"

namespace tavo {
namespace {

// Positions come from multiplying the setting by the slider's steps per unit and dropping the
// fraction. The negative cases tell this apart from rounding down: -12.75 at ten steps per unit is
// -127.5 and gives -127, where a floor would give -128.
TEST(PanelModel, ThumbPositionsAreCutTowardZero) {
  PlatformSettings s;
  s.Platform_Ratio = 0.58; // 57.99999... x 100
  s.Base_Ratio = 0.9;
  s.centerOfGravity[0] = -12.75;
  EXPECT_EQ(PositionForSetting(s, *FindSlider(IDC_PLATFORM_SIZE)), 57);
  EXPECT_EQ(PositionForSetting(s, *FindSlider(IDC_BASE_SIZE)), 90);
  EXPECT_EQ(PositionForSetting(s, *FindSlider(IDC_COG_X)), -127);
  EXPECT_EQ(PositionForValue(-12.7, 1), -12);
}

TEST(PanelModel, DefaultThumbs) {
  const PlatformSettings s;
  const struct {
    int id;
    int position;
  } cases[] = {{IDC_YAW_LIMIT, 30},
               {IDC_PITCH_LIMIT, 25},
               {IDC_SURGE_LIMIT, 25},
               {IDC_SWAY_LIMIT, 25},
               {IDC_HEAVE_LIMIT, 15},
               {IDC_BASE_SIZE, 90},
               {IDC_PLATFORM_SIZE, 78},
               {IDC_HEIGHT, 50},
               {IDC_ARM, 16},
               {IDC_COG_X, 0},
               {IDC_COG_Y, -80},
               {IDC_COG_Z, 200},
               {IDC_MAX_DISPLACEMENT, 80},
               {IDC_CROSSING, 6},
               {IDC_KNEE_LIMIT, 80},
               {IDC_SERVO_LIMIT, 90}};
  for (const auto& c : cases)
    EXPECT_EQ(PositionForSetting(s, *FindSlider(c.id)), c.position) << c.id;
  int count = 0;
  const SliderInfo* const* order = SettingSliders(&count);
  ASSERT_EQ(count, 17);
  EXPECT_EQ(order[0]->id, IDC_YAW_LIMIT);
  // In this list surge comes before sway, while the pose values hold sway before surge. Code that
  // walks both must go through ids or named indexes.
  EXPECT_EQ(order[3]->id, IDC_SURGE_LIMIT);
  EXPECT_EQ(order[4]->id, IDC_SWAY_LIMIT);
  EXPECT_EQ(order[16]->id, IDC_SERVO_LIMIT);
}

// StorePosition is the reverse of PositionForSetting: it divides the thumb position by the steps
// per unit, writes the setting and brings the geometry up to date in the same call. The test
// derives the geometry once at the start and never again, so the anchor checks fail if a store
// only changes the setting.
TEST(PanelModel, StoringPositionsUpdatesSettingsAndGeometry) {
  Platform p;
  DeriveGeometry(p);
  ApplyDesignRatios(p);
  StorePosition(p, *FindSlider(IDC_COG_X), -85);
  EXPECT_EQ(p.settings.centerOfGravity[0], -8.5);
  EXPECT_EQ(EditText(p, *FindSlider(IDC_COG_X)), "-8.5x");
  StorePosition(p, *FindSlider(IDC_BASE_SIZE), 57);
  EXPECT_EQ(p.settings.Base_Ratio, 0.57);
  EXPECT_EQ(EditText(p, *FindSlider(IDC_BASE_SIZE)), "0.57");
  // The base ratio scales the anchor's x of -50, giving -28.5; the comparison leaves room for the
  // rounding of the product.
  EXPECT_DOUBLE_EQ(p.geometry.baseAnchor[1].x, -50 * 0.57);
  StorePosition(p, *FindSlider(IDC_HEIGHT), 60);
  EXPECT_EQ(p.settings.Platform_Height, 60.0f);
  // The base anchors lie below the origin by the platform height, so a height of 60 appears as a
  // negative z.
  EXPECT_EQ(p.geometry.baseAnchor[3].z, -60.0);
  StorePosition(p, *FindSlider(IDC_KNEE_LIMIT), 70);
  // The degree sign is the single byte B0, not its two-byte UTF-8 form, and the texts are compared
  // byte for byte.
  EXPECT_EQ(EditText(p, *FindSlider(IDC_KNEE_LIMIT)), "70\xB0");
  StorePosition(p, *FindSlider(IDC_SWAY_LIMIT), 12);
  EXPECT_EQ(p.settings.inputLimits[kSwayLimit], 12);
  EXPECT_EQ(EditText(p, *FindSlider(IDC_SWAY_LIMIT)), "12");
  // A manual slider's text is read from the pose, not from the settings, so writing the pose is
  // enough and no solve is needed. Rotations carry a degree sign, translations do not.
  p.pose[kYaw] = -12;
  EXPECT_EQ(EditText(p, *ManualSlider(kYaw)), "-12.0\xB0");
  p.pose[kSurge] = 3;
  EXPECT_EQ(EditText(p, *ManualSlider(kSurge)), "3.0");
}

// A paint of a thumb where the value put it is no move: values between two
// thumb steps, and values beyond the slider's range (the thumb at the nearer
// end), stay as the file gave them until the thumb is moved.
TEST(PanelModel, OnlyAThumbAwayFromTheValuesPlaceIsAMove) {
  // Each value is chosen to fall between two steps or outside a range. For example 0.905 is 90.5
  // steps, so the thumb rests at 90; storing 90 on a mere paint would turn the setting into 0.90.
  PlatformSettings s;
  s.Base_Ratio = 0.905;
  s.Platform_Height = 50.37f;
  s.Max_displacement = 80.5;
  s.Crossing_Sensitivity = 6.25;
  s.centerOfGravity[0] = 1.25;
  s.Knee_Cap_limit = 150;
  s.inputLimits[kYawLimit] = 75;
  s.Platform_Ratio = 0.58; // 57.999... x 100: truncates to 57
  const struct {
    int id;
    int position;
    bool moved;
  } cases[] = {
      {IDC_BASE_SIZE, 90, false},
      {IDC_BASE_SIZE, 91, true},
      {IDC_BASE_SIZE, 89, true},
      {IDC_HEIGHT, 50, false},
      {IDC_HEIGHT, 51, true},
      {IDC_MAX_DISPLACEMENT, 80, false},
      {IDC_MAX_DISPLACEMENT, 81, true},
      {IDC_CROSSING, 6, false},
      {IDC_CROSSING, 7, true},
      {IDC_COG_X, 12, false},
      {IDC_COG_X, 13, true},
      {IDC_KNEE_LIMIT, 90, false}, // 150 beyond 20..90
      {IDC_KNEE_LIMIT, 89, true},
      {IDC_YAW_LIMIT, 60, false}, // 75 beyond 0..60
      {IDC_YAW_LIMIT, 59, true},
      {IDC_PLATFORM_SIZE, 57, false},
      {IDC_PLATFORM_SIZE, 58, false}, // the value this thumb stores itself
      {IDC_PLATFORM_SIZE, 59, true},
  };
  // The settings stay the same through the loop, so each row is judged alone. The platform size
  // has two resting places: 57 by truncating 0.58, and 58 because 58 / 100 gives 0.58 back.
  for (const auto& c : cases)
    EXPECT_EQ(ThumbMoved(s, *FindSlider(c.id), c.position), c.moved)
        << c.id << " at " << c.position;
}

// The dash replaces the whole text, suffix included, for NaN and both infinities, whatever the
// format and with either value of the last argument.
TEST(PanelModel, ValuesThatAreNotNumbersShowADash) {
  const double none[] = {std::nan(""), INFINITY, -INFINITY};
  for (double v : none)
    for (const char* format : {"%.2lf\xB0", "%.2lf", "%.1lfx"}) {
      EXPECT_EQ(FormatValue(format, v), "-") << format << " " << v;
      EXPECT_EQ(FormatValue(format, v, true), "-") << format << " " << v;
    }
  EXPECT_EQ(FormatValue("%.2lf\xB0", -0.5), "-0.50\xB0") << "a negative value is not a dash";

  // An unreachable pose leaves its knee-cap angles without a value.
  Platform p;
  DeriveGeometry(p);
  ApplyDesignRatios(p);
  // A heave of 200 is far out of reach, so the solve fails but still leaves a solution for the
  // displays to read.
  p.pose[kHeave] = 200;
  testing::RecordingHost host;
  EXPECT_FALSE(SolvePose(p, host));
  // The knee-cap displays of the slots without a value show a dash.
  int dashes = 0;
  for (const DisplayText& t : ServoDisplayTexts(p))
    if (t.id >= IDC_LEG1 && t.id < IDC_LEG1 + 6) {
      // Display ids count in panel order, while the solution is indexed by slot; kFrameSlot
      // translates between them.
      const double knee = KneeAngle(p.solution, kFrameSlot[t.id - IDC_LEG1]);
      // The check works both ways: a missing angle must show a dash, and a finite one must not.
      EXPECT_EQ(t.text == "-", !std::isfinite(knee)) << t.id << " " << t.text;
      dashes += t.text == "-" ? 1 : 0;
    }
  // Without this the loop would also pass if every knee angle had come out finite.
  EXPECT_GT(dashes, 0);
}

// The limits hold surge before sway and the pose holds sway before surge. The two limits differ
// here so that indexing the limits with a pose index would be caught: sway would get 10 instead of
// 40.
TEST(PanelModel, ManualRangesFollowTheirNamesakeLimit) {
  PlatformSettings s;
  s.inputLimits[kSurgeLimit] = 10;
  s.inputLimits[kSwayLimit] = 40;
  EXPECT_EQ(ManualSliderLimit(s, kSway), 40);
  EXPECT_EQ(ManualSliderLimit(s, kSurge), 10);
  EXPECT_EQ(LinkedManualSlider(IDC_SWAY_LIMIT), IDC_SWAY);
  EXPECT_EQ(LinkedManualSlider(IDC_SURGE_LIMIT), IDC_SURGE);
}

// Six different values make any swap between file key, setting, slider and pose value visible;
// equal defaults such as 25 for both surge and sway would hide it.
TEST(PanelModel, SixDifferentIntensitiesFromTheFileReachTheirSliders) {
  char pattern[] = "/tmp/tavo-limits-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string path = dir + "/TAVOsetup.ini";
  testing::SettingsFileAccess<ProfileFile> file;
  file.SetPath(path);
  // A complete file of defaults is written first, so that only the six limits differ from it when
  // it is read back.
  file.Write(PlatformSettings());
  const struct {
    const char* key;
    int value;
    int intensitySlider;
    int poseIndex; // the manual slider and pose value named like the key
  } limits[] = {
      {"Yaw_Limit", 11, IDC_YAW_LIMIT, kYaw},    {"Pitch_Limit", 12, IDC_PITCH_LIMIT, kPitch},
      {"Roll_Limit", 13, IDC_ROLL_LIMIT, kRoll}, {"Surge_Limit", 14, IDC_SURGE_LIMIT, kSurge},
      {"Sway_Limit", 15, IDC_SWAY_LIMIT, kSway}, {"Heave_Limit", 16, IDC_HEAVE_LIMIT, kHeave}};
  ProfileFile backend;
  for (const auto& l : limits)
    backend.Write(path, "TAVO_input_limits", l.key, std::to_string(l.value));
  ASSERT_TRUE(backend.Commit(path));
  const PlatformSettings s = file.Read();
  // The file goes first because rmdir removes only an empty directory. The checks below need just
  // the settings already read.
  std::remove(path.c_str());
  rmdir(dir.c_str());

  for (const auto& l : limits) {
    EXPECT_EQ(PositionForSetting(s, *FindSlider(l.intensitySlider)), l.value) << l.key;
    EXPECT_EQ(ManualSliderLimit(s, l.poseIndex), l.value) << l.key;
  }
  // Full deflection of every host axis: each pose value is scaled by the
  // limit in its own position of the intensities, so sway by Surge_Limit and
  // surge by Sway_Limit.
  const int32_t full[6] = {-2147483646, -2147483646, -2147483646,
                           -2147483646, -2147483646, -2147483646};
  // The mixing reverses the sign: full negative deflection gives the positive limit. Expected
  // values 14 and 15 are therefore pose sway and pose surge, in that order.
  const PlatformPose pose = PoseForAxes(s.inputLimits, full, kAxisFullScale);
  const double expected[6] = {11, 12, 13, 14, 15, 16};
  for (int i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(pose[i], expected[i]) << i;
}

// The first display shows slot 2 and the fifth shows slot 0. Servo angles are stored in radians
// and knee angles as cosines, so both are converted: slot 2 holds 3 x 10 degrees and the cosine of
// 32.25 degrees, shown as 30.00 and 32.25.
TEST(PanelModel, ServoAndLegDisplaysShowSlots2345Then01InDegrees) {
  Platform p;
  for (int slot = 0; slot < 6; ++slot) {
    p.solution.servoAngle[slot] = (slot + 1) * kPi / 18; // 10, 20, ... 60 degrees
    p.solution.kneeCosine[slot] = std::cos((30 + slot + 0.25) * kPi / 180);
  }
  // Slightly less than a third of pi, about 59.999997 degrees, so the text must round to 60.00;
  // the cut used for thumb positions would show 59.99.
  p.solution.servoAngle[0] = 1.0471975; // slot 0 is Servo5
  const struct {
    int id;
    const char* text;
  } expected[] = {
      {IDC_SERVO1, "30.00\xB0"},     {IDC_SERVO1 + 1, "40.00\xB0"}, {IDC_SERVO1 + 2, "50.00\xB0"},
      {IDC_SERVO1 + 3, "60.00\xB0"}, {IDC_SERVO1 + 4, "60.00\xB0"}, {IDC_SERVO1 + 5, "20.00\xB0"},
      {IDC_LEG1, "32.25\xB0"},       {IDC_LEG1 + 1, "33.25\xB0"},   {IDC_LEG1 + 2, "34.25\xB0"},
      {IDC_LEG1 + 3, "35.25\xB0"},   {IDC_LEG1 + 4, "30.25\xB0"},   {IDC_LEG1 + 5, "31.25\xB0"}};
  const std::vector<DisplayText> shown = ServoDisplayTexts(p);
  // The loop indexes the twelve expected rows by position, so a longer list must stop the test
  // here.
  ASSERT_EQ(shown.size(), 12u);
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].id, expected[i].id) << i;
    EXPECT_EQ(shown[i].text, expected[i].text) << i;
  }
}

// Index -1 means that no point is chosen: all eight fields are still returned, with empty texts,
// so that each display can be blanked. For a slot the texts come from the anchors and the leg
// length, which is set by hand here because nothing is solved.
TEST(PanelModel, DesignPointTextsAndManualSliderOrder) {
  Platform p;
  DeriveGeometry(p);
  ApplyDesignRatios(p);
  p.solution.legLength[0] = 60.804;
  for (const DisplayText& t : DesignPointTexts(p, -1))
    EXPECT_EQ(t.text, "") << t.id;
  EXPECT_EQ(DesignPointTexts(p, -1).size(), 8u);
  const struct {
    int id;
    const char* text;
  } slot0[] = {{IDC_PF_X, "-31.65"},   {IDC_PF_Y, "22.78"},      {IDC_PF_Z, "0.00"},
               {IDC_POINT_INDEX, "0"}, {IDC_PB_X, "-22.50"},     {IDC_PB_Y, "38.97"},
               {IDC_PB_Z, "-50.00"},   {IDC_LEG_LENGTH, "60.80"}};
  const std::vector<DisplayText> shown = DesignPointTexts(p, 0);
  ASSERT_EQ(shown.size(), 8u);
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].id, slot0[i].id) << i;
    EXPECT_EQ(shown[i].text, slot0[i].text) << i;
  }
  const int manual[6] = {IDC_YAW, IDC_PITCH, IDC_ROLL, IDC_SURGE, IDC_SWAY, IDC_HEAVE};
  // k is the place on the panel; kManualSliderOrder turns it into a pose index, which puts surge
  // ahead of sway on the panel.
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(ManualSlider(kManualSliderOrder[k])->id, manual[k]) << k;
  int count = 0;
  const SliderInfo* const* order = SettingSliders(&count);
  // Manual sliders change the pose and not a setting, so they must stay out of this list.
  for (int i = 0; i < count; ++i)
    EXPECT_NE(order[i]->kind, SliderKind::ManualPose) << i;
}

// Each result is fed back in, so the test walks a cycle of seven states: the six slots, then -1
// for none, then slot 0 again.
TEST(PanelModel, ShowSteps) {
  int index = -1;
  const int expected[] = {0, 1, 2, 3, 4, 5, -1, 0};
  for (int e : expected) {
    index = NextDesignPoint(index);
    EXPECT_EQ(index, e);
  }
}

} // namespace
} // namespace tavo
