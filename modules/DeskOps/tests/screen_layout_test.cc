// Screen layouts in system coordinates and the application rectangles
// worked out by hand from them.
#include "modules/DeskOps/screen_layout.h"

#include <gtest/gtest.h>

namespace deskops {
namespace {

desktop::Screen MakeScreen(desktop::SystemRect frame, desktop::SystemRect visible, bool main = false) {
  desktop::Screen s;
  s.frame = frame;
  s.visible = visible;
  s.main = main;
  return s;
}

// A 1440 x 900 primary with a 25-point bar at its top, a 1920 x 1080 screen
// above it and a screen of fractional width to its right, 100 points lower.
std::vector<desktop::Screen> ThreeScreens() {
  return {MakeScreen({0, 0, 1440, 900}, {0, 0, 1440, 875}, true),
          MakeScreen({0, 900, 1920, 1080}, {0, 900, 1920, 1080}),
          MakeScreen({1440, -100, 1280.5, 1024}, {1440, -100, 1280.5, 1000})};
}

TEST(ScreenLayoutTest, AllFramesFlipAroundTheOriginScreen) {
  auto frames = AllFrames(ThreeScreens());
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], (std::array<double, 4>{0, 0, 1440, 900}));
  EXPECT_EQ(frames[1], (std::array<double, 4>{0, -1080, 1920, 0}));
  EXPECT_EQ(frames[2], (std::array<double, 4>{1440, -24, 2720.5, 1000}));
}

TEST(ScreenLayoutTest, MainScreenFrameAndWorkArea) {
  EXPECT_EQ(MainScreenRect(ThreeScreens(), false), (AppRect{0, 0, 1440, 900}));
  EXPECT_EQ(MainScreenRect(ThreeScreens(), true), (AppRect{0, 25, 1440, 900}));
  EXPECT_EQ(MainScreenRect({}, true), AppRect());
}

TEST(ScreenLayoutTest, NearestWorkAreaHoldsOrLeavesTheRectangle) {
  const struct {
    AppRect in, out;
  } cases[] = {
      {{10, 30, 100, 100}, {0, 25, 1440, 900}},          // inside the primary's work area
      {{10, 10, 100, 100}, {10, 10, 100, 100}},          // under the primary's bar: nowhere
      {{1400, 100, 1500, 200}, {1400, 100, 1500, 200}},  // across two screens: unchanged
      {{1500, 0, 1600, 100}, {1440, 0, 2720, 1000}},     // right screen, edges inclusive
      {{10, -500, 100, 0}, {0, -1080, 1920, 0}},         // the screen above
  };
  for (const auto& c : cases) {
    AppRect got = NearestWorkArea(ThreeScreens(), c.in);
    EXPECT_EQ(got, c.out) << c.in.left << "," << c.in.top << " -> " << got.left << "," << got.top << ","
                          << got.right << "," << got.bottom;
  }
}

TEST(ScreenLayoutTest, PointOnAnEdgeFallsBackToTheMainScreen) {
  const struct {
    int x, y;
    bool work;
    AppRect out;
  } cases[] = {
      {1441, 50, false, {1440, -24, 2720, 1000}},  // just inside the right screen
      {1440, 50, false, {0, 0, 1440, 900}},        // on the shared edge: the main screen
      {100, 0, true, {0, 25, 1440, 900}},          // on the top edge of the primary
      {100, -1, true, {0, -1080, 1920, 0}},        // just inside the screen above
      {5000, 5000, false, {0, 0, 1440, 900}},      // off every screen
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScreenRectFromPoint(ThreeScreens(), c.x, c.y, c.work), c.out) << c.x << "," << c.y;
  }
}

TEST(ScreenLayoutTest, WithoutAnOriginScreenTheEdgesAreNegated) {
  std::vector<desktop::Screen> screens = {MakeScreen({10, 20, 100, 50}, {10, 20, 100, 50}, true)};
  EXPECT_EQ(OriginScreenHeight(screens), 0);
  EXPECT_EQ(MainScreenRect(screens, false), (AppRect{10, -70, 110, -20}));
}

}  // namespace
}  // namespace deskops
