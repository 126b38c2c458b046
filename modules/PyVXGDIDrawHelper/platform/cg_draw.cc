#include "modules/PyVXGDIDrawHelper/platform/cg_draw.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kByteScale = 0.003921569f;

}  // namespace

CGColorRef CGColorCreateFromBytes(int alpha, int red, int green, int blue) {
  return new CGColor{red * kByteScale, green * kByteScale, blue * kByteScale, alpha * kByteScale};
}

void CGColorRelease(CGColorRef color) { delete color; }

void CGPath::AddLines(const CGPoint* points, size_t count) {
  m_figures.push_back(Figure{std::vector<CGPoint>(points, points + count), false});
}

void CGPath::AddEllipseInRect(const CGRect& rect) {
  m_figures.push_back(Figure{{CGPoint{rect.x + rect.width / 2, rect.y + rect.height / 2},
                              CGPoint{rect.width / 2, rect.height / 2}},
                             true});
}

void CGPath::AddTo(cairo_t* cr) const {
  for (const Figure& f : m_figures) {
    if (f.ellipse) {
      // A circle of radius 0 or less has no area: it adds nothing, and cairo
      // must not be asked to scale by it.
      double radius = std::min(f.points[1].x, f.points[1].y);
      if (!(radius > 0)) continue;
      cairo_new_sub_path(cr);
      cairo_arc(cr, f.points[0].x, f.points[0].y, radius, 0, 2 * M_PI);
      cairo_close_path(cr);
      continue;
    }
    if (f.points.empty()) continue;
    cairo_move_to(cr, f.points[0].x, f.points[0].y);
    for (size_t i = 1; i < f.points.size(); ++i) cairo_line_to(cr, f.points[i].x, f.points[i].y);
  }
}

CGMutablePathRef CGPathCreateMutable() { return new CGPath; }

void CGPathRelease(CGMutablePathRef path) { delete path; }

CGBitmapContext* CGBitmapContext::Create(uint8_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return nullptr;
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, width * 4);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t* cr = cairo_create(surface);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return new CGBitmapContext(surface, cr);
}

CGBitmapContext::~CGBitmapContext() {
  cairo_destroy(m_cr);
  cairo_surface_destroy(m_surface);
}

void CGBitmapContext::Flush() { cairo_surface_flush(m_surface); }

void CGBitmapContext::MarkDirty() { cairo_surface_mark_dirty(m_surface); }

void CGBitmapContext::SetShouldAntialias(bool on) {
  cairo_set_antialias(m_cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void CGBitmapContext::SetColor(CGColorRef color) {
  cairo_set_source_rgba(m_cr, color->red, color->green, color->blue, color->alpha);
}

void CGBitmapContext::StrokePath(const CGPath& path, CGColorRef color, double width) {
  cairo_new_path(m_cr);
  path.AddTo(m_cr);
  SetColor(color);
  cairo_set_line_width(m_cr, std::max(width, 0.0));
  cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(m_cr);
}

void CGBitmapContext::FillPath(const CGPath& path, CGColorRef color) {
  cairo_new_path(m_cr);
  path.AddTo(m_cr);
  SetColor(color);
  cairo_fill(m_cr);
}

void CGBitmapContext::StrokeLines(const CGPoint* points, size_t count, CGColorRef color, double width) {
  CGPath path;
  path.AddLines(points, count);
  StrokePath(path, color, width);
}

void CGBitmapContext::FillEllipseInRect(const CGRect& rect, CGColorRef color) {
  CGPath path;
  path.AddEllipseInRect(rect);
  FillPath(path, color);
}
