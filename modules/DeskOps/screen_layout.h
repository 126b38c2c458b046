// Screen rectangles in the application's coordinates: origin at the top-left
// corner of the screen whose system frame starts at (0, 0), y downwards;
// (left, top, right, bottom), each edge truncated after the arithmetic.
#ifndef MODULES_DESKOPS_SCREEN_LAYOUT_H_
#define MODULES_DESKOPS_SCREEN_LAYOUT_H_

#include <array>
#include <vector>

#include "modules/common/desktop/screens.h"

namespace deskops {

struct AppRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const AppRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

// Height of the first screen whose frame starts at (0, 0), else 0.
int OriginScreenHeight(const std::vector<desktop::Screen>& screens);

// The first work area that holds the rectangle (edges inclusive), else the
// rectangle itself.
AppRect NearestWorkArea(const std::vector<desktop::Screen>& screens, const AppRect& rect);
// The main screen's frame or work area; zeros without screens.
AppRect MainScreenRect(const std::vector<desktop::Screen>& screens, bool work_area);
// The first screen that holds the point strictly inside, else the main one.
AppRect ScreenRectFromPoint(const std::vector<desktop::Screen>& screens, int x, int y, bool work_area);
// Every frame, untruncated.
std::vector<std::array<double, 4>> AllFrames(const std::vector<desktop::Screen>& screens);

}  // namespace deskops

#endif  // MODULES_DESKOPS_SCREEN_LAYOUT_H_
