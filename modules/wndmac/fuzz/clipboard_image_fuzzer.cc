// The clipboard pixel copy over arbitrary sizes, strides and pixel widths:
// the source is exactly the fuzzer's remaining bytes, so any read beyond
// them is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/wndmac/clipboard_image.h"

namespace {

uint32_t Take(const uint8_t*& data, size_t& size, size_t bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < bytes && size > 0; ++i, ++data, --size) value = (value << 8) | *data;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Sizes up to 1023 a side keep one run short; strides and pixel widths
  // may be anything.
  int width = static_cast<int>(Take(data, size, 2) & 0x3FF);
  int height = static_cast<int>(Take(data, size, 2) & 0x3FF);
  size_t stride = Take(data, size, 4);
  size_t pixel_bytes = Take(data, size, 1);
  std::vector<uint8_t> src(data, data + size);
  std::vector<uint8_t> out = CopyClipboardPixels(src.data(), src.size(), width, height, stride, pixel_bytes);
  if (width > 0 && height > 0 && out.size() != static_cast<size_t>(width) * height * 4) __builtin_trap();
  for (size_t i = 3; i < out.size(); i += 4) {
    if (out[i] != 255) __builtin_trap();
  }
  return 0;
}
