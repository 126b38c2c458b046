// The system's one image type, over cairo image surfaces: 8 bits per
// component in cairo's ARGB32 layout (premultiplied, bytes B, G, R, A,
// bitmap info 0x2002). Images of 16 bits per component keep premultiplied
// R, G, B, A in host-order 16-bit words (bitmap info 1) beside an 8-bit
// surface; cairo has no 16-bit format here.
#ifndef MODULES_GFXSUPPORT_PLATFORM_CG_IMAGE_H_
#define MODULES_GFXSUPPORT_PLATFORM_CG_IMAGE_H_

#include <cairo.h>

#include <atomic>
#include <cstdint>
#include <vector>

// Reference counted: created with one reference, freed by the last Release.
class CGImage {
 public:
  // A cleared image; null for a size cairo refuses or a bits per component
  // other than 8 and 16.
  static CGImage* Create(int width, int height, int bitsPerComponent = 8);
  // Takes over one reference of an ARGB32 image surface; null (and the
  // reference dropped) for any other surface.
  static CGImage* Adopt(cairo_surface_t* surface);

  CGImage* Retain();
  void Release();

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int BitsPerComponent() const { return m_bitsPerComponent; }
  int BytesPerRow() const;
  uint32_t BitmapInfo() const;
  // The first pixel row: cairo's bytes, or the 16-bit words.
  uint8_t* Data();
  const uint8_t* Data() const { return const_cast<CGImage*>(this)->Data(); }
  // The 8-bit surface (for 16-bit images, after SyncSurface). Flushed and
  // marked dirty by the callers that draw.
  cairo_surface_t* Surface() const { return m_surface; }
  // Refreshes the 8-bit surface of a 16-bit image from its words.
  void SyncSurface();
  // A copy with its own pixels.
  CGImage* Copy() const;

 protected:
  CGImage(cairo_surface_t* surface, int bitsPerComponent);
  virtual ~CGImage();

 private:
  std::atomic<int> m_refs{1};
  cairo_surface_t* m_surface;
  int m_width;
  int m_height;
  int m_bitsPerComponent;
  std::vector<uint16_t> m_wide;
};

// A bitmap context: an image that can be drawn into.
class CGContext : public CGImage {
 public:
  static CGContext* Create(int width, int height, int bitsPerComponent = 8);
  // Draws the image over the whole context (converting its depth).
  void DrawImage(const CGImage& image);

 private:
  using CGImage::CGImage;
};

#endif  // MODULES_GFXSUPPORT_PLATFORM_CG_IMAGE_H_
