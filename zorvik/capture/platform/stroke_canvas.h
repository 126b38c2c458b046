// The annotation strokes' drawing over cairo: a private bitmap the new
// segments are stroked into (round caps and joins, origin at the bottom-left
// corner), and the target buffer a changed box of it is blended onto.
#ifndef ZORVIK_CAPTURE_PLATFORM_STROKE_CANVAS_H_
#define ZORVIK_CAPTURE_PLATFORM_STROKE_CANVAS_H_

#include <cstdint>
#include <memory>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace vxrtc {
class PlatformPixelBuffer;
}

namespace zorvik {

class StrokeBitmap {
 public:
  // Null when the memory or the drawing context cannot be made.
  static std::unique_ptr<StrokeBitmap> Create(int width, int height);
  ~StrokeBitmap();
  StrokeBitmap(const StrokeBitmap&) = delete;
  StrokeBitmap& operator=(const StrokeBitmap&) = delete;

  void Clear();
  // colour 0x00BBGGRR, opaque.
  void SetPen(uint32_t colour, unsigned width);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Stroke();

  int width() const { return m_width; }
  int height() const { return m_height; }
  // Premultiplied pixels, top row first.
  const uint8_t* data() const { return m_data; }
  int stride() const { return m_stride; }
  cairo_surface_t* surface() const { return m_surface; }

 private:
  StrokeBitmap() = default;

  int m_width = 0;
  int m_height = 0;
  int m_stride = 0;
  uint8_t* m_data = nullptr;
  cairo_surface_t* m_surface = nullptr;
  cairo_t* m_cr = nullptr;
};

// A 'BGRA' pixel buffer (premultiplied) the strokes are blended onto.
class StrokeTarget {
 public:
  // Null for a null buffer or one of another format.
  static std::unique_ptr<StrokeTarget> Wrap(vxrtc::PlatformPixelBuffer* buffer);
  ~StrokeTarget();
  StrokeTarget(const StrokeTarget&) = delete;
  StrokeTarget& operator=(const StrokeTarget&) = delete;

  // Blends the bitmap's box (x0, y0, w, h; origin bottom-left) source-over
  // onto the same box of the target; the rest of the target is untouched.
  void BlendBox(const StrokeBitmap& bitmap, int x0, int y0, int w, int h);

 private:
  StrokeTarget() = default;

  int m_height = 0;
  cairo_surface_t* m_surface = nullptr;
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_PLATFORM_STROKE_CANVAS_H_
