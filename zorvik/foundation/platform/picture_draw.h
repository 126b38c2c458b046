// Drawing into the system's bitmap contexts (cairo image surfaces) for the
// kernel's picture helpers. Coordinates here run from the top-left corner.
#ifndef ZORVIK_FOUNDATION_PLATFORM_PICTURE_DRAW_H_
#define ZORVIK_FOUNDATION_PLATFORM_PICTURE_DRAW_H_

#include "modules/gfxsupport/platform/cg_image.h"

namespace zorvik {

// The rectangle becomes transparent black.
void ClearRect(CGImage* context, int x, int y, int w, int h);
// The whole image scaled into the rectangle; nothing is drawn outside it,
// and edge pixels are not blended with what lies outside the image.
void DrawImageInRect(CGImage* context, const CGImage& image, int x, int y, int w, int h);

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_PLATFORM_PICTURE_DRAW_H_
