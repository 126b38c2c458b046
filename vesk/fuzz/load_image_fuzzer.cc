// Arbitrary bytes through the memory loader, fitted to a small box and to
// the renderer's usual one.
#include <cstddef>
#include <cstdint>

#include "vesk/image/image_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  for (int box : {64, 1920}) {
    CGImage* image = LoadImageFromString(data, static_cast<int>(size), box, box, nullptr, 0);
    if (image) image->Release();
  }
  return 0;
}
