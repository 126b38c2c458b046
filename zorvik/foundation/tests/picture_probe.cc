// Loads a picture into a context (or a 32-bit ARGB pixel buffer) by the
// kernel's rule and saves what the context holds:
//   picture_probe cxt|pb <in> <out.png> <W> <H> <centre 0|1>
// prints "ok <result> <outW> <outH>".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "modules/gfxsupport/platform/pixel_order.h"
#include "zorvik/foundation/pictures.h"

namespace {
std::wstring Wide(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const std::string mode = argv[1];
  std::wstring in = Wide(argv[2]);
  std::wstring out = Wide(argv[3]);
  const unsigned W = static_cast<unsigned>(atoi(argv[4]));
  const unsigned H = static_cast<unsigned>(atoi(argv[5]));
  const bool centre = atoi(argv[6]) != 0;
  unsigned outW = 99, outH = 99;
  bool ok = false;
  CGContext* context = CGContext::Create(static_cast<int>(W), static_cast<int>(H));
  if (mode == "cxt") {
    ok = LoadPictureToCxt(in.data(), context, W, H, &outW, &outH, centre);
  } else {
    auto* buffer = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormat32ARGB, static_cast<int>(W), static_cast<int>(H));
    CGImage* image = nullptr;
    ok = LoadPictureToPB(in.data(), buffer, &image, W, H, &outW, &outH, centre);
    // Back through the one converter: what the buffer holds is what is saved.
    MacUtil::PixelLayout argb{};
    MacUtil::PixelLayoutFromBitmapInfo(MacUtil::kBitmapBigPremultipliedFirst, &argb);
    MacUtil::ConvertToCairo(buffer->PlaneData(0), buffer->PlaneStride(0), argb, context->Data(), context->BytesPerRow(),
                            static_cast<int>(W), static_cast<int>(H));
    cairo_surface_mark_dirty(context->Surface());
    if (image == nullptr) return 3;
    image->Release();
    buffer->Release();
  }
  SavePicture(context, static_cast<int>(W), static_cast<int>(H), out.data());
  context->Release();
  printf("ok %d %u %u\n", ok ? 1 : 0, outW, outH);
  return 0;
}
