// Loading, clearing and saving pictures for the kernel: pictures are fitted
// into their targets by the rule of picture_geometry.h.
#ifndef ZORVIK_FOUNDATION_PICTURES_H_
#define ZORVIK_FOUNDATION_PICTURES_H_

#include "modules/gfxsupport/platform/cg_image.h"
#include "vxrtc/api/pixel_buffer.h"

// The picture at path fitted into W x H of context, whose origin is its
// bottom-left corner. With centre the reported size is W x H and the picture
// sits centred; without it the fitted size is reported and the picture sits
// at the top-left. False with 0 x 0 for a file that does not read.
bool LoadPictureToCxt(wchar_t* path, CGContext* context, unsigned W, unsigned H, unsigned* outW, unsigned* outH,
                      bool centre);
// The same into a 32-bit pixel buffer (bytes A, R, G, B, or 'BGRA'); with
// outImage, a new image of the buffer's picture (also when loading failed).
bool LoadPictureToPB(wchar_t* path, vxrtc::PlatformPixelBuffer* buffer, CGImage** outImage, unsigned W, unsigned H,
                     unsigned* outW, unsigned* outH, bool centre);
// Transparent black; false for null or a buffer that is not 32-bit.
bool ClearCVPixelBuffer(vxrtc::PlatformPixelBuffer* buffer);
// The context scaled to w x h, written as PNG.
bool SavePicture(CGContext* context, int w, int h, wchar_t* path);

#endif  // ZORVIK_FOUNDATION_PICTURES_H_
