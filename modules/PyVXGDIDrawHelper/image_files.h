// Image file work of the drawing module: PNG output that reports its
// outcome, thumbnails of two stacked pictures, and pictures fitted into a
// box as raw rows or JPEG bytes.
#ifndef MODULES_PYVXGDIDRAWHELPER_IMAGE_FILES_H_
#define MODULES_PYVXGDIDRAWHELPER_IMAGE_FILES_H_

#include <cstdint>
#include <vector>

#include "modules/gfxsupport/platform/cg_image.h"

// Writes a PNG; a path without a leading "/" lies below $HOME. False when
// the path does not fit 1024 bytes or the file cannot be written.
bool SavePNGReporting(const CGImage& image, const char* path);

// Both pictures stretched over a width x height canvas, the overlay drawn
// over the background, written as PNG to |out|. False when a picture cannot
// be loaded, the size is refused or the PNG cannot be written.
bool ComposeThumbnail(const char* out, const char* background, const char* overlay, int width, int height);

struct FittedImage {
  std::vector<uint8_t> bytes;  // rows of width * 4 bytes (B, G, R, A), or JPEG
  int width = 0;
  int height = 0;
};

// The image scaled to fit maxWidth x maxHeight (a smaller image keeps its
// size); false when the fitted size cannot be drawn.
bool FitImage(const CGImage& image, int maxWidth, int maxHeight, bool asJpeg, FittedImage* out);

#endif  // MODULES_PYVXGDIDRAWHELPER_IMAGE_FILES_H_
