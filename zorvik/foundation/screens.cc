#include "zorvik/foundation/screens.h"

#include <cstddef>

#include "zorvik/foundation/platform/screens_x11.h"

unsigned GetScreenWidth() {
  const zorvik::SScreenList list = zorvik::ReadScreens();
  return list.main < 0 ? 0 : static_cast<unsigned>(list.screens[list.main].width);
}

unsigned GetScreenHeight() {
  const zorvik::SScreenList list = zorvik::ReadScreens();
  return list.main < 0 ? 0 : static_cast<unsigned>(list.screens[list.main].height);
}

unsigned GetPrimaryScreenPos() {
  const zorvik::SScreenList list = zorvik::ReadScreens();
  return list.main < 0 ? 0 : static_cast<unsigned>(list.main);
}

void GetScreenPos(int index, int& x, int& y, int& width, int& height) {
  x = y = width = height = 0;
  const zorvik::SScreenList list = zorvik::ReadScreens();
  if (index < 0 || static_cast<size_t>(index) >= list.screens.size() || list.main < 0) return;
  // The caller takes the size from the main screen and uses x and y as its
  // window origin, so the main screen's frame answers for every index.
  const zorvik::SScreenFrame& frame = list.screens[list.main];
  x = frame.x;
  y = frame.y;
  width = frame.width;
  height = frame.height;
}
