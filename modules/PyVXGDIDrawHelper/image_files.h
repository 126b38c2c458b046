// Image files of the drawing module: thumbnails of two stacked pictures.
#ifndef MODULES_PYVXGDIDRAWHELPER_IMAGE_FILES_H_
#define MODULES_PYVXGDIDRAWHELPER_IMAGE_FILES_H_

#include "modules/gfxsupport/platform/cg_image.h"

// Both pictures stretched over a width x height canvas, the overlay drawn
// over the background, written as PNG to |out|. False when a picture cannot
// be loaded, the size is refused or the PNG cannot be written.
bool ComposeThumbnail(const char* out, const char* background, const char* overlay, int width, int height);

#endif  // MODULES_PYVXGDIDRAWHELPER_IMAGE_FILES_H_
