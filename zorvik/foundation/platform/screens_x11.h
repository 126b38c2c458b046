// Screen geometry from the X server named by DISPLAY: the main screen is
// the RandR primary monitor, or else the default screen.
#ifndef ZORVIK_FOUNDATION_PLATFORM_SCREENS_X11_H_
#define ZORVIK_FOUNDATION_PLATFORM_SCREENS_X11_H_

#include <vector>

namespace zorvik {

struct SScreenFrame {
  int x, y, width, height;
};

struct SScreenList {
  std::vector<SScreenFrame> screens;
  int main = -1;  // index of the main screen, -1 without a display
};

// One short connection per call; an empty list without a display.
SScreenList ReadScreens();

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_PLATFORM_SCREENS_X11_H_
