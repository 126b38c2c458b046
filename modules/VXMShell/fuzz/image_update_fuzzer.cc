// Both pixel-update forms of the image buffers with fuzzed geometry, stride
// and size; the source holds exactly the bytes the call may read, so a read
// or write past a store shows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/VXMShell/image/dynamic_image_buffer.h"
#include "modules/VXMShell/image/yuv_frame.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t Take(size_t limit) {
    size_t value = 0;
    for (int i = 0; i < 2 && size; ++i, ++data, --size) value = value * 256 + *data;
    return limit ? value % (limit + 1) : 0;
  }
};

// Bytes read by |rows| rows of |row| bytes |stride| apart.
size_t Span(size_t rows, size_t row, size_t stride) { return rows ? (rows - 1) * stride + row : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const size_t width = in.Take(300), height = in.Take(300);
  const size_t stride = width + in.Take(64), bpp = 1 + in.Take(7);
  const size_t store = in.Take(400000);

  // A plane: rows of |width| bytes |stride| apart.
  std::vector<unsigned char> plane(Span(height, width, stride) + 1);
  YUVFrame frame;
  const size_t chroma_stride = (stride + 1) / 2;
  std::vector<unsigned char> chroma(Span((height + 1) / 2, (width + 1) / 2, chroma_stride) + 1);
  frame.UpdateI420(plane.data(), chroma.data(), chroma.data(), width, height, stride, chroma_stride,
                   chroma_stride);

  auto* image = new DynamicImageBuffer;
  const size_t row = width * bpp;
  const size_t image_stride = row + (stride - width);
  std::vector<unsigned char> pixels(row == image_stride ? store : Span(height, row, image_stride));
  image->Update(pixels.empty() ? nullptr : pixels.data(), store, width, height, image_stride, bpp);
  image->Update(nullptr, store / 2, width, height, image_stride, bpp);
  auto* copy = new DynamicImageBuffer;
  copy->Update(*image);
  void* out = nullptr;
  unsigned w = 0, h = 0;
  if (copy->Lock(out, w, h)) copy->Unlock();
  copy->Release();
  image->Release();
  return 0;
}
