// Drawing into caller-owned 32-bit pixel rows over cairo: colours, vector
// paths and a bitmap context. Pixels are cairo's ARGB32 layout (premultiplied,
// bytes B, G, R, A: bitmap info 8194). Cairo's origin is already the top-left
// corner with y growing downwards.
#ifndef MODULES_PYVXGDIDRAWHELPER_PLATFORM_CG_DRAW_H_
#define MODULES_PYVXGDIDRAWHELPER_PLATFORM_CG_DRAW_H_

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct CGPoint {
  double x;
  double y;
};

struct CGRect {
  double x;
  double y;
  double width;
  double height;
};

// Device RGB colour, components 0 to 1.
struct CGColor {
  float red;
  float green;
  float blue;
  float alpha;
};
typedef CGColor* CGColorRef;

// Components scaled by 1/255 in single precision, as every colour made from
// bytes is.
CGColorRef CGColorCreateFromBytes(int alpha, int red, int green, int blue);
void CGColorRelease(CGColorRef color);

// A path of polylines and circles.
class CGPath {
 public:
  void AddLines(const CGPoint* points, size_t count);
  // The ellipse inscribed in the rectangle; the system only draws circles.
  void AddEllipseInRect(const CGRect& rect);
  // Appends the path to the context's current path.
  void AddTo(cairo_t* cr) const;

 private:
  struct Figure {
    std::vector<CGPoint> points;
    bool ellipse;
  };
  std::vector<Figure> m_figures;
};
typedef CGPath* CGMutablePathRef;

CGMutablePathRef CGPathCreateMutable();
void CGPathRelease(CGMutablePathRef path);

// A bitmap context over rows the caller owns (width * 4 bytes each).
class CGBitmapContext {
 public:
  // Null when cairo refuses the size.
  static CGBitmapContext* Create(uint8_t* pixels, int width, int height);
  ~CGBitmapContext();
  CGBitmapContext(const CGBitmapContext&) = delete;
  CGBitmapContext& operator=(const CGBitmapContext&) = delete;

  // Call before touching the pixels directly, and MarkDirty after.
  void Flush();
  void MarkDirty();

  void SetShouldAntialias(bool on);
  void StrokePath(const CGPath& path, CGColorRef color, double width);
  void FillPath(const CGPath& path, CGColorRef color);
  void StrokeLines(const CGPoint* points, size_t count, CGColorRef color, double width);
  void FillEllipseInRect(const CGRect& rect, CGColorRef color);

  cairo_surface_t* Surface() const { return m_surface; }

 private:
  CGBitmapContext(cairo_surface_t* surface, cairo_t* cr) : m_surface(surface), m_cr(cr) {}
  void SetColor(CGColorRef color);

  cairo_surface_t* m_surface;
  cairo_t* m_cr;
};

// Largest side cairo draws.
constexpr int kMaxBitmapSide = 32767;

#endif  // MODULES_PYVXGDIDRAWHELPER_PLATFORM_CG_DRAW_H_
