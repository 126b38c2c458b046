// The desktop's screens in system coordinates: origin at the bottom-left
// corner of the primary monitor, y growing upwards. The primary monitor
// comes first, then the others in the display's order.
#ifndef MODULES_COMMON_DESKTOP_SCREENS_H_
#define MODULES_COMMON_DESKTOP_SCREENS_H_

#include <vector>

namespace desktop {

struct SystemRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct Screen {
  SystemRect frame;    // the whole monitor
  SystemRect visible;  // without panels and struts
  bool main = false;   // the screen of the key window (else the primary)
};

// False, with a log line, when there is no display.
bool EnsureToolkit();

// Read anew on every call; empty without a display.
std::vector<Screen> SystemScreens();

// Screen origin in X root coordinates of the primary monitor and its height,
// for turning root coordinates into system ones and back.
struct PrimaryOrigin {
  int x = 0, y = 0, height = 0;
};
PrimaryOrigin QueryPrimaryOrigin();

}  // namespace desktop

#endif  // MODULES_COMMON_DESKTOP_SCREENS_H_
