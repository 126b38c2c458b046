#include "vesk/image/image_fit.h"

#include <algorithm>
#include <fstream>

#include "modules/gfxsupport/platform/image_codecs.h"

namespace vesk_image {

namespace {
// Far above what a file of the pixel cap needs.
constexpr std::streamoff kMaxFileBytes = std::streamoff{1} << 30;
}  // namespace

bool ReadFileBytes(const char* path, std::vector<uint8_t>* bytes) {
  if (!path) return false;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxFileBytes) return false;
  bytes->resize(static_cast<size_t>(size));
  in.seekg(0);
  return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(bytes->data()), size));
}

bool FitSize(int* width, int* height, int maxWidth, int maxHeight) {
  bool fitted = false;
  int w = *width, h = *height;
  if (w > maxWidth) {
    h = std::max(1, static_cast<int>(static_cast<float>(h) * static_cast<float>(maxWidth) / static_cast<float>(w)));
    w = maxWidth;
    fitted = true;
  }
  if (h > maxHeight) {
    w = std::max(1, static_cast<int>(static_cast<float>(w) * static_cast<float>(maxHeight) / static_cast<float>(h)));
    h = maxHeight;
    fitted = true;
  }
  *width = w;
  *height = h;
  return fitted;
}

bool FitLongestSide(int* width, int* height, int maxSide) {
  int w = *width, h = *height;
  if (w <= maxSide && h <= maxSide) return false;
  if (w == h) {
    w = h = maxSide;
  } else if (w > h) {
    h = std::max(1, static_cast<int>(static_cast<float>(h) * static_cast<float>(maxSide) / static_cast<float>(w)));
    w = maxSide;
  } else {
    w = std::max(1, static_cast<int>(static_cast<float>(w) * static_cast<float>(maxSide) / static_cast<float>(h)));
    h = maxSide;
  }
  *width = w;
  *height = h;
  return true;
}

CGImage* RedrawTo(CGImage* image, int width, int height) {
  if (!image) return nullptr;
  if (width == image->Width() && height == image->Height()) return image;
  CGContext* context = nullptr;
  if (width > 0 && height > 0) context = CGContext::Create(width, height, image->BitsPerComponent());
  if (context) context->DrawImage(*image);
  image->Release();
  return context;
}

}  // namespace vesk_image
