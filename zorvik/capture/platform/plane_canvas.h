// The compositor's drawing over cairo: 'BGRA' pixel buffers (premultiplied,
// cairo's own layout) wrapped as image surfaces and drawn into with fills,
// scaled pictures and the cursor. Rectangles count from the top-left corner
// and are clipped to the target.
#ifndef ZORVIK_CAPTURE_PLATFORM_PLANE_CANVAS_H_
#define ZORVIK_CAPTURE_PLATFORM_PLANE_CANVAS_H_

typedef struct _cairo_surface cairo_surface_t;

class CGImage;

namespace vxrtc {
class PlatformPixelBuffer;
}

namespace zorvik {

// Colour components from 0 to 1.
struct PlaneColour {
  double alpha;
  double red;
  double green;
  double blue;
};

class PlaneCanvas {
 public:
  // Null target or one of another format: every call below does nothing.
  explicit PlaneCanvas(vxrtc::PlatformPixelBuffer* target);
  ~PlaneCanvas();
  PlaneCanvas(const PlaneCanvas&) = delete;
  PlaneCanvas& operator=(const PlaneCanvas&) = delete;

  bool valid() const { return m_surface != nullptr; }
  // The rectangle takes the colour (replaced, not blended).
  void Fill(const PlaneColour& colour, int x, int y, int w, int h);
  // The whole picture scaled into the rectangle, blended over what is there
  // (replace true: the rectangle takes the picture as it is).
  void DrawPicture(vxrtc::PlatformPixelBuffer* picture, int x, int y, int w, int h, bool replace);
  // The whole plane becomes a copy of source (same size and format).
  void CopyFrom(vxrtc::PlatformPixelBuffer* source);
  // The image at (x, y) in its own size, source-atop: only where the target
  // is not transparent.
  void DrawAtop(CGImage* image, int x, int y);

 private:
  cairo_surface_t* m_surface = nullptr;
  vxrtc::PlatformPixelBuffer* m_pTarget = nullptr;
};

// A cairo surface over a 'BGRA' buffer's memory; null for another format.
// The caller destroys it; the buffer must outlive it.
cairo_surface_t* WrapPlane(vxrtc::PlatformPixelBuffer* buffer);

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_PLATFORM_PLANE_CANVAS_H_
