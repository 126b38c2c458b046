#include "modules/gfxsupport/platform/cg_image.h"

#include <cstring>

#include "modules/gfxsupport/platform/pixel_order.h"

namespace {

cairo_surface_t* NewSurface(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

}  // namespace

CGImage::CGImage(cairo_surface_t* surface, int bitsPerComponent)
    : m_surface(surface),
      m_width(cairo_image_surface_get_width(surface)),
      m_height(cairo_image_surface_get_height(surface)),
      m_bitsPerComponent(bitsPerComponent) {
  if (bitsPerComponent == 16) m_wide.assign(static_cast<size_t>(m_width) * m_height * 4, 0);
}

CGImage::~CGImage() { cairo_surface_destroy(m_surface); }

CGImage* CGImage::Create(int width, int height, int bitsPerComponent) {
  if (bitsPerComponent != 8 && bitsPerComponent != 16) return nullptr;
  cairo_surface_t* s = NewSurface(width, height);
  return s ? new CGImage(s, bitsPerComponent) : nullptr;
}

CGImage* CGImage::Adopt(cairo_surface_t* surface) {
  if (!surface) return nullptr;
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_width(surface) <= 0 || cairo_image_surface_get_height(surface) <= 0) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format == CAIRO_FORMAT_ARGB32) return new CGImage(surface, 8);
  // Opaque or grey pictures (cairo reads such PNGs as RGB24): drawn onto an
  // ARGB32 surface, which fills alpha in.
  CGImage* image = nullptr;
  if (format == CAIRO_FORMAT_RGB24 || format == CAIRO_FORMAT_A8) {
    image = Create(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    if (image) {
      cairo_t* cr = cairo_create(image->m_surface);
      cairo_set_source_surface(cr, surface, 0, 0);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
      cairo_destroy(cr);
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

CGImage* CGImage::Retain() {
  m_refs.fetch_add(1, std::memory_order_relaxed);
  return this;
}

void CGImage::Release() {
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int CGImage::BytesPerRow() const {
  return m_bitsPerComponent == 16 ? m_width * 8 : cairo_image_surface_get_stride(m_surface);
}

uint32_t CGImage::BitmapInfo() const {
  return m_bitsPerComponent == 16 ? MacUtil::kBitmapPremultipliedLast : MacUtil::kBitmapLittlePremultipliedFirst;
}

uint8_t* CGImage::Data() {
  if (m_bitsPerComponent == 16) return reinterpret_cast<uint8_t*>(m_wide.data());
  cairo_surface_flush(m_surface);
  return cairo_image_surface_get_data(m_surface);
}

void CGImage::SyncSurface() {
  if (m_bitsPerComponent != 16) return;
  cairo_surface_flush(m_surface);
  uint8_t* dst = cairo_image_surface_get_data(m_surface);
  int stride = cairo_image_surface_get_stride(m_surface);
  for (int y = 0; y < m_height; ++y) {
    const uint16_t* s = m_wide.data() + static_cast<size_t>(y) * m_width * 4;
    uint8_t* d = dst + static_cast<long>(y) * stride;
    for (int x = 0; x < m_width; ++x, s += 4, d += 4) {
      // Rounded 16 to 8 bits; R, G, B, A words to B, G, R, A bytes.
      d[0] = static_cast<uint8_t>((s[2] + 128) / 257);
      d[1] = static_cast<uint8_t>((s[1] + 128) / 257);
      d[2] = static_cast<uint8_t>((s[0] + 128) / 257);
      d[3] = static_cast<uint8_t>((s[3] + 128) / 257);
    }
  }
  cairo_surface_mark_dirty(m_surface);
}

CGImage* CGImage::Copy() const {
  CGImage* copy = Create(m_width, m_height, m_bitsPerComponent);
  if (!copy) return nullptr;
  if (m_bitsPerComponent == 16) {
    copy->m_wide = m_wide;
    copy->SyncSurface();
  } else {
    cairo_surface_flush(m_surface);
    int stride = cairo_image_surface_get_stride(m_surface);
    std::memcpy(copy->Data(), cairo_image_surface_get_data(m_surface), static_cast<size_t>(stride) * m_height);
    cairo_surface_mark_dirty(copy->m_surface);
  }
  return copy;
}

CGContext* CGContext::Create(int width, int height, int bitsPerComponent) {
  if (bitsPerComponent != 8 && bitsPerComponent != 16) return nullptr;
  cairo_surface_t* s = NewSurface(width, height);
  return s ? new CGContext(s, bitsPerComponent) : nullptr;
}

void CGContext::DrawImage(const CGImage& image) {
  // Draw the 8-bit picture scaled over the whole context with cairo, then
  // widen it when the context holds 16-bit words.
  cairo_t* cr = cairo_create(Surface());
  cairo_scale(cr, static_cast<double>(Width()) / image.Width(), static_cast<double>(Height()) / image.Height());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image.Surface(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(Surface());
  if (BitsPerComponent() != 16) return;
  const uint8_t* src = cairo_image_surface_get_data(Surface());
  int stride = cairo_image_surface_get_stride(Surface());
  uint16_t* wide = reinterpret_cast<uint16_t*>(Data());
  for (int y = 0; y < Height(); ++y) {
    const uint8_t* s = src + static_cast<long>(y) * stride;
    uint16_t* d = wide + static_cast<size_t>(y) * Width() * 4;
    for (int x = 0; x < Width(); ++x, s += 4, d += 4) {
      d[0] = static_cast<uint16_t>(s[2] * 257);
      d[1] = static_cast<uint16_t>(s[1] * 257);
      d[2] = static_cast<uint16_t>(s[0] * 257);
      d[3] = static_cast<uint16_t>(s[3] * 257);
    }
  }
}
