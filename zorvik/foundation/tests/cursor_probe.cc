// Prints what the kernel reads from a cursor file: "hot <ret> <x> <y>" from
// the directory, then "cursor <x> <y> <w> <h>" and one line of A, R, G, B
// hex bytes per row when it loads, or "cursor none".
#include <cstdio>

#include "zorvik/foundation/cursors.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int x = -1, y = -1;
  const int ret = parseCurFileForHotSpot(argv[1], x, y);
  printf("hot %d %d %d\n", ret, x, y);
  CursorInfo* cursor = LoadCursorFromFile(argv[1]);
  if (cursor == nullptr) {
    printf("cursor none\n");
    return 0;
  }
  printf("cursor %d %d %d %d\n", cursor->x, cursor->y, cursor->width, cursor->height);
  for (int row = 0; row < cursor->height; ++row) {
    const uint8_t* p = cursor->image->PlaneData(0) + row * cursor->image->PlaneStride(0);
    for (int i = 0; i < cursor->width * 4; ++i) printf("%02x", p[i]);
    printf("\n");
  }
  zorvik::FreeCursorInfo(cursor);
  return 0;
}
