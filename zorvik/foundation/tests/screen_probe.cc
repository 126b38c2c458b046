// Prints the kernel's screen answers: "size <w> <h> primary <pos>", then
// "pos <index> <x> <y> <w> <h>" for indices -1 to 2.
#include <cstdio>

#include "zorvik/foundation/screens.h"

int main() {
  printf("size %u %u primary %u\n", GetScreenWidth(), GetScreenHeight(), GetPrimaryScreenPos());
  for (int index = -1; index <= 2; ++index) {
    int x = 7, y = 7, w = 7, h = 7;
    GetScreenPos(index, x, y, w, h);
    printf("pos %d %d %d %d %d\n", index, x, y, w, h);
  }
  return 0;
}
