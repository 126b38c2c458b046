#include "zorvik/foundation/pictures.h"

#include <cstring>

#include "modules/gfxsupport/mac_util.h"
#include "modules/gfxsupport/platform/pixel_order.h"
#include "zorvik/foundation/picture_geometry.h"
#include "zorvik/foundation/platform/picture_draw.h"

namespace {

bool LayoutOf(const vxrtc::PlatformPixelBuffer& buffer, MacUtil::PixelLayout* layout) {
  if (buffer.format() == vxrtc::kPixelFormatBGRA) {
    *layout = MacUtil::CairoLayout();
    return true;
  }
  if (buffer.format() == vxrtc::kPixelFormat32ARGB) {
    return MacUtil::PixelLayoutFromBitmapInfo(MacUtil::kBitmapBigPremultipliedFirst, layout);
  }
  return false;
}

}  // namespace

bool LoadPictureToCxt(wchar_t* path, CGContext* context, unsigned W, unsigned H, unsigned* outW, unsigned* outH,
                      bool centre) {
  if (path == nullptr || context == nullptr) return false;
  auto report = [&](unsigned w, unsigned h) {
    if (outW) *outW = w;
    if (outH) *outH = h;
  };
  MacUtil::Utf8 name(path);
  CGImage* picture = nullptr;
  if (name != nullptr) MacUtil::LoadImage(name, picture);
  if (picture == nullptr || picture->Width() == 0 || picture->Height() == 0) {
    if (picture) picture->Release();
    report(0, 0);
    return false;
  }
  int x = 0, y = 0, w = 0, h = 0;
  GetVideoRegion(picture->Width(), picture->Height(), static_cast<int>(W), static_cast<int>(H), x, y, w, h);
  if (centre) {
    report(W, H);
  } else {
    report(static_cast<unsigned>(w), static_cast<unsigned>(h));
    x = 0;
    y = 0;
  }
  // The target's rectangle (0, 0, W, H) counts from the context's bottom
  // edge; the picture's bottom edge lies H - h - y above it.
  const int top = context->Height() - static_cast<int>(H);
  zorvik::ClearRect(context, 0, top, static_cast<int>(W), static_cast<int>(H));
  zorvik::DrawImageInRect(context, *picture, x, top + y, w, h);
  picture->Release();
  return true;
}

bool LoadPictureToPB(wchar_t* path, vxrtc::PlatformPixelBuffer* buffer, CGImage** outImage, unsigned W, unsigned H,
                     unsigned* outW, unsigned* outH, bool centre) {
  MacUtil::PixelLayout layout{};
  if (buffer == nullptr || !LayoutOf(*buffer, &layout)) return false;
  CGContext* context = CGContext::Create(buffer->width(), buffer->height());
  if (context == nullptr) return false;
  const bool ok = LoadPictureToCxt(path, context, W, H, outW, outH, centre);
  MacUtil::ConvertFromCairo(context->Data(), context->BytesPerRow(), buffer->PlaneData(0), buffer->PlaneStride(0),
                            layout, buffer->width(), buffer->height());
  if (outImage) {
    *outImage = context;
  } else {
    context->Release();
  }
  return ok;
}

bool ClearCVPixelBuffer(vxrtc::PlatformPixelBuffer* buffer) {
  MacUtil::PixelLayout layout{};
  if (buffer == nullptr || !LayoutOf(*buffer, &layout)) return false;
  for (int row = 0; row < buffer->height(); ++row) {
    memset(buffer->PlaneData(0) + static_cast<size_t>(row) * buffer->PlaneStride(0), 0,
           static_cast<size_t>(buffer->width()) * 4);
  }
  return true;
}

bool SavePicture(CGContext* context, int w, int h, wchar_t* path) {
  if (context == nullptr || path == nullptr) return false;
  MacUtil::Utf8 name(path);
  if (name == nullptr) return false;
  CGContext* scaled = CGContext::Create(w, h);
  if (scaled == nullptr) return false;
  zorvik::DrawImageInRect(scaled, *context, 0, 0, w, h);
  MacUtil::SaveContextAsPNG(scaled, name);
  scaled->Release();
  return true;
}
