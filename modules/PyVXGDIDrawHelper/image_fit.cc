#include "modules/PyVXGDIDrawHelper/image_fit.h"

#include <algorithm>
#include <cstring>

#include "modules/PyVXGDIDrawHelper/platform/cg_draw.h"
#include "modules/PyVXGDIDrawHelper/platform/jpeg_memory.h"

void DrawStretched(CGImage* target, const CGImage& image) {
  cairo_t* cr = cairo_create(target->Surface());
  cairo_scale(cr, static_cast<double>(target->Width()) / image.Width(),
              static_cast<double>(target->Height()) / image.Height());
  cairo_set_source_surface(cr, image.Surface(), 0, 0);
  // Edge pixels repeat outwards: a stretched picture has no see-through rim.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(target->Surface());
}

bool FitImage(const CGImage& image, int maxWidth, int maxHeight, bool asJpeg, FittedImage* out) {
  int w = image.Width(), h = image.Height();
  // The fitted size in single precision, as pictures have always been fitted.
  if (w > maxWidth) {
    h = std::max(1, static_cast<int>(static_cast<float>(maxWidth) * static_cast<float>(h) / static_cast<float>(w)));
    w = maxWidth;
  }
  if (h > maxHeight) {
    w = std::max(1, static_cast<int>(static_cast<float>(maxHeight) * static_cast<float>(w) / static_cast<float>(h)));
    h = maxHeight;
  }
  // Always 8-bit rows of w * 4 bytes, the form LoadBuffer reads.
  if (w <= 0 || h <= 0 || w > kMaxBitmapSide || h > kMaxBitmapSide) return false;
  ImageHolder fitted(CGContext::Create(w, h));
  if (!fitted) return false;
  DrawStretched(fitted.get(), image);
  const uint8_t* data = fitted->Data();
  int stride = fitted->BytesPerRow();
  out->width = w;
  out->height = h;
  if (asJpeg) return EncodeJpeg(data, stride, w, h, 100, &out->bytes);
  size_t row = static_cast<size_t>(w) * 4;
  out->bytes.resize(row * h);
  for (int y = 0; y < h; ++y) std::memcpy(out->bytes.data() + row * y, data + static_cast<size_t>(stride) * y, row);
  return true;
}
