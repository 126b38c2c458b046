#include "zorvik/capture/platform/stroke_canvas.h"

#include <cairo.h>

#include <cstdlib>
#include <cstring>

#include "vxrtc/api/pixel_buffer.h"

namespace zorvik {

std::unique_ptr<StrokeBitmap> StrokeBitmap::Create(int width, int height) {
  if (width < 1 || height < 1 || width > vxrtc::PlatformPixelBuffer::kMaxDimension ||
      height > vxrtc::PlatformPixelBuffer::kMaxDimension) {
    return nullptr;
  }
  std::unique_ptr<StrokeBitmap> bitmap(new StrokeBitmap);
  bitmap->m_width = width;
  bitmap->m_height = height;
  bitmap->m_stride = width * 4;
  bitmap->m_data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width) * height, 4));
  if (!bitmap->m_data) return nullptr;
  bitmap->m_surface =
      cairo_image_surface_create_for_data(bitmap->m_data, CAIRO_FORMAT_ARGB32, width, height, bitmap->m_stride);
  bitmap->m_cr = cairo_create(bitmap->m_surface);
  if (cairo_status(bitmap->m_cr) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_set_line_cap(bitmap->m_cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(bitmap->m_cr, CAIRO_LINE_JOIN_ROUND);
  // Points count from the bottom-left corner; the memory's first row is the top.
  cairo_matrix_t flip;
  cairo_matrix_init(&flip, 1, 0, 0, -1, 0, height);
  cairo_set_matrix(bitmap->m_cr, &flip);
  return bitmap;
}

StrokeBitmap::~StrokeBitmap() {
  if (m_cr) cairo_destroy(m_cr);
  if (m_surface) cairo_surface_destroy(m_surface);
  std::free(m_data);
}

void StrokeBitmap::Clear() {
  cairo_surface_flush(m_surface);
  std::memset(m_data, 0, static_cast<size_t>(m_stride) * m_height);
  cairo_surface_mark_dirty(m_surface);
}

void StrokeBitmap::SetPen(uint32_t colour, unsigned width) {
  cairo_set_source_rgba(m_cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                        ((colour >> 16) & 0xFF) / 255.0, 1.0);
  cairo_set_line_width(m_cr, width);
}

void StrokeBitmap::MoveTo(int x, int y) { cairo_move_to(m_cr, x, y); }

void StrokeBitmap::LineTo(int x, int y) { cairo_line_to(m_cr, x, y); }

void StrokeBitmap::Stroke() {
  cairo_stroke(m_cr);
  cairo_surface_flush(m_surface);
}

std::unique_ptr<StrokeTarget> StrokeTarget::Wrap(vxrtc::PlatformPixelBuffer* buffer) {
  if (!buffer || buffer->format() != vxrtc::kPixelFormatBGRA) return nullptr;
  std::unique_ptr<StrokeTarget> target(new StrokeTarget);
  target->m_height = buffer->height();
  target->m_surface = cairo_image_surface_create_for_data(buffer->PlaneData(0), CAIRO_FORMAT_ARGB32,
                                                          buffer->width(), buffer->height(), buffer->PlaneStride(0));
  if (cairo_surface_status(target->m_surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  return target;
}

StrokeTarget::~StrokeTarget() {
  if (m_surface) cairo_surface_destroy(m_surface);
}

void StrokeTarget::BlendBox(const StrokeBitmap& bitmap, int x0, int y0, int w, int h) {
  cairo_t* cr = cairo_create(m_surface);
  // Both keep their top row first: a row y up from the bottom lies height - y
  // rows down in each.
  cairo_set_source_surface(cr, bitmap.surface(), 0, m_height - bitmap.height());
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_rectangle(cr, x0, m_height - y0 - h, w, h);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(m_surface);
}

}  // namespace zorvik
