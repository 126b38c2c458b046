#include "zorvik/foundation/platform/picture_draw.h"

#include <cairo.h>

namespace zorvik {

void ClearRect(CGImage* context, int x, int y, int w, int h) {
  cairo_t* cr = cairo_create(context->Surface());
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(context->Surface());
}

void DrawImageInRect(CGImage* context, const CGImage& image, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0 || image.Width() <= 0 || image.Height() <= 0) return;
  cairo_t* cr = cairo_create(context->Surface());
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, static_cast<double>(w) / image.Width(), static_cast<double>(h) / image.Height());
  cairo_set_source_surface(cr, image.Surface(), 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(context->Surface());
}

}  // namespace zorvik
