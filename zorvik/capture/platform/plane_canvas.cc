#include "zorvik/capture/platform/plane_canvas.h"

#include <cairo.h>

#include <cstring>

#include "modules/gfxsupport/platform/cg_image.h"
#include "vxrtc/api/pixel_buffer.h"

namespace zorvik {

cairo_surface_t* WrapPlane(vxrtc::PlatformPixelBuffer* buffer) {
  if (!buffer || buffer->format() != vxrtc::kPixelFormatBGRA) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      buffer->PlaneData(0), CAIRO_FORMAT_ARGB32, buffer->width(), buffer->height(), buffer->PlaneStride(0));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

PlaneCanvas::PlaneCanvas(vxrtc::PlatformPixelBuffer* target) : m_surface(WrapPlane(target)), m_pTarget(target) {}

PlaneCanvas::~PlaneCanvas() {
  if (!m_surface) return;
  cairo_surface_flush(m_surface);
  cairo_surface_destroy(m_surface);
}

void PlaneCanvas::Fill(const PlaneColour& colour, int x, int y, int w, int h) {
  if (!m_surface || w <= 0 || h <= 0) return;
  cairo_t* cr = cairo_create(m_surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  cairo_destroy(cr);
}

void PlaneCanvas::DrawPicture(vxrtc::PlatformPixelBuffer* picture, int x, int y, int w, int h, bool replace) {
  if (!m_surface || w <= 0 || h <= 0) return;
  cairo_surface_t* source = WrapPlane(picture);
  if (!source) return;
  cairo_t* cr = cairo_create(m_surface);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, static_cast<double>(w) / picture->width(), static_cast<double>(h) / picture->height());
  cairo_set_source_surface(cr, source, 0, 0);
  // Edge pixels repeat, so the picture's border is not blended with the
  // transparent outside.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  // Pictures reach here already fitted (at most a modest scale); cairo's
  // default filter costs ten times as much per frame.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_set_operator(cr, replace ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(source);
}

void PlaneCanvas::CopyFrom(vxrtc::PlatformPixelBuffer* source) {
  if (!m_surface || !source || source->format() != m_pTarget->format() || source->width() != m_pTarget->width() ||
      source->height() != m_pTarget->height()) {
    return;
  }
  cairo_surface_flush(m_surface);
  const size_t rowBytes = static_cast<size_t>(m_pTarget->width()) * 4;
  for (int row = 0; row < m_pTarget->height(); ++row) {
    memcpy(m_pTarget->PlaneData(0) + static_cast<size_t>(row) * m_pTarget->PlaneStride(0),
           source->PlaneData(0) + static_cast<size_t>(row) * source->PlaneStride(0), rowBytes);
  }
  cairo_surface_mark_dirty(m_surface);
}

void PlaneCanvas::DrawAtop(CGImage* image, int x, int y) {
  if (!m_surface || !image || !image->Surface()) return;
  cairo_t* cr = cairo_create(m_surface);
  cairo_rectangle(cr, x, y, image->Width(), image->Height());
  cairo_clip(cr);
  cairo_set_source_surface(cr, image->Surface(), x, y);
  cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
  cairo_paint(cr);
  cairo_destroy(cr);
}

}  // namespace zorvik
