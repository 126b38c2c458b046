// Pictures stretched onto a canvas and fitted into a box, as raw rows or
// JPEG bytes.
#ifndef MODULES_PYVXGDIDRAWHELPER_IMAGE_FIT_H_
#define MODULES_PYVXGDIDRAWHELPER_IMAGE_FIT_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "modules/gfxsupport/platform/cg_image.h"

struct ImageReleaser {
  void operator()(CGImage* image) const {
    if (image) image->Release();
  }
};
using ImageHolder = std::unique_ptr<CGImage, ImageReleaser>;

// Draws |image| stretched over the whole of |target|, over what is there.
void DrawStretched(CGImage* target, const CGImage& image);

struct FittedImage {
  std::vector<uint8_t> bytes;  // rows of width * 4 bytes (B, G, R, A), or JPEG
  int width = 0;
  int height = 0;
};

// The image scaled to fit maxWidth x maxHeight (a smaller image keeps its
// size); false when the fitted size cannot be drawn.
bool FitImage(const CGImage& image, int maxWidth, int maxHeight, bool asJpeg, FittedImage* out);

#endif  // MODULES_PYVXGDIDRAWHELPER_IMAGE_FIT_H_
