// Arbitrary file bytes through LoadImageFromFile's native path: decode, then
// fit into boxes smaller and larger than the picture, as rows and as JPEG.
#include <cstddef>
#include <cstdint>

#include "modules/PyVXGDIDrawHelper/image_fit.h"
#include "modules/gfxsupport/platform/image_codecs.h"

// Larger pictures only cost time: the decoder's own size limit is its own.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int width, height;
  if (!MacUtil::ReadImageSize(data, size, &width, &height) || int64_t{width} * height > kMaxFuzzPixels) return 0;
  ImageHolder image(MacUtil::DecodeImage(data, size));
  if (!image) return 0;
  const int boxes[][3] = {{64, 64, 0}, {image->Width() + 1, 7, 0}, {image->Width(), image->Height(), 1}, {0, 5, 0}};
  for (const auto& box : boxes) {
    FittedImage fitted;
    if (FitImage(*image, box[0], box[1], box[2] != 0, &fitted) && box[2] == 0 &&
        fitted.bytes.size() != static_cast<size_t>(fitted.width) * fitted.height * 4) {
      __builtin_trap();
    }
  }
  return 0;
}
