#include "modules/DeskOps/screen_layout.h"

#include "modules/common/platform/system_log.h"

namespace deskops {
namespace {

AppRect Convert(const desktop::SystemRect& r, int h) {
  AppRect out;
  out.left = static_cast<int>(r.x);
  out.top = static_cast<int>(h - (r.y + r.height));
  out.right = static_cast<int>(r.x + r.width);
  out.bottom = static_cast<int>(h - r.y);
  return out;
}

const desktop::Screen* MainScreen(const std::vector<desktop::Screen>& screens) {
  for (const desktop::Screen& s : screens) {
    if (s.main) return &s;
  }
  return screens.empty() ? nullptr : &screens.front();
}

AppRect ScreenRect(const desktop::Screen* screen, bool work_area, int h) {
  return screen ? Convert(work_area ? screen->visible : screen->frame, h) : AppRect();
}

}  // namespace

int OriginScreenHeight(const std::vector<desktop::Screen>& screens) {
  for (const desktop::Screen& s : screens) {
    if (s.frame.x == 0 && s.frame.y == 0) return static_cast<int>(s.frame.height);
  }
  return 0;
}

AppRect NearestWorkArea(const std::vector<desktop::Screen>& screens, const AppRect& rect) {
  int h = OriginScreenHeight(screens);
  for (const desktop::Screen& s : screens) {
    AppRect work = Convert(s.visible, h);
    // The width goes onto the already truncated left edge.
    work.right = static_cast<int>(work.left + s.visible.width);
    if (rect.left >= work.left && rect.top >= work.top && rect.right <= work.right && rect.bottom <= work.bottom) {
      return work;
    }
  }
  return rect;
}

AppRect MainScreenRect(const std::vector<desktop::Screen>& screens, bool work_area) {
  return ScreenRect(MainScreen(screens), work_area, OriginScreenHeight(screens));
}

AppRect ScreenRectFromPoint(const std::vector<desktop::Screen>& screens, int x, int y, bool work_area) {
  int h = OriginScreenHeight(screens);
  for (const desktop::Screen& s : screens) {
    const desktop::SystemRect& f = s.frame;
    PlatformSystemLogf("original : %d, %d, %d, %d", static_cast<int>(f.x), static_cast<int>(f.y),
                       static_cast<int>(f.x + f.width), static_cast<int>(f.y + f.height));
    AppRect c = Convert(f, h);
    PlatformSystemLogf("convert : %d, %d, %d, %d", c.left, c.top, c.right, c.bottom);
    if (c.left < x && x < c.right && c.top < y && y < c.bottom) return ScreenRect(&s, work_area, h);
  }
  return ScreenRect(MainScreen(screens), work_area, h);
}

std::vector<std::array<double, 4>> AllFrames(const std::vector<desktop::Screen>& screens) {
  int h = OriginScreenHeight(screens);
  std::vector<std::array<double, 4>> frames;
  for (const desktop::Screen& s : screens) {
    const desktop::SystemRect& f = s.frame;
    frames.push_back({f.x, h - (f.y + f.height), f.x + f.width, h - f.y});
  }
  return frames;
}

}  // namespace deskops
